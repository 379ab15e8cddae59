/* Browsing without a browse server: one DNS-SD browse per advert kind, a
 * bounded queue of resolves for what they report, the tree kept from the
 * replies, and the wait for a DNS-SD service that went away. */
#include "browse/db_adhoc_browse.h"

#include <stdlib.h>
#include <string.h>

#include "aud/aud_event_loop.h"
#include "aud/aud_interface.h"
#include "aud/aud_log.h"
#include "aud/aud_sockets.h"
#include "aud/aud_timer.h"
#include "browse/db_conmon_txt.h"
#include "browse/db_media_txt.h"
#include "browse/db_network_select.h"
#include "browse/db_resolve.h"
#include "browse/db_txt_keys.h"
#include "browse/medianet_dnssd.h"

/* Number of rows in kinds. It also sizes browse_op and is the "no such kind" result of
   kind_of_type, so every kind index checked against it stays inside the table. */
#define KIND_COUNT 6u

/* Runs once a resolve answers, before finish_resolve resets r. host is the first label of the host
   target, port is already in host byte order, and txt is the raw TXT record. */
typedef void (*resolved_fn)(
	db_resolve *r, const char *host, const char *target, uint16_t port, uint16_t txt_len, const unsigned char *txt);
/* Runs when an advert of a kind goes away, either from a browse removal or from the sweep after
   the service returns. name is the advert's instance name. */
typedef void (*lost_fn)(db_adhoc_browse *adhoc, unsigned int kind, unsigned int network, const char *name);

/* An advert kind of a node kept while the DNS-SD service was away: removed
 * unless the new browse reports it again. */
typedef struct unconfirmed
{
	/* Index into kinds, the same index resolves and browse_op use. */
	unsigned int kind;
	/* Numbered as resolves number networks: a node's loopback slot becomes config.network_count. */
	unsigned int network;
	char name[DB_RESOLVE_NAME_MAX + 1];
} unconfirmed;

/* One advert kind: its browse type bit, its service type, and the actions for its resolved and
   lost replies. */
typedef struct kind_info
{
	/* The DB_BROWSE_TYPE_ bit. The kind is browsed only while this bit is set in the instance's
	   types. */
	uint32_t bit;
	const char *display;
	const char *service;
	/* Longest instance name db_dnssd_browse accepts. Longer names and empty names are dropped
	   before any resolve is queued. */
	size_t name_max;
	resolved_fn resolved;
	lost_fn lost;
	/* NULL makes lost_device log no removal line, as for media devices. */
	const char *removing; /* in the removal Debug line */
} kind_info;

struct db_adhoc_browse
{
	aud_env *env;
	aud_event_loop *loop;
	aud_logger *logger;
	db_tree *tree;
	uint32_t types;
	/* Number of kinds whose bit is in types. set_max_sockets sets aside one socket per browse out
	   of this count. */
	unsigned int kind_count;
	db_browse_config config;
	/* Interface index for networks at or past config.network_count. It stays 0 when find_loopback
	   fails. */
	uint32_t loopback_index;
	/* Indexed by kind. An entry is NULL when its kind is not browsed or the browses are stopped. */
	medianet_dnssd *browse_op[KIND_COUNT];
	db_adhoc_state state;
	/* Resolves queued until active has room. */
	db_resolve_list waiting;
	/* Resolves that hold a DNS-SD operation and a socket. There are at most max_active of them,
	   kept in start order. */
	db_resolve_list active;
	/* Spent resolves. schedule_resolve reuses one before allocating, and each pass frees the rest
	   at its end. */
	db_resolve_list finished;
	/* Number of resolves allowed at once. set_max_sockets sets it to the socket budget minus one
	   socket per browse. */
	unsigned int max_active;
	unsigned int peak_active;
	unsigned int started;
	unsigned int timed_out;
	/* Sockets the loop reported readable since the last pass. finish_pass empties the set. */
	aud_fd_set ready;
	/* Nonzero while a deferred pass is queued, so several sockets that turn readable in one loop
	   turn share one pass. */
	uint32_t deferred_id;
	aud_timer *timeout_timer;
	aud_timer *start_timer;
	bool accept_port_zero;
	/* The first error any callback records during the current pass. It is reset at the start of
	   each pass. */
	aud_error pass_result;
	/* Taken at the start of each pass. Resolve expiries are measured from this time, not from the
	   clock. */
	aud_time pass_time;
	/* Losing and regaining the DNS-SD service. */
	bool service_available;
	bool service_lost; /* a browse failed during this pass */
	db_adhoc_service_callback service_callback;
	void *service_context;
	/* Runs try_again: after the pause while waiting, or at once when the service watch sees the
	   service come back. */
	aud_timer *retry_timer;
	/* Pause before the next try while waiting. It is 0 in every other state. */
	unsigned int retry_seconds;
	/* The library's watch on the service, when the library offers one. It is deleted once browsing
	   resumes. */
	medianet_dnssd *service_watch;
	/* Ends the grace period after the service returns. It sweeps whatever no browse has reported
	   again by then. */
	aud_timer *sweep_timer;
	unconfirmed *unconfirmed; /* kept through the absence, not reported again yet */
	unsigned int unconfirmed_count;
	uint32_t all_for_now; /* kind bits whose browse reported all it knows since the return */
};

static void resolved_media(db_resolve *, const char *, const char *, uint16_t, uint16_t, const unsigned char *);
static void resolved_channel(db_resolve *, const char *, const char *, uint16_t, uint16_t, const unsigned char *);
static void resolved_conmon(db_resolve *, const char *, const char *, uint16_t, uint16_t, const unsigned char *);
static void resolved_device(db_resolve *, const char *, const char *, uint16_t, uint16_t, const unsigned char *);
static void lost_channel(db_adhoc_browse *, unsigned int, unsigned int, const char *);
static void lost_device(db_adhoc_browse *, unsigned int, unsigned int, const char *);

/* Row order gives each kind its index. That index is stored in resolves and unconfirmed entries
   and selects browse_op, so the rows must line up with KIND_COUNT. */
static const kind_info kinds[KIND_COUNT] = {
	{DB_BROWSE_TYPE_MEDIA_DEVICE, "media device", DB_SERVICE_MEDIA_DEVICE, 31, resolved_media, lost_device, NULL},
	{DB_BROWSE_TYPE_MEDIA_CHANNEL, "media channel", DB_SERVICE_MEDIA_CHANNEL, 63, resolved_channel, lost_channel, NULL},
	{DB_BROWSE_TYPE_CONMON_DEVICE, "conmon device", DB_SERVICE_CONMON_DEVICE, 31, resolved_conmon, lost_device,
		"conmon device"},
	{DB_BROWSE_TYPE_SAFE_MODE, "safe mode", DB_SERVICE_SAFE_MODE, 31, resolved_device, lost_device, "safe mode device"},
	{DB_BROWSE_TYPE_UPGRADE_MODE, "upgrade mode", DB_SERVICE_UPGRADE_MODE, 31, resolved_device, lost_device,
		"upgrade mode device"},
	{DB_BROWSE_TYPE_VIA_DEVICE, "via device", DB_SERVICE_VIA_DEVICE, 31, resolved_device, lost_device, "via device"},
};

static void run_pass_and_log(db_adhoc_browse *adhoc);
static void stop_browses(db_adhoc_browse *adhoc, bool log);
static aud_error start_browses(db_adhoc_browse *adhoc, aud_log_level failure_level);

/* ---- resolves ---- */

