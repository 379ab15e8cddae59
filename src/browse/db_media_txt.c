#include "browse/db_media_txt.h"

#include <string.h>
#include <strings.h>

#include "browse/db_txt_keys.h"
#include "browse/db_txt_walk.h"

/* The record being filled and the keys met so far: only the first entry of
 * a key counts, accepted or not. */
struct reading
{
	db_media_txt * txt;
	uint32_t seen;
};

static aud_error media_entry(void * context, const char * key, const char * value)
{
	struct reading * r = context;
	db_media_txt * t = r->txt;
	uint32_t bit = 0;
	aud_error err = AUD_ERR_INVALIDDATA;

	if (!strcasecmp(key, DB_TXT_KEY_ARCP_VERS))
		bit = DB_MEDIA_TXT_ARCP_VERS;
	else if (!strcasecmp(key, DB_TXT_KEY_ARCP_MIN))
		bit = DB_MEDIA_TXT_ARCP_MIN;
	else if (!strcasecmp(key, DB_TXT_KEY_ROUTER_VERS))
		bit = DB_MEDIA_TXT_ROUTER_VERS;
	else if (!strcasecmp(key, DB_TXT_KEY_ROUTER_INFO))
		bit = DB_MEDIA_TXT_ROUTER_INFO;
	else if (!strcasecmp(key, DB_TXT_KEY_MF))
		bit = DB_MEDIA_TXT_MF;
	else if (!strcasecmp(key, DB_TXT_KEY_MODEL))
		bit = DB_MEDIA_TXT_MODEL;
	else if (!strcasecmp(key, DB_TXT_KEY_ROUTER_DEBUG))
		bit = DB_MEDIA_TXT_ROUTER_DEBUG;
	if (!bit || (r->seen & bit))
		return AUD_SUCCESS;
	r->seen |= bit;

	switch (bit)
	{
	case DB_MEDIA_TXT_ARCP_VERS:
		err = db_txt_parse_version(value, &t->arcp_vers);
		break;
	case DB_MEDIA_TXT_ARCP_MIN:
		err = db_txt_parse_version(value, &t->arcp_min);
		break;
	case DB_MEDIA_TXT_ROUTER_VERS:
		err = db_txt_parse_version(value, &t->router_vers);
		break;
	case DB_MEDIA_TXT_ROUTER_INFO:
		err = db_txt_copy_text(value, t->router_info, sizeof t->router_info);
		break;
	case DB_MEDIA_TXT_MF:
		err = db_txt_parse_id8(value, t->mf);
		break;
	case DB_MEDIA_TXT_MODEL:
		err = db_txt_parse_id8(value, t->model);
		break;
	case DB_MEDIA_TXT_ROUTER_DEBUG:
		err = db_txt_copy_text(value, t->router_debug, sizeof t->router_debug);
		break;
	}
	if (err == AUD_SUCCESS)
		t->present |= bit;
	return AUD_SUCCESS;
}

aud_error db_media_txt_read(db_media_txt * out, const void * txt, size_t len)
{
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	struct reading r = { out, 0 };
	memset(out, 0, sizeof *out);
	return db_txt_walk(txt, len, media_entry, &r);
}
