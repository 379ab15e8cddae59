/* Reading a TXT record into a record structure by a table of known keys:
 * the common part of the device TXT readers (db_media_txt, db_conmon_txt).
 *
 * Each field names a key, its presence bit, its value form (db_txt_value.h)
 * and where the parsed value goes in the record. Keys are matched without
 * regard to case; only the first entry of a key counts, even when its value
 * is rejected; a rejected value leaves its bit clear and the record as it
 * was; unknown keys are skipped. */
#ifndef DB_TXT_FIELDS_H
#define DB_TXT_FIELDS_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum db_txt_form
{
	DB_TXT_FORM_VERSION,   /* db_version */
	DB_TXT_FORM_ID8,       /* uint8_t[8], 8-byte identifier */
	DB_TXT_FORM_ID16,      /* uint8_t[8], 16 hex digits */
	DB_TXT_FORM_QUAD,      /* uint8_t[4] */
	DB_TXT_FORM_DECIMAL16, /* uint16_t, 0-65535 */
	DB_TXT_FORM_HEX32,     /* uint32_t */
	DB_TXT_FORM_TEXT       /* char[size] */
} db_txt_form;

typedef struct db_txt_field
{
	const char *key;
	uint32_t bit;
	db_txt_form form;
	size_t offset; /* of the value in the record */
	size_t size;   /* of the value in the record (text: the buffer) */
} db_txt_field;

/* Walks the TXT data and fills record; *present receives the bits of the
 * accepted keys. AUD_ERR_INVALIDDATA when an entry runs past the data (the
 * entries before it are kept). The record is not cleared first. */
aud_error db_txt_read_fields(
	const db_txt_field *fields, size_t count, void *record, uint32_t *present, const void *txt, size_t len);

#ifdef __cplusplus
}
#endif

#endif
