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
 * The callback must not stop or delete the browse. */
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

typedef void (*db_browse_node_callback)(db_browse * browse, const db_browse_event * event, db_change change);

/* Discovery flag bits of db_browse_configure_domain. */
#define DB_BROWSE_FLAG_ADHOC 0x1u
#define DB_BROWSE_FLAG_MANAGED 0x2u
#define DB_BROWSE_FLAG_SAP 0x4u
#define DB_BROWSE_FLAG_DOMAIN_SESSIONS 0x8u

/* INVALIDPARAMETER without env or out, or when the low eight bits of types
 * are all zero; NOMEMORY. With the environment's component registry the
 * browse attaches to it and configures at start; without one it configures
 * at once for ad-hoc browsing. */
aud_error db_browse_new(struct medianet_env * env, uint32_t types, db_browse ** out);

/* Stops, then frees the mechanisms, the tree and the registry attachment.
 * NULL is accepted. */
void db_browse_delete(db_browse * browse);

/* Sockets the browse may use: one per DNS-SD type, the rest for resolves
 * running at once (16 without this call). INVALIDSTATE once started;
 * INVALIDPARAMETER unless n exceeds the number of DNS-SD types. */
aud_error db_browse_set_max_sockets(db_browse * browse, unsigned int n);

aud_error db_browse_set_context(db_browse * browse, void * context);
void * db_browse_get_context(const db_browse * browse);
aud_error db_browse_set_node_callback(db_browse * browse, db_browse_node_callback callback);

/* Starts with a copy of config (NULL: the defaults). INVALIDSTATE if
 * started; INVALIDPARAMETER for more than DB_BROWSE_MAX_NETWORKS networks;
 * the ad-hoc start's error (DNSSDFAIL when the DNS-SD service is down). */
aud_error db_browse_start_config(db_browse * browse, const db_browse_config * config);

/* Removes every node silently and stops all mechanisms. */
aud_error db_browse_stop(db_browse * browse);

/* Rebuilds the mechanisms for a domain: flags DB_BROWSE_FLAG_*, enable bit
 * 0 set to browse at all. Nodes are forgotten silently. */
aud_error db_browse_configure_domain(db_browse * browse, const uint8_t * domain_id, uint32_t flags, uint32_t enable);

uint32_t db_browse_get_types(const db_browse * browse);
bool db_browse_is_started(const db_browse * browse);

/* The device nodes, sorted by name. */
unsigned int db_browse_get_node_count(const db_browse * browse);
const db_node * db_browse_get_node(const db_browse * browse, unsigned int index);
const db_node * db_browse_find_node(const db_browse * browse, const char * name);

/* The ad-hoc browsing in use (NULL while none is configured). */
struct db_adhoc_browse * db_browse_get_adhoc(const db_browse * browse);

#ifdef __cplusplus
}
#endif

#endif
