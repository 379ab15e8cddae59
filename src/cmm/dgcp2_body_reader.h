/* Reads items out of a DGCP2 body (see dgcp2_body_writer.h for the layout).
 *
 * Every offset is checked before use, so any bytes may be passed in:
 *   array      even offset with its count inside the body (else
 *              INVALIDPARAMETER); all its slots inside (else INVALIDDATA)
 *   text       even offset inside the body and a zero before the end (else
 *              INVALIDDATA); copied cut to the caller's buffer
 *   uint32     at a multiple of 4, all four bytes inside (else INVALIDDATA)
 *   wide text  at a multiple of 4, its 32-bit zero inside the body (else
 *              INVALIDDATA); read into 16-bit characters, cut to the
 *              caller's buffer
 *   bytes      inside the body (else INVALIDDATA)
 * Buffers are always zero-terminated on success, and on INVALIDDATA for
 * texts they hold an empty text. */
#ifndef DGCP2_BODY_READER_H
#define DGCP2_BODY_READER_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "cmm/dgcp2_message.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An array found in a body; its slots have been checked to lie inside. */
typedef struct dgcp2_array
{
	const uint8_t *slots;
	uint16_t offset;
	uint16_t count;
} dgcp2_array;

aud_error dgcp2_body_read_array(const dgcp2_body *body, uint16_t offset, dgcp2_array *out);

/* Slot index of an array: INVALIDPARAMETER when index is not below count. */
aud_error dgcp2_array_get_slot(const dgcp2_array *array, uint16_t index, uint16_t *value);

/* size is the buffer's size in bytes including the terminating zero. */
aud_error dgcp2_body_read_text(const dgcp2_body *body, uint16_t offset, char *buf, size_t size);

aud_error dgcp2_body_read_uint32(const dgcp2_body *body, uint16_t offset, uint32_t *out);

/* chars is the buffer's size in 16-bit units including the terminating
 * zero. A character above 0xFFFF becomes a surrogate pair (or U+FFFD when it
 * is beyond Unicode); a pair that does not fit ends the copied text. */
aud_error dgcp2_body_read_wide_text(const dgcp2_body *body, uint16_t offset, uint16_t *buf, size_t chars);

aud_error dgcp2_body_read_bytes(const dgcp2_body *body, uint16_t offset, void *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
