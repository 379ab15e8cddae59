/* A stand-in for the platform's DNS-SD service library (dnssd.dll), for
 * running the Windows program's discovery under Wine in tests: the calls the
 * program loads, with the published interface's contract, each operation a
 * loopback TCP connection of its own to the bridge (dnssd_bridge.c), which
 * browses and resolves with the avahi-daemon of the test's network.
 *
 *   - A browse or resolve sends its request and waits for the bridge's
 *     answer; a bridge that is not there gives ServiceNotRunning at once.
 *   - The reference's socket is the connection: readable when replies wait.
 *   - DNSServiceProcessResult reads one reply (waiting for it, as the
 *     interface says) and calls the reply callback; a connection the bridge
 *     closed gives ServiceNotRunning.
 *   - DNSServiceRefDeallocate closes the connection; no callback follows.
 *
 * The declarations are written here from the interface's documentation,
 * not taken from the program's, so that a mistake in either shows. */
#include <winsock2.h>
#include <windows.h>

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bridge_wire.h"

#define DNSSD_API __stdcall
#define EXPORT __declspec(dllexport)

/* How long a call waits for the bridge's answer to its request. */
#define ANSWER_WAIT_MS 5000

typedef struct standin_ref *DNSServiceRef;
typedef uint32_t DNSServiceFlags;
typedef int32_t DNSServiceErrorType;

enum
{
	kDNSServiceErr_NoError = 0,
	kDNSServiceErr_Unknown = -65537,
	kDNSServiceErr_NoMemory = -65539,
	kDNSServiceErr_BadParam = -65540,
	kDNSServiceErr_Unsupported = -65544,
	kDNSServiceErr_ServiceNotRunning = -65563
};

/* The escaped full name's buffer, as callers size it. */
#define kDNSServiceMaxDomainName 1009

typedef void(DNSSD_API *DNSServiceBrowseReply)(DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
	DNSServiceErrorType errorCode, const char *serviceName, const char *regtype, const char *replyDomain,
	void *context);

typedef void(DNSSD_API *DNSServiceResolveReply)(DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
	DNSServiceErrorType errorCode, const char *fullname, const char *hosttarget, uint16_t port, uint16_t txtLen,
	const unsigned char *txtRecord, void *context);

typedef void(DNSSD_API *DNSServiceRegisterReply)(DNSServiceRef sdRef, DNSServiceFlags flags,
	DNSServiceErrorType errorCode, const char *name, const char *regtype, const char *domain, void *context);

struct standin_ref
{
	SOCKET sock;
	unsigned int operation; /* BRIDGE_OP_* */
	DNSServiceBrowseReply browse_reply;
	DNSServiceResolveReply resolve_reply;
	void *context;
};

static INIT_ONCE winsock_once = INIT_ONCE_STATIC_INIT;
static BOOL winsock_ready;

static BOOL CALLBACK start_winsock(PINIT_ONCE once, PVOID parameter, PVOID *context)
{
	WSADATA data;
	(void)once;
	(void)parameter;
	(void)context;
	winsock_ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
	return TRUE;
}

static uint16_t bridge_port(void)
{
	char text[16];
	DWORD n = GetEnvironmentVariableA(BRIDGE_PORT_VARIABLE, text, sizeof text);
	if (n > 0 && n < sizeof text)
	{
		long port = strtol(text, NULL, 10);
		if (port > 0 && port <= UINT16_MAX)
			return (uint16_t)port;
	}
	return BRIDGE_DEFAULT_PORT;
}

/* Waits until s can be written to (or read from): the caller's event loop
 * may have made it non-blocking, while these calls block. */
static void wait_until_ready(SOCKET s, BOOL for_writing)
{
	fd_set set;
	FD_ZERO(&set);
	FD_SET(s, &set);
	select(0, for_writing ? NULL : &set, for_writing ? &set : NULL, NULL, NULL);
}

