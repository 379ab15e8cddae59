/* Status values of local messages: names and the errors they map to. */
#include "conmon/messages/conmon_local_status.h"

#include <stddef.h>

#include "conmon/messages/conmon_local_message_head.h"

/* Indexed by status value, so the order must match the enum 0..13. A new status value needs its
   name appended here in the same position. */
static const char *const status_names[] = {
	"Request",
	"Response",
	"Event",
	"Invalid version",
	"Invalid size",
	"Invalid opcode",
	"Invalid status",
	"Invalid data",
	"Internal error",
	"Not Supported",
	"Timeout",
	"Invalid State",
	"No Buffers",
	"Not Found",
};

aud_error conmon_local_status_to_error(uint16_t status)
{
	/* Masking drops the flag bits, so 0xF001 (a response with the no-response flag) is treated as
	   RESPONSE and gives SUCCESS. */
	switch (status & CONMON_LOCAL_STATUS_MASK)
	{
	case CONMON_LOCAL_STATUS_REQUEST:
	case CONMON_LOCAL_STATUS_RESPONSE:
	case CONMON_LOCAL_STATUS_EVENT: return AUD_SUCCESS;
	case CONMON_LOCAL_STATUS_INVALID_VERSION: return AUD_ERR_VERSION;
	case CONMON_LOCAL_STATUS_INVALID_SIZE:
	case CONMON_LOCAL_STATUS_INVALID_OPCODE:
	case CONMON_LOCAL_STATUS_INVALID_STATUS:
	case CONMON_LOCAL_STATUS_INVALID_DATA: return AUD_ERR_INVALIDDATA;
	case CONMON_LOCAL_STATUS_NOT_SUPPORTED: return AUD_ERR_NOTSUPPORTED;
	case CONMON_LOCAL_STATUS_TIMEOUT: return AUD_ERR_TIMEDOUT;
	case CONMON_LOCAL_STATUS_INVALID_STATE: return AUD_ERR_INVALIDSTATE;
	case CONMON_LOCAL_STATUS_NO_BUFFERS: return AUD_ERR_NOBUFS;
	case CONMON_LOCAL_STATUS_NOT_FOUND: return AUD_ERR_NOTFOUND;
	/* INTERNAL_ERROR shares the default branch, so it and every value from 14 to 0x0FFF give
	   SYSTEM. */
	case CONMON_LOCAL_STATUS_INTERNAL_ERROR:
	default: return AUD_ERR_SYSTEM;
	}
}

const char *conmon_local_status_name(uint16_t status)
{
	uint16_t value = status & CONMON_LOCAL_STATUS_MASK;
	/* The bound is the table's element count, so values 14..0x0FFF give NULL rather than reading
	   past the array. */
	if (value >= sizeof status_names / sizeof status_names[0])
		return NULL;
	return status_names[value];
}
