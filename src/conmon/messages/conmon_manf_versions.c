/* MANF_VERSIONS_STATUS body. */
#include "conmon/messages/conmon_manf_versions.h"

#include <string.h>

#include "conmon/messages/conmon_status_body.h"
#include "conmon/messages/conmon_wire.h"

/* With the 8-byte manufacturer id at offset 8, a body needs at least 16 bytes before a pointer to
   the id is handed out. */
#define MANUFACTURER_ID_OFFSET 8

const uint8_t *manf_versions_manufacturer_id(const void *body, size_t length)
{
	if (!body || !cw_fits(length, MANUFACTURER_ID_OFFSET, MANF_VERSIONS_MANUFACTURER_ID_SIZE))
		return NULL;
	return (const uint8_t *)body + MANUFACTURER_ID_OFFSET;
}

const char *manf_versions_model_name(const void *body, size_t length)
{
	const uint8_t *p = body;
	size_t avail;
	/* bodyVersion is read from bytes 0..1 only after length > 180 has been checked, so the read
	   stays inside the body; versions below 0x0701 have no model name field. */
	if (!body || length <= MANF_VERSIONS_MODEL_NAME_OFFSET || cw_be16(p) < MANF_VERSIONS_VERSION_MODEL_NAME)
		return NULL;
	/* The search window is what remains of the body, capped at the field's 128 bytes: a 200-byte
	   body gives avail 20, so the NUL must lie within bytes 180..199. */
	avail = length - MANF_VERSIONS_MODEL_NAME_OFFSET;
	if (avail > MANF_VERSIONS_MODEL_NAME_SIZE)
		avail = MANF_VERSIONS_MODEL_NAME_SIZE;
	p += MANF_VERSIONS_MODEL_NAME_OFFSET;
	if (p[0] == 0 || cw_text_length(p, avail) == avail)
		return NULL;
	return (const char *)p;
}

aud_error manf_versions_status_body_build(void *body, size_t size, uint16_t body_version,
	const uint8_t manufacturer_id[MANF_VERSIONS_MANUFACTURER_ID_SIZE], const char *model_name, size_t *out_length)
{
	uint8_t *p = body;
	/* Old bodies end after the manufacturer id at 16 bytes; from 0x0701 the body runs to 308, the
	   end of the 128-byte model name field at 180. */
	size_t length = body_version >= MANF_VERSIONS_VERSION_MODEL_NAME ? MANF_VERSIONS_STATUS_BODY_SIZE
																	 : MANF_VERSIONS_STATUS_OLD_BODY_SIZE;
	if (!body || !manufacturer_id || size < length)
		return AUD_ERR_INVALIDPARAMETER;
	/* Clearing first leaves every byte no field fills at zero, such as 16..179 in the long layout. */
	memset(p, 0, length);
	status_body_head_init(p, size, body_version, MANF_VERSIONS_STATUS, 0);
	memcpy(p + MANUFACTURER_ID_OFFSET, manufacturer_id, MANF_VERSIONS_MANUFACTURER_ID_SIZE);
	if (body_version >= MANF_VERSIONS_VERSION_MODEL_NAME)
		cw_write_text(p + MANF_VERSIONS_MODEL_NAME_OFFSET, MANF_VERSIONS_MODEL_NAME_SIZE, model_name);
	if (out_length)
		*out_length = length;
	return AUD_SUCCESS;
}