static void finish_resolve(db_resolve *r)
{
	db_adhoc_browse *adhoc = r->owner;
	/* Only an active resolve owns an operation and a socket in ready. A waiting resolve has
	   neither, so it only needs resetting. */
	if (r->active)
	{
		if (r->sock != AUD_SOCKET_INVALID)
			aud_fd_set_remove(&adhoc->ready, r->sock);
		medianet_dnssd_delete(r->op);
		r->op = NULL;
		r->sock = AUD_SOCKET_INVALID;
		r->active = false;
	}
	r->network = 0;
	r->kind = DB_RESOLVE_KIND_NONE;
	r->name[0] = '\0';
	/* Parks r on finished for reuse. The loops that finish a list's head until the list is empty
	   depend on this taking r off waiting or active. */
	db_resolve_list_append(&adhoc->finished, r);
}

static void on_dnssd_readable(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context);

static void db_dnssd_resolve(medianet_dnssd *op, uint32_t flags, uint32_t if_index, int32_t dns_error,
	const char *full_name, const char *host_target, uint16_t port, uint16_t txt_len, const unsigned char *txt,
	void *context)
{
	db_resolve *r = context;
	db_adhoc_browse *adhoc = r->owner;
	(void)op;
	(void)flags;
	(void)full_name;

	/* An error reply ends the resolve. The pass is marked failed only if no earlier error was
	   recorded. */
	if (dns_error)
	{
		aud_log(adhoc->logger, AUD_LOG_ERROR, "%s: Error resolving '%s' using socket %d (dns error=%d)\n", __func__,
			r->name, (int)r->sock, dns_error);
		if (adhoc->pass_result == AUD_SUCCESS)
			adhoc->pass_result = AUD_ERR_DNSSDFAIL;
		finish_resolve(r);
		return;
	}
	/* A reply counts only from the expected interface. A configured network needs its own
	   interface, where 0 accepts any. Any other network needs the loopback index. An ignored reply
	   leaves the resolve active until another reply comes or it expires. */
	if (r->network < adhoc->config.network_count)
	{
		uint32_t want = adhoc->config.interface_index[r->network];
		if (want && if_index != want)
		{
			aud_log(adhoc->logger, AUD_LOG_WARNING, "%s: ignoring resolve for %s on interface %u (not %u)", __func__,
				r->name, if_index, want);
			return;
		}
	}
	else if (if_index != adhoc->loopback_index)
	{
		return;
	}

	char host[DB_NODE_HOST_NAME_MAX + 1];
	/* The host is the target's first label, cut to DB_NODE_HOST_NAME_MAX. For example,
	   "amp-3.local." gives "amp-3". */
	size_t n = strcspn(host_target, ".");
	if (n > DB_NODE_HOST_NAME_MAX)
		n = DB_NODE_HOST_NAME_MAX;
	memcpy(host, host_target, n);
	host[n] = '\0';

	/* The port comes in network byte order. It is converted once here, so logs and kind actions
	   see the real number. */
	uint16_t host_port = ntohs(port);
	aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: Resolved '%s' on network %u using socket %d (hosttarget=%s port=%d)\n",
		__func__, r->name, r->network, (int)r->sock, host_target, host_port);
	/* The kind's action reads r's name, network and kind, so it must run before finish_resolve
	   clears them. */
	kinds[r->kind].resolved(r, host, host_target, host_port, txt_len, txt);
	finish_resolve(r);
}

static aud_error db_resolve_resolve(db_resolve *r)
{
	db_adhoc_browse *adhoc = r->owner;
	int32_t dns_error = 0;

	/* An active resolve already holds an operation. Starting again would overwrite r->op and lose
	   it. */
	if (r->active)
	{
		aud_log(adhoc->logger, AUD_LOG_ERROR, "Error resolving %s: already resolving\n", r->name);
		return AUD_ERR_INVALIDSTATE;
	}
	/* A network inside the configuration resolves on its own interface. Any network past the
	   configuration resolves on loopback. */
	uint32_t if_index =
		r->network < adhoc->config.network_count ? adhoc->config.interface_index[r->network] : adhoc->loopback_index;
	aud_error err = medianet_dnssd_resolve(adhoc->loop, if_index, r->name, kinds[r->kind].service, db_dnssd_resolve, r,
		on_dnssd_readable, adhoc, &r->op, &dns_error);
	if (err != AUD_SUCCESS)
	{
		aud_log(adhoc->logger, AUD_LOG_ERROR, "Error resolving %s: %d\n", r->name, dns_error ? dns_error : (int)err);
		return AUD_ERR_DNSSDFAIL;
	}
	r->sock = medianet_dnssd_get_socket(r->op);
	/* Every resolve started in a pass gets the same expiry, pass_time plus resolve_timeout.
	   Because later passes give later expiries and active keeps start order, the head of active
	   always expires first, and finish_pass relies on this. */
	aud_time_add(&r->expiry, &adhoc->pass_time, &adhoc->config.resolve_timeout);
	r->active = true;
	/* Counts only resolves that actually started. */
	adhoc->started++;
	aud_log(
		adhoc->logger, AUD_LOG_DEBUG, "%s: resolve '%s' initiated using socket %d\n", __func__, r->name, (int)r->sock);
	return AUD_SUCCESS;
}

static void start_waiting(db_adhoc_browse *adhoc)
{
	/* Fills active up to max_active from the head of waiting. For example, with max_active 4, 3
	   active and 5 waiting, one resolve starts. A resolve that fails to start is finished, which
	   takes it off waiting, so the loop moves on. */
	while (adhoc->waiting.head && adhoc->active.count < adhoc->max_active)
	{
		db_resolve *r = adhoc->waiting.head;
		if (db_resolve_resolve(r) != AUD_SUCCESS)
			finish_resolve(r);
		else
			db_resolve_list_append(&adhoc->active, r);
	}
	/* Records the highest active count since start_config reset the counters. */
	if (adhoc->active.count > adhoc->peak_active)
		adhoc->peak_active = adhoc->active.count;
}

/* Finishes the waiting and active resolves of one instance. */
static void cancel_resolves(db_adhoc_browse *adhoc, unsigned int kind, unsigned int network, const char *name)
{
	/* Matches on kind, network and name. next is saved first because finish_resolve moves r to
	   another list. */
	db_resolve_list *lists[2] = {&adhoc->waiting, &adhoc->active};
	for (int i = 0; i < 2; i++)
	{
		db_resolve *r = lists[i]->head;
		while (r)
		{
			db_resolve *next = r->next;
			if (r->kind == kind && r->network == network && !strcmp(r->name, name))
				finish_resolve(r);
			r = next;
		}
	}
}

/* ---- browse replies ---- */

static void confirm(db_adhoc_browse *adhoc, unsigned int kind, unsigned int network, const char *name);
static void all_for_now(db_adhoc_browse *adhoc, const char *type);

/* The kind browsed for under a service type; KIND_COUNT when none is. */
static unsigned int kind_of_type(const db_adhoc_browse *adhoc, const char *type)
{
	/* A service type whose kind is not in types counts as unknown, even when it matches a row. */
	for (unsigned int k = 0; k < KIND_COUNT; k++)
		if ((adhoc->types & kinds[k].bit) && !strcmp(type, kinds[k].service))
			return k;
	return KIND_COUNT;
}

/* The network an advert was seen on; false when its interface is none of
 * the browsed ones. */
static bool advert_network(db_adhoc_browse *adhoc, uint32_t flags, uint32_t if_index, const char *name,
	const char *type, const char *domain, unsigned int *network)
{
	bool assigned = false;
	if (!db_network_select(&adhoc->config, adhoc->loopback_index, if_index, network, &assigned))
	{
		aud_log(adhoc->logger, AUD_LOG_DEBUG,
			"%s: Ignoring advertisement %s.%s.%s flags=0x%08x on invalid interface index %d", "db_dnssd_browse", name,
			type, domain, flags, (int)if_index);
		return false;
	}
	/* The network had no interface filter and took this advert's interface. This is only logged
	   here. */
	if (assigned)
		aud_log(adhoc->logger, AUD_LOG_WARNING,
			"%s: No interface index filter defined for network %u, setting interface index to %d\n", "db_dnssd_browse",
			*network, (int)if_index);
	aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: name=\"%s\" type=\"%s\" domain=\"%s\" flags=0x%08x intf=%u (net=%u)\n",
		"db_dnssd_browse", name, type, domain, flags, if_index, *network);
	return true;
}

