/* Appends items to the body of a DGCP2 message.
 *
 * The body is a tree whose root is an array at body offset 0; each item is
 * appended at the current end of the body (always even) and its body offset
 * is returned so that the caller can store it in a slot of its parent array.
 * Numbers are big-endian:
 *   array      16-bit count, then count 16-bit slots (all zero when added)
 *   text       the bytes and a zero, padded to an even length
 *   uint32     at a multiple of 4 (two zero bytes of padding first if needed)
 *   wide text  at a multiple of 4, each character as a 32-bit number, then
 *              a 32-bit zero
 *   bytes      copied (or zeros), padded to an even length
 * An item that would take the body past DGCP2_BODY_MAX_SIZE fails with
 * MSGSIZE and leaves the message unchanged. */
#ifndef DGCP2_BODY_WRITER_H
#define DGCP2_BODY_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "cmm/dgcp2_message.h"

#ifdef __cplusplus
extern "C" {
#endif

/* offset (none allowed) receives the item's body offset. */
aud_error dgcp2_message_add_array(dgcp2_message *message, uint16_t count, uint16_t *offset);

/* Stores value in slot index of the array at array_offset; INVALIDPARAMETER
 * when no array of that size lies there. */
aud_error dgcp2_message_set_slot(dgcp2_message *message, uint16_t array_offset, uint16_t index, uint16_t value);

aud_error dgcp2_message_add_text(dgcp2_message *message, const char *text, uint16_t *offset);

aud_error dgcp2_message_add_uint32(dgcp2_message *message, uint32_t value, uint16_t *offset);

/* Writes the 16-bit characters of text up to its zero or max_chars,
 * whichever comes first. */
aud_error dgcp2_message_add_wide_text(dgcp2_message *message, const uint16_t *text, size_t max_chars, uint16_t *offset);

/* data none writes size zero bytes. */
aud_error dgcp2_message_add_bytes(dgcp2_message *message, const void *data, size_t size, uint16_t *offset);

#ifdef __cplusplus
}
#endif

#endif
