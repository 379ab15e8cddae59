/* Network interfaces as the ConMon manager reports them: an entry is a wide
 * (16-bit) name of at most 63 characters and a MAC address, and a list is a
 * count with a fixed array of entries. The options list uses up to
 * CMM_MAX_OPTIONS entries; a configuration (current, pending, or the one to
 * send) uses up to CMM_MAX_CONFIG_INTERFACES: primary first, then
 * secondary. Unused entries and the unused part of a name are kept zero, so
 * that two lists can be compared byte for byte. */
#ifndef CMM_INTERFACE_LIST_H
#define CMM_INTERFACE_LIST_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMM_NAME_CHARS 64u /* 63 characters and the terminating zero */
#define CMM_MAC_SIZE 6u
#define CMM_MAX_OPTIONS 16u
#define CMM_MAX_CONFIG_INTERFACES 2u

typedef struct cmm_interface
{
	uint16_t name[CMM_NAME_CHARS];
	uint8_t mac[CMM_MAC_SIZE];
} cmm_interface;

typedef struct cmm_interface_list
{
	uint16_t count;
	cmm_interface entries[CMM_MAX_OPTIONS];
} cmm_interface_list;

/* The client's own list of interfaces to send with a configuration. */
typedef cmm_interface_list cmm_request_list;

/* Count (0 without a list). */
uint16_t cmm_interface_list_get_count(const cmm_interface_list *list);

/* Entry index, or none beyond the count. */
const cmm_interface *cmm_interface_list_get(const cmm_interface_list *list, uint16_t index);

/* The entry whose name equals name exactly (16-bit comparison), or none. */
const cmm_interface *cmm_interface_list_find_name(const cmm_interface_list *list, const uint16_t *name);

/* The entry with this MAC address, or none. */
const cmm_interface *cmm_interface_list_find_mac(const cmm_interface_list *list, const uint8_t mac[CMM_MAC_SIZE]);

/* The entry's MAC address (none without an entry). */
const uint8_t *cmm_interface_get_mac(const cmm_interface *entry);

/* The entry's zero-terminated name (none without an entry). */
const uint16_t *cmm_interface_get_name(const cmm_interface *entry);

/* True when the MAC address is not all zero or the name is not empty. */
bool cmm_interface_is_set(const cmm_interface *entry);

/* Appends a copy of entry (its name cut to 63 characters); INVALIDPARAMETER
 * without arguments or when the list already holds max entries. */
aud_error cmm_interface_list_append(cmm_interface_list *list, const cmm_interface *entry, uint16_t max);

/* Count 0, every entry zeroed. */
aud_error cmm_request_list_clear(cmm_request_list *list);

/* Appends a copy of the options entry with this MAC address:
 * INVALIDPARAMETER when the list already holds 2 entries, INVALIDDATA when
 * no options entry has that address. */
aud_error cmm_request_list_add(
	cmm_request_list *list, const cmm_interface_list *options, const uint8_t mac[CMM_MAC_SIZE]);

/* Appends an entry that is not set; INVALIDPARAMETER when full. */
aud_error cmm_request_list_add_empty(cmm_request_list *list);

/* Fills entry from an 8-bit (ASCII) name and a MAC address; for tests and
 * simulators. The name is cut to 63 characters. */
aud_error cmm_interface_set(cmm_interface *entry, const char *name, const uint8_t mac[CMM_MAC_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