/* Sends all n bytes; false once the connection fails. */
static BOOL send_all(SOCKET s, const uint8_t *data, size_t n)
{
	while (n > 0)
	{
		int sent = send(s, (const char *)data, n > INT_MAX ? INT_MAX : (int)n, 0);
		if (sent == SOCKET_ERROR)
		{
			if (WSAGetLastError() != WSAEWOULDBLOCK)
				return FALSE;
			wait_until_ready(s, TRUE);
			continue;
		}
		data += sent;
		n -= (size_t)sent;
	}
	return TRUE;
}

/* Reads exactly n bytes, waiting for them; false when the connection ended
 * or failed. */
static BOOL recv_all(SOCKET s, uint8_t *data, size_t n)
{
	while (n > 0)
	{
		int got = recv(s, (char *)data, n > INT_MAX ? INT_MAX : (int)n, 0);
		if (got == 0)
			return FALSE;
		if (got == SOCKET_ERROR)
		{
			if (WSAGetLastError() != WSAEWOULDBLOCK)
				return FALSE;
			wait_until_ready(s, FALSE);
			continue;
		}
		data += got;
		n -= (size_t)got;
	}
	return TRUE;
}

/* One frame's body into a new buffer (*len bytes); NULL when the connection
 * ended or failed. */
static uint8_t *recv_frame(SOCKET s, size_t *len)
{
	uint8_t head[BRIDGE_FRAME_HEAD];
	if (!recv_all(s, head, sizeof head))
		return NULL;
	*len = ((size_t)head[0] << 8) | head[1];
	uint8_t *body = malloc(*len ? *len : 1);
	if (body && !recv_all(s, body, *len))
	{
		free(body);
		body = NULL;
	}
	return body;
}

/* Connects to the bridge, sends the request and reads its answer. */
static DNSServiceErrorType open_operation(
	struct standin_ref *ref, uint32_t interfaceIndex, const char *name, const char *type, const char *domain)
{
	InitOnceExecuteOnce(&winsock_once, start_winsock, NULL, NULL);
	if (!winsock_ready)
		return kDNSServiceErr_ServiceNotRunning;

	bridge_writer *request = malloc(sizeof *request);
	if (!request)
		return kDNSServiceErr_NoMemory;
	bridge_writer_begin(request);
	bridge_put_u8(request, (uint8_t)ref->operation);
	bridge_put_u32(request, interfaceIndex);
	bridge_put_str(request, name);
	bridge_put_str(request, type);
	bridge_put_str(request, domain);
	SOCKET s = bridge_writer_end(request) ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
	if (s == INVALID_SOCKET)
	{
		DNSServiceErrorType e = request->ok ? kDNSServiceErr_ServiceNotRunning : kDNSServiceErr_BadParam;
		free(request);
		return e;
	}
	struct sockaddr_in to;
	memset(&to, 0, sizeof to);
	to.sin_family = AF_INET;
	to.sin_port = htons(bridge_port());
	to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	DWORD wait = ANSWER_WAIT_MS;
	DWORD no_wait = 0;
	DNSServiceErrorType answer = kDNSServiceErr_ServiceNotRunning;
	if (connect(s, (struct sockaddr *)&to, sizeof to) == 0 &&
		setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&wait, sizeof wait) == 0 &&
		send_all(s, request->bytes, request->len))
	{
		size_t len = 0;
		uint8_t *body = recv_frame(s, &len);
		if (body)
		{
			bridge_reader r = bridge_reader_of(body, len);
			answer = (int32_t)bridge_get_u32(&r);
			if (!r.ok)
				answer = kDNSServiceErr_Unknown;
			free(body);
		}
	}
	free(request);
	if (answer != kDNSServiceErr_NoError ||
		setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&no_wait, sizeof no_wait) != 0)
	{
		closesocket(s);
		return answer != kDNSServiceErr_NoError ? answer : kDNSServiceErr_Unknown;
	}
	ref->sock = s;
	return kDNSServiceErr_NoError;
}

