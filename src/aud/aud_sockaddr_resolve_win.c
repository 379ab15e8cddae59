/* Host name resolution through Winsock's getaddrinfo. */
#include "aud/aud_socket.h"

#include <string.h>

/* getaddrinfo's results on Windows are Winsock error numbers. */
static aud_error from_gai(int rc)
{
	/* Here the EAI_ names are Winsock error values, so any value not listed goes straight to the
	   system error mapper with no errno involved. */
	switch (rc)
	{
	case EAI_MEMORY: return AUD_ERR_NOMEMORY;
	case EAI_BADFLAGS: return AUD_ERR_INVALIDPARAMETER;
	case EAI_FAMILY: return AUD_ERR_NOTSUPPORTED;
	case EAI_SOCKTYPE: return AUD_ERR_NOTSUPPORTED;
	case EAI_SERVICE: return AUD_ERR_NOTFOUND;
	case EAI_NONAME: return AUD_ERR_NODATA;
	case EAI_NODATA: return AUD_ERR_NODATA;
	case EAI_AGAIN: return AUD_ERR_TRYAGAIN;
	case EAI_FAIL: return AUD_ERR_FAULT;
	default: return aud_error_from_system((uint32_t) rc);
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
	/* On failure res is not handed to freeaddrinfo. */
	if (rc != 0)
	{
		return from_gai(rc);
	}
	aud_error result = AUD_ERR_NODATA;
	/* Only the first entry counts, and it must be IPv4 and at least sockaddr_in long. A successful
	   lookup that yields nothing usable still returns NODATA. */
	if (res && res->ai_addr && res->ai_family == AF_INET && res->ai_addrlen >= sizeof(struct sockaddr_in))
	{
		memset(out, 0, sizeof *out);
		memcpy(&out->in, res->ai_addr, sizeof out->in);
		out->len = (uint8_t) sizeof out->in;
		result = AUD_SUCCESS;
	}
	freeaddrinfo(res);
	return result;
}
