/* The ConMon message: what a media-network device sends or receives. A 24-byte
 * big-endian head followed by a body of at most 1448 bytes:
 *   0 u16      first word (supplied by the sender of a control message; the
 *              client passes 0xFFFF; not read on received messages)
 *   2 u16      length: head plus body
 *   4 u16      seqnum (filled in by the local server)
 *   6 u16      source process id
 *   8 8 bytes  source device id
 *  16 8 bytes  vendor id of the body
 * It travels inside the local messages Send Message, Channel Message and
 * Named Channel Message. */
#ifndef CONMON_MESSAGE_HEAD_H
#define CONMON_MESSAGE_HEAD_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/messages/conmon_instance_id.h"
#include "conmon/messages/conmon_vendor_id.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONMON_MESSAGE_HEAD_SIZE 24
#define CONMON_MESSAGE_BODY_MAX 1448
/* Bodies with the platform vendor id start with an 8-byte body head. */
#define CONMON_PLATFORM_BODY_MIN 8

typedef struct conmon_message_head
{
	uint16_t first_word;
	uint16_t length;
	uint16_t seqnum;
	conmon_instance_id source; /* process id at 6, device id at 8 */
	conmon_vendor_id vendor_id;
} conmon_message_head;

/* Decodes the 24-byte head at msg (length bytes).
 * INVALIDPARAMETER for a missing argument, INVALIDDATA when length < 24. */
aud_error conmon_message_head_read(const void *msg, size_t length, conmon_message_head *head);

/* Encodes head into the first 24 bytes of buf (size bytes), as given
 * (the length field too). INVALIDPARAMETER when size < 24. */
aud_error conmon_message_head_write(void *buf, size_t size, const conmon_message_head *head);

/* Builds a whole ConMon message in buf: head (its length field set to
 * 24 + body_length, every other field as given) then the body.
 * INVALIDPARAMETER when body_length > 1448, body is missing with a nonzero
 * body_length, or the message does not fit in size bytes. */
aud_error conmon_message_build(
	void *buf, size_t size, const conmon_message_head *head, const void *body, size_t body_length, size_t *out_length);

/* Splits a carried ConMon message (avail bytes at msg) into its head and body.
 * The body is what the head's length announces beyond the 24 head bytes.
 * INVALIDDATA when avail < 24, when the announced length is below 24 or when
 * it runs past avail. head, body and body_length may each be NULL. */
aud_error conmon_message_split(
	const void *msg, size_t avail, conmon_message_head *head, const uint8_t **body, size_t *body_length);

#ifdef __cplusplus
}
#endif

#endif
