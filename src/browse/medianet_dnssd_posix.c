/* The DNS-SD operations over the avahi daemon's client library (Linux).
 *
 * All operations of an event loop share the loop's avahi client
 * (dnssd_avahi), which lives on a thread of its own: creating an operation
 * posts a task that makes its avahi object there, and deleting it posts one
 * that frees the object and the operation, so that the caller's thread never
 * waits for the daemon. The client's callbacks copy each reply into the
 * operation's queue and signal the operation's own descriptor (an eventfd),
 * which the loop watches like any socket: the caller then processes the
 * operation outside the socket dispatch and the replies reach it in the form
 * the published DNS-SD interface gives them (flags, escaped full names, host
 * names ending in a dot, the port in network order, the TXT record in its
 * wire form). Only IPv4 is browsed and resolved over, so an instance is
 * reported once per interface. */
#include "browse/medianet_dnssd.h"

#include <arpa/inet.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include "browse/db_txt_keys.h"
#include "browse/dnssd_avahi.h"

/* The domain as replies name it. */
#define REPLY_DOMAIN DB_SERVICE_DOMAIN "."

/* Longest TXT record a reply carries (the 16-bit TXT length). */
#define TXT_MAX 65535u

typedef enum op_kind
{
	OP_BROWSE,
	OP_RESOLVE,
	OP_REGISTER,
	OP_WATCH
} op_kind;

/* One reply waiting in an operation's queue; its texts and TXT bytes follow
 * it in the same allocation. */
typedef struct reply
{
	struct reply *next;
	uint32_t flags;
	uint32_t if_index;
	int32_t dns_error;
	uint16_t port; /* network order */
	uint16_t txt_len;
	const char *name; /* browse: instance; resolve: full name; register: instance */
	const char *host; /* resolve: host target */
	const unsigned char *txt;
} reply;

/* Fields marked "thread" belong to the client's thread once the start task
 * is posted; "loop" ones to the caller's thread; the queue is shared under
 * the lock. */
struct medianet_dnssd
{
	op_kind kind;
	aud_event_loop *loop;
	dnssd_avahi *conn;
	dnssd_avahi_member member;              /* thread */
	dnssd_avahi_task start;                 /* makes the avahi object */
	dnssd_avahi_task end;                   /* frees it and the operation */
	int fd;                                 /* the eventfd the loop watches */
	AvahiServiceBrowser *browser;           /* thread */
	AvahiServiceResolver *resolver;         /* thread */
	AvahiEntryGroup *group;                 /* thread */
	uint32_t if_index;                      /* resolve */
	char type[AVAHI_DOMAIN_NAME_MAX];       /* as the caller gave it (with its final dot) */
	char plain_type[AVAHI_DOMAIN_NAME_MAX]; /* without the final dot, as avahi takes it */
	char instance[AVAHI_LABEL_MAX];         /* resolve: the instance name */
	char *name;                             /* register: the instance name in use (thread) */
	uint16_t port;                          /* register, host order */
	AvahiStringList *txt;                   /* register */
	medianet_dnssd_browse_reply browse_reply;
	medianet_dnssd_resolve_reply resolve_reply;
	medianet_dnssd_register_reply register_reply;
	medianet_dnssd_service_up service_up;
	void *context;
	pthread_mutex_t lock; /* head, tail, lost */
	reply *head;
	reply *tail;
	int32_t lost;   /* a reply could not be queued: the error process reports */
	bool failed;    /* thread: one error reply has been queued */
	int processing; /* loop: inside medianet_dnssd_process */
	int deleted;    /* loop: deleted from its own reply: released after processing */
};

static medianet_dnssd *op_of(dnssd_avahi_member *m)
{
	return (medianet_dnssd *)((char *)m - offsetof(medianet_dnssd, member));
}

