/* Encoding and decoding of the 10-byte local message head. */
#include "conmon/messages/conmon_local_message_head.h"

#include "conmon/messages/conmon_wire.h"

/* Only the buffer size is checked here; version, the length field and status are taken as found.
   Comparing the length field with the datagram length is done by conmon_local_message_validate. */
aud_error conmon_local_message_head_read(const void *msg, size_t length, conmon_local_message_head *head)
{
	const uint8_t *p = msg;
	if (!msg || !head)
		return AUD_ERR_INVALIDPARAMETER;
	if (length < CONMON_LOCAL_HEAD_SIZE)
		return AUD_ERR_INVALIDDATA;
	head->version = cw_host16(p);
	head->length = cw_host16(p + 2);
	head->seqnum = cw_host16(p + 4);
	head->opcode = cw_host16(p + 6);
	head->status = cw_host16(p + 8);
	return AUD_SUCCESS;
}

/* head->length is written as given and is not compared with size or with any body the caller adds. */
aud_error conmon_local_message_head_write(void *buf, size_t size, const conmon_local_message_head *head)
{
	uint8_t *p = buf;
	if (!buf || !head || size < CONMON_LOCAL_HEAD_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	cw_put_host16(p, head->version);
	cw_put_host16(p + 2, head->length);
	cw_put_host16(p + 4, head->seqnum);
	cw_put_host16(p + 6, head->opcode);
	cw_put_host16(p + 8, head->status);
	return AUD_SUCCESS;
}

/* Overwrites only the two bytes at offset 4, so a message built with seqnum 0 can be stamped just
   before sending. */
aud_error conmon_local_message_set_seqnum(void *buf, size_t size, uint16_t seqnum)
{
	if (!buf || size < CONMON_LOCAL_HEAD_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	cw_put_host16((uint8_t *)buf + 4, seqnum);
	return AUD_SUCCESS;
}

/* Writes the whole word at offset 8, so a caller who wants to keep the value and add the
   no-response flag must combine them first, e.g. RESPONSE | 0xF000 = 0xF001. */
aud_error conmon_local_message_set_status(void *buf, size_t size, uint16_t status)
{
	if (!buf || size < CONMON_LOCAL_HEAD_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	cw_put_host16((uint8_t *)buf + 8, status);
	return AUD_SUCCESS;
}

aud_error conmon_local_build_head_only(
	void *buf, size_t size, uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t status, size_t *out_length)
{
	/* The length field is 10, the head alone, and matches what *out_length receives. */
	conmon_local_message_head head = {version, CONMON_LOCAL_HEAD_SIZE, seqnum, opcode, status};
	aud_error result = conmon_local_message_head_write(buf, size, &head);
	if (result == AUD_SUCCESS && out_length)
		*out_length = CONMON_LOCAL_HEAD_SIZE;
	return result;
}

/* The strings are literals and need no freeing. Callers must handle the NULL result for
   CLEAR_REMOTE, SEND_CHANNEL_MESSAGE and unknown opcodes. */
const char *conmon_local_opcode_name(uint16_t opcode)
{
	switch (opcode)
	{
	case CONMON_LOCAL_OPCODE_NULL: return "NULL";
	case CONMON_LOCAL_OPCODE_CONNECT: return "Connect";
	case CONMON_LOCAL_OPCODE_DISCONNECT: return "Disconnect";
	case CONMON_LOCAL_OPCODE_SET_DEVICE_NAME: return "Set Device Name";
	case CONMON_LOCAL_OPCODE_SET_REMOTE_CONTROL_ALLOWED: return "SET_REMOTE_CONTROL_ALLOWED";
	case CONMON_LOCAL_OPCODE_REGISTER: return "Register";
	case CONMON_LOCAL_OPCODE_DEREGISTER: return "Deregister";
	case CONMON_LOCAL_OPCODE_SUBSCRIBE: return "Subscribe";
	case CONMON_LOCAL_OPCODE_UNSUBSCRIBE: return "Unsubscribe";
	case CONMON_LOCAL_OPCODE_ENABLE_TX_METERING: return "Enable Tx Metering";
	case CONMON_LOCAL_OPCODE_DISABLE_TX_METERING: return "Disable Tx Metering";
	case CONMON_LOCAL_OPCODE_SEND_MESSAGE: return "Send Message";
	case CONMON_LOCAL_OPCODE_NETWORKS_CHANGED: return "Networks Changed";
	case CONMON_LOCAL_OPCODE_DEVICE_NAME_CHANGED: return "Device Name Changed";
	case CONMON_LOCAL_OPCODE_DNS_DOMAIN_NAME_CHANGED: return "DNS_DOMAIN_NAME_CHANGED";
	case CONMON_LOCAL_OPCODE_CHANNEL_MESSAGE: return "Channel Message";
	case CONMON_LOCAL_OPCODE_NAMED_CHANNEL_MESSAGE: return "Named Channel Message";
	case CONMON_LOCAL_OPCODE_LEGACY_METERING_ADDRESSES: return "Legacy Metering Addresses";
	case CONMON_LOCAL_OPCODE_SUBSCRIPTIONS_CHANGED: return "Subscriptions Changed";
	default: return NULL;
	}
}
