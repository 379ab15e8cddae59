/* Reader of a conmon device's TXT record: its table of known keys. */
#include "browse/db_conmon_txt.h"

#include <stddef.h>
#include <string.h>

#include "browse/db_txt_fields.h"
#include "browse/db_txt_keys.h"

/* Builds one table entry. It pairs a key with its present bit and value form, and with the
   member's byte offset and size inside db_conmon_txt, so db_txt_read_fields can locate each member
   from the record's base pointer. */
#define FIELD(key, bit, form, member)                                                         \
	{                                                                                         \
		key, bit, form, offsetof(db_conmon_txt, member), sizeof(((db_conmon_txt *)0)->member) \
	}

/* Each known key appears once. The form chosen for an entry has to suit the member it writes into,
   for example HEX32 for the 32-bit channels. */
static const db_txt_field conmon_fields[] = {
	FIELD(DB_TXT_KEY_CMCP_VERS, DB_CONMON_TXT_CMCP_VERS, DB_TXT_FORM_VERSION, cmcp_vers),
	FIELD(DB_TXT_KEY_CMCP_MIN, DB_CONMON_TXT_CMCP_MIN, DB_TXT_FORM_VERSION, cmcp_min),
	FIELD(DB_TXT_KEY_ID, DB_CONMON_TXT_ID, DB_TXT_FORM_ID16, id),
	FIELD(DB_TXT_KEY_PROCESS, DB_CONMON_TXT_PROCESS, DB_TXT_FORM_DECIMAL16, process),
	FIELD(DB_TXT_KEY_VID, DB_CONMON_TXT_VID, DB_TXT_FORM_ID8, vid),
	FIELD(DB_TXT_KEY_VBA, DB_CONMON_TXT_VBA, DB_TXT_FORM_QUAD, vba),
	FIELD(DB_TXT_KEY_MF, DB_CONMON_TXT_MF, DB_TXT_FORM_ID8, mf),
	FIELD(DB_TXT_KEY_MODEL, DB_CONMON_TXT_MODEL, DB_TXT_FORM_ID8, model),
	FIELD(DB_TXT_KEY_SERVER_VERS, DB_CONMON_TXT_SERVER_VERS, DB_TXT_FORM_VERSION, server_vers),
	FIELD(DB_TXT_KEY_CHANNELS, DB_CONMON_TXT_CHANNELS, DB_TXT_FORM_HEX32, channels),
};

aud_error db_conmon_txt_read(db_conmon_txt *out, const void *txt, size_t len)
{
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	/* The record is cleared before reading, so members of absent or rejected keys stay zero and
	   present starts with no bits set. */
	memset(out, 0, sizeof *out);
	/* The entry count comes from the table's size, so a new FIELD line needs no other change. */
	return db_txt_read_fields(
		conmon_fields, sizeof conmon_fields / sizeof conmon_fields[0], out, &out->present, txt, len);
}
