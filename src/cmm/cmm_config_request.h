/* What the application fills to change the manager's configuration. */
#ifndef CMM_CONFIG_REQUEST_H
#define CMM_CONFIG_REQUEST_H

#include <stdbool.h>
#include <stdint.h>

#include "cmm/cmm_interface_list.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	CMM_CONFIG_FLAG_INTERFACES = 1, /* interfaces is included */
	CMM_CONFIG_FLAG_LOCK = 2        /* lock is included */
};

typedef struct cmm_config_request
{
	uint16_t flags;
	/* Up to 2 entries (primary, secondary), normally the client's request
	 * list; entries beyond the second are not sent. */
	const cmm_interface_list *interfaces;
	bool lock;
} cmm_config_request;

#ifdef __cplusplus
}
#endif

#endif
