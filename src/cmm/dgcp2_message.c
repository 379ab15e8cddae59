/* A DGCP2 message buffer: the header and the body as they go on the wire. */
#include "cmm/dgcp2_message.h"

#include <string.h>

#include "cmm/dgcp2_endian.h"

/* Byte offsets of the header fields inside message->data. They match the layout that
   dgcp2_header_read and dgcp2_header_write use. */
enum
{
	OFF_VERSION = 0,
	OFF_LENGTH = 2,
	OFF_SEQNUM = 4,
	OFF_OPCODE = 6,
	OFF_STATUS = 8,
	OFF_CLIENT_PORT = 10,
	OFF_CLIENT_ID = 12
};

/* Resets the length to the header size, which drops any earlier body, so the body writers start
   appending right after the header. Bytes 10 to 19 keep whatever client port and identifier were
   written before. */
aud_error dgcp2_message_init(dgcp2_message *message, uint16_t version, uint16_t opcode)
{
	if (!message)
		return AUD_ERR_INVALIDPARAMETER;
	dgcp2_store16(message->data + OFF_VERSION, version);
	dgcp2_store16(message->data + OFF_LENGTH, DGCP2_HEADER_SIZE);
	dgcp2_store16(message->data + OFF_SEQNUM, 0);
	dgcp2_store16(message->data + OFF_OPCODE, opcode);
	dgcp2_store16(message->data + OFF_STATUS, 0);
	return AUD_SUCCESS;
}

/* A null id writes eight zero bytes, so no identifier is left over from an earlier use of the
   buffer. */
aud_error dgcp2_message_set_client(dgcp2_message *message, uint16_t port, const uint8_t id[DGCP2_CLIENT_ID_SIZE])
{
	if (!message)
		return AUD_ERR_INVALIDPARAMETER;
	dgcp2_store16(message->data + OFF_CLIENT_PORT, port);
	if (id)
		memcpy(message->data + OFF_CLIENT_ID, id, DGCP2_CLIENT_ID_SIZE);
	else
		memset(message->data + OFF_CLIENT_ID, 0, DGCP2_CLIENT_ID_SIZE);
	return AUD_SUCCESS;
}

aud_error dgcp2_message_set_seqnum(dgcp2_message *message, uint16_t seqnum)
{
	if (!message)
		return AUD_ERR_INVALIDPARAMETER;
	dgcp2_store16(message->data + OFF_SEQNUM, seqnum);
	return AUD_SUCCESS;
}

aud_error dgcp2_message_set_status(dgcp2_message *message, uint16_t status)
{
	if (!message)
		return AUD_ERR_INVALIDPARAMETER;
	dgcp2_store16(message->data + OFF_STATUS, status);
	return AUD_SUCCESS;
}

/* Shared reader for the getters. A null message yields 0, which cannot be told apart from a real
   field value of 0. */
static uint16_t dgcp2_message_field(const dgcp2_message *message, size_t offset)
{
	return message ? dgcp2_load16(message->data + offset) : 0;
}

uint16_t dgcp2_message_get_version(const dgcp2_message *message)
{
	return dgcp2_message_field(message, OFF_VERSION);
}

uint16_t dgcp2_message_get_length(const dgcp2_message *message)
{
	return dgcp2_message_field(message, OFF_LENGTH);
}

uint16_t dgcp2_message_get_seqnum(const dgcp2_message *message)
{
	return dgcp2_message_field(message, OFF_SEQNUM);
}

uint16_t dgcp2_message_get_opcode(const dgcp2_message *message)
{
	return dgcp2_message_field(message, OFF_OPCODE);
}

uint16_t dgcp2_message_get_status(const dgcp2_message *message)
{
	return dgcp2_message_field(message, OFF_STATUS);
}

uint16_t dgcp2_message_get_client_port(const dgcp2_message *message)
{
	return dgcp2_message_field(message, OFF_CLIENT_PORT);
}

/* The view points into the message buffer, so it lasts only as long as the message and sees later
   writes. Example: a length of 52 gives a 32-byte body at offset 20, while lengths of 10 or 1500
   are rejected. */
aud_error dgcp2_message_get_body(const dgcp2_message *message, dgcp2_body *out)
{
	if (!message || !out)
		return AUD_ERR_INVALIDPARAMETER;
	uint16_t length = dgcp2_message_get_length(message);
	if (length < DGCP2_HEADER_SIZE || length > DGCP2_MESSAGE_MAX_SIZE)
		return AUD_ERR_INVALIDDATA;
	out->data = message->data + DGCP2_HEADER_SIZE;
	out->size = (size_t)length - DGCP2_HEADER_SIZE;
	return AUD_SUCCESS;
}

/* The length field must equal the datagram size exactly, so a truncated or padded datagram is
   refused. The header read cannot fail here because size has already been checked. body->data
   points into data. */
aud_error dgcp2_message_parse(const void *data, size_t size, dgcp2_header *header, dgcp2_body *body)
{
	if (!data)
		return AUD_ERR_INVALIDPARAMETER;
	if (size < DGCP2_HEADER_SIZE || size > DGCP2_MESSAGE_MAX_SIZE)
		return AUD_ERR_INVALIDDATA;
	const uint8_t *p = data;
	if (dgcp2_load16(p + OFF_LENGTH) != size)
		return AUD_ERR_INVALIDDATA;
	if (header)
		dgcp2_header_read(p, size, header);
	if (body)
	{
		body->data = p + DGCP2_HEADER_SIZE;
		body->size = size - DGCP2_HEADER_SIZE;
	}
	return AUD_SUCCESS;
}
