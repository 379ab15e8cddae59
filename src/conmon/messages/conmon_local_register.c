/* Register and Deregister requests. */
#include "conmon/messages/conmon_local_register.h"

#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_wire.h"

/* Example: version 0x1503 gives 16 bytes (port included) and 0x10FF gives 14. Both the builder and
   the reader use this, so the two sides agree on the layout for a given version. */
static size_t register_length(uint16_t version)
{
	return version >= CONMON_LOCAL_VERSION_1100 ? 16 : 14;
}

aud_error conmon_local_build_register_request(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	int do_register, uint16_t channel_type, uint16_t source, uint16_t port, size_t *out_length)
{
	uint8_t *p = buf;
	size_t length = register_length(version);
	if (!buf || size < length)
		return AUD_ERR_INVALIDPARAMETER;
	/* Any nonzero do_register selects REGISTER; the status is always REQUEST. */
	cw_put_local_head(p, version, length, seqnum,
		do_register ? CONMON_LOCAL_OPCODE_REGISTER : CONMON_LOCAL_OPCODE_DEREGISTER, CONMON_LOCAL_STATUS_REQUEST);
	cw_put_host16(p + 10, channel_type);
	cw_put_host16(p + 12, source);
	/* Below 0x1100 the port argument is dropped and no byte 14 exists. */
	if (version >= CONMON_LOCAL_VERSION_1100)
		cw_put_host16(p + 14, port);
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}

aud_error conmon_local_read_register_request(const void *message, size_t length, conmon_local_register_request *out)
{
	const uint8_t *msg = message;
	conmon_local_message_head head;
	if (!msg || !out)
		return AUD_ERR_INVALIDPARAMETER;
	/* The minimum length follows the version in the message itself, not this client's version.
	   Channel type and source are not range-checked here; conmon_local_message_validate does that. */
	if (conmon_local_message_head_read(msg, length, &head) != AUD_SUCCESS ||
		(head.opcode != CONMON_LOCAL_OPCODE_REGISTER && head.opcode != CONMON_LOCAL_OPCODE_DEREGISTER) ||
		length < register_length(head.version))
		return AUD_ERR_INVALIDDATA;
	out->do_register = head.opcode == CONMON_LOCAL_OPCODE_REGISTER;
	out->channel_type = cw_host16(msg + 10);
	out->source = cw_host16(msg + 12);
	/* A message older than 0x1100 has no port field, so 0 is reported. */
	out->port = head.version >= CONMON_LOCAL_VERSION_1100 ? cw_host16(msg + 14) : 0;
	return AUD_SUCCESS;
}