/* Queues a resolve of an advert the browse added. */
static void schedule_resolve(
	db_adhoc_browse *adhoc, unsigned int kind, unsigned int network, const char *name, size_t len)
{
	/* Confirming first means an entry kept through the service's absence is no longer swept once
	   its advert is added again. */
	confirm(adhoc, kind, network, name);
	db_resolve *r = adhoc->finished.head;
	if (!r)
		r = db_resolve_new(adhoc);
	/* Out of memory: the advert is dropped and the pass reports AUD_ERR_NOMEMORY, unless an
	   earlier error was recorded. */
	if (!r)
	{
		if (adhoc->pass_result == AUD_SUCCESS)
			adhoc->pass_result = AUD_ERR_NOMEMORY;
		return;
	}
	r->network = network;
	r->kind = kind;
	/* Copies the terminating NUL too. db_dnssd_browse has already checked len against the kind's
	   name_max. */
	memcpy(r->name, name, len + 1);
	db_resolve_list_append(&adhoc->waiting, r);
	aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: scheduling resolve for browse type: %s\n", "db_dnssd_browse",
		kinds[kind].display);
	/* Starts the resolve at once if active has room. */
	start_waiting(adhoc);
}

static void db_dnssd_browse(medianet_dnssd *op, uint32_t flags, uint32_t if_index, int32_t dns_error, const char *name,
	const char *type, const char *domain, void *context)
{
	db_adhoc_browse *adhoc = context;
	(void)op;

	/* A browse error stops nothing here. service_lost is handled in db_adhoc_browse_process_fdset
	   after all replies of the pass. */
	if (dns_error)
	{
		aud_log(adhoc->logger, AUD_LOG_WARNING, "%s: browse %s.%s.%s failed: %d\n", __func__, name, type, domain,
			dns_error);
		if (adhoc->pass_result == AUD_SUCCESS)
			adhoc->pass_result = AUD_ERR_DNSSDFAIL;
		/* A failed browse is dead: the service went away. */
		adhoc->service_lost = true;
		return;
	}
	/* An all-for-now reply carries no advert, so it is handled before the interface and name
	   checks. */
	if (flags & MEDIANET_DNSSD_FLAG_ALL_FOR_NOW)
	{
		all_for_now(adhoc, type);
		return;
	}
	unsigned int network = 0;
	if (!advert_network(adhoc, flags, if_index, name, type, domain, &network))
		return;
	unsigned int kind = kind_of_type(adhoc, type);
	if (kind == KIND_COUNT)
	{
		aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: unknown service type %s\n", __func__, type);
		return;
	}
	size_t len = strlen(name);
	/* For example, a 64-character channel name is dropped (channels allow 63), and so is an empty
	   name. */
	if (len == 0 || len > kinds[kind].name_max)
	{
		aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: Ignoring invalid name \"%s\" for service type %s\n", __func__, name,
			type);
		return;
	}
	/* An add queues a resolve. Any other reply is a removal: the tree entry is removed first, then
	   pending resolves of the same advert are cancelled so no later reply adds it back. */
	if (flags & MEDIANET_DNSSD_FLAG_ADD)
	{
		schedule_resolve(adhoc, kind, network, name, len);
	}
	else
	{
		kinds[kind].lost(adhoc, kind, network, name);
		cancel_resolves(adhoc, kind, network, name);
	}
}

/* ---- resolved and lost actions ---- */

static void note_tree_error(db_adhoc_browse *adhoc, aud_error err)
{
	/* Keeps the first error of the pass. Later errors are not recorded. */
	if (err != AUD_SUCCESS && adhoc->pass_result == AUD_SUCCESS)
		adhoc->pass_result = err;
}

/* How a resolved media or conmon device becomes a node: its TXT record read
 * into the node's data (zeroed first, filled as far as the record allows). */
typedef struct device_reply
{
	const char *what; /* in the log lines */
	uint32_t bit;
	/* Fills data from the TXT record and the port. It returns the parse result, but data is filled
	   whether the parse succeeds or not. */
	aud_error (*read)(const unsigned char *txt, uint16_t txt_len, uint16_t port, void *data);
	bool log_adding; /* the Debug line naming the host target */
} device_reply;

/* The steps of a media or conmon device's reply: a port of zero refused
 * (unless allowed), the TXT record read (a failure is logged and the device
 * added all the same), the node added or refreshed. */
static void add_resolved_device(db_resolve *r, const char *host, const char *target, uint16_t port, uint16_t txt_len,
	const unsigned char *txt, const device_reply *reply, void *data)
{
	db_adhoc_browse *adhoc = r->owner;
	const char *fn = "db_dnssd_resolve";

	/* A device with port zero is refused unless accept_port_zero is set. */
	if (port == 0 && !adhoc->accept_port_zero)
	{
		aud_log(adhoc->logger, AUD_LOG_WARNING, "%s: Warning: NOT adding %s %s with target port of zero\n", fn,
			reply->what, r->name);
		return;
	}
	/* A parse failure is only logged. The device is still added with whatever the read left in
	   data. */
	if (reply->read(txt, txt_len, port, data) != AUD_SUCCESS)
		aud_log(adhoc->logger, AUD_LOG_ERROR, "%s: Error parsing txt_record for %s \"%s\"\n", fn, reply->what, r->name);
	if (reply->log_adding)
		aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: Adding %s \"%s\" (target_name='%s')\n", fn, reply->what, r->name,
			target);
	aud_error err = db_tree_add_device(adhoc->tree, reply->bit, r->network, r->name, host, data);
	if (err != AUD_SUCCESS)
		aud_log(adhoc->logger, AUD_LOG_ERROR, "%s: Error adding %s \"%s\" to tree\n", fn, reply->what, r->name);
	note_tree_error(adhoc, err);
}

static aud_error media_data_read(const unsigned char *txt, uint16_t txt_len, uint16_t port, void *data)
{
	db_media_txt t;
	db_media_data *d = data;
	/* The record is parsed into t before d is zeroed, so fields the parse left unset reach the
	   node as zero. mf and model are copied as 8 raw bytes each. */
	aud_error err = db_media_txt_read(&t, txt, txt_len);
	memset(d, 0, sizeof *d);
	d->port = port;
	d->arcp_vers = t.arcp_vers;
	d->arcp_min = t.arcp_min;
	d->router_vers = t.router_vers;
	db_txt_copy_text(t.router_info, d->router_info, sizeof d->router_info);
	memcpy(d->mf, t.mf, 8);
	memcpy(d->model, t.model, 8);
	return err;
}

static aud_error conmon_data_read(const unsigned char *txt, uint16_t txt_len, uint16_t port, void *data)
{
	db_conmon_txt t;
	db_conmon_data *d = data;
	aud_error err = db_conmon_txt_read(&t, txt, txt_len);
	/* Same pattern as media_data_read: parse into t, zero d, then copy. id, vid, mf and model are
	   fixed-size raw copies. */
	memset(d, 0, sizeof *d);
	d->port = port;
	memcpy(d->id, t.id, 8);
	d->process = t.process;
	memcpy(d->vid, t.vid, 8);
	memcpy(d->vba, t.vba, 4);
	memcpy(d->mf, t.mf, 8);
	memcpy(d->model, t.model, 8);
	d->channels = t.channels;
	return err;
}

/* Media devices log no "Adding" line. Conmon devices do, and it names the host target. */
static const device_reply media_reply = {"media device", DB_BROWSE_TYPE_MEDIA_DEVICE, media_data_read, false};
static const device_reply conmon_reply = {"conmon device", DB_BROWSE_TYPE_CONMON_DEVICE, conmon_data_read, true};

