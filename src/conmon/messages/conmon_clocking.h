/* Clocking bodies.
 *
 * CLOCKING_CONTROL (40 bytes, every byte not named is 0): body head (0x0734,
 *   0x0021, parameter), 8 u16 valid flags (bit 0 sync-to-external valid,
 *   bit 1 preferred valid), 10 u16 sync to external (0/1), 12 u8 preferred
 *   (0/1). With no flag set it is a query.
 * CLOCKING_STATUS (fields read here):
 *   12 u16 syncToExternal                      always
 *   14 u8  preferred                           always
 *   20 6 bytes clockId                         bodyVersion >= 0x0200
 *   28 6 bytes leaderClockId                   bodyVersion >= 0x0200
 *   46 u16 extension offset (0 = none)         bodyVersion >= 0x0400
 *   extension + 30 u16 externalSyncState       bodyVersion >= 0x0705 and offset != 0 */
#ifndef CONMON_CLOCKING_H
#define CONMON_CLOCKING_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLOCKING_CONTROL_BODY_SIZE 40
#define CLOCKING_CONTROL_FLAG_SYNC_TO_EXTERNAL 0x0001
#define CLOCKING_CONTROL_FLAG_PREFERRED 0x0002
#define CLOCKING_CLOCK_ID_SIZE 6

/* Body versions at which CLOCKING_STATUS gained fields. */
#define CLOCKING_STATUS_VERSION_CLOCK_IDS 0x0200
#define CLOCKING_STATUS_VERSION_EXTENSION 0x0400
#define CLOCKING_STATUS_VERSION_EXTERNAL_SYNC_STATE 0x0705

/* Writes the whole CLOCKING_CONTROL body: head (0x0734, 0x0021, parameter)
 * and zeros in bytes 8..39 (so the caller need not clear the buffer).
 * INVALIDPARAMETER when body is missing or size < 40. */
aud_error clocking_control_body_init(void *body, size_t size, uint32_t parameter);

/* Stores on (nonzero = 1) in the preferred byte and sets flag bit 1. */
aud_error clocking_control_body_set_preferred(void *body, size_t size, int on);

/* Stores on (nonzero = 1) in the sync-to-external field and sets flag bit 0. */
aud_error clocking_control_body_set_sync_to_external(void *body, size_t size, int on);

/* A CLOCKING_CONTROL as read by a device. */
typedef struct clocking_control_fields
{
	uint16_t flags;
	uint16_t sync_to_external;
	uint8_t preferred;
} clocking_control_fields;

/* Reads a CLOCKING_CONTROL (device side). INVALIDDATA when the body is
 * shorter than 13 bytes. */
aud_error clocking_control_body_read(const void *body, size_t length, clocking_control_fields *out);

/* syncToExternal of a received CLOCKING_STATUS (INVALIDDATA when the body is
 * shorter than 14 bytes). */
aud_error clocking_status_sync_to_external(const void *body, size_t length, uint16_t *sync_to_external);

/* 1 when preferred is nonzero, else 0 (INVALIDDATA when the body is shorter
 * than 15 bytes). */
aud_error clocking_status_preferred(const void *body, size_t length, uint8_t *preferred);

/* Pointer to the 6-byte clockId / leaderClockId, or NULL when bodyVersion is
 * below 0x0200 or the field is not inside the body. */
const uint8_t *clocking_status_clock_id(const void *body, size_t length);
const uint8_t *clocking_status_leader_clock_id(const void *body, size_t length);

/* externalSyncState, or 0 when bodyVersion is below 0x0705, the extension
 * offset is 0, or the extension offset or the field is not inside the body
 * (a missing field reads as absent). INVALIDDATA only when the body head
 * itself is missing. */
aud_error clocking_status_external_sync_state(const void *body, size_t length, uint16_t *state);

/* A CLOCKING_STATUS as a device builds it. */
typedef struct clocking_status_fields
{
	uint16_t body_version;
	uint16_t sync_to_external;
	uint8_t preferred;
	uint8_t clock_id[CLOCKING_CLOCK_ID_SIZE];        /* written from 0x0200 */
	uint8_t leader_clock_id[CLOCKING_CLOCK_ID_SIZE]; /* written from 0x0200 */
	int has_extension;                               /* from 0x0400: add an extension block */
	uint16_t external_sync_state;                    /* written in the extension block */
} clocking_status_fields;

/* Builds a CLOCKING_STATUS (device side): 16 bytes below 0x0200, 36 below
 * 0x0400, 48 from 0x0400 without an extension block, 80 with one (the block
 * at 48, externalSyncState at 78). INVALIDPARAMETER for a missing argument or
 * a buffer too small. */
aud_error clocking_status_body_build(void *body, size_t size, const clocking_status_fields *fields, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
