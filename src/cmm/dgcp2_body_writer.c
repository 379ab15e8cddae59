/* Appending arrays, texts and numbers to a DGCP2 body. */
#include "cmm/dgcp2_body_writer.h"

#include <string.h>

#include "cmm/dgcp2_endian.h"

/* Reserves room for an item of size bytes at the end of the body, after
 * padding up to a multiple of align. The padding and the item are zeroed;
 * *at points at the item's first byte in the body. */
static aud_error dgcp2_body_reserve(dgcp2_message *message, size_t align, size_t size, uint16_t *at)
{
	if (!message)
		return AUD_ERR_INVALIDPARAMETER;
	/* The length covers the header and the body, so the current body end is length minus
	   DGCP2_HEADER_SIZE. */
	size_t length = dgcp2_message_get_length(message);
	if (length < DGCP2_HEADER_SIZE || length > DGCP2_MESSAGE_MAX_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	size_t end = length - DGCP2_HEADER_SIZE;
	/* Rounds the end up to the alignment. For example, end 6 with align 4 gives start 8, which
	   means two bytes of padding. */
	size_t start = (end + align - 1) / align * align;
	/* The test is written as start > MAX - size so that it cannot overflow. On failure nothing has
	   been written yet, which leaves the message unchanged. */
	if (size > DGCP2_BODY_MAX_SIZE || start > DGCP2_BODY_MAX_SIZE - size)
		return AUD_ERR_MSGSIZE;
	/* Padding and item are zeroed together. That is why new array slots read 0, a text gets its
	   zero and padding for free, and add_bytes without data yields zeros. */
	memset(message->data + DGCP2_HEADER_SIZE + end, 0, start + size - end);
	/* The new total length goes into the 16-bit header field at byte 2 before the caller fills the
	   item. Later items are placed after it. */
	dgcp2_store16(message->data + 2, (uint16_t)(DGCP2_HEADER_SIZE + start + size));
	*at = (uint16_t)start;
	return AUD_SUCCESS;
}

static uint8_t *dgcp2_body_at(dgcp2_message *message, uint16_t offset)
{
	return message->data + DGCP2_HEADER_SIZE + offset;
}

aud_error dgcp2_message_add_array(dgcp2_message *message, uint16_t count, uint16_t *offset)
{
	uint16_t at;
	aud_error err = dgcp2_body_reserve(message, 2, 2 + 2 * (size_t)count, &at);
	if (err)
		return err;
	/* Only the count is written; the slots keep the zeros from the reservation until
	   dgcp2_message_set_slot fills them. */
	dgcp2_store16(dgcp2_body_at(message, at), count);
	if (offset)
		*offset = at;
	return AUD_SUCCESS;
}

aud_error dgcp2_message_set_slot(dgcp2_message *message, uint16_t array_offset, uint16_t index, uint16_t value)
{
	dgcp2_body body;
	if (!message || dgcp2_message_get_body(message, &body) != AUD_SUCCESS)
		return AUD_ERR_INVALIDPARAMETER;
	if (array_offset & 1 || (size_t)array_offset + 2 > body.size)
		return AUD_ERR_INVALIDPARAMETER;
	uint16_t count = dgcp2_load16(body.data + array_offset);
	/* The slot position is computed in size_t so that a large index cannot wrap back into the
	   body. The slot + 2 test also rejects a count word whose slots run off the end. */
	size_t slot = (size_t)array_offset + 2 + 2 * (size_t)index;
	if (index >= count || slot + 2 > body.size)
		return AUD_ERR_INVALIDPARAMETER;
	dgcp2_store16(dgcp2_body_at(message, (uint16_t)slot), value);
	return AUD_SUCCESS;
}

aud_error dgcp2_message_add_text(dgcp2_message *message, const char *text, uint16_t *offset)
{
	if (!text)
		return AUD_ERR_INVALIDPARAMETER;
	/* strnlen keeps an unterminated giant text from being walked in full. */
	size_t len = strnlen(text, DGCP2_BODY_MAX_SIZE + 1);
	uint16_t at;
	/* The length is rounded to even after adding the zero. len 3 gives 5 & ~1 = 4, while len 4
	   gives 6, which is four bytes, the zero and one padding byte. */
	aud_error err = dgcp2_body_reserve(message, 2, (len + 2) & ~(size_t)1, &at);
	if (err)
		return err;
	memcpy(dgcp2_body_at(message, at), text, len);
	if (offset)
		*offset = at;
	return AUD_SUCCESS;
}

aud_error dgcp2_message_add_uint32(dgcp2_message *message, uint32_t value, uint16_t *offset)
{
	uint16_t at;
	aud_error err = dgcp2_body_reserve(message, 4, 4, &at);
	if (err)
		return err;
	dgcp2_store32(dgcp2_body_at(message, at), value);
	if (offset)
		*offset = at;
	return AUD_SUCCESS;
}

aud_error dgcp2_message_add_wide_text(dgcp2_message *message, const uint16_t *text, size_t max_chars, uint16_t *offset)
{
	if (!text)
		return AUD_ERR_INVALIDPARAMETER;
	size_t len = 0;
	/* The cap lets len reach at most MAX/4 + 1, so 4 * (len + 1) then exceeds the body limit.
	   Reserve fails with MSGSIZE without the whole text being walked. */
	while (len < max_chars && len <= DGCP2_BODY_MAX_SIZE / 4 && text[len])
		len++;
	uint16_t at;
	aud_error err = dgcp2_body_reserve(message, 4, 4 * (len + 1), &at);
	if (err)
		return err;
	uint8_t *p = dgcp2_body_at(message, at);
	for (size_t i = 0; i < len; i++)
		dgcp2_store32(p + 4 * i, text[i]);
	if (offset)
		*offset = at;
	return AUD_SUCCESS;
}

aud_error dgcp2_message_add_bytes(dgcp2_message *message, const void *data, size_t size, uint16_t *offset)
{
	uint16_t at;
	/* This check comes before reserve so that (size + 1) cannot overflow. A null message still
	   gets INVALIDPARAMETER, as reserve would return. */
	if (size > DGCP2_BODY_MAX_SIZE)
		return message ? AUD_ERR_MSGSIZE : AUD_ERR_INVALIDPARAMETER;
	aud_error err = dgcp2_body_reserve(message, 2, (size + 1) & ~(size_t)1, &at);
	if (err)
		return err;
	if (data)
		memcpy(dgcp2_body_at(message, at), data, size);
	if (offset)
		*offset = at;
	return AUD_SUCCESS;
}
