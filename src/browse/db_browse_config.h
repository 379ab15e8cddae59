/* The configuration a browse is started with. */
#ifndef DB_BROWSE_CONFIG_H
#define DB_BROWSE_CONFIG_H

#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_time.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DB_BROWSE_MAX_NETWORKS 2

typedef struct db_browse_config
{
	/* Media networks browsed: 1 (primary) or 2 (primary and secondary). */
	uint32_t network_count;
	/* Interface index per network; 0 = take the interface of the first
	 * advert that arrives. */
	uint32_t interface_index[DB_BROWSE_MAX_NETWORKS];
	/* Enabled networks: bit n for network n. */
	uint32_t network_mask;
	/* Non-zero: adverts arriving on the loopback interface form a further
	 * network whose number equals network_count. */
	uint32_t accept_loopback;
	/* How long one resolve may run before it is dropped. */
	aud_time resolve_timeout;
} db_browse_config;

/* Defaults: 1 network, indexes 0, mask all ones, loopback accepted, resolve
 * timeout 30 s. INVALIDPARAMETER without config. */
aud_error db_browse_config_init(db_browse_config *config);

#ifdef __cplusplus
}
#endif

#endif