static void resolved_media(
	db_resolve *r, const char *host, const char *target, uint16_t port, uint16_t txt_len, const unsigned char *txt)
{
	db_adhoc_browse *adhoc = r->owner;
	db_media_data d;
	aud_log(
		adhoc->logger, AUD_LOG_DEBUG, "%s: Resolved media device \"%s port %u\"\n", "db_dnssd_resolve", r->name, port);
	add_resolved_device(r, host, target, port, txt_len, txt, &media_reply, &d);
}

static void resolved_conmon(
	db_resolve *r, const char *host, const char *target, uint16_t port, uint16_t txt_len, const unsigned char *txt)
{
	db_conmon_data d;
	add_resolved_device(r, host, target, port, txt_len, txt, &conmon_reply, &d);
}

/* A TXT value as NUL-terminated text; false when the key has no value. */
static bool txt_text(uint16_t txt_len, const unsigned char *txt, const char *key, char out[256])
{
	/* A missing key returns false. A value's length fits in uint8_t, so at most 255 bytes plus the
	   NUL fit in out. */
	const void *v;
	uint8_t len;
	if (medianet_dnssd_txt_get_value(txt, txt_len, key, &v, &len) != AUD_SUCCESS)
		return false;
	memcpy(out, v, len);
	out[len] = '\0';
	return true;
}

static bool txt_number(uint16_t txt_len, const unsigned char *txt, const char *key, uint32_t max, uint32_t *out)
{
	char text[256];
	/* False when the key is missing or its value is not a decimal number within max. */
	return txt_text(txt_len, txt, key, text) && db_txt_parse_decimal(text, max, out) == AUD_SUCCESS;
}

static void resolved_channel(
	db_resolve *r, const char *host, const char *target, uint16_t port, uint16_t txt_len, const unsigned char *txt)
{
	db_adhoc_browse *adhoc = r->owner;
	const char *fn = "db_dnssd_resolve";
	db_channel_data ch;
	(void)host;
	(void)target;

	/* Channel adverts are named "channel@device". The part before the first '@' is the channel and
	   the rest is the device. For example, "Left@amp-3" adds channel "Left" to device "amp-3". */
	const char *at = strchr(r->name, '@');
	if (!at)
	{
		aud_log(adhoc->logger, AUD_LOG_ERROR, "%s: Browse error:... no '@' in name \"%s\"\n", fn, r->name);
		return;
	}
	/* Zeroing ch first leaves ch.name terminated after the copy. */
	memset(&ch, 0, sizeof ch);
	memcpy(ch.name, r->name, (size_t)(at - r->name));
	ch.port = port;
	/* id, rate and enc are all required. If any one is missing or not a number, the channel is not
	   added. */
	if (!txt_number(txt_len, txt, "id", UINT32_MAX, &ch.id) ||
		!txt_number(txt_len, txt, "rate", UINT32_MAX, &ch.rate) ||
		!txt_number(txt_len, txt, "enc", UINT32_MAX, &ch.encoding))
	{
		aud_log(adhoc->logger, AUD_LOG_ERROR, "%s: Error parsing txt_record for media channel \"%s\"\n", fn, r->name);
		return;
	}
	/* The default flag depends only on the key being present. Its value is not read. */
	ch.is_default = medianet_dnssd_txt_contains_key(txt, txt_len, "default");
	note_tree_error(adhoc, db_tree_add_channel(adhoc->tree, r->network, at + 1, &ch));
}

static void resolved_device(
	db_resolve *r, const char *host, const char *target, uint16_t port, uint16_t txt_len, const unsigned char *txt)
{
	db_adhoc_browse *adhoc = r->owner;
	const char *fn = "db_dnssd_resolve";
	uint32_t bit = kinds[r->kind].bit;
	db_device_data d;
	char text[256];
	uint32_t number;
	(void)target;

	/* Port zero: safe mode and upgrade mode adverts are kept with a warning. Via device adverts
	   are dropped unless accept_port_zero is set. */
	if (port == 0)
	{
		if (bit == DB_BROWSE_TYPE_SAFE_MODE)
			aud_log(adhoc->logger, AUD_LOG_WARNING,
				"%s: Warning: safe mode advert %s has port zero, discovering anyway\n", fn, r->name);
		else if (bit == DB_BROWSE_TYPE_UPGRADE_MODE)
			aud_log(adhoc->logger, AUD_LOG_WARNING,
				"%s: Warning: upgrade mode advert %s has port zero, discovering anyway\n", fn, r->name);
		else if (!adhoc->accept_port_zero)
			return;
	}
	memset(&d, 0, sizeof d);
	d.port = port;
	/* Every key is optional. A missing or unparsable key leaves its field zero from the memset. */
	if (txt_text(txt_len, txt, DB_TXT_KEY_ID, text))
		db_txt_parse_id16(text, d.id);
	if (txt_number(txt_len, txt, DB_TXT_KEY_PROCESS, 0xffff, &number))
		d.process = (uint16_t)number;
	/* The mode key depends on the kind: "safe" for safe mode and "upgr" for upgrade mode. Via
	   devices have no mode key and read two versions instead. */
	if (bit != DB_BROWSE_TYPE_VIA_DEVICE &&
		txt_number(txt_len, txt, bit == DB_BROWSE_TYPE_SAFE_MODE ? "safe" : "upgr", 0xffff, &number))
		d.mode = (uint16_t)number;
	if (bit == DB_BROWSE_TYPE_VIA_DEVICE)
	{
		if (txt_text(txt_len, txt, "vers_min", text))
			db_txt_parse_version(text, &d.vers_min);
		if (txt_text(txt_len, txt, "vers_curr", text))
			db_txt_parse_version(text, &d.vers_curr);
	}
	note_tree_error(adhoc, db_tree_add_device(adhoc->tree, bit, r->network, r->name, host, &d));
}

static void lost_channel(db_adhoc_browse *adhoc, unsigned int kind, unsigned int network, const char *name)
{
	char channel[DB_RESOLVE_NAME_MAX + 1];
	const char *at = strchr(name, '@');
	(void)kind;
	/* A channel name with no '@' names no device, so nothing is removed. */
	if (!at)
		return;
	memcpy(channel, name, (size_t)(at - name));
	channel[at - name] = '\0';
	note_tree_error(adhoc, db_tree_remove_channel(adhoc->tree, network, at + 1, channel));
}

/* Every kind but channels. */
static void lost_device(db_adhoc_browse *adhoc, unsigned int kind, unsigned int network, const char *name)
{
	if (kinds[kind].removing)
		aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: Removing %s \"%s\" from network %u\n", "db_dnssd_browse",
			kinds[kind].removing, name, network);
	note_tree_error(adhoc, db_tree_remove_device(adhoc->tree, kinds[kind].bit, network, name));
}

/* ---- the DNS-SD service going away and coming back ---- */

static void drop_unconfirmed(db_adhoc_browse *adhoc)
{
	/* Also clears all_for_now and stops the sweep timer, so the next return of the service starts
	   a fresh grace period. */
	free(adhoc->unconfirmed);
	adhoc->unconfirmed = NULL;
	adhoc->unconfirmed_count = 0;
	adhoc->all_for_now = 0;
	aud_timer_stop(adhoc->sweep_timer);
}

static aud_error add_unconfirmed(db_adhoc_browse *adhoc, unsigned int *capacity, unsigned int kind,
	unsigned int network, const char *name, size_t name_len)
{
	/* An over-long name is skipped rather than failing the whole list. */
	if (name_len > DB_RESOLVE_NAME_MAX)
		return AUD_SUCCESS; /* no advert has such a name */
	if (adhoc->unconfirmed_count == *capacity)
	{
		/* Capacity grows 64, 128, 256 and so on. The caller keeps capacity and starts it at 0, so
		   the first entry allocates. */
		unsigned int more = *capacity ? 2 * *capacity : 64;
		unconfirmed *p = realloc(adhoc->unconfirmed, more * sizeof *p);
		if (!p)
			return AUD_ERR_NOMEMORY;
		adhoc->unconfirmed = p;
		*capacity = more;
	}
	unconfirmed *u = &adhoc->unconfirmed[adhoc->unconfirmed_count++];
	u->kind = kind;
	u->network = network;
	memcpy(u->name, name, name_len);
	u->name[name_len] = '\0';
	return AUD_SUCCESS;
}

