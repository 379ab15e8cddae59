/* The host's media-network interfaces as the local server reports them, in
 * the Connect response and in the Networks Changed event.
 *
 * Two record layouts:
 *  - new (version 0x1200 and up): count, record size and offset of the first
 *    record are announced; record i starts at offset + i * size and is read
 *    only when size >= 36:
 *      0 u32 interface index, 4 u32 A, 8 u16 B, 10 6 octets C,
 *      16 u32 D, 20 u32 E, 24 u32 F, 28 u32 G, 32 u32 H
 *  - old (below 0x1200): 88-byte records, bytes 0..63 unused:
 *      64 u32 interface index, 68 6 octets C, 74 u16 B,
 *      76 u32 D, 80 u32 E, 84 u32 F   (A, G, H are zero)
 * Only the first two records are read; a count above 2 is taken as 2. A record
 * that does not lie wholly inside the message is not read (its entry stays
 * zero). Only the interface index is interpreted (0 = no interface). */
#ifndef CONMON_NETWORKS_H
#define CONMON_NETWORKS_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONMON_MAX_NETWORKS 2
#define CONMON_NETWORK_RECORD_SIZE 36     /* new layout, as built */
#define CONMON_NETWORK_OLD_RECORD_SIZE 88 /* old layout */
#define CONMON_NETWORK_C_SIZE 6

/* One interface record, values in host order. 36 bytes without padding, so a
 * whole conmon_networks may be compared bytewise (readers clear it first). */
typedef struct conmon_network
{
	uint32_t interface_index;
	uint32_t a;
	uint16_t b;
	uint8_t c[CONMON_NETWORK_C_SIZE];
	uint32_t d;
	uint32_t e;
	uint32_t f;
	uint32_t g;
	uint32_t h;
} conmon_network;

typedef struct conmon_networks
{
	uint32_t count; /* 0..2 */
	conmon_network networks[CONMON_MAX_NETWORKS];
} conmon_networks;

/* 1 when both lists are equal (count and both entries), else 0. */
int conmon_networks_equal(const conmon_networks *a, const conmon_networks *b);

/* Reads a Networks Changed event (opcode 0x0500, any version) into out.
 * INVALIDPARAMETER for a missing argument; INVALIDDATA when the message is not
 * a Networks Changed or too short for its count (and, from 0x1200, record size
 * and offset). Records outside the message stay zero. */
aud_error conmon_local_read_networks_changed(const void *msg, size_t length, conmon_networks *out);

/* Builds a Networks Changed event (status "Event", seqnum 0) in the layout of
 * version: from 0x1200 count, record size 36 and offset 16 then the records;
 * below, the count then 88-byte records from offset 12. networks->count (at
 * most 2) records are written. INVALIDPARAMETER for a missing argument, a
 * count above 2 or a buffer too small. */
aud_error conmon_local_build_networks_changed(
	void *buf, size_t size, uint16_t version, const conmon_networks *networks, size_t *out_length);

/* Lower-level readers, shared with the Connect response: clear out, then read
 * min(count, 2) records of the given layout from msg (length bytes). */
void conmon_networks_read_new(const uint8_t *msg, size_t length, uint16_t count, uint16_t record_size,
	uint16_t first_offset, conmon_networks *out);
void conmon_networks_read_old(
	const uint8_t *msg, size_t length, uint16_t count, size_t first_offset, conmon_networks *out);

/* Lower-level writers: write networks->count records of the given layout at
 * dst (the caller has checked the room: count * 36 or count * 88 bytes). */
void conmon_networks_write_new(uint8_t *dst, const conmon_networks *networks);
void conmon_networks_write_old(uint8_t *dst, const conmon_networks *networks);

#ifdef __cplusplus
}
#endif

#endif
