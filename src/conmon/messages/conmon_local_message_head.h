/* The head of a local message: the datagram exchanged with the local ConMon
 * server over the loopback link.
 *
 * The head is 10 bytes in the host's byte order (the server runs on the same
 * machine):
 *   0 u16 version   protocol version of the local link (0x1000..0x1FFF)
 *   2 u16 length    total length, head included; equals the datagram length
 *   4 u16 seqnum    a response carries the seqnum of its request
 *   6 u16 opcode    what the message is (CONMON_LOCAL_OPCODE_*)
 *   8 u16 status    low 12 bits: status value (conmon_local_status.h);
 *                   top 4 bits: flags (0xF000 = no response wanted)
 * followed by the opcode-specific body. */
#ifndef CONMON_LOCAL_MESSAGE_HEAD_H
#define CONMON_LOCAL_MESSAGE_HEAD_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes. */
#define CONMON_LOCAL_HEAD_SIZE 10
/* The largest local message sent or received, head included. */
#define CONMON_LOCAL_MESSAGE_MAX 6940
/* Fixed text fields: names and the DNS domain name. */
#define CONMON_NAME_SIZE 32
#define CONMON_DNS_DOMAIN_NAME_SIZE 256

/* Versions: the one this client speaks, and the thresholds at which body
 * layouts change (always tested on the version of the message at hand). */
#define CONMON_LOCAL_VERSION 0x1503
#define CONMON_LOCAL_VERSION_1100 0x1100 /* Register port, Subscribe port, 72-byte subscription records */
#define CONMON_LOCAL_VERSION_1200 0x1200 /* self-describing interface list, DNS domain name, server flags */
#define CONMON_LOCAL_VERSION_1300 0x1300 /* subscription records carry two one-byte values */
#define CONMON_LOCAL_VERSION_1400 \
	0x1400 /* Connect request: fixed name and timeout; Connect response: two extra values */

/* A received version is accepted when its top four bits are 0x1. */
#define CONMON_LOCAL_VERSION_OK(v) (((v)&0xF000) == 0x1000)

/* Status word: the value lives in the low 12 bits, the flags in the top 4. */
#define CONMON_LOCAL_STATUS_MASK 0x0FFF
#define CONMON_LOCAL_STATUS_FLAGS_NO_RESPONSE 0xF000

/* Server flags of the Connect response, bit 0: the server understands the
 * no-response flag. */
#define CONMON_LOCAL_SERVER_FLAG_NO_RESPONSE 0x0001

/* Opcodes. */
enum
{
	CONMON_LOCAL_OPCODE_NULL = 0x0000,
	CONMON_LOCAL_OPCODE_CONNECT = 0x0100,
	CONMON_LOCAL_OPCODE_DISCONNECT = 0x0101,
	CONMON_LOCAL_OPCODE_SET_DEVICE_NAME = 0x0200,
	CONMON_LOCAL_OPCODE_SET_REMOTE_CONTROL_ALLOWED = 0x0210,
	CONMON_LOCAL_OPCODE_REGISTER = 0x0300,
	CONMON_LOCAL_OPCODE_DEREGISTER = 0x0301,
	CONMON_LOCAL_OPCODE_SUBSCRIBE = 0x0310,
	CONMON_LOCAL_OPCODE_UNSUBSCRIBE = 0x0311,
	CONMON_LOCAL_OPCODE_ENABLE_TX_METERING = 0x0320,
	CONMON_LOCAL_OPCODE_DISABLE_TX_METERING = 0x0321,
	CONMON_LOCAL_OPCODE_CLEAR_REMOTE = 0x0330,
	CONMON_LOCAL_OPCODE_SEND_MESSAGE = 0x0400,
	CONMON_LOCAL_OPCODE_SEND_CHANNEL_MESSAGE = 0x0401,
	CONMON_LOCAL_OPCODE_NETWORKS_CHANGED = 0x0500,
	CONMON_LOCAL_OPCODE_DEVICE_NAME_CHANGED = 0x0501,
	CONMON_LOCAL_OPCODE_DNS_DOMAIN_NAME_CHANGED = 0x0502,
	CONMON_LOCAL_OPCODE_CHANNEL_MESSAGE = 0x0510,
	CONMON_LOCAL_OPCODE_NAMED_CHANNEL_MESSAGE = 0x0511,
	CONMON_LOCAL_OPCODE_LEGACY_METERING_ADDRESSES = 0x0520,
	CONMON_LOCAL_OPCODE_SUBSCRIPTIONS_CHANGED = 0x0521
};

/* The decoded head (host values). */
typedef struct conmon_local_message_head
{
	uint16_t version;
	uint16_t length;
	uint16_t seqnum;
	uint16_t opcode;
	uint16_t status; /* the whole status word, flags included */
} conmon_local_message_head;

/* Reads the head of msg (length bytes).
 * INVALIDPARAMETER for a missing argument, INVALIDDATA when length < 10. */
aud_error conmon_local_message_head_read(const void *msg, size_t length, conmon_local_message_head *head);

/* Writes head into the first 10 bytes of buf (size bytes).
 * INVALIDPARAMETER when an argument is missing or size < 10. */
aud_error conmon_local_message_head_write(void *buf, size_t size, const conmon_local_message_head *head);

/* Sets the seqnum or the whole status word of a message already built in buf
 * (size bytes). INVALIDPARAMETER when buf is missing or size < 10. */
aud_error conmon_local_message_set_seqnum(void *buf, size_t size, uint16_t seqnum);
aud_error conmon_local_message_set_status(void *buf, size_t size, uint16_t status);

/* Builds a message that is a head alone (length 10): the NULL keepalive,
 * Disconnect and CLEAR_REMOTE requests (status 0, seqnum 0 for the sender to
 * assign), and, on the server side, the NULL response and every response
 * without a body (including error responses). *out_length (optional)
 * receives 10. INVALIDPARAMETER when buf is missing or size < 10. */
aud_error conmon_local_build_head_only(
	void *buf, size_t size, uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t status, size_t *out_length);

/* Display name of an opcode ("Connect", "Send Message", ...), or NULL for an
 * opcode without one (CLEAR_REMOTE, 0x0401 and every unknown opcode). */
const char *conmon_local_opcode_name(uint16_t opcode);

#ifdef __cplusplus
}
#endif

#endif
