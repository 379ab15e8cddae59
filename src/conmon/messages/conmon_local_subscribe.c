/* Subscribe and Unsubscribe requests. */
#include "conmon/messages/conmon_local_subscribe.h"

#include <string.h>

#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_wire.h"

/* The port field at 12 pushes the name from 12 to 14 from version 0x1100 on. */
static size_t name_offset(uint16_t version)
{
	return version >= CONMON_LOCAL_VERSION_1100 ? 14 : 12;
}

aud_error conmon_local_build_subscribe_request(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	uint16_t opcode, uint16_t channel_type, const char *device_name, uint16_t port, size_t *out_length)
{
	uint8_t *p = buf;
	uint8_t name[CONMON_NAME_SIZE];
	/* The name is encoded into a local buffer first to learn its length, since the message ends at
	   its NUL. Example: "dev" at version 0x1503 gives 14 + 3 + 1 = 18 bytes; a NULL or empty name
	   gives 15. */
	size_t name_length = cw_write_text(name, sizeof name, device_name);
	size_t offset = name_offset(version);
	size_t length = offset + name_length + 1;
	/* These checks run after encoding into the local buffer only, so buf is untouched on failure. */
	if (!buf || size < length || (opcode != CONMON_LOCAL_OPCODE_SUBSCRIBE && opcode != CONMON_LOCAL_OPCODE_UNSUBSCRIBE))
		return AUD_ERR_INVALIDPARAMETER;
	cw_put_local_head(p, version, length, seqnum, opcode, CONMON_LOCAL_STATUS_REQUEST);
	cw_put_host16(p + 10, channel_type);
	if (version >= CONMON_LOCAL_VERSION_1100)
		cw_put_host16(p + 12, port);
	/* Copies the text and its NUL only, not the rest of the 32-byte buffer. */
	memcpy(p + offset, name, name_length + 1);
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}

aud_error conmon_local_read_subscribe_request(const void *message, size_t length, conmon_local_subscribe_request *out)
{
	const uint8_t *msg = message;
	conmon_local_message_head head;
	size_t offset, avail;
	if (!msg || !out)
		return AUD_ERR_INVALIDPARAMETER;
	if (conmon_local_message_head_read(msg, length, &head) != AUD_SUCCESS ||
		(head.opcode != CONMON_LOCAL_OPCODE_SUBSCRIBE && head.opcode != CONMON_LOCAL_OPCODE_UNSUBSCRIBE))
		return AUD_ERR_INVALIDDATA;
	offset = name_offset(head.version);
	/* At least one name byte must follow the fixed part, because even an empty name needs its NUL. */
	if (length <= offset)
		return AUD_ERR_INVALIDDATA;
	/* Only bytes both inside the message and inside the 32-byte field count. Example: length 20
	   with offset 14 gives avail 6, so the NUL must appear within those 6 bytes. */
	avail = length - offset;
	if (avail > CONMON_NAME_SIZE)
		avail = CONMON_NAME_SIZE;
	if (cw_text_length(msg + offset, avail) == avail)
		return AUD_ERR_INVALIDDATA;
	/* Zeroing leaves port at 0 for messages older than 0x1100. */
	memset(out, 0, sizeof *out);
	out->subscribe = head.opcode == CONMON_LOCAL_OPCODE_SUBSCRIBE;
	out->channel_type = cw_host16(msg + 10);
	if (head.version >= CONMON_LOCAL_VERSION_1100)
		out->port = cw_host16(msg + 12);
	cw_read_text(out->device_name, sizeof out->device_name, msg + offset, CONMON_NAME_SIZE, avail);
	return AUD_SUCCESS;
}
