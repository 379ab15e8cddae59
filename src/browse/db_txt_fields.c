/* Reading a TXT record into a record structure by a table of known keys. */
#include "browse/db_txt_fields.h"

#include <strings.h>

#include "browse/db_txt_value.h"
#include "browse/db_txt_walk.h"

/* State of one read, reaching on_entry through db_txt_walk's context: seen holds the bits of keys
   met so far in this record, and present receives those whose value parsed. */
struct reading
{
	const db_txt_field *fields;
	size_t count;
	unsigned char *record;
	uint32_t *present;
	uint32_t seen;
};

/* Dispatches on the field's form, with out pointing into the record at the field's offset.
   DECIMAL16 goes through a uint32_t so that only a value accepted as at most 0xffff is narrowed
   and stored. */
static aud_error parse(const db_txt_field *f, const char *value, void *out)
{
	uint32_t number;
	aud_error err;

	switch (f->form)
	{
	case DB_TXT_FORM_VERSION: return db_txt_parse_version(value, out);
	case DB_TXT_FORM_ID8: return db_txt_parse_id8(value, out);
	case DB_TXT_FORM_ID16: return db_txt_parse_id16(value, out);
	case DB_TXT_FORM_QUAD: return db_txt_parse_quad(value, out);
	case DB_TXT_FORM_DECIMAL16:
		err = db_txt_parse_decimal(value, 0xffff, &number);
		if (err == AUD_SUCCESS)
			*(uint16_t *)out = (uint16_t)number;
		return err;
	case DB_TXT_FORM_HEX32: return db_txt_parse_hex32(value, out);
	case DB_TXT_FORM_TEXT: return db_txt_copy_text(value, out, f->size);
	}
	return AUD_ERR_INVALIDPARAMETER;
}

/* The bit is marked seen before parsing, so a second "id" entry is skipped even when the first
   failed to parse. Returning success every time keeps one bad entry from stopping the walk. */
static aud_error on_entry(void *context, const char *key, const char *value)
{
	struct reading *r = context;
	for (size_t i = 0; i < r->count; i++)
	{
		const db_txt_field *f = &r->fields[i];
		if (strcasecmp(key, f->key))
			continue;
		if (!(r->seen & f->bit))
		{
			r->seen |= f->bit;
			if (parse(f, value, r->record + f->offset) == AUD_SUCCESS)
				*r->present |= f->bit;
		}
		break;
	}
	return AUD_SUCCESS;
}

aud_error db_txt_read_fields(
	const db_txt_field *fields, size_t count, void *record, uint32_t *present, const void *txt, size_t len)
{
	if (!fields || !record || !present)
		return AUD_ERR_INVALIDPARAMETER;
	/* seen starts at 0 on each call, while *present keeps whatever bits the caller left in it. */
	struct reading r = {fields, count, record, present, 0};
	return db_txt_walk(txt, len, on_entry, &r);
}