/* Lists every advert kind the nodes hold, as the browses would report it:
 * after the service's return, each must be reported again to stay. */
static aud_error list_unconfirmed(db_adhoc_browse *adhoc)
{
	/* The list is always built from empty, because try_again drops the old list first. */
	unsigned int capacity = 0;
	aud_error err = AUD_SUCCESS;
	/* Stops at the first error. try_again then drops the partial list. */
	for (unsigned int i = 0; err == AUD_SUCCESS && i < db_tree_get_count(adhoc->tree); i++)
	{
		const db_node *node = db_tree_get_node(adhoc->tree, i);
		const char *device = db_node_get_name(node);
		for (unsigned int slot = 0; err == AUD_SUCCESS && slot < DB_NETWORK_SLOTS; slot++)
		{
			/* The loopback slot maps to network_count, the same number the resolve code sends to
			   the loopback interface. That lets entries compare equal with what confirm receives. */
			unsigned int network = slot == DB_NETWORK_LOOPBACK ? adhoc->config.network_count : slot;
			uint32_t present = db_node_get_types(node, slot);
			for (unsigned int k = 0; err == AUD_SUCCESS && k < KIND_COUNT; k++)
			{
				/* Only kinds the node holds in this slot and that are also browsed. */
				if (!(present & adhoc->types & kinds[k].bit))
					continue;
				if (kinds[k].bit != DB_BROWSE_TYPE_MEDIA_CHANNEL)
				{
					err = add_unconfirmed(adhoc, &capacity, k, network, device, strlen(device));
					continue;
				}
				/* Channels are advertised as "channel@device". */
				for (unsigned int c = 0; err == AUD_SUCCESS && c < db_node_get_channel_count(node); c++)
				{
					char name[DB_CHANNEL_NAME_MAX + DB_NODE_NAME_MAX + 2];
					int n = aud_snprintf(name, sizeof name, "%s@%s", db_node_get_channel(node, c)->name, device);
					/* A channel name that does not fit the buffer is skipped. It is never
					   confirmed, but it is never swept either. */
					if (n > 0 && (size_t)n < sizeof name)
						err = add_unconfirmed(adhoc, &capacity, k, network, name, (size_t)n);
				}
			}
		}
	}
	return err;
}

static void confirm(db_adhoc_browse *adhoc, unsigned int kind, unsigned int network, const char *name)
{
	/* Removes the first match by moving the last entry into its place, so entry order is not kept.
	   With no list the count is 0 and nothing happens. */
	for (unsigned int i = 0; i < adhoc->unconfirmed_count; i++)
	{
		unconfirmed *u = &adhoc->unconfirmed[i];
		if (u->kind == kind && u->network == network && !strcmp(u->name, name))
		{
			*u = adhoc->unconfirmed[--adhoc->unconfirmed_count];
			return;
		}
	}
}

/* Removes what the new browses did not report again. */
static void sweep(db_adhoc_browse *adhoc)
{
	/* The list is taken off the instance before the loop. Lost actions then run with nothing left
	   unconfirmed, and the loop walks an array nothing else changes. */
	unconfirmed *list = adhoc->unconfirmed;
	unsigned int count = adhoc->unconfirmed_count;
	adhoc->unconfirmed = NULL;
	adhoc->unconfirmed_count = 0;
	aud_timer_stop(adhoc->sweep_timer);
	for (unsigned int i = 0; i < count; i++)
	{
		aud_log(adhoc->logger, AUD_LOG_DEBUG,
			"%s: %s \"%s\" on network %u not seen since the DNS-SD service returned\n", "db_adhoc_browse",
			kinds[list[i].kind].display, list[i].name, list[i].network);
		kinds[list[i].kind].lost(adhoc, list[i].kind, list[i].network, list[i].name);
	}
	free(list);
}

static void all_for_now(db_adhoc_browse *adhoc, const char *type)
{
	/* Sweeps early once every browsed DNS-SD kind has reported all-for-now since the return. For
	   example, with media devices and media channels browsed, both bits must be set. */
	unsigned int kind = kind_of_type(adhoc, type);
	if (kind < KIND_COUNT)
		adhoc->all_for_now |= kinds[kind].bit;
	if (adhoc->unconfirmed && (adhoc->all_for_now & DB_BROWSE_TYPES_DNSSD) == (adhoc->types & DB_BROWSE_TYPES_DNSSD))
		sweep(adhoc);
}

static void on_sweep_timer(aud_cause cause, aud_timer *timer)
{
	if (cause == AUD_CAUSE_FIRED)
		sweep(aud_timer_get_context(timer));
}

static void on_service_up(void *context)
{
	db_adhoc_browse *adhoc = context;
	/* A zero delay runs try_again from the event loop instead of inside the library callback. */
	aud_time now = {0, 0};
	/* Not from inside the library: on the next pass of the loop. */
	aud_timer_set_oneshot(adhoc->retry_timer, NULL, &now);
}

/* Where the library can tell when the service comes up, the next try is made
 * then rather than after the pause. */
static void watch_service(db_adhoc_browse *adhoc)
{
	if (!adhoc->service_watch)
		medianet_dnssd_watch_service(adhoc->loop, on_service_up, adhoc, &adhoc->service_watch);
}

static void arm_retry(db_adhoc_browse *adhoc)
{
	aud_time pause = {(int32_t)adhoc->retry_seconds, 0};
	aud_timer_set_oneshot(adhoc->retry_timer, NULL, &pause);
}

/* The browses failed: drop them and every resolve, keep the nodes, and try
 * again after the first pause. report: tell the loss (once). */
static void wait_for_service(db_adhoc_browse *adhoc, bool report)
{
	/* Browses, resolves, the timeout and the unconfirmed list all go. The tree stays, so nodes
	   survive the absence. */
	stop_browses(adhoc, false);
	while (adhoc->active.head)
		finish_resolve(adhoc->active.head);
	while (adhoc->waiting.head)
		finish_resolve(adhoc->waiting.head);
	aud_timer_stop(adhoc->timeout_timer);
	drop_unconfirmed(adhoc);
	adhoc->state = DB_ADHOC_WAITING;
	/* Each new absence starts the back-off again from the first pause. */
	adhoc->retry_seconds = DB_ADHOC_RETRY_FIRST_SECONDS;
	arm_retry(adhoc);
	watch_service(adhoc);
	bool was_available = adhoc->service_available;
	adhoc->service_available = false;
	/* The loss is reported only when the service was available before, so the callback hears of
	   each absence once. db_adhoc_browse_start_continue passes false because nothing was lost yet. */
	if (report && was_available)
	{
		aud_log(adhoc->logger, AUD_LOG_WARNING, "%s: DNS-SD service lost, browsing again in %u s\n", "db_adhoc_browse",
			adhoc->retry_seconds);
		if (adhoc->service_callback)
			adhoc->service_callback(adhoc->service_context, false);
	}
}

