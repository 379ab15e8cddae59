/* Channel Message and Named Channel Message events (opcodes 0x0510 and
 * 0x0511): a ConMon message received by the server on a registered channel.
 *
 * Channel Message:
 *   10 u16 channel type, 12 u16 source (0 own device, 1 other devices),
 *   14 byte (not read), 15 byte domain condition in its low two bits (control
 *   channel: 2 = deliver only ad hoc, 3 = only in a managed domain, 0/1 =
 *   always), 16 the ConMon message.
 * Named Channel Message:
 *   10 u16 channel type, 12 u16 source, 14 2 bytes (not read),
 *   16 32-byte name of the sending device (empty: unknown),
 *   48 the ConMon message. */
#ifndef CONMON_LOCAL_CHANNEL_MESSAGE_H
#define CONMON_LOCAL_CHANNEL_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_message_head.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONMON_LOCAL_CHANNEL_MESSAGE_OFFSET 16
#define CONMON_LOCAL_NAMED_CHANNEL_MESSAGE_OFFSET 48

/* Domain conditions (low two bits of byte 15 of a Channel Message). */
enum
{
	CONMON_DOMAIN_CONDITION_ADHOC_ONLY = 2,
	CONMON_DOMAIN_CONDITION_MANAGED_ONLY = 3
};

typedef struct conmon_local_channel_message
{
	int named; /* 1 for a Named Channel Message */
	uint16_t channel_type;
	uint16_t source;
	uint8_t domain_condition;           /* 0..3; 0 for a Named Channel Message */
	char sender_name[CONMON_NAME_SIZE]; /* named form; empty when unknown */
	const uint8_t *message;             /* the carried ConMon message, inside msg */
	size_t message_length;              /* its announced length (head + body) */
	conmon_message_head head;
	const uint8_t *body;
	size_t body_length;
} conmon_local_channel_message;

/* Reads a Channel Message or Named Channel Message. The pointers in out point
 * into msg. INVALIDPARAMETER for a missing argument; INVALIDDATA for another
 * opcode, a message too short for its fixed part, or a carried ConMon message
 * whose announced length is below 24 or runs past the message. */
aud_error conmon_local_read_channel_message(const void *msg, size_t length, conmon_local_channel_message *out);

/* Builds a Channel Message event (server side) carrying the ConMon message
 * message (message_length bytes, head included, at most 24 + 1448), with the
 * domain condition in the low two bits of byte 15. INVALIDPARAMETER for a
 * missing argument, a message shorter than 24 or longer than 1472 bytes, or a
 * buffer too small. */
aud_error conmon_local_build_channel_message(void *buf, size_t size, uint16_t version, uint16_t channel_type,
	uint16_t source, uint8_t domain_condition, const void *message, size_t message_length, size_t *out_length);

/* Builds a Named Channel Message event (server side); sender_name NULL or
 * empty when unknown, cut to 31 characters. Errors as above. */
aud_error conmon_local_build_named_channel_message(void *buf, size_t size, uint16_t version, uint16_t channel_type,
	uint16_t source, const char *sender_name, const void *message, size_t message_length, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
