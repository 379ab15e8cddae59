/* Interface lists of the Connect response and the Networks Changed event. */
#include "conmon/messages/conmon_networks.h"

#include <string.h>

#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_wire.h"

/* From 0x1200, count, record size and first offset sit at 10, 12 and 14, so the records can start
   at 16; before that only the count at 10 precedes the records at 12. */
#define NETWORKS_CHANGED_RECORDS_OFFSET 16
#define NETWORKS_CHANGED_OLD_RECORDS_OFFSET 12

int conmon_networks_equal(const conmon_networks *a, const conmon_networks *b)
{
	if (!a || !b)
		return 0;
	/* A bytewise compare works because the readers clear the whole struct first, so entries beyond
	   count compare equal as zero. */
	return memcmp(a, b, sizeof *a) == 0;
}

void conmon_networks_read_new(const uint8_t *msg, size_t length, uint16_t count, uint16_t record_size,
	uint16_t first_offset, conmon_networks *out)
{
	uint32_t i;
	memset(out, 0, sizeof *out);
	/* The count is only clamped to 2, not checked against length; records past the end are skipped
	   in the loop. */
	out->count = count > CONMON_MAX_NETWORKS ? CONMON_MAX_NETWORKS : count;
	/* A record size below 36 leaves every entry zero but keeps the clamped count, so each entry
	   reads as interface index 0. */
	if (record_size < CONMON_NETWORK_RECORD_SIZE)
		return;
	for (i = 0; i < out->count; i++)
	{
		/* The arithmetic is done in size_t so a large offset and record size do not wrap: offset
		   16 and size 40 put records at 16 and 56, and record 1 is read only when length is at
		   least 92. */
		size_t offset = (size_t)first_offset + (size_t)i * record_size;
		const uint8_t *r;
		conmon_network *n = &out->networks[i];
		if (!cw_fits(length, offset, CONMON_NETWORK_RECORD_SIZE))
			continue;
		r = msg + offset;
		n->interface_index = cw_host32(r);
		n->a = cw_host32(r + 4);
		n->b = cw_host16(r + 8);
		memcpy(n->c, r + 10, CONMON_NETWORK_C_SIZE);
		n->d = cw_host32(r + 16);
		n->e = cw_host32(r + 20);
		n->f = cw_host32(r + 24);
		n->g = cw_host32(r + 28);
		n->h = cw_host32(r + 32);
	}
}

void conmon_networks_read_old(
	const uint8_t *msg, size_t length, uint16_t count, size_t first_offset, conmon_networks *out)
{
	uint32_t i;
	memset(out, 0, sizeof *out);
	out->count = count > CONMON_MAX_NETWORKS ? CONMON_MAX_NETWORKS : count;
	for (i = 0; i < out->count; i++)
	{
		/* Old records are a fixed 88 bytes: from offset 12 the second record starts at 100, so it
		   is read only when length is at least 188. */
		size_t offset = first_offset + (size_t)i * CONMON_NETWORK_OLD_RECORD_SIZE;
		const uint8_t *r;
		conmon_network *n = &out->networks[i];
		if (!cw_fits(length, offset, CONMON_NETWORK_OLD_RECORD_SIZE))
			continue;
		r = msg + offset;
		/* Bytes 0..63 of an old record are not read; A, G and H have no place in this layout and
		   stay zero. */
		n->interface_index = cw_host32(r + 64);
		memcpy(n->c, r + 68, CONMON_NETWORK_C_SIZE);
		n->b = cw_host16(r + 74);
		n->d = cw_host32(r + 76);
		n->e = cw_host32(r + 80);
		n->f = cw_host32(r + 84);
	}
}

void conmon_networks_write_new(uint8_t *dst, const conmon_networks *networks)
{
	uint32_t i;
	/* The loop is bound by both count and 2 because these writers do no room check of their own. */
	for (i = 0; i < networks->count && i < CONMON_MAX_NETWORKS; i++)
	{
		const conmon_network *n = &networks->networks[i];
		uint8_t *r = dst + (size_t)i * CONMON_NETWORK_RECORD_SIZE;
		cw_put_host32(r, n->interface_index);
		cw_put_host32(r + 4, n->a);
		cw_put_host16(r + 8, n->b);
		memcpy(r + 10, n->c, CONMON_NETWORK_C_SIZE);
		cw_put_host32(r + 16, n->d);
		cw_put_host32(r + 20, n->e);
		cw_put_host32(r + 24, n->f);
		cw_put_host32(r + 28, n->g);
		cw_put_host32(r + 32, n->h);
	}
}