static void try_again(db_adhoc_browse *adhoc)
{
	/* Guards against the timer or the watch firing after a stop, or after browsing has already
	   resumed. */
	if (adhoc->state != DB_ADHOC_WAITING)
		return;
	if (start_browses(adhoc, AUD_LOG_DEBUG) != AUD_SUCCESS)
	{
		/* Without a watch the only signal is the timer, so a different cap applies. */
		const unsigned int longest =
			adhoc->service_watch ? DB_ADHOC_RETRY_MAX_SECONDS : DB_ADHOC_RETRY_UNWATCHED_MAX_SECONDS;
		/* Each failed try doubles the pause (first, 2×first, 4×first...) until it reaches the cap,
		   then stays there. */
		adhoc->retry_seconds *= 2;
		if (adhoc->retry_seconds > longest)
			adhoc->retry_seconds = longest;
		arm_retry(adhoc);
		watch_service(adhoc);
		aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: DNS-SD service not answering, next try in %u s\n", "db_adhoc_browse",
			adhoc->retry_seconds);
		return;
	}
	aud_timer_stop(adhoc->retry_timer);
	medianet_dnssd_delete(adhoc->service_watch);
	adhoc->service_watch = NULL;
	adhoc->retry_seconds = 0;
	adhoc->state = DB_ADHOC_BROWSING;
	adhoc->service_available = true;
	/* The old list is dropped and rebuilt from the nodes kept in the tree. Each entry must then be
	   reported again to stay. */
	drop_unconfirmed(adhoc);
	if (list_unconfirmed(adhoc) != AUD_SUCCESS)
		drop_unconfirmed(adhoc); /* keeps every node rather than a part */
	if (adhoc->unconfirmed_count)
	{
		/* Entries still unconfirmed after the grace period are removed, unless every browse
		   reports all-for-now sooner. */
		aud_time grace = {DB_ADHOC_SWEEP_GRACE_SECONDS, 0};
		aud_timer_set_oneshot(adhoc->sweep_timer, NULL, &grace);
	}
	aud_log(adhoc->logger, AUD_LOG_NOTICE, "%s: DNS-SD service answers again, browsing\n", "db_adhoc_browse");
	if (adhoc->service_callback)
		adhoc->service_callback(adhoc->service_context, true);
}

static void on_retry_timer(aud_cause cause, aud_timer *timer)
{
	if (cause == AUD_CAUSE_FIRED)
		try_again(aud_timer_get_context(timer));
}

/* ---- event loop glue ---- */

static void on_deferred(aud_cause cause, aud_event_loop *loop, uint32_t id, void *context)
{
	db_adhoc_browse *adhoc = context;
	(void)loop;
	(void)id;
	/* Cleared first, so on_dnssd_readable can queue another pass while this one runs. A cause
	   other than FIRED runs no pass. */
	adhoc->deferred_id = 0;
	if (cause != AUD_CAUSE_FIRED)
		return;
	run_pass_and_log(adhoc);
}

static void on_dnssd_readable(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context)
{
	db_adhoc_browse *adhoc = context;
	(void)kind;
	if (cause != AUD_CAUSE_FIRED)
		return;
	/* Only marks the socket. The replies are read in a deferred pass, not inside the loop's
	   callback. */
	aud_fd_set_add(&adhoc->ready, sock);
	if (adhoc->deferred_id == 0)
		aud_event_loop_defer(adhoc->loop, on_deferred, adhoc, &adhoc->deferred_id);
}

static void on_timeout_timer(aud_cause cause, aud_timer *timer)
{
	if (cause == AUD_CAUSE_FIRED)
		run_pass_and_log(aud_timer_get_context(timer));
}

static void on_start_timer(aud_cause cause, aud_timer *timer)
{
	if (cause == AUD_CAUSE_FIRED)
		db_adhoc_browse_start_continue(aud_timer_get_context(timer));
}

static void run_pass_and_log(db_adhoc_browse *adhoc)
{
	aud_error err = db_adhoc_browse_process_fdset(adhoc);
	if (err != AUD_SUCCESS)
	{
		char text[AUD_ERROR_MESSAGE_SIZE];
		aud_log(adhoc->logger, AUD_LOG_ERROR, "Error processing fdset: %s\n", aud_error_get_message(err, text));
	}
}

/* ---- interface ---- */

/* The browse's four timers; on a failure none stays. */
static aud_error new_timers(db_adhoc_browse *adhoc)
{
	const struct
	{
		aud_timer_callback callback;
		aud_timer **timer;
		const char *what; /* in the Error line */
	} timers[] = {
		{on_timeout_timer, &adhoc->timeout_timer, "timer"},
		{on_start_timer, &adhoc->start_timer, "startup timer"},
		{on_retry_timer, &adhoc->retry_timer, "retry timers"},
		{on_sweep_timer, &adhoc->sweep_timer, "retry timers"},
	};
	const size_t count = sizeof timers / sizeof timers[0];
	for (size_t i = 0; i < count; i++)
	{
		aud_error err = aud_timer_new(adhoc->loop, timers[i].callback, adhoc, timers[i].timer);
		if (err != AUD_SUCCESS)
		{
			char text[AUD_ERROR_MESSAGE_SIZE];
			aud_log(adhoc->logger, AUD_LOG_ERROR, "%s: Error initialising %s : %s (%d)", "db_adhoc_browse_new",
				timers[i].what, aud_error_get_message(err, text), (int)err);
			/* Deletes the timers made so far, in reverse order, so a failure leaves none behind. */
			while (i-- > 0)
			{
				aud_timer_delete(*timers[i].timer);
				*timers[i].timer = NULL;
			}
			return err;
		}
	}
	return AUD_SUCCESS;
}

/* The loopback interface's index, for adverts of this computer's own. */
static void find_loopback(db_adhoc_browse *adhoc)
{
	aud_interface lo;
	aud_error err = aud_interface_find_loopback(&lo);
	if (err != AUD_SUCCESS)
	{
		aud_log(adhoc->logger, AUD_LOG_WARNING, "%s: Error getting localhost interface index: %d\n",
			"db_adhoc_browse_new", (int)err);
		return;
	}
	adhoc->loopback_index = lo.index;
	aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: Found localhost interface with index %d\n", "db_adhoc_browse_new",
		(int)lo.index);
}

aud_error db_adhoc_browse_new(aud_env *env, uint32_t types, db_tree *tree, db_adhoc_browse **out)
{
	aud_logger *logger = aud_env_get_logger(env);

	aud_log(logger, AUD_LOG_DEBUG, "%s: creating new browse (types=0x%08x)\n", __func__, types);
	/* At least one DNS-SD browse type is required, otherwise there would be nothing to browse. */
	if (!env || !aud_env_get_event_loop(env) || !tree || !out || !(types & DB_BROWSE_TYPES_DNSSD))
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	db_adhoc_browse *adhoc = calloc(1, sizeof *adhoc);
	if (!adhoc)
		return AUD_ERR_NOMEMORY;
	adhoc->env = env;
	adhoc->loop = aud_env_get_event_loop(env);
	adhoc->logger = logger;
	adhoc->tree = tree;
	adhoc->types = types;
	/* Counts one browse socket for each kind set in types. */
	for (unsigned int k = 0; k < KIND_COUNT; k++)
		if (types & kinds[k].bit)
			adhoc->kind_count++;
	adhoc->max_active = DB_ADHOC_DEFAULT_MAX_ACTIVE;
	/* Starts true, so the first failure in db_adhoc_browse_start_continue reports no loss. */
	adhoc->service_available = true;
	db_browse_config_init(&adhoc->config);

	aud_error err = new_timers(adhoc);
	if (err != AUD_SUCCESS)
	{
		free(adhoc);
		return err;
	}
	/* A loopback failure is not fatal. loopback_index stays 0 from calloc. */
	find_loopback(adhoc);
	*out = adhoc;
	return AUD_SUCCESS;
}

void db_adhoc_browse_delete(db_adhoc_browse *adhoc)
{
	if (!adhoc)
		return;
	/* Stops first, so every browse, resolve and timer is released before the timers are deleted. */
	db_adhoc_browse_stop(adhoc, false);
	/* db_adhoc_browse_stop frees finished only while browsing, so finished is freed here as well. */
	db_resolve_list_free(&adhoc->finished);
	aud_timer_delete(adhoc->timeout_timer);
	aud_timer_delete(adhoc->start_timer);
	aud_timer_delete(adhoc->retry_timer);
	aud_timer_delete(adhoc->sweep_timer);
	/* A pass still queued would otherwise run on the freed instance. */
	if (adhoc->deferred_id)
		aud_event_loop_cancel_deferred(adhoc->loop, adhoc->deferred_id, on_deferred, adhoc);
	free(adhoc);
}

