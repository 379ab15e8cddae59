/* The platform's facts about each network interface, and the portable step
 * that turns them into aud_interface records. A platform layer collects the
 * facts; the rules (type, netmask, link speed, index check, order) are the
 * same everywhere and can be tested with made-up facts. */
#ifndef AUD_INTERFACE_PLATFORM_H
#define AUD_INTERFACE_PLATFORM_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_interface.h"
#include "aud/aud_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hardware class as the platform sees it, before classification. */
typedef enum aud_interface_media
{
	AUD_MEDIA_OTHER = 0,  /* an ordinary adapter */
	AUD_MEDIA_UNREADABLE, /* the platform's description could not be read */
	AUD_MEDIA_NOT_TEXT,   /* the platform's device identifier is not text */
	AUD_MEDIA_LOOPBACK,   /* software loopback */
	AUD_MEDIA_WIRELESS,   /* IEEE 802.11 */
	AUD_MEDIA_IEEE1394,
	AUD_MEDIA_BLUETOOTH,
	AUD_MEDIA_VIRTUAL /* a software device without hardware */
} aud_interface_media;

typedef struct aud_interface_facts
{
	char name[AUD_INTERFACE_NAME_MAX + 1]; /* friendly name, may be empty */
	char system_name[AUD_INTERFACE_SYSTEM_NAME_MAX + 1];
	uint32_t index;
	aud_interface_media media;
	uint8_t mac[6];
	bool has_address;
	uint32_t address; /* host order */
	bool has_prefix;
	uint32_t prefix_length; /* 0..32 */
	bool oper_up;
	bool loopback_flag;
	bool no_multicast_flag;
	uint64_t tx_speed_bps;
	uint64_t rx_speed_bps;
	bool if_speed_ok; /* second source of the speed could be read */
	uint64_t if_speed_bps;
	aud_error if_speed_error; /* why it could not */
	bool has_gateway;
	uint32_t gateway; /* host order */
	bool has_dns;
	uint32_t dns_server; /* host order */
	char dns_suffix[AUD_INTERFACE_DNS_SUFFIX_MAX + 1];
} aud_interface_facts;

/* Collects the facts of every interface (platform layer). *out is freed with
 * free(); no interfaces gives success, NULL and 0. */
aud_error aud_interface_platform_collect(aud_interface_facts **out, unsigned int *out_count);

/* Linux layer, exposed for tests: the directory that holds one entry per
 * interface (NULL restores /sys/class/net), the media class of an interface
 * from that directory, and its operational state and link speed. ifflags are
 * the interface's IFF_ flags. */
void aud_interface_platform_set_sysfs_root(const char *dir);
aud_interface_media aud_interface_platform_media(const char *name, unsigned int ifflags);
void aud_interface_platform_link(const char *name, unsigned int ifflags, bool *out_up, uint64_t *out_bps);

/* Whether an interface counts as up: its operational state (the text of
 * sysfs' operstate, NULL when it cannot be read) is "up", or it is "unknown"
 * or unreadable while the interface is running (IFF_UP and IFF_RUNNING in
 * ifflags). The adapter list of the Interfaces dialog uses the same rule. */
bool aud_interface_platform_oper_up(const char *operstate, unsigned int ifflags);

/* What an adapter's network-connection entry in the Windows registry
 * ("SYSTEM\CurrentControlSet\Control\Network\{4D36E972-...}\<adapter>\
 * Connection" under the local machine) says, as read; statuses are Windows
 * error numbers (0 = read, 2 = absent). */
typedef struct aud_interface_registry
{
	uint32_t open_status;          /* opening the key for reading */
	uint32_t media_subtype_status; /* reading "MediaSubType" as a 32-bit number */
	uint32_t media_subtype;
	uint32_t pnp_status;       /* reading "PnpInstanceId", of any type */
	uint32_t pnp_type;         /* its registry type (1 and 2 are text) */
	char pnp_instance_id[256]; /* its text, when it is text */
} aud_interface_registry;

#define AUD_IF_TYPE_SOFTWARE_LOOPBACK 24
#define AUD_IF_TYPE_IEEE80211 71

/* The media class of a Windows adapter from its interface type and, unless
 * the type decides, its registry entry (reg, read only when needed). Pure,
 * so that every registry case can be tested anywhere. Identifier prefixes
 * are compared without regard to case, as Windows compares device ids. */
aud_interface_media aud_interface_windows_media(uint32_t if_type, const aud_interface_registry *reg);

/* Whether the interface type alone decides the class (no registry read). */
bool aud_interface_windows_type_decides(uint32_t if_type);

#ifdef _WIN32
struct _IP_ADAPTER_ADDRESSES_LH;
/* Windows layer, exposed for tests: the facts of one adapter of the IP
 * helper's adapter table (its registry entry and, when its own speeds give
 * none, its interface-table row are read here); gateways only when
 * with_gateway. */
void aud_interface_win_facts(
	const struct _IP_ADAPTER_ADDRESSES_LH *adapter, bool with_gateway, aud_interface_facts *out);
#endif

/* The type the facts give. */
aud_interface_type aud_interface_classify(const aud_interface_facts *facts);

/* The netmask of a prefix length (0 -> 0.0.0.0, 32 -> 255.255.255.255;
 * longer lengths count as 32), host order. */
uint32_t aud_interface_prefix_to_mask(uint32_t prefix_length);

/* Builds the sorted records from the facts; logger (may be NULL) receives
 * the index warning, the speed debug line and the speed warning. *out is
 * freed with aud_interface_list_free. */
aud_error aud_interface_build_list(aud_logger *logger, const aud_interface_facts *facts, unsigned int count,
	aud_interface **out, unsigned int *out_count);

/* Sorts by type, then index, both ascending. */
void aud_interface_sort(aud_interface *list, unsigned int count);

#ifdef __cplusplus
}
#endif

#endif
