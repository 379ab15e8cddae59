/* The device-node tree of a browse: nodes kept sorted by name (byte-wise
 * ascending) in an array that starts with room for 8 and doubles when full,
 * and a callback for node events.
 *
 * Adding a kind to a node reports DB_CHANGE_ADDED for a new node,
 * DB_CHANGE_CHANGED when anything stored differs, DB_CHANGE_SEEN when
 * nothing does. Removing a kind reports DB_CHANGE_CHANGED while the node
 * still has a kind or a channel, else DB_CHANGE_REMOVED, and frees it. */
#ifndef DB_TREE_H
#define DB_TREE_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "browse/db_node.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum db_change
{
	DB_CHANGE_ADDED = 0,
	DB_CHANGE_CHANGED = 1,
	DB_CHANGE_REMOVED = 2,
	DB_CHANGE_SEEN = 3
} db_change;

/* What an event is about. */
typedef enum db_event_kind
{
	DB_EVENT_DEVICE = 0,
	DB_EVENT_CHANNEL = 1,
	DB_EVENT_SESSION = 3
} db_event_kind;

typedef struct db_browse_event
{
	db_event_kind kind;
	const db_node *node;
	const db_channel_data *channel; /* DB_EVENT_CHANNEL only */
} db_browse_event;

typedef void (*db_tree_callback)(void *context, const db_browse_event *event, db_change change);

typedef struct db_tree db_tree;

/* network_count points at the configuration's network count: a network
 * number at or beyond it means the loopback network. */
aud_error db_tree_new(const uint32_t *network_count, db_tree_callback callback, void *context, db_tree **out);
void db_tree_delete(db_tree *tree);

unsigned int db_tree_get_count(const db_tree *tree);
/* Nodes in name order; NULL past the end. */
const db_node *db_tree_get_node(const db_tree *tree, unsigned int index);
const db_node *db_tree_find(const db_tree *tree, const char *name);

/* Adds or refreshes kind (one DB_BROWSE_TYPE_* bit) of the device name on
 * network with the kind's data (db_media_data, db_conmon_data or
 * db_device_data; NULL for none). INVALIDPARAMETER for a missing, empty or
 * too long (32 characters or more) name; NOMEMORY. A failure leaves the tree
 * as it was. */
aud_error db_tree_add_device(
	db_tree *tree, uint32_t kind, unsigned int network, const char *name, const char *host_name, const void *data);

/* Removes kind of the device name on network; nothing when the name is
 * unknown or the kind not set there. */
aud_error db_tree_remove_device(db_tree *tree, uint32_t kind, unsigned int network, const char *name);

/* Adds or refreshes a channel of device on network. */
aud_error db_tree_add_channel(db_tree *tree, unsigned int network, const char *device, const db_channel_data *channel);
aud_error db_tree_remove_channel(db_tree *tree, unsigned int network, const char *device, const char *channel_name);

/* Frees every node, reporting each as DB_CHANGE_REMOVED when report is set. */
void db_tree_clear(db_tree *tree, bool report_removal);

#ifdef __cplusplus
}
#endif

#endif
