/* Which media network an advert belongs to, from the interface it arrived on. */
#include "browse/db_network_select.h"

bool db_network_select(
	db_browse_config *config, uint32_t loopback_index, uint32_t if_index, unsigned int *network, bool *assigned)
{
	if (assigned)
		*assigned = false;
	if (!config || !network || config->network_count == 0)
		return false;
	uint32_t count = config->network_count;
	if (count > DB_BROWSE_MAX_NETWORKS)
		count = DB_BROWSE_MAX_NETWORKS;
	for (unsigned int n = 0; n < count; n++)
	{
		if (!(config->network_mask & (1u << n)))
			continue;
		if (config->interface_index[n] == 0)
		{
			config->interface_index[n] = if_index;
			if (assigned)
				*assigned = true;
			*network = n;
			return true;
		}
		if (config->interface_index[n] == if_index)
		{
			*network = n;
			return true;
		}
		/* Checked at the first enabled network that has another interface,
		 * so that a later network without one yet never takes loopback. */
		if (config->accept_loopback && loopback_index && if_index == loopback_index)
		{
			*network = config->network_count;
			return true;
		}
	}
	return false;
}
