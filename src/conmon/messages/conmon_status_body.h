/* The body head shared by the platform status and control bodies (big-endian,
 * offsets from the start of the body):
 *   0 u16 bodyVersion  layout version; bodies built here carry 0x0734
 *   2 u16 messageType  what the body is (below)
 *   4 u32 parameter    0 in control bodies, 1000000 in request bodies built
 *                      here; not read from received bodies
 *
 * Readers take the body and its length and never read outside it: a scalar
 * reader reports INVALIDDATA when its field is not inside the body, a pointer
 * reader returns NULL. */
#ifndef CONMON_STATUS_BODY_H
#define CONMON_STATUS_BODY_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STATUS_BODY_HEAD_SIZE 8
#define STATUS_BODY_VERSION 0x0734
#define REQUEST_BODY_SIZE 8
#define REQUEST_BODY_PARAMETER 1000000

/* Message types. */
enum
{
	INTERFACE_STATUS = 0x0011,
	INTERFACE_REQUEST = 0x0013,
	CLOCKING_STATUS = 0x0020,
	CLOCKING_CONTROL = 0x0021,
	SRATE_STATUS = 0x0080,
	SRATE_CONTROL = 0x0081,
	MANF_VERSIONS_STATUS = 0x00C0,
	MANF_VERSIONS_REQUEST = 0x00C1
};

/* The name of a message type ("SRATE_STATUS", ...), or NULL. */
const char *status_body_type_name(uint16_t message_type);

/* Writes a body head with version 0x0734 and the given type and parameter
 * (the whole 8-byte request body). INVALIDPARAMETER when body is missing or
 * size < 8. */
aud_error request_body_init(void *body, size_t size, uint16_t message_type, uint32_t parameter);

/* Writes a body head with any version (for bodies built by a device). */
aud_error status_body_head_init(
	void *body, size_t size, uint16_t body_version, uint16_t message_type, uint32_t parameter);

/* messageType and bodyVersion of a received body. INVALIDPARAMETER for a
 * missing argument, INVALIDDATA when the field is not inside length bytes. */
aud_error status_body_type(const void *body, size_t length, uint16_t *message_type);
aud_error status_body_version(const void *body, size_t length, uint16_t *body_version);

#ifdef __cplusplus
}
#endif

#endif
