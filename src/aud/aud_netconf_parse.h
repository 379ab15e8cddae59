/* Parsers of the text files that describe the network configuration: the
 * kernel's routing table (/proc/net/route) and the resolver configuration
 * (/etc/resolv.conf). They take text that need not end in a NUL and never
 * read outside it. */
#ifndef AUD_NETCONF_PARSE_H
#define AUD_NETCONF_PARSE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The gateway (host order) of ifname's default route, or failing that of its
 * first route through a gateway; false if it has none. */
bool aud_netconf_route_gateway(const char *text, size_t len, const char *ifname, uint32_t *out_gateway);

typedef struct aud_resolv_conf
{
	bool has_dns;
	uint32_t dns_server; /* host order: the first IPv4 name server */
	char dns_suffix[64]; /* the last "domain" or "search" line's first name, cut to 63 characters */
} aud_resolv_conf;

/* Reads the first IPv4 name server and the DNS suffix. */
void aud_netconf_parse_resolv(const char *text, size_t len, aud_resolv_conf *out);

#ifdef __cplusplus
}
#endif

#endif
