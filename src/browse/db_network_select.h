/* Which media network an advert belongs to, from the interface it arrived
 * on. The enabled networks are taken in order: one that has no interface yet
 * takes the advert's interface; one whose interface matches takes the
 * advert; otherwise an advert on the loopback interface, when loopback
 * adverts are accepted, goes to the loopback network (number = network
 * count) at once. With no enabled network nothing is taken. */
#ifndef DB_NETWORK_SELECT_H
#define DB_NETWORK_SELECT_H

#include <stdbool.h>
#include <stdint.h>

#include "browse/db_browse_config.h"

#ifdef __cplusplus
extern "C" {
#endif

/* true with *network set when the advert is taken. *assigned (may be NULL)
 * is set when a network took if_index as its interface just now.
 * loopback_index 0 means the loopback interface is unknown. */
bool db_network_select(
	db_browse_config *config, uint32_t loopback_index, uint32_t if_index, unsigned int *network, bool *assigned);

#ifdef __cplusplus
}
#endif

#endif
