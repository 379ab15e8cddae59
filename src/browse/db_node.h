/* A device node of a browse: one per device name, with what the last resolve
 * of each kind of advert said about it.
 *
 * Nodes belong to the browse's tree. The node callback (db_browse.h) may
 * read the node it is given only during the call; copy what you keep. */
#ifndef DB_NODE_H
#define DB_NODE_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "browse/db_txt_value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of adverts: the bits of a browse's type mask. */
#define DB_BROWSE_TYPE_MEDIA_DEVICE 0x01u
#define DB_BROWSE_TYPE_MEDIA_CHANNEL 0x02u
#define DB_BROWSE_TYPE_CONMON_DEVICE 0x04u
#define DB_BROWSE_TYPE_SAFE_MODE 0x08u
#define DB_BROWSE_TYPE_UPGRADE_MODE 0x10u
#define DB_BROWSE_TYPE_VIA_DEVICE 0x20u
#define DB_BROWSE_TYPE_AES67_SESSIONS 0x40u
#define DB_BROWSE_TYPE_DOMAIN_SESSIONS 0x80u
/* The DNS-SD kinds. */
#define DB_BROWSE_TYPES_DNSSD 0x3fu

/* Longest device name and host name (characters, without the NUL). */
#define DB_NODE_NAME_MAX 31
#define DB_NODE_HOST_NAME_MAX 31
#define DB_NODE_ROUTER_INFO_MAX 63
#define DB_CHANNEL_NAME_MAX 63

/* Networks: 0 primary, 1 secondary, DB_NETWORK_LOOPBACK for adverts that
 * arrived on the computer's loopback interface. */
#define DB_NETWORK_PRIMARY 0u
#define DB_NETWORK_SECONDARY 1u
#define DB_NETWORK_LOOPBACK 2u
#define DB_NETWORK_SLOTS 3u

/* "_netaudio-arc._udp." data. */
typedef struct db_media_data
{
	uint16_t port;
	db_version arcp_vers;
	db_version arcp_min;
	db_version router_vers;
	char router_info[DB_NODE_ROUTER_INFO_MAX + 1];
	uint8_t mf[8];
	uint8_t model[8];
} db_media_data;

/* "_netaudio-cmc._udp." data. */
typedef struct db_conmon_data
{
	uint16_t port;
	uint8_t id[8];    /* device id */
	uint16_t process; /* process id */
	uint8_t vid[8];   /* vendor id */
	uint8_t vba[4];
	uint8_t mf[8];    /* manufacturer id */
	uint8_t model[8]; /* model id */
	uint32_t channels;
} db_conmon_data;

/* Safe-mode, upgrade-mode and via device data. */
typedef struct db_device_data
{
	uint16_t port;
	uint8_t id[8];
	uint16_t process;
	uint16_t mode;        /* "safe" or "upgr" value (safe/upgrade mode) */
	db_version vers_min;  /* via devices */
	db_version vers_curr; /* via devices */
} db_device_data;

/* One media channel of a device ("channel@device" adverts). */
typedef struct db_channel_data
{
	char name[DB_CHANNEL_NAME_MAX + 1];
	uint16_t port;
	uint32_t id;
	uint32_t rate;
	uint32_t encoding;
	bool is_default;
} db_channel_data;

typedef struct db_node db_node;

/* The DNS-SD instance name (the device name); "" for NULL. */
const char *db_node_get_name(const db_node *node);

/* The short host name from the last resolve (host target up to its first
 * dot); "" when unknown or NULL. */
const char *db_node_get_host_name(const db_node *node);

/* Kind bits present on one network (DB_NETWORK_*), or on any when network
 * is DB_NETWORK_SLOTS; 0 for NULL. */
uint32_t db_node_get_types(const db_node *node, unsigned int network);

/* The data of one kind, or NULL while that kind is not present. */
const db_media_data *db_node_get_media(const db_node *node);
const db_conmon_data *db_node_get_conmon(const db_node *node);
const db_device_data *db_node_get_safe_mode(const db_node *node);
const db_device_data *db_node_get_upgrade_mode(const db_node *node);
const db_device_data *db_node_get_via(const db_node *node);

/* The device's media channels. */
unsigned int db_node_get_channel_count(const db_node *node);
const db_channel_data *db_node_get_channel(const db_node *node, unsigned int index);

/* --- used by the tree (db_tree.c) --- */

/* A node named name; NULL when out of memory. The name must be shorter than
 * DB_NODE_NAME_MAX + 1 (the tree checks). */
db_node *db_node_new(const char *name);
void db_node_delete(db_node *node);

/* Sets kind on network with its data (a db_*_data matching the kind; NULL
 * for none) and the host name; returns true when anything differs from what
 * was stored. */
bool db_node_set_kind(db_node *node, uint32_t kind, unsigned int network, const char *host_name, const void *data);

/* Clears kind on network; clears the kind's data once it is on no network
 * and the host name once nothing is present. false when the bit was not
 * set. */
bool db_node_clear_kind(db_node *node, uint32_t kind, unsigned int network);

/* Adds or refreshes a channel (true when anything changed); NOMEMORY. */
aud_error db_node_set_channel(db_node *node, const db_channel_data *channel, bool *changed);
/* Removes a channel by name; false when there was none. */
bool db_node_remove_channel(db_node *node, const char *channel_name);

#ifdef __cplusplus
}
#endif

#endif
