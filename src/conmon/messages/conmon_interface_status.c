/* INTERFACE_STATUS body. */
#include "conmon/messages/conmon_interface_status.h"

#include <string.h>

#include "conmon/messages/conmon_status_body.h"
#include "conmon/messages/conmon_wire.h"

#define INTERFACE_COUNT_OFFSET 8

/* The count is big-endian at bytes 8..9. */
aud_error interface_status_count(const void *body, size_t length, uint16_t *count)
{
	if (!body || !count)
		return AUD_ERR_INVALIDPARAMETER;
	if (length < INTERFACE_COUNT_OFFSET + 2)
		return AUD_ERR_INVALIDDATA;
	*count = cw_be16((const uint8_t *)body + INTERFACE_COUNT_OFFSET);
	return AUD_SUCCESS;
}

const uint8_t *interface_status_record(const void *body, size_t length, uint16_t index)
{
	uint16_t count;
	/* Computed in size_t so index * 28 cannot wrap a 16-bit value: index 2 gives 12 + 56 = 68,
	   which needs length >= 96. */
	size_t offset = INTERFACE_STATUS_RECORDS_OFFSET + (size_t)index * INTERFACE_STATUS_RECORD_SIZE;
	/* A body too short for the count also yields NULL, as does an index at or past the announced
	   count, even when the bytes are present. */
	if (interface_status_count(body, length, &count) != AUD_SUCCESS || index >= count ||
		!cw_fits(length, offset, INTERFACE_STATUS_RECORD_SIZE))
		return NULL;
	return (const uint8_t *)body + offset;
}

aud_error interface_record_address(const uint8_t *record, uint32_t *address)
{
	if (!record || !address)
		return AUD_ERR_INVALIDPARAMETER;
	/* The bytes are copied as stored, with no byte-order conversion. */
	memcpy(address, record + INTERFACE_RECORD_ADDRESS_OFFSET, sizeof *address);
	return AUD_SUCCESS;
}

aud_error interface_status_body_build(
	void *body, size_t size, uint16_t body_version, uint16_t count, const uint32_t *addresses, size_t *out_length)
{
	uint8_t *p = body;
	/* 12 + 28 * count: count 0 gives a 12-byte body with only the head and count. */
	size_t length = INTERFACE_STATUS_RECORDS_OFFSET + (size_t)count * INTERFACE_STATUS_RECORD_SIZE;
	uint16_t i;
	/* addresses may be NULL only when count is 0. */
	if (!body || (count && !addresses) || size < length)
		return AUD_ERR_INVALIDPARAMETER;
	memset(p, 0, length);
	status_body_head_init(p, size, body_version, INTERFACE_STATUS, 0);
	cw_put_be16(p + INTERFACE_COUNT_OFFSET, count);
	for (i = 0; i < count; i++)
		memcpy(p + INTERFACE_STATUS_RECORDS_OFFSET + (size_t)i * INTERFACE_STATUS_RECORD_SIZE +
				INTERFACE_RECORD_ADDRESS_OFFSET,
			&addresses[i], sizeof addresses[i]);
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}
