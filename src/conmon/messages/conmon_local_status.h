/* Status values of local messages.
 *
 * One 12-bit value space serves as the kind of a message (request, response,
 * event), as the error status of a response (3 and up) and as the result of
 * validation (0 valid, else the reason). */
#ifndef CONMON_LOCAL_STATUS_H
#define CONMON_LOCAL_STATUS_H

#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	CONMON_LOCAL_STATUS_REQUEST = 0,
	CONMON_LOCAL_STATUS_RESPONSE = 1,
	CONMON_LOCAL_STATUS_EVENT = 2,
	CONMON_LOCAL_STATUS_INVALID_VERSION = 3,
	CONMON_LOCAL_STATUS_INVALID_SIZE = 4,
	CONMON_LOCAL_STATUS_INVALID_OPCODE = 5,
	CONMON_LOCAL_STATUS_INVALID_STATUS = 6,
	CONMON_LOCAL_STATUS_INVALID_DATA = 7,
	CONMON_LOCAL_STATUS_INTERNAL_ERROR = 8,
	CONMON_LOCAL_STATUS_NOT_SUPPORTED = 9,
	CONMON_LOCAL_STATUS_TIMEOUT = 10,
	CONMON_LOCAL_STATUS_INVALID_STATE = 11,
	CONMON_LOCAL_STATUS_NO_BUFFERS = 12,
	CONMON_LOCAL_STATUS_NOT_FOUND = 13
};

/* The result reported to callers for a response status: 0..2 SUCCESS,
 * 3 VERSION, 4..7 INVALIDDATA, 8 SYSTEM, 9 NOTSUPPORTED, 10 TIMEDOUT,
 * 11 INVALIDSTATE, 12 NOBUFS, 13 NOTFOUND, anything else SYSTEM. The status
 * word is masked with 0x0FFF first, so flag bits do not change the result. */
aud_error conmon_local_status_to_error(uint16_t status);

/* The log name of a status value ("Request", "Invalid size", ...), looked up
 * after masking with 0x0FFF; NULL for a value outside the table. */
const char *conmon_local_status_name(uint16_t status);

#ifdef __cplusplus
}
#endif

#endif
