/* A browse: the device nodes of the media network, kept up to date from
 * DNS-SD adverts (ad-hoc browsing, the only mechanism outside a managed
 * domain), with a callback for every node that is added, changed, removed
 * or seen again.
 *
 * Use:
 *
 *	db_browse * browse;
 *	db_browse_new(env, DB_BROWSE_TYPE_MEDIA_DEVICE | DB_BROWSE_TYPE_CONMON_DEVICE, &browse);
 *	db_browse_set_max_sockets(browse, 18);       // 2 browses + 16 resolves
 *	db_browse_set_context(browse, me);
 *	db_browse_set_node_callback(browse, on_node);
 *	db_browse_config config;
 *	db_browse_config_init(&config);
 *	db_browse_start_config(browse, &config);
 *	... poll the environment's sockets (aud_sockets_fill/process) ...
 *	db_browse_delete(browse);
 *
 * on_node(browse, event, change) runs inside the event loop's processing.
 * event->kind is DB_EVENT_DEVICE for device nodes; event->node may be read
 * only during the call (db_node.h: name, host name, kinds per network, the
 * media and conmon TXT data such as manufacturer, model and device id).
 * The callback must not stop or delete the browse.
 *
 * The DNS-SD service may go away and come back at any time (a restart of the
 * daemon, of its Windows service). The browse notices it, keeps its nodes as
 * they are while the service is away, browses again after a pause (1 s,
 * doubled after every failed try up to 30 s; on Linux at once when the
 * daemon is seen to return), and afterwards removes the nodes the service
 * no longer reports. db_browse_set_service_callback hears of both: the loss
 * once, when it is noticed, and the return. A browse started while the
 * service is not running returns DNSSDFAIL, is started all the same and
 * keeps trying the same way (not when the DNS-SD library is not installed:
 * medianet_dnssd_available). */
#ifndef DB_BROWSE_H
#define DB_BROWSE_H

#include <stdint.h>

#include "aud/aud_error.h"
#include "browse/db_browse_config.h"
#include "browse/db_node.h"
#include "browse/db_tree.h"

#ifdef __cplusplus
extern "C" {
#endif

struct medianet_env;
struct db_adhoc_browse;

typedef struct db_browse db_browse;

typedef void (*db_browse_node_callback)(db_browse *browse, const db_browse_event *event, db_change change);

/* Whether the DNS-SD service answers the browse. */
typedef enum db_browse_service_state
{
	/* Browsing works (also: not started, or started without the library). */
	DB_BROWSE_SERVICE_AVAILABLE = 0,
	/* The service went away, or was not running at the start: the nodes
	 * stay as they were and the browse keeps trying. */
	DB_BROWSE_SERVICE_LOST = 1
} db_browse_service_state;

/* Called inside the event loop's processing with the new state: LOST once
 * per loss, when it is noticed; AVAILABLE when the service answers again
 * (also the first time, after a start without it). The start's own
 * DNSSDFAIL is not repeated here. Same rules as the node callback. */
typedef void (*db_browse_service_callback)(db_browse *browse, db_browse_service_state state);

/* Discovery flag bits of db_browse_configure_domain. */
#define DB_BROWSE_FLAG_ADHOC 0x1u
#define DB_BROWSE_FLAG_MANAGED 0x2u
#define DB_BROWSE_FLAG_SAP 0x4u
#define DB_BROWSE_FLAG_DOMAIN_SESSIONS 0x8u

/* INVALIDPARAMETER without env or out, or when the low eight bits of types
 * are all zero; NOMEMORY. With the environment's component registry the
 * browse attaches to it and configures at start; without one it configures
 * at once for ad-hoc browsing. */
aud_error db_browse_new(struct medianet_env *env, uint32_t types, db_browse **out);

/* Stops, then frees the mechanisms, the tree and the registry attachment.
 * NULL is accepted. */
void db_browse_delete(db_browse *browse);

/* Sockets the browse may use: one per DNS-SD type, the rest for resolves
 * running at once (16 without this call). INVALIDSTATE once started;
 * INVALIDPARAMETER unless n exceeds the number of DNS-SD types. */
aud_error db_browse_set_max_sockets(db_browse *browse, unsigned int n);

aud_error db_browse_set_context(db_browse *browse, void *context);
void *db_browse_get_context(const db_browse *browse);
aud_error db_browse_set_node_callback(db_browse *browse, db_browse_node_callback callback);
aud_error db_browse_set_service_callback(db_browse *browse, db_browse_service_callback callback);
db_browse_service_state db_browse_get_service_state(const db_browse *browse);

/* Starts with a copy of config (NULL: the defaults). INVALIDSTATE if
 * started; INVALIDPARAMETER for more than DB_BROWSE_MAX_NETWORKS networks;
 * the ad-hoc start's error: DNSSDFAIL when the DNS-SD service is down, and
 * the browse is then started all the same, waiting for the service, unless
 * the DNS-SD library is missing (then it is not started). */
aud_error db_browse_start_config(db_browse *browse, const db_browse_config *config);

/* Removes every node silently and stops all mechanisms (and the wait for
 * the DNS-SD service). */
aud_error db_browse_stop(db_browse *browse);

/* Rebuilds the mechanisms for a domain: flags DB_BROWSE_FLAG_*, enable bit
 * 0 set to browse at all. Nodes are forgotten silently. */
aud_error db_browse_configure_domain(db_browse *browse, const uint8_t *domain_id, uint32_t flags, uint32_t enable);

uint32_t db_browse_get_types(const db_browse *browse);
bool db_browse_is_started(const db_browse *browse);

/* The device nodes, sorted by name. */
unsigned int db_browse_get_node_count(const db_browse *browse);
const db_node *db_browse_get_node(const db_browse *browse, unsigned int index);
const db_node *db_browse_find_node(const db_browse *browse, const char *name);

/* The ad-hoc browsing in use (NULL while none is configured). */
struct db_adhoc_browse *db_browse_get_adhoc(const db_browse *browse);

#ifdef __cplusplus
}
#endif

#endif
