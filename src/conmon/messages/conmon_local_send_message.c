/* Send Message request. */
#include "conmon/messages/conmon_local_send_message.h"

#include <string.h>

#include "conmon/messages/conmon_channel_type.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_wire.h"

#define SEND_NAME_OFFSET 20

aud_error conmon_local_build_send_message_request(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	uint16_t channel_type, uint32_t timeout_seconds, uint32_t timeout_microseconds, const char *device_name,
	uint16_t first_word, const conmon_vendor_id *vendor_id, const void *body, size_t body_length, size_t *out_length)
{
	uint8_t *p = buf;
	/* The control channel type selects the named form with the ConMon message at 52; every other
	   type puts it at 12. */
	size_t offset = channel_type == CONMON_CHANNEL_TYPE_CONTROL ? CONMON_LOCAL_SEND_MESSAGE_NAMED_OFFSET
																: CONMON_LOCAL_SEND_MESSAGE_CHANNEL_OFFSET;
	size_t length;
	conmon_message_head chead;
	/* Every argument check happens before anything is written to buf. */
	if (!buf || !vendor_id || (!body && body_length) || body_length > CONMON_MESSAGE_BODY_MAX ||
		channel_type >= CONMON_NUM_CHANNEL_TYPES)
		return AUD_ERR_INVALIDPARAMETER;
	/* Example: named form with a 100-byte body gives 52 + 24 + 100 = 176 bytes; channel form with
	   the same body gives 136. */
	length = offset + CONMON_MESSAGE_HEAD_SIZE + body_length;
	if (size < length)
		return AUD_ERR_INVALIDPARAMETER;
	/* Zeroing the head leaves seqnum, process id and device id at zero for the server to fill. */
	memset(&chead, 0, sizeof chead);
	chead.first_word = first_word;
	chead.vendor_id = *vendor_id;
	conmon_message_build(p + offset, size - offset, &chead, body, body_length, NULL);
	/* Only the bytes before the embedded message are cleared, so the ConMon message just built
	   stays intact. Unused bytes of the local part end up zero. */
	memset(p, 0, offset);
	cw_put_local_head(p, version, length, seqnum, CONMON_LOCAL_OPCODE_SEND_MESSAGE, CONMON_LOCAL_STATUS_REQUEST);
	/* The named form also writes its channel type here, as 0. */
	cw_put_host16(p + 10, channel_type);
	if (channel_type == CONMON_CHANNEL_TYPE_CONTROL)
	{
		cw_put_host32(p + 12, timeout_seconds);
		cw_put_host32(p + 16, timeout_microseconds);
		cw_write_text(p + SEND_NAME_OFFSET, CONMON_NAME_SIZE, device_name);
	}
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}

aud_error conmon_local_read_send_message_request(
	const void *message, size_t length, conmon_local_send_message_request *out)
{
	const uint8_t *msg = message;
	conmon_local_message_head head;
	size_t offset;
	if (!msg || !out)
		return AUD_ERR_INVALIDPARAMETER;
	/* At least 12 bytes are needed before the channel type at offset 10 can be read. */
	if (conmon_local_message_head_read(msg, length, &head) != AUD_SUCCESS ||
		head.opcode != CONMON_LOCAL_OPCODE_SEND_MESSAGE || length < 12)
		return AUD_ERR_INVALIDDATA;
	/* Clearing first leaves the timeout and the name zero and empty for the channel form. */
	memset(out, 0, sizeof *out);
	out->channel_type = cw_host16(msg + 10);
	if (out->channel_type == CONMON_CHANNEL_TYPE_CONTROL)
	{
		offset = CONMON_LOCAL_SEND_MESSAGE_NAMED_OFFSET;
		/* The named form needs its whole 52-byte prefix. This also guarantees that the 32-byte
		   name field at 20 lies inside the message before it is read. */
		if (length < offset)
			return AUD_ERR_INVALIDDATA;
		out->timeout_seconds = cw_host32(msg + 12);
		out->timeout_microseconds = cw_host32(msg + 16);
		cw_read_text(
			out->device_name, sizeof out->device_name, msg + SEND_NAME_OFFSET, CONMON_NAME_SIZE, CONMON_NAME_SIZE);
	}
	else
		offset = CONMON_LOCAL_SEND_MESSAGE_CHANNEL_OFFSET;
	/* The split checks the embedded ConMon message against the bytes left after offset. A failure
	   there becomes INVALIDDATA. */
	if (conmon_message_split(msg + offset, length - offset, &out->head, &out->body, &out->body_length) != AUD_SUCCESS)
		return AUD_ERR_INVALIDDATA;
	out->message = msg + offset;
	/* This is the announced length from the embedded head, which may be less than the bytes
	   remaining in the datagram. */
	out->message_length = out->head.length;
	return AUD_SUCCESS;
}
