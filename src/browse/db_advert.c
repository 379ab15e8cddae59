/* A DNS-SD advert published from the event loop, for simulated devices. */
#include "browse/db_advert.h"

#include <stdlib.h>
#include <string.h>

#include "browse/medianet_dnssd.h"

#define DB_ADVERT_NAME_MAX 63

struct db_advert
{
	aud_event_loop *loop;
	medianet_dnssd *op;
	db_advert_callback callback;
	void *context;
	/* Id of the queued processing call, 0 when none. on_readable checks it, so a burst of readable
	   events queues only one deferred call. */
	uint32_t deferred_id;
	char name[DB_ADVERT_NAME_MAX + 1];
};

static void on_registered(medianet_dnssd *op, uint32_t flags, int32_t dns_error, const char *name, const char *type,
	const char *domain, void *context)
{
	db_advert *advert = context;
	(void)op;
	(void)flags;
	(void)type;
	(void)domain;
	/* Takes the service's name only on success with a non-empty name. After a rename the callback
	   receives the name in use; after a failure it receives the name kept so far. */
	if (!dns_error && name[0])
	{
		strncpy(advert->name, name, DB_ADVERT_NAME_MAX);
		advert->name[DB_ADVERT_NAME_MAX] = '\0';
	}
	/* On failure the operation is deleted and op set to NULL, which on_deferred checks before
	   processing again. */
	if (dns_error)
	{
		medianet_dnssd_delete(advert->op);
		advert->op = NULL;
	}
	if (advert->callback)
		advert->callback(advert, dns_error ? AUD_ERR_DNSSDFAIL : AUD_SUCCESS, advert->name, advert->context);
}

static void on_deferred(aud_cause cause, aud_event_loop *loop, uint32_t id, void *context)
{
	db_advert *advert = context;
	(void)loop;
	(void)id;
	/* Cleared first so the next readable event can queue a new call, and so db_advert_delete does
	   not cancel a call that has already run. */
	advert->deferred_id = 0;
	if (cause == AUD_CAUSE_FIRED && advert->op)
		medianet_dnssd_process(advert->op, NULL);
}

static void on_readable(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context)
{
	db_advert *advert = context;
	(void)sock;
	(void)kind;
	if (cause == AUD_CAUSE_FIRED && advert->deferred_id == 0)
		aud_event_loop_defer(advert->loop, on_deferred, advert, &advert->deferred_id);
}

aud_error db_advert_new(aud_event_loop *loop, const char *name, const char *type, uint16_t port, const void *txt,
	uint16_t txt_len, db_advert_callback callback, void *context, db_advert **out)
{
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	if (!loop || !name || !*name || strlen(name) > DB_ADVERT_NAME_MAX || !type)
		return AUD_ERR_INVALIDPARAMETER;
	db_advert *advert = calloc(1, sizeof *advert);
	if (!advert)
		return AUD_ERR_NOMEMORY;
	advert->loop = loop;
	advert->callback = callback;
	advert->context = context;
	strcpy(advert->name, name);
	/* The readable callback only queues on_deferred, so replies, and with them the user callback,
	   run outside the socket dispatch. That is why the callback may delete the advert. */
	aud_error err = medianet_dnssd_register(
		loop, name, type, port, txt, txt_len, on_registered, advert, on_readable, advert, &advert->op, NULL);
	if (err != AUD_SUCCESS)
	{
		free(advert);
		return err;
	}
	*out = advert;
	return AUD_SUCCESS;
}

void db_advert_delete(db_advert *advert)
{
	if (!advert)
		return;
	medianet_dnssd_delete(advert->op);
	/* A queued call would otherwise run on the freed advert. */
	if (advert->deferred_id)
		aud_event_loop_cancel_deferred(advert->loop, advert->deferred_id, on_deferred, advert);
	free(advert);
}

const char *db_advert_get_name(const db_advert *advert)
{
	/* NULL yields an empty string rather than NULL, so callers can print the result unchecked. */
	return advert ? advert->name : "";
}
