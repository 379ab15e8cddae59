/* The device-node tree of a browse: nodes sorted by name, and the node
 * events its changes report. */
#include "browse/db_tree.h"

#include <stdlib.h>
#include <string.h>

/* nodes is kept sorted by strcmp of the names, and count entries are used. network_count points at
   a count owned elsewhere and is read at each use. */
struct db_tree
{
	db_node **nodes;
	unsigned int count;
	unsigned int capacity;
	const uint32_t *network_count;
	db_tree_callback callback;
	void *context;
};

#define DB_TREE_INITIAL_CAPACITY 8

/* callback may be NULL, in which case changes are made without any report. */
aud_error db_tree_new(const uint32_t *network_count, db_tree_callback callback, void *context, db_tree **out)
{
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	db_tree *tree = calloc(1, sizeof *tree);
	if (!tree)
		return AUD_ERR_NOMEMORY;
	tree->nodes = calloc(DB_TREE_INITIAL_CAPACITY, sizeof *tree->nodes);
	if (!tree->nodes)
	{
		free(tree);
		return AUD_ERR_NOMEMORY;
	}
	tree->capacity = DB_TREE_INITIAL_CAPACITY;
	tree->network_count = network_count;
	tree->callback = callback;
	tree->context = context;
	*out = tree;
	return AUD_SUCCESS;
}

void db_tree_delete(db_tree *tree)
{
	if (!tree)
		return;
	/* Deleting removes the nodes without reporting them. */
	db_tree_clear(tree, false);
	free(tree->nodes);
	free(tree);
}

unsigned int db_tree_get_count(const db_tree *tree)
{
	return tree ? tree->count : 0;
}

const db_node *db_tree_get_node(const db_tree *tree, unsigned int index)
{
	return tree && index < tree->count ? tree->nodes[index] : NULL;
}

/* Binary search: the node's index, or where it would go (*found false). */
static unsigned int locate(const db_tree *tree, const char *name, bool *found)
{
	/* Returns the match or the insertion point. For "a","c","e", searching "d": mid 1 gives "c" <
	   "d", so lo becomes 2; mid 2 gives "e" > "d", so hi becomes 2; the result is 2. */
	unsigned int lo = 0, hi = tree->count;
	*found = false;
	while (lo < hi)
	{
		/* lo+(hi-lo)/2 cannot overflow the way (lo+hi)/2 could. */
		unsigned int mid = lo + (hi - lo) / 2;
		int c = strcmp(db_node_get_name(tree->nodes[mid]), name);
		if (c == 0)
		{
			*found = true;
			return mid;
		}
		if (c < 0)
			lo = mid + 1;
		else
			hi = mid;
	}
	return lo;
}

const db_node *db_tree_find(const db_tree *tree, const char *name)
{
	bool found;
	if (!tree || !name)
		return NULL;
	unsigned int i = locate(tree, name, &found);
	return found ? tree->nodes[i] : NULL;
}

/* Maps a network number to a node slot. With a count of 1, network 1 (the loopback number
   db_network_select gives) goes to slot 2. With a count of 2, network 1 stays 1 and 2 goes to slot
   2. */
static unsigned int slot_of(const db_tree *tree, unsigned int network)
{
	/* A NULL count pointer is treated as one network. */
	uint32_t count = tree->network_count ? *tree->network_count : 1;
	if (network >= count || network >= DB_NETWORK_LOOPBACK)
		return DB_NETWORK_LOOPBACK;
	return network;
}

static void report(
	db_tree *tree, db_event_kind kind, const db_node *node, const db_channel_data *channel, db_change change)
{
	if (tree->callback)
	{
		/* The event carries pointers only, so they are valid only for the duration of the
		   callback. */
		db_browse_event event = {kind, node, channel};
		tree->callback(tree->context, &event, change);
	}
}

/* Finds the node or inserts a new one in sorted position. */
static aud_error find_or_insert(db_tree *tree, const char *name, db_node **out, bool *created)
{
	bool found;

	/* Empty names and names over 31 characters are rejected here, so db_node_new never truncates a
	   stored name. */
	if (!name || !*name || strlen(name) > DB_NODE_NAME_MAX)
		return AUD_ERR_INVALIDPARAMETER;
	unsigned int i = locate(tree, name, &found);
	*created = !found;
	if (found)
	{
		*out = tree->nodes[i];
		return AUD_SUCCESS;
	}
	/* The array grows before the node is made. If db_node_new then fails, the array is larger but
	   still consistent. */
	if (tree->count == tree->capacity)
	{
		db_node **p = realloc(tree->nodes, 2 * tree->capacity * sizeof *p);
		if (!p)
			return AUD_ERR_NOMEMORY;
		tree->nodes = p;
		tree->capacity *= 2;
	}
	db_node *node = db_node_new(name);
	if (!node)
		return AUD_ERR_NOMEMORY;
	/* Shifts entries i..count-1 up one slot to open position i. */
	memmove(&tree->nodes[i + 1], &tree->nodes[i], (tree->count - i) * sizeof *tree->nodes);
	tree->nodes[i] = node;
	tree->count++;
	*out = node;
	return AUD_SUCCESS;
}

/* Takes the node out of the array, reports it as removed and frees it. */
static void drop(db_tree *tree, const char *name, db_event_kind kind, const db_channel_data *channel)
{
	bool found;
	unsigned int i = locate(tree, name, &found);
	if (!found)
		return;
	db_node *node = tree->nodes[i];
	/* The node leaves the array before the report, and it is freed only after the callback
	   returns. */
	memmove(&tree->nodes[i], &tree->nodes[i + 1], (tree->count - i - 1) * sizeof *tree->nodes);
	tree->count--;
	report(tree, kind, node, channel, DB_CHANGE_REMOVED);
	db_node_delete(node);
}

