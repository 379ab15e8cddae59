/* Subscription lists and records. */
#include "conmon/messages/conmon_subscription.h"

#include <string.h>

#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_wire.h"

/* Maps each status value to its log name. conmon_subscription_status_name scans this table, so a
   status missing from it reads as NULL. */
static const struct
{
	uint16_t status;
	const char *name;
} subscription_status_names[] = {
	{CONMON_SUBSCRIPTION_STATUS_NONE, "none"},
	{CONMON_SUBSCRIPTION_STATUS_PREPARING, "preparing"},
	{CONMON_SUBSCRIPTION_STATUS_RESOLVED, "resolved"},
	{CONMON_SUBSCRIPTION_STATUS_UNRESOLVED, "unresolved"},
	{CONMON_SUBSCRIPTION_STATUS_UNICAST, "unicast"},
	{CONMON_SUBSCRIPTION_STATUS_MULTICAST, "multicast"},
	{CONMON_SUBSCRIPTION_STATUS_DOMAIN, "domain"},
	{CONMON_SUBSCRIPTION_STATUS_COMMS_ERROR, "comms error"},
	{CONMON_SUBSCRIPTION_STATUS_NO_CONNECTION, "no connection"},
	{CONMON_SUBSCRIPTION_STATUS_INVALID_REPLY, "invalid reply"},
	{CONMON_SUBSCRIPTION_STATUS_POLICY, "policy"},
	{CONMON_SUBSCRIPTION_STATUS_TX_NO_CHANNEL, "tx no channel"},
};

/* Linear scan of all twelve entries; the first matching entry wins, and a value not in the table
   returns NULL. */
const char *conmon_subscription_status_name(uint16_t status)
{
	size_t i;
	for (i = 0; i < sizeof subscription_status_names / sizeof subscription_status_names[0]; i++)
		if (subscription_status_names[i].status == status)
			return subscription_status_names[i].name;
	return NULL;
}

/* Offset of the first record. It is 16 from version 0x1100 (the 10-byte head, then count, kind and
   an unread u16) and 12 below it (head and count). */
static size_t list_prefix(uint16_t version)
{
	return version >= CONMON_LOCAL_VERSION_1100 ? CONMON_SUBSCRIPTION_LIST_PREFIX : CONMON_SUBSCRIPTION_OLD_LIST_PREFIX;
}

/* Stride between records: 72 bytes from 0x1100, 48 bytes before. Both readers and the builder use
   this same split. */
static size_t record_size(uint16_t version)
{
	return version >= CONMON_LOCAL_VERSION_1100 ? CONMON_SUBSCRIPTION_RECORD_SIZE : CONMON_SUBSCRIPTION_OLD_RECORD_SIZE;
}

aud_error conmon_local_read_subscription_list(const void *message, size_t length, conmon_subscription_list *list)
{
	const uint8_t *msg = message;
	conmon_local_message_head head;
	size_t prefix, fitting;
	uint16_t announced;
	if (!msg || !list)
		return AUD_ERR_INVALIDPARAMETER;
	if (conmon_local_message_head_read(msg, length, &head) != AUD_SUCCESS ||
		(head.opcode != CONMON_LOCAL_OPCODE_SUBSCRIBE && head.opcode != CONMON_LOCAL_OPCODE_SUBSCRIPTIONS_CHANGED))
		return AUD_ERR_INVALIDDATA;
	prefix = list_prefix(head.version);
	/* This check keeps length - prefix from wrapping. It also guarantees that the count at offset
	   10 and, from 0x1100, the kind at 12 lie inside the message. */
	if (length < prefix)
		return AUD_ERR_INVALIDDATA;
	announced = cw_host16(msg + 10);
	/* Counts whole records only. Example: version 0x1100, length 160 gives (160 - 16) / 72 = 2; an
	   announced count of 5 is then clamped to 2. */
	fitting = (length - prefix) / record_size(head.version);
	list->msg = msg;
	list->length = length;
	list->version = head.version;
	/* The cast cannot truncate: fitting is taken only when it is at most announced, which is
	   itself a u16. */
	list->count = announced < fitting ? announced : (uint16_t)fitting;
	/* Older lists carry no kind, so they are reported as 1 (receive subscriptions). */
	list->kind = head.version >= CONMON_LOCAL_VERSION_1100 ? cw_host16(msg + 12) : 1;
	return AUD_SUCCESS;
}

