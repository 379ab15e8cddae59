/* DGCP2 status values, their names and the aud_error a response status
 * turns into. */
#ifndef DGCP2_STATUS_H
#define DGCP2_STATUS_H

#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	DGCP2_STATUS_REQUEST = 0,
	DGCP2_STATUS_RESPONSE = 1,
	DGCP2_STATUS_EVENT = 2,
	DGCP2_STATUS_OPCODE_ERROR = 48,
	DGCP2_STATUS_UNRECOGNISED_OPCODE = 49,
	DGCP2_STATUS_UNSUPPORTED_OPCODE = 50,
	DGCP2_STATUS_SERVER_ERROR = 128,
	DGCP2_STATUS_NOT_CONNECTED = 129,
	DGCP2_STATUS_TOO_MANY_CLIENTS = 130,
	DGCP2_STATUS_INVALID_API = 0x100,
	DGCP2_STATUS_INVALID_DATA = 0x101,
	DGCP2_STATUS_INVALID_STATE = 0x102,
	DGCP2_STATUS_SYSTEM_ERROR = 0x103
};

/* "Request", "Response", ..., or "?" for a status without a name. */
const char *dgcp2_status_name(uint16_t status);

/* SUCCESS for 0, 1 and 2; the mapped error otherwise (SYSTEM when unknown). */
aud_error dgcp2_status_to_error(uint16_t status);

#ifdef __cplusplus
}
#endif

#endif