static int32_t dns_error_of(int avahi_error)
{
	switch (avahi_error)
	{
	case AVAHI_OK: return 0;
	case AVAHI_ERR_NO_MEMORY: return MEDIANET_DNSSD_ERR_NO_MEMORY;
	case AVAHI_ERR_TIMEOUT: return MEDIANET_DNSSD_ERR_TIMEOUT;
	case AVAHI_ERR_COLLISION: return MEDIANET_DNSSD_ERR_NAME_CONFLICT;
	case AVAHI_ERR_DISCONNECTED:
	case AVAHI_ERR_NO_DAEMON:
	case AVAHI_ERR_BAD_STATE:
	case AVAHI_ERR_DBUS_ERROR: return MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING;
	case AVAHI_ERR_INVALID_HOST_NAME:
	case AVAHI_ERR_INVALID_DOMAIN_NAME:
	case AVAHI_ERR_INVALID_INTERFACE:
	case AVAHI_ERR_INVALID_SERVICE_NAME:
	case AVAHI_ERR_INVALID_SERVICE_TYPE:
	case AVAHI_ERR_INVALID_PORT:
	case AVAHI_ERR_INVALID_ARGUMENT: return MEDIANET_DNSSD_ERR_BAD_PARAM;
	default: return MEDIANET_DNSSD_ERR_UNKNOWN;
	}
}

/* On the client's thread: why the client refused the last call. */
static int32_t client_error(const medianet_dnssd *op)
{
	AvahiClient *client = dnssd_avahi_get_client(op->conn);
	return client ? dns_error_of(avahi_client_errno(client)) : MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING;
}

/* The service type without its final dot; false when it does not fit. */
static bool set_types(medianet_dnssd *op, const char *type)
{
	size_t n = strlen(type);
	if (n == 0 || n >= sizeof op->type)
		return false;
	memcpy(op->type, type, n + 1);
	if (type[n - 1] == '.')
		n--;
	memcpy(op->plain_type, type, n);
	op->plain_type[n] = '\0';
	return true;
}

/* ---- the reply queue ---- */

static void signal_replies(medianet_dnssd *op)
{
	uint64_t one = 1;
	/* A full counter is still readable: nothing is lost. */
	if (write(op->fd, &one, sizeof one) < 0)
		return;
}

/* On the client's thread: copies a reply into the queue. host and txt may
 * be NULL. */
static void queue_reply(medianet_dnssd *op, uint32_t flags, uint32_t if_index, int32_t dns_error, const char *name,
	const char *host, uint16_t port, AvahiStringList *txt)
{
	size_t name_size = strlen(name) + 1;
	size_t host_size = host ? strlen(host) + 2 : 0; /* room for the final dot */
	size_t txt_size = txt ? avahi_string_list_serialize(txt, NULL, 0) : 0;
	if (txt_size > TXT_MAX)
		txt_size = TXT_MAX;

	reply *r = malloc(sizeof *r + name_size + host_size + txt_size);
	if (!r)
	{
		pthread_mutex_lock(&op->lock);
		op->lost = MEDIANET_DNSSD_ERR_NO_MEMORY;
		pthread_mutex_unlock(&op->lock);
		signal_replies(op);
		return;
	}
	char *text = (char *)(r + 1);
	r->next = NULL;
	r->flags = flags;
	r->if_index = if_index;
	r->dns_error = dns_error;
	r->port = port;
	memcpy(text, name, name_size);
	r->name = text;
	text += name_size;
	r->host = NULL;
	if (host)
	{
		size_t n = host_size - 2;
		memcpy(text, host, n);
		if (n == 0 || text[n - 1] != '.')
			text[n++] = '.';
		text[n] = '\0';
		r->host = text;
		text += host_size;
	}
	r->txt = (unsigned char *)text;
	r->txt_len = (uint16_t)(txt_size ? avahi_string_list_serialize(txt, text, txt_size) : 0);

	pthread_mutex_lock(&op->lock);
	bool was_empty = !op->head;
	if (op->tail)
		op->tail->next = r;
	else
		op->head = r;
	op->tail = r;
	pthread_mutex_unlock(&op->lock);
	/* The reader takes replies until the queue is empty: only the first of
	 * a run needs a signal. */
	if (was_empty)
		signal_replies(op);
}

/* The next reply, taken off the queue; NULL when there is none. */
static reply *take_reply(medianet_dnssd *op)
{
	pthread_mutex_lock(&op->lock);
	reply *r = op->head;
	if (r)
	{
		op->head = r->next;
		if (!op->head)
			op->tail = NULL;
	}
	pthread_mutex_unlock(&op->lock);
	return r;
}

static void free_queue(medianet_dnssd *op)
{
	reply *r;
	while ((r = take_reply(op)) != NULL)
		free(r);
}

