/* Send Message request (opcode 0x0400): send a ConMon message to a device.
 *
 * Named form (channel type 0, the form the client uses):
 *   10 u16 0, 12 u32 response timeout seconds, 16 u32 microseconds,
 *   20 32-byte destination device name (empty: none given),
 *   52 the ConMon message (24-byte head, then the body)
 * Length 76 + body length.
 * Channel form (channel type 1..8): 10 u16 channel type, 12 the ConMon
 * message. Length 36 + body length.
 * The embedded head carries the caller's first word, length = body + 24 and
 * the vendor id; seqnum, process id and device id are left zero for the
 * server to fill. */
#ifndef CONMON_LOCAL_SEND_MESSAGE_H
#define CONMON_LOCAL_SEND_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_message_head.h"
#include "conmon/messages/conmon_vendor_id.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONMON_LOCAL_SEND_MESSAGE_NAMED_OFFSET 52   /* ConMon message, named form */
#define CONMON_LOCAL_SEND_MESSAGE_CHANNEL_OFFSET 12 /* ConMon message, channel form */

typedef struct conmon_local_send_message_request
{
	uint16_t channel_type;    /* 0: named form */
	uint32_t timeout_seconds; /* named form only */
	uint32_t timeout_microseconds;
	char device_name[CONMON_NAME_SIZE]; /* named form only; always NUL-terminated */
	const uint8_t *message;             /* the carried ConMon message, inside msg */
	size_t message_length;              /* its announced length (head + body) */
	conmon_message_head head;
	const uint8_t *body;
	size_t body_length;
} conmon_local_send_message_request;

/* Builds a Send Message request. channel_type 0 gives the named form with the
 * response timeout (0, 0 when the caller gives none) and the device name
 * (NULL = empty, cut to 31 characters); 1..8 the
 * channel form (timeout and name not used). body_length above 1448 is refused
 * with INVALIDPARAMETER and nothing is built; so are a channel type above 8, a
 * missing buf or vendor id, a missing body with a nonzero length and a buffer
 * too small. */
aud_error conmon_local_build_send_message_request(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	uint16_t channel_type, uint32_t timeout_seconds, uint32_t timeout_microseconds, const char *device_name,
	uint16_t first_word, const conmon_vendor_id *vendor_id, const void *body, size_t body_length, size_t *out_length);

/* Reads a Send Message request (server side), either form. The pointers in
 * out point into msg. INVALIDPARAMETER for a missing argument; INVALIDDATA for
 * another opcode, a message too short for its form, or a carried ConMon
 * message whose announced length is below 24 or runs past the message. */
aud_error conmon_local_read_send_message_request(
	const void *msg, size_t length, conmon_local_send_message_request *out);

#ifdef __cplusplus
}
#endif

#endif
