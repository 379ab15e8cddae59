/* Channel types of ConMon messages (u16 in local bodies). */
#ifndef CONMON_CHANNEL_TYPE_H
#define CONMON_CHANNEL_TYPE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	CONMON_CHANNEL_TYPE_CONTROL = 0,
	CONMON_CHANNEL_TYPE_METERING = 1,
	CONMON_CHANNEL_TYPE_STATUS = 2,
	CONMON_CHANNEL_TYPE_BROADCAST = 3,
	CONMON_CHANNEL_TYPE_LOCAL = 4,
	CONMON_CHANNEL_TYPE_SERIAL = 5,
	CONMON_CHANNEL_TYPE_KEEPALIVE = 6,
	CONMON_CHANNEL_TYPE_VENDOR_BROADCAST = 7,
	CONMON_CHANNEL_TYPE_MONITORING = 8,
	CONMON_NUM_CHANNEL_TYPES = 9
};

/* Source of a channel message or registration. */
enum
{
	CONMON_SOURCE_LOCAL = 0, /* this computer's own media-network device */
	CONMON_SOURCE_REMOTE = 1 /* other devices */
};

/* The log name of a channel type ("control", "status", ...), or NULL for a
 * value above 8. */
const char *conmon_channel_type_name(uint16_t channel_type);

#ifdef __cplusplus
}
#endif

#endif
