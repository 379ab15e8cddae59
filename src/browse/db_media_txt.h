/* Reader of a media device's TXT record ("_netaudio-arc._udp.").
 *
 * Clears the record, walks the TXT entries (db_txt_walk) and, for each key
 * it knows, parses the value (db_txt_value) and sets the key's bit in
 * present when the value is accepted. Unknown keys are skipped; a rejected
 * value leaves its bit clear; only the first entry of a key counts (even when its value is rejected). */
#ifndef DB_MEDIA_TXT_H
#define DB_MEDIA_TXT_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "browse/db_txt_value.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	DB_MEDIA_TXT_ARCP_VERS = 0x01,
	DB_MEDIA_TXT_ARCP_MIN = 0x02,
	DB_MEDIA_TXT_ROUTER_VERS = 0x04,
	DB_MEDIA_TXT_ROUTER_INFO = 0x08,
	DB_MEDIA_TXT_MF = 0x10,
	DB_MEDIA_TXT_MODEL = 0x20,
	DB_MEDIA_TXT_ROUTER_DEBUG = 0x40
};

#define DB_TXT_TEXT_SIZE 256

typedef struct db_media_txt
{
	uint32_t present; /* DB_MEDIA_TXT_* bits of the accepted keys */
	db_version arcp_vers;
	db_version arcp_min;
	db_version router_vers;
	char router_info[DB_TXT_TEXT_SIZE];
	uint8_t mf[8];
	uint8_t model[8];
	char router_debug[DB_TXT_TEXT_SIZE];
} db_media_txt;

/* AUD_SUCCESS, or AUD_ERR_INVALIDDATA when an entry runs past the data (the
 * entries before it are kept), AUD_ERR_INVALIDPARAMETER without out. */
aud_error db_media_txt_read(db_media_txt *out, const void *txt, size_t len);

#ifdef __cplusplus
}
#endif

#endif