aud_error conmon_subscription_list_get_record(
	const conmon_subscription_list *list, uint16_t index, conmon_subscription *out)
{
	const uint8_t *r;
	uint8_t flags;
	int new_layout;
	/* Rejecting index >= count also rejects every index of an empty list. */
	if (!list || !list->msg || !out || index >= list->count)
		return AUD_ERR_INVALIDPARAMETER;
	new_layout = list->version >= CONMON_LOCAL_VERSION_1100;
	/* Example: version 0x1100, index 2 gives 16 + 2 * 72 = 160 bytes into the message. */
	r = list->msg + list_prefix(list->version) + (size_t)index * record_size(list->version);
	/* list->count only covers records inside the message; check once more in
	 * case the list was filled in by hand. */
	if (!cw_fits(list->length, (size_t)(r - list->msg), record_size(list->version)))
		return AUD_ERR_INVALIDPARAMETER;
	/* Fields the record lacks or the version does not carry stay zero. The mask also starts clear
	   before bits are added. */
	memset(out, 0, sizeof *out);
	flags = r[0];
	out->channel_type = cw_host16(r + 2);
	/* Both avail and field size are CONMON_NAME_SIZE, because the cw_fits check above covers the
	   whole record. The copy stops at the first NUL and is always terminated. */
	cw_read_text(out->device_name, sizeof out->device_name, r + 4, CONMON_NAME_SIZE, CONMON_NAME_SIZE);
	out->mask = CONMON_SUBSCRIPTION_HAS_CHANNEL_TYPE | CONMON_SUBSCRIPTION_HAS_DEVICE_NAME;
	/* The status is copied in every case, but only the channel-type and device-name bits are set
	   in the mask here. */
	out->status = cw_host16(r + 46);
	/* The device id at 36 and the process id at 44 lie within the first 48 bytes, so both layouts
	   carry them. */
	if (flags & CONMON_SUBSCRIPTION_RECORD_FLAG_INSTANCE_ID)
	{
		memcpy(out->instance_id.device_id.data, r + 36, CONMON_DEVICE_ID_SIZE);
		out->instance_id.process_id = cw_host16(r + 44);
		out->mask |= CONMON_SUBSCRIPTION_HAS_INSTANCE_ID;
	}
	/* The address block starts at 52, past the end of a 48-byte record. Below 0x1100 flag bit 1 is
	   therefore ignored. */
	if (new_layout && (flags & CONMON_SUBSCRIPTION_RECORD_FLAG_ADDRESS))
	{
		memcpy(out->address, r + 52, CONMON_SUBSCRIPTION_ADDRESS_SIZE);
		out->mask |= CONMON_SUBSCRIPTION_HAS_ADDRESS;
	}
	/* Versions from 0x1100 up to 0x1300 have 72-byte records, but bytes 50 and 51 are not read for
	   them and stay 0. */
	if (list->version >= CONMON_LOCAL_VERSION_1300)
	{
		out->value1 = r[50];
		out->value2 = r[51];
	}
	return AUD_SUCCESS;
}

aud_error conmon_local_build_subscription_list(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	uint16_t opcode, uint16_t kind, const conmon_subscription *records, uint16_t count, size_t *out_length)
{
	uint8_t *p = buf;
	size_t prefix = list_prefix(version);
	size_t rsize = record_size(version);
	/* Example: version 0x1100 with 3 records gives 16 + 3 * 72 = 232. A length above 0xFFFF is
	   refused because the head stores it as a u16. */
	size_t length = prefix + (size_t)count * rsize;
	uint16_t i;
	/* A count of 0 allows records to be NULL; the message is then the prefix alone. */
	if (!buf || (count && !records) || size < length || length > 0xFFFF ||
		(opcode != CONMON_LOCAL_OPCODE_SUBSCRIBE && opcode != CONMON_LOCAL_OPCODE_SUBSCRIPTIONS_CHANGED))
		return AUD_ERR_INVALIDPARAMETER;
	/* Zeroing the whole message first matters for two reasons. The flag byte is built with |=
	   below, and the unread byte 1, the u16 at 48 and any unused block must go out as zero. */
	memset(p, 0, length);
	/* A Subscribe reply echoes the request's seqnum with status Response. A Subscriptions Changed
	   event uses seqnum 0 with status Event. */
	if (opcode == CONMON_LOCAL_OPCODE_SUBSCRIBE)
		cw_put_local_head(p, version, length, seqnum, opcode, CONMON_LOCAL_STATUS_RESPONSE);
	else
		cw_put_local_head(p, version, length, 0, opcode, CONMON_LOCAL_STATUS_EVENT);
	cw_put_host16(p + 10, count);
	if (version >= CONMON_LOCAL_VERSION_1100)
		cw_put_host16(p + 12, kind);
	for (i = 0; i < count; i++)
	{
		const conmon_subscription *s = &records[i];
		uint8_t *r = p + prefix + (size_t)i * rsize;
		if (s->mask & CONMON_SUBSCRIPTION_HAS_INSTANCE_ID)
		{
			r[0] |= CONMON_SUBSCRIPTION_RECORD_FLAG_INSTANCE_ID;
			memcpy(r + 36, s->instance_id.device_id.data, CONMON_DEVICE_ID_SIZE);
			cw_put_host16(r + 44, s->instance_id.process_id);
		}
		cw_put_host16(r + 2, s->channel_type);
		/* Writes at most CONMON_NAME_SIZE - 1 characters, zero-padded; a NULL name becomes an
		   empty field. */
		cw_write_text(r + 4, CONMON_NAME_SIZE, s->device_name);
		cw_put_host16(r + 46, s->status);
		/* HAS_ADDRESS is ignored below 0x1100, since the 48-byte record has no room for the block. */
		if (version >= CONMON_LOCAL_VERSION_1100 && (s->mask & CONMON_SUBSCRIPTION_HAS_ADDRESS))
		{
			r[0] |= CONMON_SUBSCRIPTION_RECORD_FLAG_ADDRESS;
			memcpy(r + 52, s->address, CONMON_SUBSCRIPTION_ADDRESS_SIZE);
		}
		if (version >= CONMON_LOCAL_VERSION_1300)
		{
			r[50] = s->value1;
			r[51] = s->value2;
		}
	}
	/* out_length is optional; the length is the prefix plus count records, the same value written
	   into the head. */
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}
