/* Interface facts on Linux: getifaddrs for names, indexes, addresses, flags
 * and MAC; /sys/class/net/<name>/ for the operational state, link speed and
 * kind of device; /proc/net/route for gateways; /etc/resolv.conf for the DNS
 * server and suffix. */
#define _GNU_SOURCE
#include "aud/aud_interface_platform.h"
#include "aud/aud_netconf_parse.h"

#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define SYS_NET "/sys/class/net"
#define ROUTE_FILE "/proc/net/route"
#define RESOLV_FILE "/etc/resolv.conf"
#define MAX_FILE (256 * 1024)
#define ARPHRD_IEEE1394_TYPE 24

static char g_sys_net[512] = SYS_NET;

void aud_interface_platform_set_sysfs_root(const char *dir)
{
	snprintf(g_sys_net, sizeof g_sys_net, "%s", dir ? dir : SYS_NET);
}

/* Reads a whole (small) file; NULL if it cannot be read. *len gets its size. */
static char *read_file(const char *path, size_t *len)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
	{
		return NULL;
	}
	size_t cap = 4096, n = 0;
	char *buf = malloc(cap);
	while (buf)
	{
		if (n == cap)
		{
			if (cap >= MAX_FILE)
			{
				break;
			}
			char *grown = realloc(buf, cap * 2);
			if (!grown)
			{
				free(buf);
				buf = NULL;
				break;
			}
			buf = grown;
			cap *= 2;
		}
		ssize_t r = read(fd, buf + n, cap - n);
		if (r < 0 && errno == EINTR)
		{
			continue;
		}
		if (r <= 0)
		{
			break;
		}
		n += (size_t)r;
	}
	close(fd);
	if (buf)
	{
		*len = n;
	}
	return buf;
}

/* The first line of /sys/class/net/<name>/<attr>, without its line break. */
static bool read_attr(const char *name, const char *attr, char *out, size_t size)
{
	char path[1024];
	snprintf(path, sizeof path, "%s/%s/%s", g_sys_net, name, attr);
	size_t len = 0;
	char *text = read_file(path, &len);
	if (!text)
	{
		return false;
	}
	size_t n = 0;
	while (n < len && n < size - 1 && text[n] != '\n')
	{
		out[n] = text[n];
		n++;
	}
	out[n] = '\0';
	free(text);
	return true;
}

static bool attr_exists(const char *name, const char *attr)
{
	char path[1024];
	struct stat st;
	snprintf(path, sizeof path, "%s/%s/%s", g_sys_net, name, attr);
	return stat(path, &st) == 0;
}

static bool uevent_has(const char *name, const char *line)
{
	char path[1024];
	snprintf(path, sizeof path, "%s/%s/uevent", g_sys_net, name);
	size_t len = 0;
	char *text = read_file(path, &len);
	bool found = false;
	size_t want = strlen(line);
	for (size_t p = 0; text && p < len;)
	{
		size_t e = p;
		while (e < len && text[e] != '\n')
		{
			e++;
		}
		if (e - p == want && memcmp(text + p, line, want) == 0)
		{
			found = true;
			break;
		}
		p = e + 1;
	}
	free(text);
	return found;
}

aud_interface_media aud_interface_platform_media(const char *name, unsigned int ifflags)
{
	if (ifflags & IFF_LOOPBACK)
	{
		return AUD_MEDIA_LOOPBACK;
	}
	char path[1024];
	snprintf(path, sizeof path, "%s/%s", g_sys_net, name);
	char *real = realpath(path, NULL);
	if (!real)
	{
		return AUD_MEDIA_UNREADABLE;
	}
	aud_interface_media media = AUD_MEDIA_OTHER;
	char type[32];
	if (attr_exists(name, "wireless") || attr_exists(name, "phy80211"))
	{
		media = AUD_MEDIA_WIRELESS;
	}
	else if (strncmp(name, "bnep", 4) == 0 || uevent_has(name, "DEVTYPE=bluetooth"))
	{
		media = AUD_MEDIA_BLUETOOTH;
	}
	else if (read_attr(name, "type", type, sizeof type) && atoi(type) == ARPHRD_IEEE1394_TYPE)
	{
		media = AUD_MEDIA_IEEE1394;
	}
	else if (strstr(real, "/devices/virtual/") != NULL)
	{
		media = AUD_MEDIA_VIRTUAL;
	}
	free(real);
	return media;
}

static uint32_t prefix_of(uint32_t mask_host)
{
	uint32_t n = 0;
	while (n < 32 && (mask_host & (0x80000000u >> n)))
	{
		n++;
	}
	return n;
}

typedef struct collected
{
	aud_interface_facts facts;
	unsigned int ifflags;
} collected;

static collected *find_or_add(collected **list, unsigned int *count, unsigned int *cap, const char *name)
{
	for (unsigned int i = 0; i < *count; i++)
	{
		if (strcmp((*list)[i].facts.system_name, name) == 0)
		{
			return &(*list)[i];
		}
	}
	if (*count == *cap)
	{
		unsigned int ncap = *cap ? *cap * 2 : 8;
		collected *grown = realloc(*list, ncap * sizeof *grown);
		if (!grown)
		{
			return NULL;
		}
		*list = grown;
		*cap = ncap;
	}
	collected *c = &(*list)[(*count)++];
	memset(c, 0, sizeof *c);
	snprintf(c->facts.system_name, sizeof c->facts.system_name, "%s", name);
	snprintf(c->facts.name, sizeof c->facts.name, "%s", name);
	return c;
}

bool aud_interface_platform_oper_up(const char *operstate, unsigned int ifflags)
{
	bool running = (ifflags & IFF_UP) && (ifflags & IFF_RUNNING);
	if (!operstate)
	{
		return running;
	}
	/* Loopback, tunnel and many virtual devices report "unknown" while running. */
	return strcmp(operstate, "up") == 0 || (strcmp(operstate, "unknown") == 0 && running);
}

