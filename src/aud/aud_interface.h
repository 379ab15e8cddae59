/* The computer's IPv4 network interfaces.
 *
 * Every lookup builds a fresh list from the platform and frees it; nothing is
 * cached. The list is sorted by type, then by index. */
#ifndef AUD_INTERFACE_H
#define AUD_INTERFACE_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_log.h"
#include "aud/aud_socket.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUD_INTERFACE_NAME_MAX 62         /* characters of name */
#define AUD_INTERFACE_DNS_SUFFIX_MAX 63   /* characters of dns_suffix */
#define AUD_INTERFACE_SYSTEM_NAME_MAX 255 /* characters of system_name */

typedef enum aud_interface_type
{
	AUD_INTERFACE_TYPE_UNKNOWN = 0,
	AUD_INTERFACE_TYPE_WIRED = 1,
	AUD_INTERFACE_TYPE_LOOPBACK = 2,
	AUD_INTERFACE_TYPE_WIRELESS = 3,
	AUD_INTERFACE_TYPE_VIRTUAL = 4,
	AUD_INTERFACE_TYPE_IEEE1394 = 5,
	AUD_INTERFACE_TYPE_BLUETOOTH = 6
} aud_interface_type;

typedef struct aud_interface
{
	char name[AUD_INTERFACE_NAME_MAX + 1]; /* UTF-8 */
	uint32_t index;
	uint32_t type; /* aud_interface_type */
	uint8_t mac[6];
	aud_sockaddr address; /* first IPv4 address, or empty */
	aud_sockaddr netmask; /* mask of the first prefix, or empty */
	uint32_t link_speed;  /* Mbit/s; 0 unless up and known */
	bool up;
	bool loopback;
	bool multicast;
	uint16_t pktinfo_index;  /* low 16 bits of index */
	aud_sockaddr gateway;    /* first IPv4 gateway, or empty */
	aud_sockaddr dns_server; /* first IPv4 DNS server, or empty */
	char dns_suffix[AUD_INTERFACE_DNS_SUFFIX_MAX + 1];
	char system_name[AUD_INTERFACE_SYSTEM_NAME_MAX + 1];
} aud_interface;

/* Builds the list into a new array (*out, freed with aud_interface_list_free)
 * of *out_count records; logger (may be NULL) receives diagnostics.
 * INVALIDPARAMETER without out or out_count; NOMEMORY; a platform error.
 * No interfaces gives success with *out NULL and *out_count 0. */
aud_error aud_interface_list_with_env(aud_logger *logger, aud_interface **out, unsigned int *out_count);

/* The same without a logger. */
aud_error aud_interface_list(aud_interface **out, unsigned int *out_count);

void aud_interface_list_free(aud_interface *list);

/* Copies the record with this index into out (may be NULL to only test);
 * NOTFOUND if none. */
aud_error aud_interface_find_by_index(uint32_t index, aud_interface *out);

/* Copies the first loopback record into out; NOTFOUND if none;
 * INVALIDPARAMETER without out. */
aud_error aud_interface_find_loopback(aud_interface *out);

#ifdef __cplusplus
}
#endif

#endif
