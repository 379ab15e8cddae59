/* Parsers of the routing table and the resolver configuration. */
#include "aud/aud_netconf_parse.h"
#include "aud/aud_socket.h"

#include <string.h>

#define MAX_TOKENS 12
#define MAX_TOKEN 64

/* RTF_UP and RTF_GATEWAY of the routing table's flags column. */
#define ROUTE_UP 0x1u
#define ROUTE_GATEWAY 0x2u

/* One line's tokens: up to MAX_TOKENS tokens, each cut to MAX_TOKEN-1 characters. */
typedef struct line_tokens
{
	int count;
	char token[MAX_TOKENS][MAX_TOKEN];
} line_tokens;

/* Splits the line starting at *pos into blank-separated tokens (too long
 * ones are cut) and moves *pos past its end. */
static void next_line(const char *text, size_t len, size_t *pos, line_tokens *out)
{
	size_t p = *pos;
	out->count = 0;
	while (p < len && text[p] != '\n')
	{
		while (p < len && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r'))
		{
			p++;
		}
		if (p >= len || text[p] == '\n')
		{
			break;
		}
		size_t n = 0;
		/* Tokens past MAX_TOKENS are still scanned past, so *pos lands after the line, but they
		   are not stored. */
		char *tok = out->count < MAX_TOKENS ? out->token[out->count] : NULL;
		while (p < len && text[p] != ' ' && text[p] != '\t' && text[p] != '\r' && text[p] != '\n')
		{
			if (tok && n < MAX_TOKEN - 1)
			{
				/* An embedded NUL would end the token early for strcmp, so it is stored as '?'
				   instead. */
				tok[n++] = text[p] == '\0' ? '?' : text[p];
			}
			p++;
		}
		if (tok)
		{
			tok[n] = '\0';
			out->count++;
		}
	}
	*pos = p < len ? p + 1 : len;
}

/* Exactly eight hexadecimal digits. */
static bool parse_hex32(const char *s, uint32_t *out)
{
	uint32_t v = 0;
	size_t i;
	/* The loop accepts one to eight digits. For example, "0000000A" parses, while "123456789" and
	   an empty token fail. */
	for (i = 0; s[i]; i++)
	{
		char c = s[i];
		uint32_t d;
		if (c >= '0' && c <= '9')
			d = (uint32_t)(c - '0');
		else if (c >= 'a' && c <= 'f')
			d = (uint32_t)(c - 'a' + 10);
		else if (c >= 'A' && c <= 'F')
			d = (uint32_t)(c - 'A' + 10);
		else
			return false;
		if (i >= 8)
			return false;
		v = (v << 4) | d;
	}
	if (i == 0)
	{
		return false;
	}
	*out = v;
	return true;
}

/* The table prints each address as the native value of its network-order
 * bytes. */
static uint32_t route_address(uint32_t raw)
{
	/* The value is taken apart in memory order. On a little-endian host, "0101A8C0" parses to
	   0x0101A8C0, whose bytes C0 A8 01 01 give 0xC0A80101, that is 192.168.1.1. */
	uint8_t b[4];
	memcpy(b, &raw, sizeof b);
	return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

bool aud_netconf_route_gateway(const char *text, size_t len, const char *ifname, uint32_t *out_gateway)
{
	if (!text || !ifname || !out_gateway)
	{
		return false;
	}
	size_t pos = 0;
	bool found_any = false;
	uint32_t any = 0;
	line_tokens line;
	while (pos < len)
	{
		next_line(text, len, &pos, &line);
		/* Iface Destination Gateway Flags ...; the header line fails the
		 * hexadecimal parse. */
		uint32_t dest, gw, flags;
		if (line.count < 4 || strcmp(line.token[0], ifname) != 0 || !parse_hex32(line.token[1], &dest) ||
			!parse_hex32(line.token[2], &gw) || !parse_hex32(line.token[3], &flags))
		{
			continue;
		}
		/* A route is used only if it is up, goes through a gateway, and that gateway is non-zero. */
		if ((flags & (ROUTE_UP | ROUTE_GATEWAY)) != (ROUTE_UP | ROUTE_GATEWAY) || gw == 0)
		{
			continue;
		}
		/* A default route (destination 0) wins at once. Otherwise the first usable gateway route
		   seen is kept as the fallback. */
		if (dest == 0)
		{
			*out_gateway = route_address(gw);
			return true;
		}
		if (!found_any)
		{
			found_any = true;
			any = route_address(gw);
		}
	}
	if (found_any)
	{
		*out_gateway = any;
	}
	return found_any;
}

void aud_netconf_parse_resolv(const char *text, size_t len, aud_resolv_conf *out)
{
	if (!out)
	{
		return;
	}
	memset(out, 0, sizeof *out);
	if (!text)
	{
		return;
	}
	size_t pos = 0;
	line_tokens line;
	while (pos < len)
	{
		next_line(text, len, &pos, &line);
		/* Comment lines and lines with fewer than two tokens are skipped. */
		if (line.count < 2 || line.token[0][0] == '#' || line.token[0][0] == ';')
		{
			continue;
		}
		/* Only the first name server that parses as IPv4 is kept. A line that fails to parse
		   leaves has_dns false, so a later line can still set it. */
		if (strcmp(line.token[0], "nameserver") == 0 && !out->has_dns)
		{
			aud_sockaddr a;
			if (aud_sockaddr_parse_ipv4(line.token[1], &a) == AUD_SUCCESS)
			{
				out->has_dns = true;
				out->dns_server = aud_sockaddr_get_ipv4(&a);
			}
		}
		else if (strcmp(line.token[0], "domain") == 0 || strcmp(line.token[0], "search") == 0)
		{
			/* Each "domain" or "search" line overwrites the suffix, so the last one read wins,
			   keeping only its first name. Tokens are already at most 63 characters, so the cut
			   rarely applies. */
			size_t n = strnlen(line.token[1], sizeof out->dns_suffix - 1);
			memcpy(out->dns_suffix, line.token[1], n);
			out->dns_suffix[n] = '\0';
		}
	}
}
