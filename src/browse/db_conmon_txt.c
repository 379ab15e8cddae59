#include "browse/db_conmon_txt.h"

#include <string.h>
#include <strings.h>

#include "browse/db_txt_keys.h"
#include "browse/db_txt_walk.h"

static const struct
{
	const char * key;
	uint32_t bit;
} conmon_keys[] = {
	{ DB_TXT_KEY_CMCP_VERS, DB_CONMON_TXT_CMCP_VERS },
	{ DB_TXT_KEY_CMCP_MIN, DB_CONMON_TXT_CMCP_MIN },
	{ DB_TXT_KEY_ID, DB_CONMON_TXT_ID },
	{ DB_TXT_KEY_PROCESS, DB_CONMON_TXT_PROCESS },
	{ DB_TXT_KEY_VID, DB_CONMON_TXT_VID },
	{ DB_TXT_KEY_VBA, DB_CONMON_TXT_VBA },
	{ DB_TXT_KEY_MF, DB_CONMON_TXT_MF },
	{ DB_TXT_KEY_MODEL, DB_CONMON_TXT_MODEL },
	{ DB_TXT_KEY_SERVER_VERS, DB_CONMON_TXT_SERVER_VERS },
	{ DB_TXT_KEY_CHANNELS, DB_CONMON_TXT_CHANNELS },
};

/* The record being filled and the keys met so far: only the first entry of
 * a key counts, accepted or not. */
struct reading
{
	db_conmon_txt * txt;
	uint32_t seen;
};

static aud_error conmon_entry(void * context, const char * key, const char * value)
{
	struct reading * r = context;
	db_conmon_txt * t = r->txt;
	uint32_t bit = 0;
	uint32_t number;
	aud_error err = AUD_ERR_INVALIDDATA;

	for (size_t i = 0; i < sizeof conmon_keys / sizeof conmon_keys[0]; i++)
	{
		if (!strcasecmp(key, conmon_keys[i].key))
		{
			bit = conmon_keys[i].bit;
			break;
		}
	}
	if (!bit || (r->seen & bit))
		return AUD_SUCCESS;
	r->seen |= bit;

	switch (bit)
	{
	case DB_CONMON_TXT_CMCP_VERS:
		err = db_txt_parse_version(value, &t->cmcp_vers);
		break;
	case DB_CONMON_TXT_CMCP_MIN:
		err = db_txt_parse_version(value, &t->cmcp_min);
		break;
	case DB_CONMON_TXT_SERVER_VERS:
		err = db_txt_parse_version(value, &t->server_vers);
		break;
	case DB_CONMON_TXT_ID:
		err = db_txt_parse_id16(value, t->id);
		break;
	case DB_CONMON_TXT_PROCESS:
		err = db_txt_parse_decimal(value, 0xffff, &number);
		if (err == AUD_SUCCESS)
			t->process = (uint16_t) number;
		break;
	case DB_CONMON_TXT_VID:
		err = db_txt_parse_id8(value, t->vid);
		break;
	case DB_CONMON_TXT_VBA:
		err = db_txt_parse_quad(value, t->vba);
		break;
	case DB_CONMON_TXT_MF:
		err = db_txt_parse_id8(value, t->mf);
		break;
	case DB_CONMON_TXT_MODEL:
		err = db_txt_parse_id8(value, t->model);
		break;
	case DB_CONMON_TXT_CHANNELS:
		err = db_txt_parse_hex32(value, &t->channels);
		break;
	}
	if (err == AUD_SUCCESS)
		t->present |= bit;
	return AUD_SUCCESS;
}

aud_error db_conmon_txt_read(db_conmon_txt * out, const void * txt, size_t len)
{
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	struct reading r = { out, 0 };
	memset(out, 0, sizeof *out);
	return db_txt_walk(txt, len, conmon_entry, &r);
}
