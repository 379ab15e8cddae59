/* Classification of a Windows adapter from its interface type and its
 * network-connection entry in the registry. Kept apart from the registry
 * calls so that it is a pure function of what was read. */
#include "aud/aud_interface_platform.h"

#include <ctype.h>
#include <string.h>

/* Registry value types that hold text. */
#define REG_TYPE_SZ 1
#define REG_TYPE_EXPAND_SZ 2

#define MEDIA_SUBTYPE_WIRELESS 2
#define MEDIA_SUBTYPE_IEEE1394 5
#define MEDIA_SUBTYPE_BLUETOOTH 9

#define STATUS_ABSENT 2 /* ERROR_FILE_NOT_FOUND */

static bool starts_with(const char *text, const char *prefix)
{
	for (; *prefix; text++, prefix++)
	{
		if (toupper((unsigned char)*text) != toupper((unsigned char)*prefix))
		{
			return false;
		}
	}
	return true;
}

bool aud_interface_windows_type_decides(uint32_t if_type)
{
	return if_type == AUD_IF_TYPE_SOFTWARE_LOOPBACK || if_type == AUD_IF_TYPE_IEEE80211;
}

aud_interface_media aud_interface_windows_media(uint32_t if_type, const aud_interface_registry *reg)
{
	if (if_type == AUD_IF_TYPE_SOFTWARE_LOOPBACK)
	{
		return AUD_MEDIA_LOOPBACK;
	}
	if (if_type == AUD_IF_TYPE_IEEE80211)
	{
		return AUD_MEDIA_WIRELESS;
	}
	/* Every registry problem leaves an ordinary (wired) adapter. */
	if (!reg || reg->open_status != 0)
	{
		return AUD_MEDIA_UNREADABLE;
	}
	if (reg->media_subtype_status == 0)
	{
		switch (reg->media_subtype)
		{
		case MEDIA_SUBTYPE_WIRELESS: return AUD_MEDIA_WIRELESS;
		case MEDIA_SUBTYPE_IEEE1394: return AUD_MEDIA_IEEE1394;
		case MEDIA_SUBTYPE_BLUETOOTH: return AUD_MEDIA_BLUETOOTH;
		default: break;
		}
	}
	else if (reg->media_subtype_status != STATUS_ABSENT)
	{
		return AUD_MEDIA_UNREADABLE;
	}
	if (reg->pnp_status != 0)
	{
		return AUD_MEDIA_UNREADABLE;
	}
	if (reg->pnp_type != REG_TYPE_SZ && reg->pnp_type != REG_TYPE_EXPAND_SZ)
	{
		return AUD_MEDIA_NOT_TEXT;
	}
	/* The text as read, terminated within its field whatever was stored. */
	char id[sizeof reg->pnp_instance_id];
	memcpy(id, reg->pnp_instance_id, sizeof id);
	id[sizeof id - 1] = '\0';
	if (starts_with(id, "BTH\\") || starts_with(id, "BLUETOOTH\\"))
	{
		return AUD_MEDIA_BLUETOOTH;
	}
	if (starts_with(id, "V1394\\"))
	{
		return AUD_MEDIA_IEEE1394;
	}
	if (starts_with(id, "ROOT\\"))
	{
		return AUD_MEDIA_VIRTUAL;
	}
	return AUD_MEDIA_OTHER;
}