aud_error db_adhoc_browse_set_max_sockets(db_adhoc_browse *adhoc, unsigned int n)
{
	/* n counts browse sockets plus resolves, so at least one resolve must remain. For example,
	   with kind_count 3 and n 8, max_active becomes 5. An unchanged value is accepted in any
	   state; a change is refused while browsing. */
	if (!adhoc || n <= adhoc->kind_count)
		return AUD_ERR_INVALIDPARAMETER;
	if (n == adhoc->kind_count + adhoc->max_active)
		return AUD_SUCCESS;
	if (adhoc->state == DB_ADHOC_BROWSING)
		return AUD_ERR_INVALIDSTATE;
	adhoc->max_active = n - adhoc->kind_count;
	return AUD_SUCCESS;
}

aud_error db_adhoc_browse_start_config(
	db_adhoc_browse *adhoc, const db_browse_config *config, unsigned int delay_seconds)
{
	if (!adhoc || !config || config->network_count > DB_BROWSE_MAX_NETWORKS)
		return AUD_ERR_INVALIDPARAMETER;
	if (adhoc->state != DB_ADHOC_IDLE)
		return AUD_ERR_INVALIDSTATE;
	/* The tree is cleared without reporting removals. */
	db_tree_clear(adhoc->tree, false);
	adhoc->config = *config;
	adhoc->peak_active = adhoc->started = adhoc->timed_out = 0;

	/* Only for the Debug line. aud_snprintf keeps each write inside the 32 bytes, so a long
	   interface list is cut short in the log only. */
	char list[32] = "";
	for (unsigned int n = 0; n < config->network_count; n++)
	{
		size_t used = strlen(list);
		aud_snprintf(list + used, sizeof list - used, "%s%u", n ? "," : "", config->interface_index[n]);
	}
	aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: starting browse on %d interfaces: %s\n", __func__,
		(int)config->network_count, list);
	/* The state is set before the possible direct call, because db_adhoc_browse_start_continue
	   requires DB_ADHOC_START_DELAY. */
	adhoc->state = DB_ADHOC_START_DELAY;
	aud_timer_stop(adhoc->start_timer);
	if (delay_seconds == 0)
		return db_adhoc_browse_start_continue(adhoc);
	aud_time delay = {(int32_t)delay_seconds, 0};
	return aud_timer_set_oneshot(adhoc->start_timer, NULL, &delay);
}

static void stop_browses(db_adhoc_browse *adhoc, bool log)
{
	for (unsigned int k = 0; k < KIND_COUNT; k++)
	{
		if (!adhoc->browse_op[k])
			continue;
		aud_socket s = medianet_dnssd_get_socket(adhoc->browse_op[k]);
		if (log)
			aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: Stopping browsing for type %s using socket %d\n",
				"db_adhoc_browse_stop", kinds[k].service, (int)s);
		/* Taking the socket out of ready keeps a later pass from processing an operation that is
		   being deleted. */
		aud_fd_set_remove(&adhoc->ready, s);
		medianet_dnssd_delete(adhoc->browse_op[k]);
		adhoc->browse_op[k] = NULL;
	}
}

/* One DNS-SD browse per kind; on a failure none stays. */
static aud_error start_browses(db_adhoc_browse *adhoc, aud_log_level failure_level)
{
	for (unsigned int k = 0; k < KIND_COUNT; k++)
	{
		if (!(adhoc->types & kinds[k].bit))
			continue;
		int32_t dns_error = 0;
		aud_error err = medianet_dnssd_browse(adhoc->loop, kinds[k].service, db_dnssd_browse, adhoc, on_dnssd_readable,
			adhoc, &adhoc->browse_op[k], &dns_error);
		if (err != AUD_SUCCESS)
		{
			/* Stops the browses already started, so a failure leaves none running. */
			stop_browses(adhoc, false);
			aud_log(adhoc->logger, failure_level, "Error starting %s (%s) browse (dnssd err=%d)\n", kinds[k].display,
				kinds[k].service, dns_error);
			return AUD_ERR_DNSSDFAIL;
		}
		aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: Started browsing for type %s (%s) using socket %d\n",
			"db_adhoc_browse_start_continue", kinds[k].display, kinds[k].service,
			(int)medianet_dnssd_get_socket(adhoc->browse_op[k]));
	}
	return AUD_SUCCESS;
}

aud_error db_adhoc_browse_start_continue(db_adhoc_browse *adhoc)
{
	if (!adhoc)
		return AUD_ERR_INVALIDPARAMETER;
	if (adhoc->state != DB_ADHOC_START_DELAY)
	{
		aud_log(adhoc->logger, AUD_LOG_ERROR, "Not in start-delay state");
		return AUD_ERR_INVALIDSTATE;
	}
	/* The first try logs at Error level. Retries from try_again log at Debug level. */
	if (start_browses(adhoc, AUD_LOG_ERROR) != AUD_SUCCESS)
	{
		/* A library that is not installed does not come by waiting. */
		if (medianet_dnssd_available())
			wait_for_service(adhoc, false);
		else
			adhoc->state = DB_ADHOC_IDLE;
		return AUD_ERR_DNSSDFAIL;
	}
	adhoc->state = DB_ADHOC_BROWSING;
	return AUD_SUCCESS;
}

aud_error db_adhoc_browse_stop(db_adhoc_browse *adhoc, bool report_removals)
{
	if (!adhoc)
		return AUD_ERR_INVALIDPARAMETER;
	/* Only the browsing state owns browses and resolves. The waiting state released them in
	   wait_for_service. */
	if (adhoc->state == DB_ADHOC_BROWSING)
	{
		stop_browses(adhoc, true);
		while (adhoc->active.head)
			finish_resolve(adhoc->active.head);
		while (adhoc->waiting.head)
			finish_resolve(adhoc->waiting.head);
		db_resolve_list_free(&adhoc->finished);
	}
	medianet_dnssd_delete(adhoc->service_watch);
	adhoc->service_watch = NULL;
	aud_timer_stop(adhoc->timeout_timer);
	aud_timer_stop(adhoc->start_timer);
	aud_timer_stop(adhoc->retry_timer);
	drop_unconfirmed(adhoc);
	adhoc->retry_seconds = 0;
	adhoc->service_available = true;
	/* Sockets marked readable before the stop are forgotten. */
	adhoc->ready.count = 0;
	db_tree_clear(adhoc->tree, report_removals);
	adhoc->state = DB_ADHOC_IDLE;
	return AUD_SUCCESS;
}

/* The replies of the resolves whose sockets are ready; the pass's error. */
static aud_error process_resolve_replies(db_adhoc_browse *adhoc)
{
	const char *fn = "db_adhoc_browse_process_fdset";
	aud_error result = AUD_SUCCESS;
	int32_t dns_error;
	/* Stops at the first failure. finish_pass then clears the ready set. */
	for (db_resolve *r = adhoc->active.head; r && result == AUD_SUCCESS;)
	{
		/* The reply callback run by processing can finish r and move it, so next is saved first. */
		db_resolve *next = r->next;
		aud_socket s = r->sock;
		if (aud_fd_set_contains(&adhoc->ready, s))
		{
			aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: processing resolve %p (type=%d name=%s sdref=%p s=%u)\n", fn,
				(void *)r, (int)r->kind, r->name, (void *)r->op, (unsigned int)s);
			aud_error err = medianet_dnssd_process(r->op, &dns_error);
			aud_log(
				adhoc->logger, AUD_LOG_DEBUG, "%s: processed resolve %p with err %d\n", fn, (void *)r, (int)dns_error);
			aud_fd_set_remove(&adhoc->ready, s);
			if (err != AUD_SUCCESS)
			{
				/* Its reference is dead: its socket would stay ready. */
				if (r->active && r->sock == s)
					finish_resolve(r);
				result = AUD_ERR_DNSSDFAIL;
			}
			else if (adhoc->pass_result != AUD_SUCCESS)
			{
				result = adhoc->pass_result;
			}
		}
		r = next;
	}
	return result;
}

