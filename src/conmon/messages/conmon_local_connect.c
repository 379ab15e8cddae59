/* Connect request and response. */
#include "conmon/messages/conmon_local_connect.h"

#include <string.h>

#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_wire.h"

#define CONNECT_NAME_OFFSET 10
/* The timeout follows the 32-byte name field: 10 + 32 = 42. */
#define CONNECT_TIMEOUT_OFFSET 42
/* Bytes of the new-layout response that hold fields (up to the record offset). */
#define CONNECT_RESPONSE_FIELDS 316
/* The reader requires only 316 bytes, so a response without 316..323 is still accepted, while the
   builder always places records at 324. */
#define CONNECT_RESPONSE_RECORDS_OFFSET 324

aud_error conmon_local_build_connect_request(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	const char *client_name, uint16_t timeout, size_t *out_length)
{
	uint8_t *p = buf;
	uint8_t name[CONMON_NAME_SIZE];
	/* The name is encoded into a local 32-byte field first; its returned length sizes the old
	   layout. For example, "mixer" below 0x1400 gives 10 + 5 + 1 = 16 bytes. */
	size_t name_length = cw_write_text(name, sizeof name, client_name);
	size_t length;
	if (!buf)
		return AUD_ERR_INVALIDPARAMETER;
	if (version >= CONMON_LOCAL_VERSION_1400)
		length = CONMON_LOCAL_CONNECT_REQUEST_SIZE;
	else
		length = CONNECT_NAME_OFFSET + name_length + 1;
	if (size < length)
		return AUD_ERR_INVALIDPARAMETER;
	cw_put_local_head(p, version, length, seqnum, CONMON_LOCAL_OPCODE_CONNECT, CONMON_LOCAL_STATUS_REQUEST);
	if (version >= CONMON_LOCAL_VERSION_1400)
	{
		/* From 0x1400 the whole zero-padded 32-byte field is copied, so the length is fixed at 44
		   whatever the name. */
		memcpy(p + CONNECT_NAME_OFFSET, name, CONMON_NAME_SIZE);
		cw_put_host16(p + CONNECT_TIMEOUT_OFFSET, timeout);
	}
	else
		memcpy(p + CONNECT_NAME_OFFSET, name, name_length + 1);
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}

aud_error conmon_local_read_connect_request(const void *message, size_t length, conmon_local_connect_request *out)
{
	const uint8_t *msg = message;
	conmon_local_message_head head;
	if (!msg || !out)
		return AUD_ERR_INVALIDPARAMETER;
	/* length > 10 ensures at least one name byte follows the head. */
	if (conmon_local_message_head_read(msg, length, &head) != AUD_SUCCESS ||
		head.opcode != CONMON_LOCAL_OPCODE_CONNECT || length <= CONNECT_NAME_OFFSET)
		return AUD_ERR_INVALIDDATA;
	memset(out, 0, sizeof *out);
	/* Bounded by both the 32-byte field and the bytes left, so an old-layout request that ends
	   right after the NUL is read correctly. */
	cw_read_text(out->client_name, sizeof out->client_name, msg + CONNECT_NAME_OFFSET, CONMON_NAME_SIZE,
		length - CONNECT_NAME_OFFSET);
	if (head.version >= CONMON_LOCAL_VERSION_1400 && cw_fits(length, CONNECT_TIMEOUT_OFFSET, 2))
	{
		out->has_timeout = 1;
		out->timeout = cw_host16(msg + CONNECT_TIMEOUT_OFFSET);
	}
	return AUD_SUCCESS;
}

