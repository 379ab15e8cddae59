/* Channel Message and Named Channel Message events. */
#include "conmon/messages/conmon_local_channel_message.h"

#include <string.h>

#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_wire.h"

#define NAMED_SENDER_OFFSET 16

aud_error conmon_local_read_channel_message(const void *message, size_t length, conmon_local_channel_message *out)
{
	const uint8_t *msg = message;
	conmon_local_message_head head;
	size_t offset;
	if (!msg || !out)
		return AUD_ERR_INVALIDPARAMETER;
	if (conmon_local_message_head_read(msg, length, &head) != AUD_SUCCESS)
		return AUD_ERR_INVALIDDATA;
	/* The opcode selects where the carried ConMon message starts: 16 for a plain Channel Message,
	   48 for the named form. */
	if (head.opcode == CONMON_LOCAL_OPCODE_CHANNEL_MESSAGE)
		offset = CONMON_LOCAL_CHANNEL_MESSAGE_OFFSET;
	else if (head.opcode == CONMON_LOCAL_OPCODE_NAMED_CHANNEL_MESSAGE)
		offset = CONMON_LOCAL_NAMED_CHANNEL_MESSAGE_OFFSET;
	else
		return AUD_ERR_INVALIDDATA;
	/* Guarantees the fixed part, including the name field at 16..47 of the named form, lies inside
	   the message before it is read. */
	if (length < offset)
		return AUD_ERR_INVALIDDATA;
	/* Cleared first, so domain_condition stays 0 in the named form and sender_name stays empty in
	   the plain form. */
	memset(out, 0, sizeof *out);
	/* These fields are in host order, unlike the big-endian status bodies. */
	out->channel_type = cw_host16(msg + 10);
	out->source = cw_host16(msg + 12);
	if (head.opcode == CONMON_LOCAL_OPCODE_NAMED_CHANNEL_MESSAGE)
	{
		out->named = 1;
		cw_read_text(
			out->sender_name, sizeof out->sender_name, msg + NAMED_SENDER_OFFSET, CONMON_NAME_SIZE, CONMON_NAME_SIZE);
	}
	else
		out->domain_condition = msg[15] & 0x03;
	/* The carried message is split from the bytes after the fixed part; a bad length there fails
	   the whole read. */
	if (conmon_message_split(msg + offset, length - offset, &out->head, &out->body, &out->body_length) != AUD_SUCCESS)
		return AUD_ERR_INVALIDDATA;
	out->message = msg + offset;
	/* This is the announced length from the carried head, which may be shorter than length -
	   offset. */
	out->message_length = out->head.length;
	return AUD_SUCCESS;
}

/* Shared by both builders. It returns through fields the start of buf, so each caller can fill its
   own bytes after the common ones. */
static aud_error build(void *buf, size_t size, uint16_t version, uint16_t opcode, size_t offset, uint16_t channel_type,
	uint16_t source, const void *message, size_t message_length, uint8_t **fields, size_t *out_length)
{
	uint8_t *p = buf;
	/* The carried message must hold at least its 24-byte head, so a plain Channel Message is at
	   least 16 + 24 = 40 bytes. */
	size_t length = offset + message_length;
	if (!buf || !message || message_length < CONMON_MESSAGE_HEAD_SIZE ||
		message_length > CONMON_MESSAGE_HEAD_SIZE + CONMON_MESSAGE_BODY_MAX || size < length)
		return AUD_ERR_INVALIDPARAMETER;
	/* The message first: the caller may have built it inside buf. */
	memmove(p + offset, message, message_length);
	/* Clears only bytes 0..offset-1, which lie before the message just moved, so that message is
	   left intact. */
	memset(p, 0, offset);
	cw_put_local_head(p, version, length, 0, opcode, CONMON_LOCAL_STATUS_EVENT);
	cw_put_host16(p + 10, channel_type);
	cw_put_host16(p + 12, source);
	*fields = p;
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}

aud_error conmon_local_build_channel_message(void *buf, size_t size, uint16_t version, uint16_t channel_type,
	uint16_t source, uint8_t domain_condition, const void *message, size_t message_length, size_t *out_length)
{
	uint8_t *p;
	aud_error result = build(buf, size, version, CONMON_LOCAL_OPCODE_CHANNEL_MESSAGE,
		CONMON_LOCAL_CHANNEL_MESSAGE_OFFSET, channel_type, source, message, message_length, &p, out_length);
	if (result == AUD_SUCCESS)
		p[15] = domain_condition & 0x03;
	return result;
}

aud_error conmon_local_build_named_channel_message(void *buf, size_t size, uint16_t version, uint16_t channel_type,
	uint16_t source, const char *sender_name, const void *message, size_t message_length, size_t *out_length)
{
	uint8_t *p;
	aud_error result = build(buf, size, version, CONMON_LOCAL_OPCODE_NAMED_CHANNEL_MESSAGE,
		CONMON_LOCAL_NAMED_CHANNEL_MESSAGE_OFFSET, channel_type, source, message, message_length, &p, out_length);
	if (result == AUD_SUCCESS)
		cw_write_text(p + NAMED_SENDER_OFFSET, CONMON_NAME_SIZE, sender_name);
	return result;
}
