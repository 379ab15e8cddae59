/* Clocking control and status bodies. */
#include "conmon/messages/conmon_clocking.h"

#include <string.h>

#include "conmon/messages/conmon_status_body.h"
#include "conmon/messages/conmon_wire.h"

/* Offsets within the 40-byte CLOCKING_CONTROL body; bytes 0..7 hold the body head written by
   status_body_head_init. */
#define CONTROL_FLAGS_OFFSET 8
#define CONTROL_SYNC_OFFSET 10
#define CONTROL_PREFERRED_OFFSET 12

/* Offsets within a CLOCKING_STATUS body, measured from its first byte. */
#define STATUS_SYNC_OFFSET 12
#define STATUS_PREFERRED_OFFSET 14
#define STATUS_CLOCK_ID_OFFSET 20
#define STATUS_LEADER_CLOCK_ID_OFFSET 28
#define STATUS_EXTENSION_OFFSET 46
/* Relative to the start of the extension block, not the body: with the block at 48 built here,
   externalSyncState sits at 48 + 30 = 78. */
#define EXTENSION_SYNC_STATE_OFFSET 30
/* Sizes of the CLOCKING_STATUS bodies built here, and where the extension
 * block goes. */
#define STATUS_SIZE_BASIC 16
#define STATUS_SIZE_CLOCK_IDS 36
/* 48 bytes ends right after the u16 extension offset at 46..47. */
#define STATUS_SIZE_EXTENSION_OFFSET 48
/* The extension block starts at 48, right after the offset field, and spans 32 bytes, so a body
   with one is 48 + 32 = 80 bytes. */
#define STATUS_EXTENSION_BLOCK 48
#define STATUS_EXTENSION_BLOCK_SIZE 32

/* Clears all 40 bytes before the head is written, so the valid flags start at 0 and the body reads
   as a query until a setter adds a flag. */
