/* Reader of a media device's TXT record: its table of known keys. */
#include "browse/db_media_txt.h"

#include <stddef.h>
#include <string.h>

#include "browse/db_txt_fields.h"
#include "browse/db_txt_keys.h"

/* Builds one table entry. It pairs a key with its present bit and form, and with where the member
   lies in db_media_txt and how many bytes it has. */
#define FIELD(key, bit, form, member)                                                       \
	{                                                                                       \
		key, bit, form, offsetof(db_media_txt, member), sizeof(((db_media_txt *)0)->member) \
	}

/* Both text keys go into DB_TXT_TEXT_SIZE buffers. Keys not listed here are skipped by the reader. */
static const db_txt_field media_fields[] = {
	FIELD(DB_TXT_KEY_ARCP_VERS, DB_MEDIA_TXT_ARCP_VERS, DB_TXT_FORM_VERSION, arcp_vers),
	FIELD(DB_TXT_KEY_ARCP_MIN, DB_MEDIA_TXT_ARCP_MIN, DB_TXT_FORM_VERSION, arcp_min),
	FIELD(DB_TXT_KEY_ROUTER_VERS, DB_MEDIA_TXT_ROUTER_VERS, DB_TXT_FORM_VERSION, router_vers),
	FIELD(DB_TXT_KEY_ROUTER_INFO, DB_MEDIA_TXT_ROUTER_INFO, DB_TXT_FORM_TEXT, router_info),
	FIELD(DB_TXT_KEY_MF, DB_MEDIA_TXT_MF, DB_TXT_FORM_ID8, mf),
	FIELD(DB_TXT_KEY_MODEL, DB_MEDIA_TXT_MODEL, DB_TXT_FORM_ID8, model),
	FIELD(DB_TXT_KEY_ROUTER_DEBUG, DB_MEDIA_TXT_ROUTER_DEBUG, DB_TXT_FORM_TEXT, router_debug),
};

aud_error db_media_txt_read(db_media_txt *out, const void *txt, size_t len)
{
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	/* Clearing first means present holds only the bits the reader sets, and unset members read as
	   zero or empty text. */
	memset(out, 0, sizeof *out);
	/* The count is derived from the table, so the table alone decides which keys are known. */
	return db_txt_read_fields(media_fields, sizeof media_fields / sizeof media_fields[0], out, &out->present, txt, len);
}