/* ---- avahi callbacks ---- */

static void on_browser(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
	AvahiBrowserEvent event, const char *name, const char *type, const char *domain, AvahiLookupResultFlags flags,
	void *userdata)
{
	medianet_dnssd *op = userdata;
	uint32_t if_index = interface < 0 ? 0 : (uint32_t)interface;
	(void)protocol;
	(void)type;
	(void)domain;
	(void)flags;

	switch (event)
	{
	case AVAHI_BROWSER_NEW:
		queue_reply(op, MEDIANET_DNSSD_FLAG_ADD, if_index, 0, name ? name : "", NULL, 0, NULL);
		break;
	case AVAHI_BROWSER_REMOVE: queue_reply(op, 0, if_index, 0, name ? name : "", NULL, 0, NULL); break;
	case AVAHI_BROWSER_ALL_FOR_NOW: queue_reply(op, MEDIANET_DNSSD_FLAG_ALL_FOR_NOW, 0, 0, "", NULL, 0, NULL); break;
	case AVAHI_BROWSER_FAILURE:
		queue_reply(
			op, 0, 0, dns_error_of(avahi_client_errno(avahi_service_browser_get_client(browser))), "", NULL, 0, NULL);
		break;
	case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
	}
}

static void on_resolver(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
	AvahiResolverEvent event, const char *name, const char *type, const char *domain, const char *host_name,
	const AvahiAddress *address, uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags flags, void *userdata)
{
	medianet_dnssd *op = userdata;
	uint32_t if_index = interface < 0 ? 0 : (uint32_t)interface;
	(void)protocol;
	(void)address;
	(void)flags;

	if (event != AVAHI_RESOLVER_FOUND)
	{
		int error = avahi_client_errno(avahi_service_resolver_get_client(resolver));
		queue_reply(op, 0, if_index, error ? dns_error_of(error) : MEDIANET_DNSSD_ERR_UNKNOWN, "", NULL, 0, NULL);
		return;
	}
	char full[AVAHI_DOMAIN_NAME_MAX + 1];
	if (avahi_service_name_join(full, sizeof full - 1, name, type, domain) < 0)
		full[0] = '\0';
	else
		strcat(full, ".");
	queue_reply(op, 0, if_index, 0, full, host_name ? host_name : "", htons(port), txt);
}

static aud_error add_service(medianet_dnssd *op);