aud_error conmon_local_read_connect_response(const void *message, size_t length, conmon_local_connect_response *out)
{
	const uint8_t *msg = message;
	conmon_local_message_head head;
	if (!msg || !out)
		return AUD_ERR_INVALIDPARAMETER;
	if (conmon_local_message_head_read(msg, length, &head) != AUD_SUCCESS || head.opcode != CONMON_LOCAL_OPCODE_CONNECT)
		return AUD_ERR_INVALIDDATA;
	if (head.version >= CONMON_LOCAL_VERSION_1200)
	{
		/* The fixed fields end at 315, so 316 bytes are required even though the records built
		   here start at 324. */
		if (length < CONNECT_RESPONSE_FIELDS)
			return AUD_ERR_INVALIDDATA;
		memset(out, 0, sizeof *out);
		out->server_flags = cw_host16(msg + 10);
		cw_read_text(out->device_name, sizeof out->device_name, msg + 12, CONMON_NAME_SIZE, CONMON_NAME_SIZE);
		cw_read_text(out->dns_domain_name, sizeof out->dns_domain_name, msg + 44, CONMON_DNS_DOMAIN_NAME_SIZE,
			CONMON_DNS_DOMAIN_NAME_SIZE);
		memcpy(out->instance_id.device_id.data, msg + 300, CONMON_DEVICE_ID_SIZE);
		out->instance_id.process_id = cw_host16(msg + 308);
		/* The two values are read only when all 324 bytes are present; otherwise they stay 0 from
		   the memset. */
		if (head.version >= CONMON_LOCAL_VERSION_1400 && length >= CONMON_LOCAL_CONNECT_RESPONSE_SIZE)
		{
			out->additional[0] = cw_host32(msg + 316);
			out->additional[1] = cw_host32(msg + 320);
		}
		/* Record count, record size and first-record offset are taken from the message, not
		   assumed, and passed to the new-layout reader. */
		conmon_networks_read_new(
			msg, length, cw_host16(msg + 310), cw_host16(msg + 312), cw_host16(msg + 314), &out->networks);
	}
	else
	{
		if (length < CONMON_LOCAL_CONNECT_RESPONSE_OLD_SIZE)
			return AUD_ERR_INVALIDDATA;
		memset(out, 0, sizeof *out);
		cw_read_text(out->device_name, sizeof out->device_name, msg + 12, CONMON_NAME_SIZE, CONMON_NAME_SIZE);
		memcpy(out->instance_id.device_id.data, msg + 44, CONMON_DEVICE_ID_SIZE);
		out->instance_id.process_id = cw_host16(msg + 52);
		/* Old-layout records always start at 56, right after the fixed part, and only a count is
		   carried. */
		conmon_networks_read_old(
			msg, length, cw_host16(msg + 54), CONMON_LOCAL_CONNECT_RESPONSE_OLD_SIZE, &out->networks);
	}
	return AUD_SUCCESS;
}

aud_error conmon_local_build_connect_response(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	const conmon_local_connect_response *response, size_t *out_length)
{
	uint8_t *p = buf;
	size_t length;
	uint32_t count;
	/* A count above CONMON_MAX_NETWORKS is rejected before any size is computed, so the (uint16_t)
	   casts below cannot truncate. */
	if (!buf || !response || response->networks.count > CONMON_MAX_NETWORKS)
		return AUD_ERR_INVALIDPARAMETER;
	count = response->networks.count;
	/* With 2 records, this is 324 + 2 * 36 = 396 bytes from 0x1200, or 56 + 2 * 88 = 232 below it. */
	if (version >= CONMON_LOCAL_VERSION_1200)
		length = CONNECT_RESPONSE_RECORDS_OFFSET + count * CONMON_NETWORK_RECORD_SIZE;
	else
		length = CONMON_LOCAL_CONNECT_RESPONSE_OLD_SIZE + count * CONMON_NETWORK_OLD_RECORD_SIZE;
	if (size < length)
		return AUD_ERR_INVALIDPARAMETER;
	/* The whole message is cleared, which leaves 316..323 zero below 0x1400 and pads the text
	   fields. */
	memset(p, 0, length);
	cw_put_local_head(p, version, length, seqnum, CONMON_LOCAL_OPCODE_CONNECT, CONMON_LOCAL_STATUS_RESPONSE);
	if (version >= CONMON_LOCAL_VERSION_1200)
	{
		cw_put_host16(p + 10, response->server_flags);
		cw_write_text(p + 12, CONMON_NAME_SIZE, response->device_name);
		cw_write_text(p + 44, CONMON_DNS_DOMAIN_NAME_SIZE, response->dns_domain_name);
		memcpy(p + 300, response->instance_id.device_id.data, CONMON_DEVICE_ID_SIZE);
		cw_put_host16(p + 308, response->instance_id.process_id);
		cw_put_host16(p + 310, (uint16_t)count);
		cw_put_host16(p + 312, CONMON_NETWORK_RECORD_SIZE);
		/* Writes 324 as the first-record offset, matching where conmon_networks_write_new puts the
		   records. */
		cw_put_host16(p + 314, CONNECT_RESPONSE_RECORDS_OFFSET);
		if (version >= CONMON_LOCAL_VERSION_1400)
		{
			cw_put_host32(p + 316, response->additional[0]);
			cw_put_host32(p + 320, response->additional[1]);
		}
		conmon_networks_write_new(p + CONNECT_RESPONSE_RECORDS_OFFSET, &response->networks);
	}
	else
	{
		cw_write_text(p + 12, CONMON_NAME_SIZE, response->device_name);
		memcpy(p + 44, response->instance_id.device_id.data, CONMON_DEVICE_ID_SIZE);
		cw_put_host16(p + 52, response->instance_id.process_id);
		cw_put_host16(p + 54, (uint16_t)count);
		conmon_networks_write_old(p + CONMON_LOCAL_CONNECT_RESPONSE_OLD_SIZE, &response->networks);
	}
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}