aud_error db_tree_add_device(
	db_tree *tree, uint32_t kind, unsigned int network, const char *name, const char *host_name, const void *data)
{
	db_node *node;
	bool created;

	/* kind & (kind-1) is zero only for a single bit. For example, 0x05 is rejected. */
	if (!tree || !kind || (kind & (kind - 1)))
		return AUD_ERR_INVALIDPARAMETER;
	aud_error err = find_or_insert(tree, name, &node, &created);
	if (err != AUD_SUCCESS)
		return err;
	bool changed = db_node_set_kind(node, kind, slot_of(tree, network), host_name, data);
	/* ADDED takes precedence over CHANGED. SEEN means re-advertised with the same data and host
	   name. */
	report(tree, DB_EVENT_DEVICE, node, NULL, created ? DB_CHANGE_ADDED : changed ? DB_CHANGE_CHANGED : DB_CHANGE_SEEN);
	return AUD_SUCCESS;
}

aud_error db_tree_remove_device(db_tree *tree, uint32_t kind, unsigned int network, const char *name)
{
	if (!tree || !name)
		return AUD_ERR_INVALIDPARAMETER;
	db_node *node = (db_node *)db_tree_find(tree, name);
	/* An unknown node, or a kind that was not set, returns success with no event. */
	if (!node || !db_node_clear_kind(node, kind, slot_of(tree, network)))
		return AUD_SUCCESS;
	/* The node stays while any kind or channel remains. Otherwise it is reported REMOVED and
	   freed. */
	if (db_node_get_types(node, DB_NETWORK_SLOTS) || db_node_get_channel_count(node))
		report(tree, DB_EVENT_DEVICE, node, NULL, DB_CHANGE_CHANGED);
	else
		drop(tree, name, DB_EVENT_DEVICE, NULL);
	return AUD_SUCCESS;
}

/* Takes a node just created out of the tree again, without a report. */
static void undo_insert(db_tree *tree, db_node *node)
{
	bool found;
	unsigned int i = locate(tree, db_node_get_name(node), &found);
	if (found)
	{
		memmove(&tree->nodes[i], &tree->nodes[i + 1], (tree->count - i - 1) * sizeof *tree->nodes);
		tree->count--;
	}
	db_node_delete(node);
}

static const db_channel_data *find_channel(const db_node *node, const char *name)
{
	for (unsigned int i = 0; i < db_node_get_channel_count(node); i++)
		if (!strcmp(db_node_get_channel(node, i)->name, name))
			return db_node_get_channel(node, i);
	return NULL;
}

aud_error db_tree_add_channel(db_tree *tree, unsigned int network, const char *device, const db_channel_data *channel)
{
	db_node *node;
	bool created, changed;

	if (!tree || !channel)
		return AUD_ERR_INVALIDPARAMETER;
	aud_error err = find_or_insert(tree, device, &node, &created);
	if (err != AUD_SUCCESS)
		return err;
	err = db_node_set_channel(node, channel, &changed);
	if (err != AUD_SUCCESS)
	{
		/* Only a node made by this call is undone, silently, because its ADDED was never reported. */
		if (created)
			undo_insert(tree, node);
		return err;
	}
	/* Marks the channel kind on this network. kind_data has no slot for it, so only the bit
	   changes. */
	if (db_node_set_kind(node, DB_BROWSE_TYPE_MEDIA_CHANNEL, slot_of(tree, network), NULL, NULL))
		changed = true;
	/* The event points at the copy stored in the node, not at the caller's channel. */
	report(tree, DB_EVENT_CHANNEL, node, find_channel(node, channel->name),
		created       ? DB_CHANGE_ADDED
			: changed ? DB_CHANGE_CHANGED
					  : DB_CHANGE_SEEN);
	return AUD_SUCCESS;
}

aud_error db_tree_remove_channel(db_tree *tree, unsigned int network, const char *device, const char *channel_name)
{
	if (!tree || !device || !channel_name)
		return AUD_ERR_INVALIDPARAMETER;
	db_node *node = (db_node *)db_tree_find(tree, device);
	const db_channel_data *found = node ? find_channel(node, channel_name) : NULL;
	if (!found)
		return AUD_SUCCESS;
	/* The copy is needed because found points into the array that db_node_remove_channel shifts. */
	db_channel_data gone = *found;
	db_node_remove_channel(node, channel_name);
	/* The channel kind is cleared, and only on this network, once the last channel has gone. */
	if (!db_node_get_channel_count(node))
		db_node_clear_kind(node, DB_BROWSE_TYPE_MEDIA_CHANNEL, slot_of(tree, network));
	if (db_node_get_types(node, DB_NETWORK_SLOTS) || db_node_get_channel_count(node))
		report(tree, DB_EVENT_CHANNEL, node, &gone, DB_CHANGE_REMOVED);
	else
		drop(tree, device, DB_EVENT_DEVICE, NULL);
	return AUD_SUCCESS;
}

void db_tree_clear(db_tree *tree, bool report_removal)
{
	if (!tree)
		return;
	while (tree->count)
	{
		/* Taking nodes from the end needs no memmove. Removals are reported in reverse name order. */
		db_node *node = tree->nodes[--tree->count];
		if (report_removal)
			report(tree, DB_EVENT_DEVICE, node, NULL, DB_CHANGE_REMOVED);
		db_node_delete(node);
	}
}