static DNSServiceErrorType start(DNSServiceRef *sdRef, struct standin_ref *proto, uint32_t interfaceIndex,
	const char *name, const char *type, const char *domain)
{
	struct standin_ref *ref = malloc(sizeof *ref);
	if (!ref)
		return kDNSServiceErr_NoMemory;
	*ref = *proto;
	DNSServiceErrorType e = open_operation(ref, interfaceIndex, name, type, domain);
	if (e != kDNSServiceErr_NoError)
	{
		free(ref);
		return e;
	}
	*sdRef = ref;
	return kDNSServiceErr_NoError;
}

EXPORT DNSServiceErrorType DNSSD_API DNSServiceBrowse(DNSServiceRef *sdRef, DNSServiceFlags flags,
	uint32_t interfaceIndex, const char *regtype, const char *domain, DNSServiceBrowseReply callBack, void *context)
{
	(void)flags;
	if (!sdRef || !regtype || !callBack)
		return kDNSServiceErr_BadParam;
	struct standin_ref proto = {INVALID_SOCKET, BRIDGE_OP_BROWSE, callBack, NULL, context};
	return start(sdRef, &proto, interfaceIndex, "", regtype, domain ? domain : "");
}

EXPORT DNSServiceErrorType DNSSD_API DNSServiceResolve(DNSServiceRef *sdRef, DNSServiceFlags flags,
	uint32_t interfaceIndex, const char *name, const char *regtype, const char *domain, DNSServiceResolveReply callBack,
	void *context)
{
	(void)flags;
	if (!sdRef || !name || !regtype || !domain || !callBack)
		return kDNSServiceErr_BadParam;
	struct standin_ref proto = {INVALID_SOCKET, BRIDGE_OP_RESOLVE, NULL, callBack, context};
	return start(sdRef, &proto, interfaceIndex, name, regtype, domain);
}

/* Adverts are not published through the stand-in. */
EXPORT DNSServiceErrorType DNSSD_API DNSServiceRegister(DNSServiceRef *sdRef, DNSServiceFlags flags,
	uint32_t interfaceIndex, const char *name, const char *regtype, const char *domain, const char *host, uint16_t port,
	uint16_t txtLen, const void *txtRecord, DNSServiceRegisterReply callBack, void *context)
{
	(void)sdRef, (void)flags, (void)interfaceIndex, (void)name, (void)regtype, (void)domain, (void)host;
	(void)port, (void)txtLen, (void)txtRecord, (void)callBack, (void)context;
	return kDNSServiceErr_Unsupported;
}

EXPORT int DNSSD_API DNSServiceRefSockFD(DNSServiceRef sdRef)
{
	return sdRef ? (int)sdRef->sock : -1;
}

static DNSServiceErrorType deliver(DNSServiceRef ref, const uint8_t *body, size_t len)
{
	char name[BRIDGE_NAME_MAX + 1], type[BRIDGE_NAME_MAX + 1], domain[BRIDGE_NAME_MAX + 1];
	bridge_reader r = bridge_reader_of(body, len);
	DNSServiceFlags flags = bridge_get_u32(&r);
	uint32_t interfaceIndex = bridge_get_u32(&r);
	DNSServiceErrorType error = (int32_t)bridge_get_u32(&r);
	if (ref->operation == BRIDGE_OP_BROWSE)
	{
		bridge_get_str(&r, name, sizeof name);
		bridge_get_str(&r, type, sizeof type);
		bridge_get_str(&r, domain, sizeof domain);
		if (!r.ok)
			return kDNSServiceErr_Unknown;
		ref->browse_reply(ref, flags, interfaceIndex, error, name, type, domain, ref->context);
		return kDNSServiceErr_NoError;
	}
	bridge_get_str(&r, name, sizeof name);
	bridge_get_str(&r, type, sizeof type); /* the host target */
	uint16_t port = bridge_get_u16(&r);
	uint16_t txt_len = 0;
	const uint8_t *txt = bridge_get_bytes(&r, &txt_len);
	if (!r.ok)
		return kDNSServiceErr_Unknown;
	/* The port in network byte order, as the interface hands it out. */
	uint16_t port_net = htons(port);
	ref->resolve_reply(ref, flags, interfaceIndex, error, name, type, port_net, txt_len, txt, ref->context);
	return kDNSServiceErr_NoError;
}