void aud_interface_platform_link(const char *name, unsigned int ifflags, bool *out_up, uint64_t *out_bps)
{
	char text[64];
	bool have_state = read_attr(name, "operstate", text, sizeof text);
	*out_up = aud_interface_platform_oper_up(have_state ? text : NULL, ifflags);
	*out_bps = 0;
	/* Megabits per second; -1 or an error when the driver does not know. */
	if (read_attr(name, "speed", text, sizeof text))
	{
		long mbps = strtol(text, NULL, 10);
		if (mbps > 0)
		{
			*out_bps = (uint64_t)mbps * 1000000u;
		}
	}
}

static void add_sysfs_facts(collected *c)
{
	aud_interface_facts *f = &c->facts;
	uint64_t bps;
	f->media = aud_interface_platform_media(f->system_name, c->ifflags);
	aud_interface_platform_link(f->system_name, c->ifflags, &f->oper_up, &bps);
	f->tx_speed_bps = f->rx_speed_bps = bps;
	/* The link speed has no second source here. */
	f->if_speed_ok = false;
	f->if_speed_error = AUD_ERR_NOTSUPPORTED;
}

/* One address record of getifaddrs: the interface's flags, and its index
 * and MAC (link-layer record) or its first IPv4 address and prefix. */
static void add_address(collected *c, const struct ifaddrs *i)
{
	c->ifflags = i->ifa_flags;
	c->facts.loopback_flag = (i->ifa_flags & IFF_LOOPBACK) != 0;
	c->facts.no_multicast_flag = (i->ifa_flags & IFF_MULTICAST) == 0;
	if (!i->ifa_addr)
	{
		return;
	}
	if (i->ifa_addr->sa_family == AF_PACKET)
	{
		const struct sockaddr_ll *ll = (const struct sockaddr_ll *)i->ifa_addr;
		c->facts.index = (uint32_t)ll->sll_ifindex;
		if (ll->sll_halen >= 6)
		{
			memcpy(c->facts.mac, ll->sll_addr, 6);
		}
	}
	else if (i->ifa_addr->sa_family == AF_INET && !c->facts.has_address)
	{
		const struct sockaddr_in *a = (const struct sockaddr_in *)i->ifa_addr;
		c->facts.has_address = true;
		c->facts.address = ntohl(a->sin_addr.s_addr);
		if (i->ifa_netmask)
		{
			const struct sockaddr_in *m = (const struct sockaddr_in *)i->ifa_netmask;
			c->facts.has_prefix = true;
			c->facts.prefix_length = prefix_of(ntohl(m->sin_addr.s_addr));
		}
	}
}

/* One record per interface name from getifaddrs; *list is freed by the
 * caller, on failure too. */
static aud_error collect_addresses(collected **list, unsigned int *count)
{
	struct ifaddrs *ifa = NULL;
	if (getifaddrs(&ifa) != 0)
	{
		return aud_error_from_errno(errno);
	}
	unsigned int cap = 0;
	aud_error e = AUD_SUCCESS;
	for (struct ifaddrs *i = ifa; i; i = i->ifa_next)
	{
		if (!i->ifa_name)
		{
			continue;
		}
		collected *c = find_or_add(list, count, &cap, i->ifa_name);
		if (!c)
		{
			e = AUD_ERR_NOMEMORY;
			break;
		}
		add_address(c, i);
	}
	freeifaddrs(ifa);
	return e;
}

/* What the system files add to an interface's record: its index when
 * getifaddrs gave none, the sysfs facts, its gateway (route, NULL when it
 * could not be read) and the resolver configuration. */
static void add_system_facts(collected *c, const char *route, size_t route_len, const aud_resolv_conf *rc)
{
	if (c->facts.index == 0)
	{
		c->facts.index = if_nametoindex(c->facts.system_name);
	}
	add_sysfs_facts(c);
	if (route)
	{
		c->facts.has_gateway = aud_netconf_route_gateway(route, route_len, c->facts.system_name, &c->facts.gateway);
	}
	/* The resolver configuration is the computer's, not an interface's:
	 * every interface but loopback reports it. */
	if (!c->facts.loopback_flag)
	{
		c->facts.has_dns = rc->has_dns;
		c->facts.dns_server = rc->dns_server;
		snprintf(c->facts.dns_suffix, sizeof c->facts.dns_suffix, "%s", rc->dns_suffix);
	}
}

aud_error aud_interface_platform_collect(aud_interface_facts **out, unsigned int *out_count)
{
	if (!out || !out_count)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	*out = NULL;
	*out_count = 0;

	collected *list = NULL;
	unsigned int count = 0;
	aud_error e = collect_addresses(&list, &count);
	aud_interface_facts *facts = e == AUD_SUCCESS && count ? calloc(count, sizeof *facts) : NULL;
	if (e == AUD_SUCCESS && count && !facts)
	{
		e = AUD_ERR_NOMEMORY;
	}
	if (e != AUD_SUCCESS)
	{
		free(list);
		return e;
	}

	size_t route_len = 0, resolv_len = 0;
	char *route = read_file(ROUTE_FILE, &route_len);
	char *resolv = read_file(RESOLV_FILE, &resolv_len);
	aud_resolv_conf rc;
	aud_netconf_parse_resolv(resolv, resolv_len, &rc);
	for (unsigned int i = 0; i < count; i++)
	{
		add_system_facts(&list[i], route, route_len, &rc);
		facts[i] = list[i].facts;
	}
	free(route);
	free(resolv);
	free(list);
	*out = facts;
	*out_count = count;
	return AUD_SUCCESS;
}
