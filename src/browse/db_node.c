/* A device node of a browse: what the last resolve of each kind of advert
 * said about the device and its channels, stored and read back. */
#include "browse/db_node.h"

#include <stdlib.h>
#include <string.h>

/* types keeps one kind mask per network slot, and all_types is their OR. The getters test
   all_types to decide whether a kind's data is returned at all. */
struct db_node
{
	/* The name is fixed when the node is made. The +1 holds the NUL. */
	char name[DB_NODE_NAME_MAX + 1];
	char host_name[DB_NODE_HOST_NAME_MAX + 1];
	/* Indexed by slot: 0 primary, 1 secondary, 2 loopback. */
	uint32_t types[DB_NETWORK_SLOTS];
	/* Must equal the OR of types. update_union recomputes it after every change to types. */
	uint32_t all_types;
	db_media_data media;
	db_conmon_data conmon;
	db_device_data safe_mode;
	db_device_data upgrade_mode;
	db_device_data via;
	/* Growable array in which channel_count entries are used and channel_capacity are allocated.
	   It grows 0, 4, 8, 16 and so on. */
	db_channel_data *channels;
	unsigned int channel_count;
	unsigned int channel_capacity;
};

const char *db_node_get_name(const db_node *node)
{
	return node ? node->name : "";
}

const char *db_node_get_host_name(const db_node *node)
{
	return node ? node->host_name : "";
}

uint32_t db_node_get_types(const db_node *node, unsigned int network)
{
	if (!node)
		return 0;
	/* Any network number of DB_NETWORK_SLOTS or above returns the union over all slots. */
	return network < DB_NETWORK_SLOTS ? node->types[network] : node->all_types;
}

const db_media_data *db_node_get_media(const db_node *node)
{
	/* Data is returned only while the kind is present on at least one network. */
	return node && (node->all_types & DB_BROWSE_TYPE_MEDIA_DEVICE) ? &node->media : NULL;
}

const db_conmon_data *db_node_get_conmon(const db_node *node)
{
	return node && (node->all_types & DB_BROWSE_TYPE_CONMON_DEVICE) ? &node->conmon : NULL;
}

const db_device_data *db_node_get_safe_mode(const db_node *node)
{
	return node && (node->all_types & DB_BROWSE_TYPE_SAFE_MODE) ? &node->safe_mode : NULL;
}

const db_device_data *db_node_get_upgrade_mode(const db_node *node)
{
	return node && (node->all_types & DB_BROWSE_TYPE_UPGRADE_MODE) ? &node->upgrade_mode : NULL;
}

const db_device_data *db_node_get_via(const db_node *node)
{
	return node && (node->all_types & DB_BROWSE_TYPE_VIA_DEVICE) ? &node->via : NULL;
}

unsigned int db_node_get_channel_count(const db_node *node)
{
	return node ? node->channel_count : 0;
}

const db_channel_data *db_node_get_channel(const db_node *node, unsigned int index)
{
	return node && index < node->channel_count ? &node->channels[index] : NULL;
}

db_node *db_node_new(const char *name)
{
	db_node *node = calloc(1, sizeof *node);
	if (node && name)
	{
		/* strncpy leaves no terminator when the name has 31 or more characters, hence the explicit
		   NUL. With a NULL name, calloc's zeroing gives "". */
		strncpy(node->name, name, DB_NODE_NAME_MAX);
		node->name[DB_NODE_NAME_MAX] = '\0';
	}
	return node;
}

void db_node_delete(db_node *node)
{
	if (!node)
		return;
	/* free(NULL) is harmless for a node that never had a channel. */
	free(node->channels);
	free(node);
}

/* Where a kind keeps its data, and how big it is. */
static void *kind_data(db_node *node, uint32_t kind, size_t *size)
{
	/* kind must be a single bit. MEDIA_CHANNEL and any mask of several bits get NULL, so no data
	   is copied for them. */
	switch (kind)
	{
	case DB_BROWSE_TYPE_MEDIA_DEVICE: *size = sizeof node->media; return &node->media;
	case DB_BROWSE_TYPE_CONMON_DEVICE: *size = sizeof node->conmon; return &node->conmon;
	case DB_BROWSE_TYPE_SAFE_MODE: *size = sizeof node->safe_mode; return &node->safe_mode;
	case DB_BROWSE_TYPE_UPGRADE_MODE: *size = sizeof node->upgrade_mode; return &node->upgrade_mode;
	case DB_BROWSE_TYPE_VIA_DEVICE: *size = sizeof node->via; return &node->via;
	default: *size = 0; return NULL;
	}
}

