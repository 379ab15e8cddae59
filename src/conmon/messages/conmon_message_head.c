/* The 24-byte big-endian ConMon message head. */
#include "conmon/messages/conmon_message_head.h"

#include <string.h>

#include "conmon/messages/conmon_wire.h"

aud_error conmon_message_head_read(const void *msg, size_t length, conmon_message_head *head)
{
	const uint8_t *p = msg;
	if (!msg || !head)
		return AUD_ERR_INVALIDPARAMETER;
	/* The length is checked before any field is read, so a short buffer is never read past its
	   end. */
	if (length < CONMON_MESSAGE_HEAD_SIZE)
		return AUD_ERR_INVALIDDATA;
	head->first_word = cw_be16(p);
	head->length = cw_be16(p + 2);
	head->seqnum = cw_be16(p + 4);
	head->source.process_id = cw_be16(p + 6);
	memcpy(head->source.device_id.data, p + 8, CONMON_DEVICE_ID_SIZE);
	memcpy(head->vendor_id.data, p + 16, CONMON_VENDOR_ID_SIZE);
	return AUD_SUCCESS;
}

aud_error conmon_message_head_write(void *buf, size_t size, const conmon_message_head *head)
{
	uint8_t *p = buf;
	if (!buf || !head || size < CONMON_MESSAGE_HEAD_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	/* The length field is written exactly as the caller gives it; conmon_message_build is what
	   computes it from the body length. */
	cw_put_be16(p, head->first_word);
	cw_put_be16(p + 2, head->length);
	cw_put_be16(p + 4, head->seqnum);
	cw_put_be16(p + 6, head->source.process_id);
	memcpy(p + 8, head->source.device_id.data, CONMON_DEVICE_ID_SIZE);
	memcpy(p + 16, head->vendor_id.data, CONMON_VENDOR_ID_SIZE);
	return AUD_SUCCESS;
}

aud_error conmon_message_build(
	void *buf, size_t size, const conmon_message_head *head, const void *body, size_t body_length, size_t *out_length)
{
	conmon_message_head h;
	if (!buf || !head || (!body && body_length) || body_length > CONMON_MESSAGE_BODY_MAX ||
		size < CONMON_MESSAGE_HEAD_SIZE + body_length)
		return AUD_ERR_INVALIDPARAMETER;
	/* Works on a copy so the caller's head is left unchanged; the cast cannot overflow because
	   body_length is at most 1448, giving at most 1472. */
	h = *head;
	h.length = (uint16_t)(CONMON_MESSAGE_HEAD_SIZE + body_length);
	/* The body first: the caller may have built it inside buf. */
	if (body_length)
		memmove((uint8_t *)buf + CONMON_MESSAGE_HEAD_SIZE, body, body_length);
	/* The head goes in only after the memmove, so body bytes that began inside buf's first 24
	   bytes have already been moved before the head overwrites them. */
	conmon_message_head_write(buf, size, &h);
	if (out_length)
		*out_length = h.length;
	return AUD_SUCCESS;
}

aud_error conmon_message_split(
	const void *msg, size_t avail, conmon_message_head *head, const uint8_t **body, size_t *body_length)
{
	conmon_message_head h;
	aud_error result;
	if (!msg)
		return AUD_ERR_INVALIDPARAMETER;
	result = conmon_message_head_read(msg, avail, &h);
	if (result != AUD_SUCCESS)
		return result;
	/* The announced length must cover the head and stay within avail: with avail 100 and length 30
	   the body is 6 bytes and the last 70 are ignored, while length 120 is INVALIDDATA. */
	if (h.length < CONMON_MESSAGE_HEAD_SIZE || h.length > avail)
		return AUD_ERR_INVALIDDATA;
	/* Outputs are written only after every check passes, so on failure they keep their earlier
	   contents. */
	if (head)
		*head = h;
	if (body)
		*body = (const uint8_t *)msg + CONMON_MESSAGE_HEAD_SIZE;
	if (body_length)
		*body_length = (size_t)h.length - CONMON_MESSAGE_HEAD_SIZE;
	return AUD_SUCCESS;
}
