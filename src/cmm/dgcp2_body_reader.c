/* Reading the items of a DGCP2 body, every offset checked against the body
 * before use. */
#include "cmm/dgcp2_body_reader.h"

#include <string.h>

#include "cmm/dgcp2_endian.h"

#define DGCP2_REPLACEMENT_CHAR 0xFFFDu
#define DGCP2_MAX_CODE_POINT 0x10FFFFu

aud_error dgcp2_body_read_array(const dgcp2_body *body, uint16_t offset, dgcp2_array *out)
{
	/* Null data is accepted only with size 0, and then every bounds check below fails, because
	   offset + 2 is always greater than 0. */
	if (!body || !out || (!body->data && body->size))
		return AUD_ERR_INVALIDPARAMETER;
	/* A bad place for the count word is INVALIDPARAMETER, while slots running off the end are
	   INVALIDDATA. Example with size 10: offset 8 passes (8 + 2 = 10), offset 9 is odd and offset
	   10 is past the end. */
	if (offset & 1 || (size_t)offset + 2 > body->size)
		return AUD_ERR_INVALIDPARAMETER;
	uint16_t count = dgcp2_load16(body->data + offset);
	/* The size_t casts keep the sum from wrapping at 16 bits. For example, offset 4 with count 3
	   needs 4 + 2 + 6 = 12 bytes of body. */
	if ((size_t)offset + 2 + 2 * (size_t)count > body->size)
		return AUD_ERR_INVALIDDATA;
	/* slots points into the caller's body bytes, so the array is usable only while that data
	   lives. */
	out->slots = body->data + offset + 2;
	out->offset = offset;
	out->count = count;
	return AUD_SUCCESS;
}

aud_error dgcp2_array_get_slot(const dgcp2_array *array, uint16_t index, uint16_t *value)
{
	/* Only the index is checked here, because dgcp2_body_read_array already proved that all count
	   slots lie inside the body. */
	if (!array || !value || index >= array->count)
		return AUD_ERR_INVALIDPARAMETER;
	*value = dgcp2_load16(array->slots + 2 * (size_t)index);
	return AUD_SUCCESS;
}

aud_error dgcp2_body_read_text(const dgcp2_body *body, uint16_t offset, char *buf, size_t size)
{
	if (!body || !buf || !size || (!body->data && body->size))
		return AUD_ERR_INVALIDPARAMETER;
	/* The empty text is written first, so every later INVALIDDATA return leaves buf holding "". */
	buf[0] = 0;
	if (offset & 1 || offset >= body->size)
		return AUD_ERR_INVALIDDATA;
	const uint8_t *text = body->data + offset;
	/* The search is limited to the bytes from offset to the body's end, so a text with no zero
	   fails instead of being read past the body. */
	const uint8_t *end = memchr(text, 0, body->size - offset);
	if (!end)
		return AUD_ERR_INVALIDDATA;
	size_t len = (size_t)(end - text);
	/* Truncation still returns success. A 10-character text read with size 8 copies 7 bytes and
	   then the zero. */
	if (len > size - 1)
		len = size - 1;
	memcpy(buf, text, len);
	buf[len] = 0;
	return AUD_SUCCESS;
}

aud_error dgcp2_body_read_uint32(const dgcp2_body *body, uint16_t offset, uint32_t *out)
{
	if (!body || !out || (!body->data && body->size))
		return AUD_ERR_INVALIDPARAMETER;
	if (offset & 3 || (size_t)offset + 4 > body->size)
		return AUD_ERR_INVALIDDATA;
	*out = dgcp2_load32(body->data + offset);
	return AUD_SUCCESS;
}

aud_error dgcp2_body_read_wide_text(const dgcp2_body *body, uint16_t offset, uint16_t *buf, size_t chars)
{
	if (!body || !buf || !chars || (!body->data && body->size))
		return AUD_ERR_INVALIDPARAMETER;
	buf[0] = 0;
	if (offset & 3)
		return AUD_ERR_INVALIDDATA;
	/* First find the terminating zero, so that a text without one copies
	 * nothing. */
	size_t pos = offset;
	/* The loop stops on a 32-bit zero or when fewer than four bytes remain; only the first case
	   leaves pos + 4 inside the body. */
	while (pos + 4 <= body->size && dgcp2_load32(body->data + pos) != 0)
		pos += 4;
	if (pos + 4 > body->size)
		return AUD_ERR_INVALIDDATA;
	size_t end = pos;
	size_t n = 0;
	for (pos = offset; pos < end; pos += 4)
	{
		uint32_t c = dgcp2_load32(body->data + pos);
		if (c > DGCP2_MAX_CODE_POINT)
			c = DGCP2_REPLACEMENT_CHAR;
		if (c > 0xFFFF)
		{
			/* One unit is always kept back for the zero. With chars 4 and n 2, a pair needs n + 2
			   = 4 > 3, so copying ends there and no half pair is written. */
			if (n + 2 > chars - 1)
				break;
			/* Example: U+1F600 - 0x10000 = 0xF600, giving a high unit of 0xD800 | 0x3D = 0xD83D
			   and a low unit of 0xDC00 | 0x200 = 0xDE00. */
			c -= 0x10000;
			buf[n++] = (uint16_t)(0xD800 | (c >> 10));
			buf[n++] = (uint16_t)(0xDC00 | (c & 0x3FF));
		}
		else
		{
			if (n + 1 > chars - 1)
				break;
			buf[n++] = (uint16_t)c;
		}
	}
	buf[n] = 0;
	return AUD_SUCCESS;
}

aud_error dgcp2_body_read_bytes(const dgcp2_body *body, uint16_t offset, void *buf, size_t size)
{
	if (!body || (!buf && size) || (!body->data && body->size))
		return AUD_ERR_INVALIDPARAMETER;
	/* Bytes have no alignment rule, unlike the other items. size 0 passes for any offset up to the
	   body's size. */
	if ((size_t)offset + size > body->size)
		return AUD_ERR_INVALIDDATA;
	if (size)
		memcpy(buf, body->data + offset, size);
	return AUD_SUCCESS;
}
