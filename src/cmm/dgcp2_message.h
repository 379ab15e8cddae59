/* A DGCP2 message buffer: the header followed by the body, as it goes on the
 * wire. The header's length field is the message's current length; the body
 * writers (dgcp2_body_writer.h) append at its end and raise it. */
#ifndef DGCP2_MESSAGE_H
#define DGCP2_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "cmm/dgcp2_header.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dgcp2_message
{
	uint8_t data[DGCP2_MESSAGE_MAX_SIZE];
} dgcp2_message;

/* A read-only view of a body: offsets in the body count from data. */
typedef struct dgcp2_body
{
	const uint8_t *data;
	size_t size;
} dgcp2_body;

/* Header with this version and opcode, status 0, sequence number 0 and
 * length DGCP2_HEADER_SIZE. The client port and identifier (bytes 10..19)
 * are left as they are. */
aud_error dgcp2_message_init(dgcp2_message *message, uint16_t version, uint16_t opcode);

/* Writes the client port and identifier (identifier none = all zero). */
aud_error dgcp2_message_set_client(dgcp2_message *message, uint16_t port, const uint8_t id[DGCP2_CLIENT_ID_SIZE]);

aud_error dgcp2_message_set_seqnum(dgcp2_message *message, uint16_t seqnum);
aud_error dgcp2_message_set_status(dgcp2_message *message, uint16_t status);

/* Header fields (0 without a message). */
uint16_t dgcp2_message_get_version(const dgcp2_message *message);
uint16_t dgcp2_message_get_length(const dgcp2_message *message);
uint16_t dgcp2_message_get_seqnum(const dgcp2_message *message);
uint16_t dgcp2_message_get_opcode(const dgcp2_message *message);
uint16_t dgcp2_message_get_status(const dgcp2_message *message);
uint16_t dgcp2_message_get_client_port(const dgcp2_message *message);

/* The body of a message whose length field lies between the header size and
 * the buffer size (else INVALIDDATA). */
aud_error dgcp2_message_get_body(const dgcp2_message *message, dgcp2_body *out);

/* Checks a received datagram and decodes it: INVALIDDATA when it is shorter
 * than the header, longer than DGCP2_MESSAGE_MAX_SIZE or its length field
 * differs from size. header and body may each be none. */
aud_error dgcp2_message_parse(const void *data, size_t size, dgcp2_header *header, dgcp2_body *body);

#ifdef __cplusplus
}
#endif

#endif