static void on_group(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
{
	medianet_dnssd *op = userdata;
	if (op->group != group)
		return; /* called while avahi_entry_group_new is still running */
	if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
	{
		queue_reply(op, MEDIANET_DNSSD_FLAG_ADD, 0, 0, op->name, NULL, 0, NULL);
	}
	else if (state == AVAHI_ENTRY_GROUP_COLLISION)
	{
		/* Another advert has the name: take the next free one, as the
		 * DNS-SD service does by itself. */
		char *other = avahi_alternative_service_name(op->name);
		if (other)
		{
			avahi_free(op->name);
			op->name = other;
		}
		avahi_entry_group_reset(group);
		if (!other || add_service(op) != AUD_SUCCESS)
			queue_reply(op, 0, 0, MEDIANET_DNSSD_ERR_NAME_CONFLICT, op->name, NULL, 0, NULL);
	}
	else if (state == AVAHI_ENTRY_GROUP_FAILURE)
	{
		queue_reply(op, 0, 0, client_error(op), op->name, NULL, 0, NULL);
	}
}

/* ---- connection events, on the client's thread ---- */

static void on_up(dnssd_avahi_member *m)
{
	medianet_dnssd *op = op_of(m);
	/* The watch's caller hears of it on its own thread. */
	if (op->kind == OP_WATCH)
		signal_replies(op);
}

/* Queues the one error reply an operation gets when it dies. */
static void fail(medianet_dnssd *op, int32_t dns_error)
{
	if (op->kind == OP_WATCH || op->failed)
		return;
	op->failed = true;
	queue_reply(op, 0, 0, dns_error, op->kind == OP_REGISTER ? op->name : "", NULL, 0, NULL);
}

static void on_failed(dnssd_avahi_member *m, int avahi_error)
{
	(void)avahi_error;
	fail(op_of(m), MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING);
}

static void on_detach(dnssd_avahi_member *m)
{
	medianet_dnssd *op = op_of(m);
	op->browser = NULL;
	op->resolver = NULL;
	op->group = NULL;
}

/* ---- life cycle ---- */

/* Frees what the operation holds on the caller's side; its avahi object is
 * gone or was never made. */
static void free_op(medianet_dnssd *op)
{
	if (op->fd >= 0)
		close(op->fd);
	free_queue(op);
	pthread_mutex_destroy(&op->lock);
	avahi_string_list_free(op->txt);
	avahi_free(op->name);
	free(op);
}

static aud_error add_service(medianet_dnssd *op)
{
	int e = avahi_entry_group_add_service_strlst(op->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, 0, op->name,
		op->plain_type, DB_SERVICE_DOMAIN, NULL, op->port, op->txt);
	if (e >= 0)
		e = avahi_entry_group_commit(op->group);
	return e < 0 ? AUD_ERR_DNSSDFAIL : AUD_SUCCESS;
}

/* The start task: joins the connection and makes the avahi object; a
 * refusal comes back as the operation's error reply. */
static void run_start(dnssd_avahi_task *task, dnssd_avahi *conn, AvahiClient *client)
{
	medianet_dnssd *op = (medianet_dnssd *)((char *)task - offsetof(medianet_dnssd, start));
	bool made = true;

	dnssd_avahi_join(conn, &op->member);
	if (op->kind == OP_WATCH)
		return;
	if (!client)
	{
		fail(op, MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING);
		return;
	}
	switch (op->kind)
	{
	case OP_BROWSE:
		/* As on the caller's side: not before the daemon runs. */
		if (avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING)
		{
			fail(op, MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING);
			return;
		}
		op->browser = avahi_service_browser_new(
			client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, op->plain_type, DB_SERVICE_DOMAIN, 0, on_browser, op);
		made = op->browser != NULL;
		break;
	case OP_RESOLVE:
		/* The host's address is looked up too (any protocol): an advert
		 * whose host has no address is not resolved. */
		op->resolver = avahi_service_resolver_new(client, op->if_index ? (AvahiIfIndex)op->if_index : AVAHI_IF_UNSPEC,
			AVAHI_PROTO_INET, op->instance, op->plain_type, DB_SERVICE_DOMAIN, AVAHI_PROTO_UNSPEC, 0, on_resolver, op);
		made = op->resolver != NULL;
		break;
	case OP_REGISTER:
		op->group = avahi_entry_group_new(client, on_group, op);
		made = op->group && add_service(op) == AUD_SUCCESS;
		break;
	case OP_WATCH: break;
	}
	if (!made)
		fail(op, client_error(op));
}

/* The end task: frees the avahi object, then the operation. */
static void run_end(dnssd_avahi_task *task, dnssd_avahi *conn, AvahiClient *client)
{
	medianet_dnssd *op = (medianet_dnssd *)((char *)task - offsetof(medianet_dnssd, end));
	(void)client;
	if (op->browser)
		avahi_service_browser_free(op->browser);
	if (op->resolver)
		avahi_service_resolver_free(op->resolver);
	if (op->group)
		avahi_entry_group_free(op->group);
	dnssd_avahi_leave(conn, &op->member);
	free_op(op);
}

/* On the caller's thread: ends a started operation through its end task. */
static void release(medianet_dnssd *op)
{
	dnssd_avahi *conn = op->conn;
	dnssd_avahi_post(conn, &op->end);
	dnssd_avahi_release(conn);
}

/* Ends an operation whose start task was never posted. */
static void discard(medianet_dnssd *op)
{
	dnssd_avahi_release(op->conn);
	free_op(op);
}

/* A new operation on the loop's connection, with its descriptor. */
static aud_error op_new(aud_event_loop *loop, op_kind kind, void *context, medianet_dnssd **out, int32_t *out_dns_error)
{
	medianet_dnssd *op = calloc(1, sizeof *op);
	if (!op)
		return AUD_ERR_NOMEMORY;
	op->kind = kind;
	op->loop = loop;
	op->context = context;
	op->member.up = on_up;
	op->member.failed = on_failed;
	op->member.detach = on_detach;
	op->start.run = run_start;
	op->end.run = run_end;
	pthread_mutex_init(&op->lock, NULL);
	op->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	if (op->fd < 0)
	{
		aud_error err = aud_error_from_errno(errno);
		pthread_mutex_destroy(&op->lock);
		free(op);
		return err;
	}
	aud_error err = dnssd_avahi_acquire(loop, &op->conn);
	if (err != AUD_SUCCESS)
	{
		op->conn = NULL;
		free_op(op);
		if (err == AUD_ERR_DNSSDFAIL && out_dns_error)
			*out_dns_error = MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING;
		return err;
	}
	*out = op;
	return AUD_SUCCESS;
}

/* Ends creation: registers the descriptor and hands the start to the
 * client's thread. */
static aud_error op_start(
	medianet_dnssd *op, aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out)
{
	aud_error err = aud_event_loop_watch_socket(
		op->loop, op->fd, AUD_SOCKET_KIND_READ, on_readable, handler_context, AUD_WATCH_ADD);
	if (err != AUD_SUCCESS)
	{
		discard(op);
		return err;
	}
	dnssd_avahi_post(op->conn, &op->start);
	*out = op;
	return AUD_SUCCESS;
}

/* Refuses an operation before its start: the service is not running, or
 * (dns_error) the caller's arguments do not fit. */
static aud_error refuse(medianet_dnssd *op, int32_t dns_error, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = dns_error;
	discard(op);
	return AUD_ERR_DNSSDFAIL;
}

aud_error medianet_dnssd_browse(aud_event_loop *loop, const char *type, medianet_dnssd_browse_reply reply,
	void *context, aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = 0;
	if (!loop || !type || !reply || !on_readable || !out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	medianet_dnssd *op = NULL;
	aud_error err = op_new(loop, OP_BROWSE, context, &op, out_dns_error);
	if (err != AUD_SUCCESS)
		return err;
	op->browse_reply = reply;
	/* Not before the daemon runs: while it registers its host name (just
	 * after it started), this host's own adverts are not back yet, and the
	 * browse would report "all for now" without them. */
	if (dnssd_avahi_is_down(op->conn, true))
		return refuse(op, MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING, out_dns_error);
	if (!set_types(op, type))
		return refuse(op, MEDIANET_DNSSD_ERR_BAD_PARAM, out_dns_error);
	return op_start(op, on_readable, handler_context, out);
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
	medianet_dnssd *op = NULL;
	aud_error err = op_new(loop, OP_RESOLVE, context, &op, out_dns_error);
	if (err != AUD_SUCCESS)
		return err;
	op->resolve_reply = reply;
	op->if_index = if_index;
	if (dnssd_avahi_is_down(op->conn, false))
		return refuse(op, MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING, out_dns_error);
	size_t n = strlen(name);
	if (n >= sizeof op->instance || !set_types(op, type))
		return refuse(op, MEDIANET_DNSSD_ERR_BAD_PARAM, out_dns_error);
	memcpy(op->instance, name, n + 1);
	return op_start(op, on_readable, handler_context, out);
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
	medianet_dnssd *op = NULL;
	aud_error err = op_new(loop, OP_REGISTER, context, &op, out_dns_error);
	if (err != AUD_SUCCESS)
		return err;
	op->register_reply = reply;
	op->port = port;
	op->name = avahi_strdup(name);
	if (!op->name)
		return refuse(op, MEDIANET_DNSSD_ERR_NO_MEMORY, out_dns_error);
	if ((txt_len && avahi_string_list_parse(txt, txt_len, &op->txt) < 0) || !set_types(op, type))
		return refuse(op, MEDIANET_DNSSD_ERR_BAD_PARAM, out_dns_error);
	if (dnssd_avahi_is_down(op->conn, false))
		return refuse(op, MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING, out_dns_error);
	return op_start(op, on_readable, handler_context, out);
}

/* The watch's descriptor: the service came up. */
static void on_watch_signalled(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context)
{
	medianet_dnssd *op = context;
	uint64_t count;
	(void)kind;
	if (cause != AUD_CAUSE_FIRED || read(sock, &count, sizeof count) < 0)
		return;
	op->service_up(op->context);
}

aud_error medianet_dnssd_watch_service(
	aud_event_loop *loop, medianet_dnssd_service_up up, void *context, medianet_dnssd **out)
{
	if (!loop || !up || !out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	medianet_dnssd *op = NULL;
	aud_error err = op_new(loop, OP_WATCH, context, &op, NULL);
	if (err != AUD_SUCCESS)
		return err;
	op->service_up = up;
	return op_start(op, on_watch_signalled, op, out);
}

bool medianet_dnssd_available(void)
{
	return true;
}

aud_socket medianet_dnssd_get_socket(const medianet_dnssd *op)
{
	/* A watch's descriptor is its own business. */
	return op && op->kind != OP_WATCH ? op->fd : AUD_SOCKET_INVALID;
}

static void deliver(medianet_dnssd *op, const reply *r)
{
	switch (op->kind)
	{
	case OP_BROWSE:
		op->browse_reply(op, r->flags, r->if_index, r->dns_error, r->name, op->type, REPLY_DOMAIN, op->context);
		break;
	case OP_RESOLVE:
		op->resolve_reply(op, r->flags, r->if_index, r->dns_error, r->name, r->host ? r->host : "", r->port, r->txt_len,
			r->txt_len ? r->txt : NULL, op->context);
		break;
	case OP_REGISTER:
		op->register_reply(op, r->flags, r->dns_error, r->name, op->type, REPLY_DOMAIN, op->context);
		break;
	case OP_WATCH: break;
	}
}

aud_error medianet_dnssd_process(medianet_dnssd *op, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = 0;
	if (!op || op->deleted || op->processing)
		return AUD_ERR_INVALIDPARAMETER;
	/* Read first: a reply queued after this signals again. */
	uint64_t count;
	if (read(op->fd, &count, sizeof count) < 0 && errno != EAGAIN)
		return AUD_ERR_DNSSDFAIL;
	op->processing = 1;
	reply *r;
	while (!op->deleted && (r = take_reply(op)) != NULL)
	{
		deliver(op, r);
		free(r);
	}
	op->processing = 0;
	if (op->deleted)
	{
		release(op);
		return AUD_SUCCESS;
	}
	pthread_mutex_lock(&op->lock);
	int32_t lost = op->lost;
	op->lost = 0;
	pthread_mutex_unlock(&op->lock);
	if (lost)
	{
		if (out_dns_error)
			*out_dns_error = lost;
		return AUD_ERR_DNSSDFAIL;
	}
	return AUD_SUCCESS;
}

void medianet_dnssd_delete(medianet_dnssd *op)
{
	if (!op || op->deleted)
		return;
	aud_event_loop_watch_socket(op->loop, op->fd, AUD_SOCKET_KIND_READ, NULL, NULL, AUD_WATCH_UPDATE);
	op->deleted = 1;
	if (!op->processing)
		release(op);
}

aud_error medianet_dnssd_full_name(char out[MEDIANET_DNSSD_FULL_NAME_SIZE], const char *name, const char *type)
{
	if (!out || !name || !type)
		return AUD_ERR_INVALIDPARAMETER;
	out[0] = '\0';
	char plain[AVAHI_DOMAIN_NAME_MAX];
	size_t n = strlen(type);
	if (n == 0 || n >= sizeof plain)
		return AUD_ERR_DNSSDFAIL;
	memcpy(plain, type, n + 1);
	if (plain[n - 1] == '.')
		plain[n - 1] = '\0';
	/* Room for the final dot the published form has. */
	if (avahi_service_name_join(out, MEDIANET_DNSSD_FULL_NAME_SIZE - 1, name, plain, DB_SERVICE_DOMAIN) < 0)
	{
		out[0] = '\0';
		return AUD_ERR_DNSSDFAIL;
	}
	strcat(out, ".");
	return AUD_SUCCESS;
}

aud_error medianet_dnssd_reconfirm_ptr(uint32_t if_index, const char *full_name, int32_t *out_dns_error)
{
	(void)if_index;
	if (out_dns_error)
		*out_dns_error = 0;
	if (!full_name)
		return AUD_ERR_INVALIDPARAMETER;
	/* The avahi daemon has no such request. */
	if (out_dns_error)
		*out_dns_error = MEDIANET_DNSSD_ERR_UNSUPPORTED;
	return AUD_ERR_DNSSDFAIL;
}