/* Ends the resolves past their time and asks the cache to check the adverts
 * they came from. */
static void expire_resolves(db_adhoc_browse *adhoc)
{
	/* Ends every resolve whose expiry is at or before pass_time, so a reply that arrived this pass
	   has already been handled above. */
	for (db_resolve *r = adhoc->active.head; r;)
	{
		db_resolve *next = r->next;
		if (aud_time_cmp(&r->expiry, &adhoc->pass_time) <= 0)
		{
			char full[MEDIANET_DNSSD_FULL_NAME_SIZE];
			/* Saved because finish_resolve resets r->network before the interface is chosen. */
			unsigned int network = r->network;
			medianet_dnssd_full_name(full, r->name, kinds[r->kind].service);
			aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: Resolve %s/%s (%s) timed out, removing and reconfirming\n",
				"db_adhoc_browse_process_fdset", kinds[r->kind].display, r->name, full);
			finish_resolve(r);
			adhoc->timed_out++;
			uint32_t if_index =
				network < adhoc->config.network_count ? adhoc->config.interface_index[network] : adhoc->loopback_index;
			/* Asks the cache to recheck the advert that produced the resolve, since the resolve
			   never answered. */
			medianet_dnssd_reconfirm_ptr(if_index, full, NULL);
		}
		r = next;
	}
}

/* The replies of the browses whose sockets are ready, unless result already
 * holds an error; the pass's error. */
static aud_error process_browse_replies(db_adhoc_browse *adhoc, aud_error result)
{
	int32_t dns_error;
	/* Skipped entirely if the resolves already failed, so that error is what the pass returns. */
	for (unsigned int k = 0; k < KIND_COUNT && result == AUD_SUCCESS; k++)
	{
		aud_socket s = medianet_dnssd_get_socket(adhoc->browse_op[k]);
		if (!adhoc->browse_op[k] || !aud_fd_set_contains(&adhoc->ready, s))
			continue;
		aud_log(adhoc->logger, AUD_LOG_DEBUG, "%s: processing %s socket %d\n", "db_adhoc_browse_process_fdset",
			kinds[k].display, (int)s);
		aud_error err = medianet_dnssd_process(adhoc->browse_op[k], &dns_error);
		aud_fd_set_remove(&adhoc->ready, s);
		if (err != AUD_SUCCESS)
		{
			/* A browse that cannot be processed is dead. It is handled like a browse error reply. */
			adhoc->service_lost = true;
			result = AUD_ERR_DNSSDFAIL;
		}
		else if (adhoc->pass_result != AUD_SUCCESS)
		{
			result = adhoc->pass_result;
		}
	}
	return result;
}

/* The end of every pass, even after an error, so that waiting resolves
 * never stall until the next readable socket. */
static void finish_pass(db_adhoc_browse *adhoc)
{
	/* Refills active from waiting, including slots freed by expiry and cancellation. */
	start_waiting(adhoc);
	db_resolve_list_free(&adhoc->finished);
	/* The head of active has the earliest expiry, so one timer covers every active resolve. */
	if (adhoc->active.head)
		aud_timer_set_oneshot(adhoc->timeout_timer, &adhoc->active.head->expiry, NULL);
	else
		aud_timer_stop(adhoc->timeout_timer);
	adhoc->ready.count = 0;
}

aud_error db_adhoc_browse_process_fdset(db_adhoc_browse *adhoc)
{
	if (!adhoc)
		return AUD_ERR_INVALIDPARAMETER;
	/* One timestamp for the whole pass. Expiries set and compared in it all use the same time. */
	aud_time_now(&adhoc->pass_time);
	adhoc->pass_result = AUD_SUCCESS;

	aud_error result = process_resolve_replies(adhoc);
	expire_resolves(adhoc);
	result = process_browse_replies(adhoc, result);
	/* A failed browse means the service went away (Windows: its sockets stay
	 * ready for ever): browse again once it is back. */
	if (adhoc->service_lost)
	{
		adhoc->service_lost = false;
		/* Only a browsing instance starts waiting. One that is already waiting or idle keeps its
		   state. */
		if (adhoc->state == DB_ADHOC_BROWSING)
			wait_for_service(adhoc, true);
	}
	finish_pass(adhoc);
	/* With no processing error, the pass returns the first error a callback recorded. */
	if (result == AUD_SUCCESS)
		result = adhoc->pass_result;
	return result;
}

aud_error db_adhoc_browse_set_service_callback(
	db_adhoc_browse *adhoc, db_adhoc_service_callback callback, void *context)
{
	if (!adhoc)
		return AUD_ERR_INVALIDPARAMETER;
	adhoc->service_callback = callback;
	adhoc->service_context = context;
	return AUD_SUCCESS;
}

db_adhoc_state db_adhoc_browse_get_state(const db_adhoc_browse *adhoc)
{
	return adhoc ? adhoc->state : DB_ADHOC_IDLE;
}

bool db_adhoc_browse_is_service_available(const db_adhoc_browse *adhoc)
{
	/* NULL counts as available. */
	return !adhoc || adhoc->service_available;
}

unsigned int db_adhoc_browse_get_retry_seconds(const db_adhoc_browse *adhoc)
{
	/* 0 unless waiting, since retry_seconds has no meaning in other states. */
	return adhoc && adhoc->state == DB_ADHOC_WAITING ? adhoc->retry_seconds : 0;
}

unsigned int db_adhoc_browse_get_unconfirmed_count(const db_adhoc_browse *adhoc)
{
	return adhoc ? adhoc->unconfirmed_count : 0;
}

unsigned int db_adhoc_browse_get_max_active(const db_adhoc_browse *adhoc)
{
	return adhoc ? adhoc->max_active : 0;
}

unsigned int db_adhoc_browse_get_active_count(const db_adhoc_browse *adhoc)
{
	return adhoc ? adhoc->active.count : 0;
}

unsigned int db_adhoc_browse_get_waiting_count(const db_adhoc_browse *adhoc)
{
	return adhoc ? adhoc->waiting.count : 0;
}

unsigned int db_adhoc_browse_get_peak_active(const db_adhoc_browse *adhoc)
{
	return adhoc ? adhoc->peak_active : 0;
}

unsigned int db_adhoc_browse_get_resolves_started(const db_adhoc_browse *adhoc)
{
	return adhoc ? adhoc->started : 0;
}

unsigned int db_adhoc_browse_get_resolves_timed_out(const db_adhoc_browse *adhoc)
{
	return adhoc ? adhoc->timed_out : 0;
}

bool db_adhoc_browse_is_pending(const db_adhoc_browse *adhoc, const char *name, bool *active)
{
	if (!adhoc || !name)
		return false;
	/* Matches on name only, whatever the kind or network. Active is searched first, so *active is
	   true when both lists hold the name. */
	const db_resolve_list *lists[2] = {&adhoc->active, &adhoc->waiting};
	for (int i = 0; i < 2; i++)
	{
		for (const db_resolve *r = lists[i]->head; r; r = r->next)
		{
			if (!strcmp(r->name, name))
			{
				if (active)
					*active = i == 0;
				return true;
			}
		}
	}
	return false;
}

const db_browse_config *db_adhoc_browse_get_config(const db_adhoc_browse *adhoc)
{
	return adhoc ? &adhoc->config : NULL;
}

uint32_t db_adhoc_browse_get_loopback_index(const db_adhoc_browse *adhoc)
{
	return adhoc ? adhoc->loopback_index : 0;
}
