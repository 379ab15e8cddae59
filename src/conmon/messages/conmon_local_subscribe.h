/* Subscribe and Unsubscribe requests (opcodes 0x0310 and 0x0311).
 * Version 0x1100 and up:
 *   10 u16 channel type (1..8), 12 u16 port (0 from this client),
 *   14 device name, NUL-terminated (empty: all devices)
 * Below 0x1100: channel type at 10, name at 12, no port.
 * The message ends right after the name's NUL: length 15 + name length
 * (13 + name length below 0x1100), the name cut to 31 characters.
 * The responses and Subscriptions Changed events are in conmon_subscription.h. */
#ifndef CONMON_LOCAL_SUBSCRIBE_H
#define CONMON_LOCAL_SUBSCRIBE_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/messages/conmon_local_message_head.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conmon_local_subscribe_request
{
	int subscribe; /* 1 for Subscribe, 0 for Unsubscribe */
	uint16_t channel_type;
	uint16_t port;                      /* 0 below 0x1100 */
	char device_name[CONMON_NAME_SIZE]; /* empty: all devices */
} conmon_local_subscribe_request;

/* Builds Subscribe or Unsubscribe (opcode CONMON_LOCAL_OPCODE_SUBSCRIBE or
 * _UNSUBSCRIBE). device_name NULL or empty subscribes to all devices.
 * INVALIDPARAMETER for another opcode, a missing buf or a buffer too small. */
aud_error conmon_local_build_subscribe_request(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	uint16_t opcode, uint16_t channel_type, const char *device_name, uint16_t port, size_t *out_length);

/* Reads a Subscribe or Unsubscribe request (server side). INVALIDPARAMETER for
 * a missing argument; INVALIDDATA for another opcode, a message too short for
 * the fields before the name, or a name with no NUL inside its 32 bytes and
 * inside the message. */
aud_error conmon_local_read_subscribe_request(const void *msg, size_t length, conmon_local_subscribe_request *out);

#ifdef __cplusplus
}
#endif

#endif
