/* MANF_VERSIONS_STATUS body (fields read here):
 *   8   8 bytes  manufacturer id (the maker's own devices: "Quen" and four
 *                zero bytes)
 *   180 text     model name, NUL-terminated (bodyVersion >= 0x0701); the next
 *                field begins at 308, so the text takes at most 128 bytes */
#ifndef CONMON_MANF_VERSIONS_H
#define CONMON_MANF_VERSIONS_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MANF_VERSIONS_MANUFACTURER_ID_SIZE 8
#define MANF_VERSIONS_MODEL_NAME_OFFSET 180
#define MANF_VERSIONS_MODEL_NAME_SIZE 128
#define MANF_VERSIONS_STATUS_BODY_SIZE 308 /* as built here from 0x0701 */
#define MANF_VERSIONS_STATUS_OLD_BODY_SIZE 16
#define MANF_VERSIONS_VERSION_MODEL_NAME 0x0701

/* Pointer to the 8-byte manufacturer id, or NULL when the body is shorter
 * than 16 bytes. */
const uint8_t *manf_versions_manufacturer_id(const void *body, size_t length);

/* Pointer to the model name, or NULL when bodyVersion is below 0x0701, the
 * text is empty, or it has no NUL within its 128 bytes and within the body
 * (so a non-NULL result is always a terminated string inside the body). */
const char *manf_versions_model_name(const void *body, size_t length);

/* Builds a MANF_VERSIONS_STATUS (device side): 16 bytes below 0x0701, 308
 * from 0x0701 with the model name (NULL = empty, cut to 127 characters) at
 * 180. INVALIDPARAMETER for a missing body or manufacturer id or a buffer too
 * small. */
aud_error manf_versions_status_body_build(void *body, size_t size, uint16_t body_version,
	const uint8_t manufacturer_id[MANF_VERSIONS_MANUFACTURER_ID_SIZE], const char *model_name, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
