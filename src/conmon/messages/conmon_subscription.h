/* Subscription records: the subscription list carried by a Subscribe response
 * (status "Response", length above 10) and by the Subscriptions Changed event
 * (opcode 0x0521).
 *
 * List, version 0x1100 and up: 10 u16 record count, 12 u16 kind (nonzero:
 * receive subscriptions; zero: transmit-metering subscriptions), 14 u16 (not
 * read), 16 72-byte records. Below 0x1100: count at 10, kind taken as nonzero,
 * 48-byte records from 12.
 *
 * Record (the 48-byte record is the first 48 bytes of the 72-byte one):
 *   0 byte      flags: bit 0 instance id present, bit 1 address block present (0x1100+)
 *   1 byte      (not read)
 *   2 u16       channel type
 *   4 32 bytes  device name
 *  36 8 bytes   device id of the subscribed device
 *  44 u16       its process id
 *  46 u16       subscription status (CONMON_SUBSCRIPTION_STATUS_*)
 *  48 u16       a further value (0x1100+; read by nobody, written as 0)
 *  50 byte      first one-byte value (0x1300+)
 *  51 byte      second one-byte value (0x1300+)
 *  52 20 bytes  address block, stored as received (0x1100+) */
#ifndef CONMON_SUBSCRIPTION_H
#define CONMON_SUBSCRIPTION_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/messages/conmon_instance_id.h"
#include "conmon/messages/conmon_local_message_head.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONMON_SUBSCRIPTION_RECORD_SIZE 72
#define CONMON_SUBSCRIPTION_OLD_RECORD_SIZE 48
#define CONMON_SUBSCRIPTION_LIST_PREFIX 16
#define CONMON_SUBSCRIPTION_OLD_LIST_PREFIX 12
#define CONMON_SUBSCRIPTION_ADDRESS_SIZE 20

/* Flag bits of a record on the wire. */
#define CONMON_SUBSCRIPTION_RECORD_FLAG_INSTANCE_ID 0x01
#define CONMON_SUBSCRIPTION_RECORD_FLAG_ADDRESS 0x02

/* Subscription status values. 1 and 2 are transient, 0x10 means the device is
 * not (yet) found, 0x11..0x13 mean the subscription is active, 0x100 and up
 * are errors. */
enum
{
	CONMON_SUBSCRIPTION_STATUS_NONE = 0x0000,
	CONMON_SUBSCRIPTION_STATUS_PREPARING = 0x0001,
	CONMON_SUBSCRIPTION_STATUS_RESOLVED = 0x0002,
	CONMON_SUBSCRIPTION_STATUS_UNRESOLVED = 0x0010,
	CONMON_SUBSCRIPTION_STATUS_UNICAST = 0x0011,
	CONMON_SUBSCRIPTION_STATUS_MULTICAST = 0x0012,
	CONMON_SUBSCRIPTION_STATUS_DOMAIN = 0x0013,
	CONMON_SUBSCRIPTION_STATUS_COMMS_ERROR = 0x0101,
	CONMON_SUBSCRIPTION_STATUS_NO_CONNECTION = 0x0102,
	CONMON_SUBSCRIPTION_STATUS_INVALID_REPLY = 0x0103,
	CONMON_SUBSCRIPTION_STATUS_POLICY = 0x0104,
	CONMON_SUBSCRIPTION_STATUS_TX_NO_CHANNEL = 0x0110
};

/* Mask bits of conmon_subscription: which fields are set. */
enum
{
	CONMON_SUBSCRIPTION_HAS_CHANNEL_TYPE = 0x01,
	CONMON_SUBSCRIPTION_HAS_DEVICE_NAME = 0x02,
	CONMON_SUBSCRIPTION_HAS_KEY = 0x04,
	CONMON_SUBSCRIPTION_HAS_INSTANCE_ID = 0x08,
	CONMON_SUBSCRIPTION_HAS_ADDRESS = 0x10,
	CONMON_SUBSCRIPTION_HAS_STATUS = 0x20
};

/* One subscription as the client keeps it (a record of its subscription
 * table) and as a record reads into. */
typedef struct conmon_subscription
{
	uint32_t mask;
	uint16_t channel_type;
	char device_name[CONMON_NAME_SIZE]; /* always NUL-terminated */
	uint16_t key;                       /* always 0 in this system */
	conmon_instance_id instance_id;
	uint8_t address[CONMON_SUBSCRIPTION_ADDRESS_SIZE];
	uint16_t status;
	uint8_t value1; /* the two one-byte values (0x1300+) */
	uint8_t value2;
} conmon_subscription;

/* A subscription list being read: points into the message, which must stay
 * valid while records are read. */
typedef struct conmon_subscription_list
{
	const uint8_t *msg;
	size_t length;
	uint16_t version;
	uint16_t count; /* records that lie wholly inside the message (at most the announced count) */
	uint16_t kind;  /* nonzero: receive subscriptions */
} conmon_subscription_list;

/* The log name of a subscription status ("none", "unicast", "comms error",
 * ...), or NULL for a value outside the table. */
const char *conmon_subscription_status_name(uint16_t status);

/* Starts reading the subscription list of a Subscribe response or a
 * Subscriptions Changed event. A list announcing more records than the
 * message holds is read as the records it holds.
 * INVALIDPARAMETER for a missing argument; INVALIDDATA when msg is neither
 * message or too short for the list's prefix. */
aud_error conmon_local_read_subscription_list(const void *msg, size_t length, conmon_subscription_list *list);

/* Reads record index of the list into out (cleared first): channel type and
 * device name (marked present), the status; the instance id when flag bit 0 is
 * set and the address block when flag bit 1 is set (0x1100+), each marked
 * present; the two one-byte values from 0x1300.
 * INVALIDPARAMETER for a missing argument or index >= list->count. */
aud_error conmon_subscription_list_get_record(
	const conmon_subscription_list *list, uint16_t index, conmon_subscription *out);

/* Builds a subscription list (server side): a Subscribe response (opcode
 * 0x0310, status "Response", the request's seqnum) or a Subscriptions Changed
 * event (opcode 0x0521, status "Event", seqnum 0), in the layout of version.
 * A record gets flag bit 0 when its mask has HAS_INSTANCE_ID and (0x1100+)
 * bit 1 when it has HAS_ADDRESS; fields the version lacks are left out.
 * INVALIDPARAMETER for another opcode, a missing argument or a buffer too
 * small. */
aud_error conmon_local_build_subscription_list(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	uint16_t opcode, uint16_t kind, const conmon_subscription *records, uint16_t count, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
