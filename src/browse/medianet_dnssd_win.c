/* The DNS-SD operations over the published DNS-SD programming interface
 * (Windows: the DNS-SD service's own library, loaded at run time by
 * dnssd_api_win.c). Each operation is one service reference with a socket of
 * its own. */
#include "browse/medianet_dnssd.h"

#include <stdlib.h>

#include "browse/db_txt_keys.h"
#include "browse/dnssd_api.h"

struct medianet_dnssd
{
	DNSServiceRef ref;
	aud_event_loop *loop;
	/* Stays AUD_SOCKET_INVALID until attach takes the reference's descriptor; delete skips
	   unwatching the loop while it is invalid. */
	aud_socket sock;
	medianet_dnssd_browse_reply browse_reply;
	medianet_dnssd_resolve_reply resolve_reply;
	medianet_dnssd_register_reply register_reply;
	void *context;
	int processing; /* inside DNSServiceProcessResult for this reference */
	int deleted;    /* deleted from its own reply: release after processing */
};

static void DNSSD_API on_browse(DNSServiceRef ref, DNSServiceFlags flags, uint32_t if_index, DNSServiceErrorType error,
	const char *name, const char *type, const char *domain, void *context)
{
	/* The context is the operation given to DNSServiceBrowse, so it lives as long as the reference
	   does. */
	medianet_dnssd *op = context;
	(void)ref;
	/* A reply that arrives after the caller deleted the operation inside the same processing is
	   dropped. op itself stays allocated until medianet_dnssd_process releases it. */
	if (!op->deleted && op->browse_reply)
		op->browse_reply(op, flags & ~MEDIANET_DNSSD_FLAG_ALL_FOR_NOW, if_index, error, name ? name : "",
			type ? type : "", domain ? domain : "", op->context);
}

static void DNSSD_API on_resolve(DNSServiceRef ref, DNSServiceFlags flags, uint32_t if_index, DNSServiceErrorType error,
	const char *full_name, const char *host, uint16_t port, uint16_t txt_len, const unsigned char *txt, void *context)
{
	medianet_dnssd *op = context;
	(void)ref;
	if (!op->deleted && op->resolve_reply)
		op->resolve_reply(op, flags, if_index, error, full_name ? full_name : "", host ? host : "", port,
			txt ? txt_len : 0, txt, op->context);
}

static void DNSSD_API on_register(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error, const char *name,
	const char *type, const char *domain, void *context)
{
	medianet_dnssd *op = context;
	(void)ref;
	if (!op->deleted && op->register_reply)
		op->register_reply(op, flags, error, name ? name : "", type ? type : "", domain ? domain : "", op->context);
}

/* Takes the new reference's socket into the event loop. */
static aud_error attach(medianet_dnssd *op, aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out)
{
	/* A negative descriptor means the reference has no socket, so attach fails with
	   AUD_ERR_DNSSDFAIL without touching the loop. */
	const int fd = DNSServiceRefSockFD(op->ref);
	op->sock = fd < 0 ? AUD_SOCKET_INVALID : (aud_socket)fd;
	aud_error err = op->sock == AUD_SOCKET_INVALID
		? AUD_ERR_DNSSDFAIL
		: aud_event_loop_watch_socket(
			  op->loop, op->sock, AUD_SOCKET_KIND_READ, on_readable, handler_context, AUD_WATCH_ADD);
	/* On failure the reference is deallocated and op freed, so the caller holds nothing to delete
	   and *out stays NULL. */
	if (err != AUD_SUCCESS)
	{
		DNSServiceRefDeallocate(op->ref);
		free(op);
		return err;
	}
	*out = op;
	return AUD_SUCCESS;
}

static medianet_dnssd *op_new(aud_event_loop *loop, void *context)
{
	/* Zeroing leaves processing and deleted at 0 and the two unused reply pointers NULL, which the
	   callbacks test before calling. */
	medianet_dnssd *op = calloc(1, sizeof *op);
	if (op)
	{
		op->loop = loop;
		op->sock = AUD_SOCKET_INVALID;
		op->context = context;
	}
	return op;
}

