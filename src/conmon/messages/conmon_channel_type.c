/* Log names of the channel types. */
#include "conmon/messages/conmon_channel_type.h"

#include <stddef.h>

static const char *const channel_type_names[CONMON_NUM_CHANNEL_TYPES] = {
	"control",
	"metering",
	"status",
	"broadcast",
	"local",
	"serial",
	"keepalive",
	"vendor_broadcast",
	"monitoring",
};

const char *conmon_channel_type_name(uint16_t channel_type)
{
	/* The table holds exactly CONMON_NUM_CHANNEL_TYPES names, indexed by channel-type value, so
	   this bound keeps the index inside it. */
	if (channel_type >= CONMON_NUM_CHANNEL_TYPES)
		return NULL;
	return channel_type_names[channel_type];
}