void conmon_networks_write_old(uint8_t *dst, const conmon_networks *networks)
{
	uint32_t i;
	for (i = 0; i < networks->count && i < CONMON_MAX_NETWORKS; i++)
	{
		const conmon_network *n = &networks->networks[i];
		uint8_t *r = dst + (size_t)i * CONMON_NETWORK_OLD_RECORD_SIZE;
		/* Old records are cleared because bytes 0..63 carry nothing; the new layout's fields cover
		   all 36 bytes, so it needs no clearing. */
		memset(r, 0, CONMON_NETWORK_OLD_RECORD_SIZE);
		cw_put_host32(r + 64, n->interface_index);
		memcpy(r + 68, n->c, CONMON_NETWORK_C_SIZE);
		cw_put_host16(r + 74, n->b);
		cw_put_host32(r + 76, n->d);
		cw_put_host32(r + 80, n->e);
		cw_put_host32(r + 84, n->f);
	}
}

aud_error conmon_local_read_networks_changed(const void *message, size_t length, conmon_networks *out)
{
	const uint8_t *msg = message;
	conmon_local_message_head head;
	if (!msg || !out)
		return AUD_ERR_INVALIDPARAMETER;
	/* The head and opcode are checked before any body field is touched. */
	if (conmon_local_message_head_read(msg, length, &head) != AUD_SUCCESS ||
		head.opcode != CONMON_LOCAL_OPCODE_NETWORKS_CHANGED)
		return AUD_ERR_INVALIDDATA;
	if (head.version >= CONMON_LOCAL_VERSION_1200)
	{
		/* The 16 bytes cover count, record size and offset; those announced values are then taken
		   as given, and records they place outside the message stay zero. */
		if (length < NETWORKS_CHANGED_RECORDS_OFFSET)
			return AUD_ERR_INVALIDDATA;
		conmon_networks_read_new(msg, length, cw_host16(msg + 10), cw_host16(msg + 12), cw_host16(msg + 14), out);
	}
	else
	{
		if (length < NETWORKS_CHANGED_OLD_RECORDS_OFFSET)
			return AUD_ERR_INVALIDDATA;
		conmon_networks_read_old(msg, length, cw_host16(msg + 10), NETWORKS_CHANGED_OLD_RECORDS_OFFSET, out);
	}
	return AUD_SUCCESS;
}

aud_error conmon_local_build_networks_changed(
	void *buf, size_t size, uint16_t version, const conmon_networks *networks, size_t *out_length)
{
	uint8_t *p = buf;
	size_t length;
	if (!buf || !networks || networks->count > CONMON_MAX_NETWORKS)
		return AUD_ERR_INVALIDPARAMETER;
	/* Two networks give 16 + 2 * 36 = 88 bytes from 0x1200, and 12 + 2 * 88 = 188 below it. */
	if (version >= CONMON_LOCAL_VERSION_1200)
		length = NETWORKS_CHANGED_RECORDS_OFFSET + networks->count * CONMON_NETWORK_RECORD_SIZE;
	else
		length = NETWORKS_CHANGED_OLD_RECORDS_OFFSET + networks->count * CONMON_NETWORK_OLD_RECORD_SIZE;
	if (size < length)
		return AUD_ERR_INVALIDPARAMETER;
	memset(p, 0, length);
	cw_put_local_head(p, version, length, 0, CONMON_LOCAL_OPCODE_NETWORKS_CHANGED, CONMON_LOCAL_STATUS_EVENT);
	cw_put_host16(p + 10, (uint16_t)networks->count);
	if (version >= CONMON_LOCAL_VERSION_1200)
	{
		/* These announced values are what conmon_networks_read_new uses, so a reader finds the
		   records at 16 in 36-byte steps. */
		cw_put_host16(p + 12, CONMON_NETWORK_RECORD_SIZE);
		cw_put_host16(p + 14, NETWORKS_CHANGED_RECORDS_OFFSET);
		conmon_networks_write_new(p + NETWORKS_CHANGED_RECORDS_OFFSET, networks);
	}
	else
		conmon_networks_write_old(p + NETWORKS_CHANGED_OLD_RECORDS_OFFSET, networks);
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}