aud_error medianet_dnssd_browse(aud_event_loop *loop, const char *type, medianet_dnssd_browse_reply reply,
	void *context, aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = 0;
	if (!loop || !type || !reply || !on_readable || !out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	medianet_dnssd *op = op_new(loop, context);
	if (!op)
		return AUD_ERR_NOMEMORY;
	op->browse_reply = reply;
	/* Interface 0 and flags 0, with the domain always DB_SERVICE_DOMAIN. */
	DNSServiceErrorType e = DNSServiceBrowse(&op->ref, 0, 0, type, DB_SERVICE_DOMAIN, on_browse, op);
	if (e != kDNSServiceErr_NoError)
	{
		if (out_dns_error)
			*out_dns_error = e;
		/* The refused call made no reference, so only op is freed. The library's error code goes
		   to the caller unchanged. */
		free(op);
		return AUD_ERR_DNSSDFAIL;
	}
	return attach(op, on_readable, handler_context, out);
}

aud_error medianet_dnssd_resolve(aud_event_loop *loop, uint32_t if_index, const char *name, const char *type,
	medianet_dnssd_resolve_reply reply, void *context, aud_socket_handler on_readable, void *handler_context,
	medianet_dnssd **out, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = 0;
	if (!loop || !name || !type || !reply || !on_readable || !out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	medianet_dnssd *op = op_new(loop, context);
	if (!op)
		return AUD_ERR_NOMEMORY;
	op->resolve_reply = reply;
	/* if_index is passed through as given, as the interface to resolve on. */
	DNSServiceErrorType e = DNSServiceResolve(&op->ref, 0, if_index, name, type, DB_SERVICE_DOMAIN, on_resolve, op);
	if (e != kDNSServiceErr_NoError)
	{
		if (out_dns_error)
			*out_dns_error = e;
		free(op);
		return AUD_ERR_DNSSDFAIL;
	}
	return attach(op, on_readable, handler_context, out);
}

aud_error medianet_dnssd_register(aud_event_loop *loop, const char *name, const char *type, uint16_t port,
	const void *txt, uint16_t txt_len, medianet_dnssd_register_reply reply, void *context,
	aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = 0;
	if (!loop || !name || !type || !reply || !on_readable || !out || (!txt && txt_len))
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	medianet_dnssd *op = op_new(loop, context);
	if (!op)
		return AUD_ERR_NOMEMORY;
	op->register_reply = reply;
	/* The caller's port is in host order; htons converts it for the library, which takes network
	   order. */
	DNSServiceErrorType e = DNSServiceRegister(
		&op->ref, 0, 0, name, type, DB_SERVICE_DOMAIN, NULL, htons(port), txt_len, txt, on_register, op);
	if (e != kDNSServiceErr_NoError)
	{
		if (out_dns_error)
			*out_dns_error = e;
		free(op);
		return AUD_ERR_DNSSDFAIL;
	}
	return attach(op, on_readable, handler_context, out);
}

aud_error medianet_dnssd_watch_service(
	aud_event_loop *loop, medianet_dnssd_service_up up, void *context, medianet_dnssd **out)
{
	(void)context;
	if (!loop || !up || !out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	/* The library has no way to tell when its service starts. */
	return AUD_ERR_NOTSUPPORTED;
}

bool medianet_dnssd_available(void)
{
	/* True only as far as dnssd_api_available reports the library usable. */
	return dnssd_api_available();
}

aud_socket medianet_dnssd_get_socket(const medianet_dnssd *op)
{
	return op ? op->sock : AUD_SOCKET_INVALID;
}

static void release(medianet_dnssd *op)
{
	/* Deallocates the reference before freeing op; op must not be used afterwards. */
	DNSServiceRefDeallocate(op->ref);
	free(op);
}

aud_error medianet_dnssd_process(medianet_dnssd *op, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = 0;
	if (!op || op->deleted || op->processing)
		return AUD_ERR_INVALIDPARAMETER;

	/* The library reads in blocking mode: look first. */
	bool readable = false;
	/* The library reads in blocking mode, so it is called only when the socket is readable now. A
	   failed check or an empty socket returns success without reading. */
	if (aud_socket_readable(op->sock, &readable) != AUD_SUCCESS || !readable)
		return AUD_SUCCESS;

	op->processing = 1;
	DNSServiceErrorType e = DNSServiceProcessResult(op->ref);
	op->processing = 0;
	/* A reply deleted the operation. It is freed only now that the library has returned from its
	   call, and any error from this round is dropped because the caller no longer holds op. */
	if (op->deleted)
	{
		release(op);
		e = kDNSServiceErr_NoError;
	}
	if (e != kDNSServiceErr_NoError)
	{
		if (out_dns_error)
			*out_dns_error = e;
		return AUD_ERR_DNSSDFAIL;
	}
	return AUD_SUCCESS;
}

void medianet_dnssd_delete(medianet_dnssd *op)
{
	if (!op || op->deleted)
		return;
	/* The loop stops watching the socket first (NULL handler), so no further readiness reaches a
	   freed operation. */
	if (op->sock != AUD_SOCKET_INVALID)
		aud_event_loop_watch_socket(op->loop, op->sock, AUD_SOCKET_KIND_READ, NULL, NULL, AUD_WATCH_UPDATE);
	op->deleted = 1;
	/* Inside DNSServiceProcessResult the reference is still in use: the operation is only marked,
	   and medianet_dnssd_process frees it after the call returns. */
	if (!op->processing)
		release(op);
}

aud_error medianet_dnssd_full_name(char out[MEDIANET_DNSSD_FULL_NAME_SIZE], const char *name, const char *type)
{
	if (!out || !name || !type)
		return AUD_ERR_INVALIDPARAMETER;
	/* out is emptied first, so a caller that ignores the error never reads uninitialised bytes. */
	out[0] = '\0';
	/* out must hold MEDIANET_DNSSD_FULL_NAME_SIZE bytes, and any nonzero result counts as failure. */
	if (DNSServiceConstructFullName(out, name, type, DB_SERVICE_DOMAIN) != 0)
		return AUD_ERR_DNSSDFAIL;
	return AUD_SUCCESS;
}

aud_error medianet_dnssd_reconfirm_ptr(uint32_t if_index, const char *full_name, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = 0;
	if (!full_name)
		return AUD_ERR_INVALIDPARAMETER;
	DNSServiceErrorType e =
		DNSServiceReconfirmRecord(0, if_index, full_name, MEDIANET_DNSSD_TYPE_PTR, MEDIANET_DNSSD_CLASS_IN, 0, NULL);
	if (e != kDNSServiceErr_NoError)
	{
		if (out_dns_error)
			*out_dns_error = e;
		return AUD_ERR_DNSSDFAIL;
	}
	return AUD_SUCCESS;
}
