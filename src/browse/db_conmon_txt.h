/* Reader of a conmon device's TXT record ("_netaudio-cmc._udp.").
 *
 * Same rules as db_media_txt: the record is cleared, known keys are parsed
 * and their bit set in present when accepted, unknown keys skipped, a
 * rejected value leaves its bit clear, the first entry of a key counts
 * (even when its value is rejected). */
#ifndef DB_CONMON_TXT_H
#define DB_CONMON_TXT_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "browse/db_txt_value.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	DB_CONMON_TXT_CMCP_VERS = 0x001,
	DB_CONMON_TXT_CMCP_MIN = 0x002,
	DB_CONMON_TXT_ID = 0x004,
	DB_CONMON_TXT_PROCESS = 0x008,
	DB_CONMON_TXT_VID = 0x010,
	DB_CONMON_TXT_VBA = 0x020,
	DB_CONMON_TXT_MF = 0x040,
	DB_CONMON_TXT_MODEL = 0x080,
	DB_CONMON_TXT_SERVER_VERS = 0x100,
	DB_CONMON_TXT_CHANNELS = 0x200
};

typedef struct db_conmon_txt
{
	uint32_t present; /* DB_CONMON_TXT_* bits of the accepted keys */
	db_version cmcp_vers;
	db_version cmcp_min;
	db_version server_vers;
	uint8_t id[8];
	uint16_t process;
	uint8_t vid[8];
	uint8_t vba[4];
	uint8_t mf[8];
	uint8_t model[8];
	uint32_t channels;
} db_conmon_txt;

/* AUD_SUCCESS, or AUD_ERR_INVALIDDATA when an entry runs past the data (the
 * entries before it are kept), AUD_ERR_INVALIDPARAMETER without out. */
aud_error db_conmon_txt_read(db_conmon_txt *out, const void *txt, size_t len);

#ifdef __cplusplus
}
#endif

#endif
