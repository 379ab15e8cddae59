/* IPv4 socket addresses and host name resolution. */
#include "aud/aud_socket.h"
#include "aud/aud_log.h"
#include "aud/aud_socket_platform.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netdb.h>
#endif
#include <errno.h>
#include <string.h>

/* The struct is zeroed first, so sin_zero and any extra platform fields are zero and two addresses
   built from the same values hold the same bytes. */
void aud_sockaddr_set_ipv4(aud_sockaddr *addr, uint32_t address, uint16_t port)
{
	if (!addr)
	{
		return;
	}
	memset(addr, 0, sizeof *addr);
	addr->len = (uint8_t)sizeof addr->in;
	addr->in.sin_family = AF_INET;
	addr->in.sin_port = htons(port);
	addr->in.sin_addr.s_addr = htonl(address);
}

uint32_t aud_sockaddr_get_ipv4(const aud_sockaddr *addr)
{
	return aud_sockaddr_is_set(addr) ? ntohl(addr->in.sin_addr.s_addr) : 0;
}

aud_error aud_sockaddr_set_port(aud_sockaddr *addr, uint16_t port)
{
	if (!addr)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* An empty (all-zero) address has family 0, so it fails here. A port can only be put on an
	   address that set_ipv4, parse_ipv4 or resolve has already filled in. */
	if (addr->in.sin_family != AF_INET)
	{
		return AUD_ERR_AFNOSUPPORT;
	}
	addr->in.sin_port = htons(port);
	return AUD_SUCCESS;
}

uint16_t aud_sockaddr_get_port(const aud_sockaddr *addr)
{
	/* An empty address and port 0 both give 0, so a 0 result alone does not tell them apart. */
	return aud_sockaddr_is_set(addr) ? ntohs(addr->in.sin_port) : 0;
}

bool aud_sockaddr_is_set(const aud_sockaddr *addr)
{
	return addr && addr->in.sin_family == AF_INET;
}

bool aud_sockaddr_is_multicast(const aud_sockaddr *addr)
{
	return aud_sockaddr_is_set(addr) && (aud_sockaddr_get_ipv4(addr) & 0xF0000000u) == 0xE0000000u;
}

/* Strict dotted form: four decimal parts of 0..255, nothing else. */
aud_error aud_sockaddr_parse_ipv4(const char *text, aud_sockaddr *out)
{
	if (!text || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	uint32_t value = 0;
	const char *p = text;
	for (int part = 0; part < 4; part++)
	{
		unsigned int n = 0;
		int digits = 0;
		while (*p >= '0' && *p <= '9')
		{
			n = n * 10 + (unsigned)(*p - '0');
			/* Checking after every digit rejects "0001" (four digits) and "256" before n could
			   grow further. A sign or space is not a digit, so "+1" fails at the empty-part check. */
			if (++digits > 3 || n > 255)
			{
				return AUD_ERR_INVALIDPARAMETER;
			}
			p++;
		}
		/* An empty part, as in "1..2.3" or ".1.2.3", has no digits and is rejected. */
		if (digits == 0)
		{
			return AUD_ERR_INVALIDPARAMETER;
		}
		value = (value << 8) | n;
		if (part < 3)
		{
			if (*p != '.')
			{
				return AUD_ERR_INVALIDPARAMETER;
			}
			p++;
		}
	}
	if (*p != '\0')
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_sockaddr_set_ipv4(out, value, 0);
	return AUD_SUCCESS;
}

aud_error aud_sockaddr_to_text(const aud_sockaddr *addr, bool with_port, char *buf, size_t size)
{
	if (!addr || !buf || size == 0)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (!aud_sockaddr_is_set(addr))
	{
		/* buf is emptied so a caller that prints it regardless shows nothing. */
		buf[0] = '\0';
		return AUD_ERR_NOTSUPPORTED;
	}
	uint32_t a = aud_sockaddr_get_ipv4(addr);
	int n;
	if (with_port)
	{
		n = aud_snprintf(buf, size, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF,
			(unsigned)aud_sockaddr_get_port(addr));
	}
	else
	{
		n = aud_snprintf(buf, size, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
	}
	/* aud_snprintf returns the full length it wanted. A result of size or more means the text was
	   cut, though buf is still terminated. */
	return n >= 0 && (size_t)n < size ? AUD_SUCCESS : AUD_ERR_TRUNCATED;
}

/* The resolver's results that both platforms name alike. */
static aud_error from_gai(int rc, int saved_errno)
{
	/* Codes not listed go to the platform helper together with errno, which the caller captured. */
	switch (rc)
	{
	case EAI_MEMORY: return AUD_ERR_NOMEMORY;
	case EAI_BADFLAGS: return AUD_ERR_INVALIDPARAMETER;
	case EAI_FAMILY: return AUD_ERR_NOTSUPPORTED;
	case EAI_SOCKTYPE: return AUD_ERR_NOTSUPPORTED;
	case EAI_SERVICE: return AUD_ERR_NOTFOUND;
	case EAI_NONAME: return AUD_ERR_NODATA;
#ifdef EAI_NODATA
	case EAI_NODATA: return AUD_ERR_NODATA;
#endif
	case EAI_AGAIN: return AUD_ERR_TRYAGAIN;
	case EAI_FAIL: return AUD_ERR_FAULT;
	default: return aud_socket_platform_resolver_error(rc, saved_errno);
	}
}

aud_error aud_sockaddr_resolve(int family, const char *host, const char *service, aud_sockaddr *out)
{
	if (!out || (!host && !service))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (family != AF_INET)
	{
		return AUD_ERR_AFNOSUPPORT;
	}
	struct addrinfo hints;
	struct addrinfo *res = NULL;
	memset(&hints, 0, sizeof hints);
	hints.ai_family = family;
	hints.ai_socktype = SOCK_DGRAM;
	hints.ai_protocol = IPPROTO_UDP;
	int rc = getaddrinfo(host, service, &hints, &res);
	if (rc != 0)
	{
		/* errno is read right after getaddrinfo, before any other call can change it, for the
		   platform helper to use on a system failure. */
		return from_gai(rc, errno);
	}
	aud_error result = AUD_ERR_NODATA;
	/* Only the first result is used. It must be IPv4 with a full-length address, otherwise the
	   result is NODATA even though the resolver succeeded. */
	if (res && res->ai_addr && res->ai_family == AF_INET && res->ai_addrlen >= sizeof(struct sockaddr_in))
	{
		memset(out, 0, sizeof *out);
		memcpy(&out->in, res->ai_addr, sizeof out->in);
		out->len = (uint8_t)sizeof out->in;
		result = AUD_SUCCESS;
	}
	freeaddrinfo(res);
	return result;
}