static void update_union(db_node *node)
{
	node->all_types = 0;
	for (unsigned int n = 0; n < DB_NETWORK_SLOTS; n++)
		node->all_types |= node->types[n];
}

bool db_node_set_kind(db_node *node, uint32_t kind, unsigned int network, const char *host_name, const void *data)
{
	bool changed = false;
	size_t size;
	void *slot;

	if (!node || network >= DB_NETWORK_SLOTS)
		return false;
	/* Setting a bit that is already set does not count as a change. */
	if (!(node->types[network] & kind))
	{
		node->types[network] |= kind;
		update_union(node);
		changed = true;
	}
	/* A NULL host_name keeps the stored one. The truncated copy is what gets compared, so a long
	   name given again is not seen as a change. */
	if (host_name)
	{
		char host[DB_NODE_HOST_NAME_MAX + 1];
		strncpy(host, host_name, DB_NODE_HOST_NAME_MAX);
		host[DB_NODE_HOST_NAME_MAX] = '\0';
		if (strcmp(host, node->host_name))
		{
			memcpy(node->host_name, host, sizeof host);
			changed = true;
		}
	}
	slot = kind_data(node, kind, &size);
	/* data must hold a full struct of the kind's type. A refresh with identical bytes reports no
	   change. */
	if (slot && data && memcmp(slot, data, size))
	{
		memcpy(slot, data, size);
		changed = true;
	}
	return changed;
}

bool db_node_clear_kind(db_node *node, uint32_t kind, unsigned int network)
{
	size_t size;
	void *slot;

	/* Returns false when the bit was not set, so the tree reports nothing. */
	if (!node || network >= DB_NETWORK_SLOTS || !(node->types[network] & kind))
		return false;
	node->types[network] &= ~kind;
	update_union(node);
	/* A kind's data survives while the kind is still on another network. For example, clearing
	   media on primary keeps the media data while secondary still has it. */
	if (!(node->all_types & kind))
	{
		slot = kind_data(node, kind, &size);
		if (slot)
			memset(slot, 0, size);
	}
	/* Channels do not keep the host name alive. It goes once no kind bit remains. */
	if (!node->all_types)
		node->host_name[0] = '\0';
	return true;
}

aud_error db_node_set_channel(db_node *node, const db_channel_data *channel, bool *changed)
{
	if (!node || !channel || !changed)
		return AUD_ERR_INVALIDPARAMETER;
	*changed = false;
	/* Linear search by name. Names stay unique within the array because a matching name is
	   refreshed in place. */
	for (unsigned int i = 0; i < node->channel_count; i++)
	{
		if (!strcmp(node->channels[i].name, channel->name))
		{
			if (memcmp(&node->channels[i], channel, sizeof *channel))
			{
				node->channels[i] = *channel;
				*changed = true;
			}
			return AUD_SUCCESS;
		}
	}
	if (node->channel_count == node->channel_capacity)
	{
		/* Doubling from 4. If realloc fails, the old array and count are kept and the channel is
		   not added. */
		unsigned int cap = node->channel_capacity ? node->channel_capacity * 2 : 4;
		db_channel_data *p = realloc(node->channels, cap * sizeof *p);
		if (!p)
			return AUD_ERR_NOMEMORY;
		node->channels = p;
		node->channel_capacity = cap;
	}
	node->channels[node->channel_count++] = *channel;
	*changed = true;
	return AUD_SUCCESS;
}

bool db_node_remove_channel(db_node *node, const char *channel_name)
{
	if (!node || !channel_name)
		return false;
	for (unsigned int i = 0; i < node->channel_count; i++)
	{
		if (!strcmp(node->channels[i].name, channel_name))
		{
			/* Shifts the later entries down, keeping their order. The byte count is zero when the
			   last entry is removed. */
			memmove(&node->channels[i], &node->channels[i + 1], (node->channel_count - i - 1) * sizeof *node->channels);
			node->channel_count--;
			return true;
		}
	}
	return false;
}
