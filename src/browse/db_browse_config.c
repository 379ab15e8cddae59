/* The configuration a browse is started with: its defaults. */
#include "browse/db_browse_config.h"

#include <string.h>

aud_error db_browse_config_init(db_browse_config *config)
{
	if (!config)
		return AUD_ERR_INVALIDPARAMETER;
	memset(config, 0, sizeof *config);
	config->network_count = 1;
	config->network_mask = 0xffffffffu;
	config->accept_loopback = 1;
	config->resolve_timeout.tv_sec = 30;
	config->resolve_timeout.tv_usec = 0;
	return AUD_SUCCESS;
}