aud_error clocking_control_body_init(void *body, size_t size, uint32_t parameter)
{
	uint8_t *p = body;
	if (!body || size < CLOCKING_CONTROL_BODY_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	memset(p, 0, CLOCKING_CONTROL_BODY_SIZE);
	status_body_head_init(p, size, STATUS_BODY_VERSION, CLOCKING_CONTROL, parameter);
	return AUD_SUCCESS;
}

/* ORs the flag into the flags already stored, so earlier bits are kept: setting preferred and then
   sync-to-external leaves 0x0003. It reads the current flags, so it relies on the body having been
   set up by clocking_control_body_init first. */
static aud_error set_flag(uint8_t *p, size_t size, uint16_t flag)
{
	if (!p || size < CLOCKING_CONTROL_BODY_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	cw_put_be16(p + CONTROL_FLAGS_OFFSET, cw_be16(p + CONTROL_FLAGS_OFFSET) | flag);
	return AUD_SUCCESS;
}

aud_error clocking_control_body_set_preferred(void *body, size_t size, int on)
{
	/* The size check inside set_flag also covers this direct write at byte 12, so the value is
	   stored only when the flag was set. */
	aud_error result = set_flag(body, size, CLOCKING_CONTROL_FLAG_PREFERRED);
	if (result == AUD_SUCCESS)
		((uint8_t *)body)[CONTROL_PREFERRED_OFFSET] = on ? 1 : 0;
	return result;
}

aud_error clocking_control_body_set_sync_to_external(void *body, size_t size, int on)
{
	aud_error result = set_flag(body, size, CLOCKING_CONTROL_FLAG_SYNC_TO_EXTERNAL);
	if (result == AUD_SUCCESS)
		cw_put_be16((uint8_t *)body + CONTROL_SYNC_OFFSET, on ? 1 : 0);
	return result;
}

aud_error clocking_control_body_read(const void *body, size_t length, clocking_control_fields *out)
{
	const uint8_t *p = body;
	if (!body || !out)
		return AUD_ERR_INVALIDPARAMETER;
	/* Only the fields are checked for length: byte 12 is the last one read, so 13 bytes are
	   enough, and the head is not checked. */
	if (length < CONTROL_PREFERRED_OFFSET + 1)
		return AUD_ERR_INVALIDDATA;
	out->flags = cw_be16(p + CONTROL_FLAGS_OFFSET);
	out->sync_to_external = cw_be16(p + CONTROL_SYNC_OFFSET);
	out->preferred = p[CONTROL_PREFERRED_OFFSET];
	return AUD_SUCCESS;
}

aud_error clocking_status_sync_to_external(const void *body, size_t length, uint16_t *sync_to_external)
{
	if (!body || !sync_to_external)
		return AUD_ERR_INVALIDPARAMETER;
	if (length < STATUS_SYNC_OFFSET + 2)
		return AUD_ERR_INVALIDDATA;
	*sync_to_external = cw_be16((const uint8_t *)body + STATUS_SYNC_OFFSET);
	return AUD_SUCCESS;
}

aud_error clocking_status_preferred(const void *body, size_t length, uint8_t *preferred)
{
	if (!body || !preferred)
		return AUD_ERR_INVALIDPARAMETER;
	if (length < STATUS_PREFERRED_OFFSET + 1)
		return AUD_ERR_INVALIDDATA;
	*preferred = ((const uint8_t *)body)[STATUS_PREFERRED_OFFSET] ? 1 : 0;
	return AUD_SUCCESS;
}

/* The big-endian bodyVersion in bytes 0..1 gates the field, and length < 2 is rejected before that
   version is read. For example, version 0x0200 with length 30 gives a pointer at 20 (20 + 6 fits),
   but NULL at 28 (28 + 6 > 30). */
static const uint8_t *clock_id_at(const void *body, size_t length, size_t offset)
{
	if (!body || length < 2 || cw_be16(body) < CLOCKING_STATUS_VERSION_CLOCK_IDS ||
		!cw_fits(length, offset, CLOCKING_CLOCK_ID_SIZE))
		return NULL;
	return (const uint8_t *)body + offset;
}

const uint8_t *clocking_status_clock_id(const void *body, size_t length)
{
	return clock_id_at(body, length, STATUS_CLOCK_ID_OFFSET);
}

const uint8_t *clocking_status_leader_clock_id(const void *body, size_t length)
{
	return clock_id_at(body, length, STATUS_LEADER_CLOCK_ID_OFFSET);
}

aud_error clocking_status_external_sync_state(const void *body, size_t length, uint16_t *state)
{
	const uint8_t *p = body;
	uint16_t version;
	size_t extension;
	if (!body || !state)
		return AUD_ERR_INVALIDPARAMETER;
	if (length < 2)
		return AUD_ERR_INVALIDDATA;
	*state = 0;
	version = cw_be16(p);
	if (version < CLOCKING_STATUS_VERSION_EXTENSION || !cw_fits(length, STATUS_EXTENSION_OFFSET, 2))
		return AUD_SUCCESS;
	extension = cw_be16(p + STATUS_EXTENSION_OFFSET);
	/* The extension offset comes from the body itself. With version 0x0705 and offset 48, the
	   field is read at 78 only when length >= 80. */
	if (extension == 0 || version < CLOCKING_STATUS_VERSION_EXTERNAL_SYNC_STATE ||
		!cw_fits(length, extension + EXTENSION_SYNC_STATE_OFFSET, 2))
		return AUD_SUCCESS;
	*state = cw_be16(p + extension + EXTENSION_SYNC_STATE_OFFSET);
	return AUD_SUCCESS;
}

aud_error clocking_status_body_build(void *body, size_t size, const clocking_status_fields *fields, size_t *out_length)
{
	uint8_t *p = body;
	size_t length;
	uint16_t v;
	if (!body || !fields)
		return AUD_ERR_INVALIDPARAMETER;
	v = fields->body_version;
	/* The version picks the size: 0x0100 gives 16 bytes, 0x0300 gives 36, and 0x0400 gives 48, or
	   80 with has_extension. */
	if (v < CLOCKING_STATUS_VERSION_CLOCK_IDS)
		length = STATUS_SIZE_BASIC;
	else if (v < CLOCKING_STATUS_VERSION_EXTENSION)
		length = STATUS_SIZE_CLOCK_IDS;
	else if (!fields->has_extension)
		length = STATUS_SIZE_EXTENSION_OFFSET;
	else
		length = STATUS_EXTENSION_BLOCK + STATUS_EXTENSION_BLOCK_SIZE;
	if (size < length)
		return AUD_ERR_INVALIDPARAMETER;
	/* Only the bytes of this body are cleared, not the rest of the buffer. */
	memset(p, 0, length);
	status_body_head_init(p, size, v, CLOCKING_STATUS, 0);
	cw_put_be16(p + STATUS_SYNC_OFFSET, fields->sync_to_external);
	p[STATUS_PREFERRED_OFFSET] = fields->preferred;
	/* The clock ids are copied only from 0x0200, matching the 36-byte size chosen above. */
	if (v >= CLOCKING_STATUS_VERSION_CLOCK_IDS)
	{
		memcpy(p + STATUS_CLOCK_ID_OFFSET, fields->clock_id, CLOCKING_CLOCK_ID_SIZE);
		memcpy(p + STATUS_LEADER_CLOCK_ID_OFFSET, fields->leader_clock_id, CLOCKING_CLOCK_ID_SIZE);
	}
	/* has_extension is ignored below 0x0400. From 0x0400 the block is written even below 0x0705,
	   although readers take the state only from 0x0705. */
	if (v >= CLOCKING_STATUS_VERSION_EXTENSION && fields->has_extension)
	{
		cw_put_be16(p + STATUS_EXTENSION_OFFSET, STATUS_EXTENSION_BLOCK);
		cw_put_be16(p + STATUS_EXTENSION_BLOCK + EXTENSION_SYNC_STATE_OFFSET, fields->external_sync_state);
	}
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}