EXPORT DNSServiceErrorType DNSSD_API DNSServiceProcessResult(DNSServiceRef sdRef)
{
	if (!sdRef)
		return kDNSServiceErr_BadParam;
	size_t len = 0;
	uint8_t *body = recv_frame(sdRef->sock, &len);
	if (!body)
		return kDNSServiceErr_ServiceNotRunning;
	/* The callback may deallocate sdRef: nothing of it is used after. */
	DNSServiceErrorType e = deliver(sdRef, body, len);
	free(body);
	return e;
}

EXPORT void DNSSD_API DNSServiceRefDeallocate(DNSServiceRef sdRef)
{
	if (!sdRef)
		return;
	closesocket(sdRef->sock);
	free(sdRef);
}

/* Appends one byte; false once the buffer is full. */
static BOOL put_char(char *out, size_t *at, char c)
{
	if (*at + 1 >= kDNSServiceMaxDomainName)
		return FALSE;
	out[(*at)++] = c;
	return TRUE;
}

/* Appends an already escaped name and the dot that ends it, if it has none. */
static BOOL put_escaped(char *out, size_t *at, const char *text)
{
	size_t n = strlen(text);
	for (size_t i = 0; i < n; i++)
		if (!put_char(out, at, text[i]))
			return FALSE;
	BOOL ends_with_dot = n > 0 && text[n - 1] == '.' && (n < 2 || text[n - 2] != '\\');
	return ends_with_dot || put_char(out, at, '.');
}

EXPORT DNSServiceErrorType DNSSD_API DNSServiceConstructFullName(
	char *fullName, const char *service, const char *regtype, const char *domain)
{
	if (!fullName || !regtype || !domain)
		return kDNSServiceErr_BadParam;
	size_t at = 0;
	BOOL ok = TRUE;
	if (service && *service)
	{
		/* The instance name is a single label: its dots and backslashes
		 * are escaped, and so are control characters (\DDD). */
		for (const unsigned char *p = (const unsigned char *)service; ok && *p; p++)
		{
			if (*p == '.' || *p == '\\')
				ok = put_char(fullName, &at, '\\') && put_char(fullName, &at, (char)*p);
			else if (*p < 0x20 || *p == 0x7f)
				ok = put_char(fullName, &at, '\\') && put_char(fullName, &at, (char)('0' + *p / 100)) &&
					put_char(fullName, &at, (char)('0' + *p / 10 % 10)) &&
					put_char(fullName, &at, (char)('0' + *p % 10));
			else
				ok = put_char(fullName, &at, (char)*p);
		}
		ok = ok && put_char(fullName, &at, '.');
	}
	ok = ok && put_escaped(fullName, &at, regtype) && put_escaped(fullName, &at, domain);
	fullName[ok ? at : 0] = '\0';
	return ok ? kDNSServiceErr_NoError : kDNSServiceErr_BadParam;
}

/* The bridge does not reconfirm records. */
EXPORT DNSServiceErrorType DNSSD_API DNSServiceReconfirmRecord(DNSServiceFlags flags, uint32_t interfaceIndex,
	const char *fullname, uint16_t rrtype, uint16_t rrclass, uint16_t rdlen, const void *rdata)
{
	(void)flags, (void)interfaceIndex, (void)fullname, (void)rrtype, (void)rrclass, (void)rdlen, (void)rdata;
	return kDNSServiceErr_Unsupported;
}
