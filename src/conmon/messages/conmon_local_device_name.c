/* Local messages carrying the device name or the DNS domain name. */
#include "conmon/messages/conmon_local_device_name.h"

#include <string.h>

#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_wire.h"

/* The name field starts right after the 10-byte head, so a device name occupies bytes 10..41 and a
   DNS domain name bytes 10..265. */
#define NAME_OFFSET 10

/* Shared reader for every name message: it accepts either of two opcodes and copies the field into
   a buffer of name_size bytes. The field is taken as name_size bytes long, but only the length -
   10 bytes that are actually in the message are offered to cw_read_text. */
static aud_error read_name(
	const void *message, size_t length, uint16_t opcode_a, uint16_t opcode_b, char *name, size_t name_size)
{
	const uint8_t *msg = message;
	conmon_local_message_head head;
	if (!msg || !name)
		return AUD_ERR_INVALIDPARAMETER;
	/* The head reader already rejects anything under 10 bytes. The extra length <= 10 test also
	   rejects a head with no name byte, so a 10-byte message gives INVALIDDATA while an 11-byte
	   one yields a one-byte field. */
	if (conmon_local_message_head_read(msg, length, &head) != AUD_SUCCESS ||
		(head.opcode != opcode_a && head.opcode != opcode_b) || length <= NAME_OFFSET)
		return AUD_ERR_INVALIDDATA;
	cw_read_text(name, name_size, msg + NAME_OFFSET, name_size, length - NAME_OFFSET);
	return AUD_SUCCESS;
}

aud_error conmon_local_read_device_name(const void *msg, size_t length, char name[CONMON_NAME_SIZE])
{
	return read_name(msg, length, CONMON_LOCAL_OPCODE_SET_DEVICE_NAME, CONMON_LOCAL_OPCODE_DEVICE_NAME_CHANGED, name,
		CONMON_NAME_SIZE);
}

aud_error conmon_local_read_dns_domain_name(const void *msg, size_t length, char name[CONMON_DNS_DOMAIN_NAME_SIZE])
{
	/* The same opcode is passed twice, so only DNS_DOMAIN_NAME_CHANGED is accepted here. */
	return read_name(msg, length, CONMON_LOCAL_OPCODE_DNS_DOMAIN_NAME_CHANGED,
		CONMON_LOCAL_OPCODE_DNS_DOMAIN_NAME_CHANGED, name, CONMON_DNS_DOMAIN_NAME_SIZE);
}

/* The message length is fixed at 10 + name_size whatever the text's length (42 for a device name,
   266 for a DNS domain name). Size is checked before any byte is written, so a failure leaves buf
   untouched. */
static aud_error build_name(void *buf, size_t size, uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t status,
	const char *name, size_t name_size, size_t *out_length)
{
	uint8_t *p = buf;
	size_t length = NAME_OFFSET + name_size;
	if (!buf || size < length)
		return AUD_ERR_INVALIDPARAMETER;
	cw_put_local_head(p, version, length, seqnum, opcode, status);
	cw_write_text(p + NAME_OFFSET, name_size, name);
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}

aud_error conmon_local_build_device_name(void *buf, size_t size, uint16_t version, uint16_t seqnum, uint16_t opcode,
	uint16_t status, const char *name, size_t *out_length)
{
	/* The opcode is checked before building, so a rejected opcode writes nothing into buf. */
	if (opcode != CONMON_LOCAL_OPCODE_SET_DEVICE_NAME && opcode != CONMON_LOCAL_OPCODE_DEVICE_NAME_CHANGED)
		return AUD_ERR_INVALIDPARAMETER;
	return build_name(buf, size, version, seqnum, opcode, status, name, CONMON_NAME_SIZE, out_length);
}

aud_error conmon_local_build_dns_domain_name_changed(
	void *buf, size_t size, uint16_t version, const char *name, size_t *out_length)
{
	/* Events carry seqnum 0 and the EVENT status, so the caller supplies neither. */
	return build_name(buf, size, version, 0, CONMON_LOCAL_OPCODE_DNS_DOMAIN_NAME_CHANGED, CONMON_LOCAL_STATUS_EVENT,
		name, CONMON_DNS_DOMAIN_NAME_SIZE, out_length);
}
