/* AvahiPoll over aud_event_loop socket handlers and aud_timers. */
#include "browse/dnssd_avahi_poll.h"

#include <stdlib.h>
#include <sys/time.h>

#include "aud/aud_timer.h"

/* One node per avahi watch, in a singly linked list headed by the poll; several watches may share
   a descriptor, while the loop registration for each descriptor and kind is shared among them. */
struct AvahiWatch
{
	dnssd_avahi_poll *owner;
	int fd;
	AvahiWatchEvent wanted;
	AvahiWatchEvent happened; /* during its callback */
	AvahiWatchCallback callback;
	void *userdata;
	/* Set by watch_free; only sweep_dead unlinks the node, and only at depth 0, so on_socket's
	   walk can still follow w->next after a callback freed w. */
	bool dead; /* freed by avahi; unlinked once no callback runs */
	AvahiWatch *next;
};

struct AvahiTimeout
{
	dnssd_avahi_poll *owner;
	aud_timer *timer;
	AvahiTimeoutCallback callback;
	void *userdata;
	AvahiTimeout *next;
};

struct dnssd_avahi_poll
{
	AvahiPoll api;
	aud_event_loop *loop; /* NULL once the loop is being deleted */
	AvahiWatch *watches;
	AvahiTimeout *timeouts;
	/* Counts nested watch and timeout callbacks; while it is above 0, dead watches stay linked. */
	unsigned int depth; /* avahi callbacks running */
};

/* The loop's socket kinds and the avahi events they stand for. */
static const struct
{
	aud_socket_kind kind;
	AvahiWatchEvent event;
} kinds[] = {
	{AUD_SOCKET_KIND_READ, AVAHI_WATCH_IN},
	{AUD_SOCKET_KIND_WRITE, AVAHI_WATCH_OUT},
};

#define KIND_COUNT (sizeof kinds / sizeof kinds[0])

/* Unlinks and frees every dead watch through a pointer to the previous link, so removing the head
   needs no special case; callers run it only when depth is 0. */
static void sweep_dead(dnssd_avahi_poll *poll)
{
	AvahiWatch **link = &poll->watches;
	while (*link)
	{
		AvahiWatch *w = *link;
		if (w->dead)
		{
			*link = w->next;
			free(w);
		}
		else
		{
			link = &w->next;
		}
	}
}

static void leave_callback(dnssd_avahi_poll *poll)
{
	if (--poll->depth == 0)
		sweep_dead(poll);
}

/* Called for one descriptor and kind; only the live watches of that descriptor that want the
   matching event are called. */
static void on_socket(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context)
{
	dnssd_avahi_poll *poll = context;
	AvahiWatchEvent event = kind == AUD_SOCKET_KIND_WRITE ? AVAHI_WATCH_OUT : AVAHI_WATCH_IN;

	/* Any cause other than a firing is ignored, and depth is not touched. */
	if (cause != AUD_CAUSE_FIRED)
		return;
	poll->depth++;
	/* Watches made by a callback go to the head of the list: they wait for
	 * the next dispatch. */
	for (AvahiWatch *w = poll->watches; w; w = w->next)
	{
		if (w->dead || w->fd != sock || !(w->wanted & event))
			continue;
		w->happened = event;
		w->callback(w, w->fd, event, w->userdata);
		/* Cleared again so that watch_get_events outside the callback reports no events. */
		w->happened = 0;
	}
	leave_callback(poll);
}

/* One loop registration per descriptor and kind, held while any live watch
 * of that descriptor wants the kind's event. */
static aud_error sync_registrations(dnssd_avahi_poll *poll, int fd)
{
	/* The first failure is kept, but both kinds are still synced. */
	aud_error result = AUD_SUCCESS;
	/* After dnssd_avahi_poll_forget_loop the loop's registrations are gone already, so none are
	   touched. */
	if (!poll->loop)
		return AUD_SUCCESS;
	for (size_t k = 0; k < KIND_COUNT; k++)
	{
		bool wanted = false;
		for (const AvahiWatch *w = poll->watches; w && !wanted; w = w->next)
			wanted = !w->dead && w->fd == fd && (w->wanted & kinds[k].event);
		aud_error err =
			aud_event_loop_watch_socket(poll->loop, fd, kinds[k].kind, wanted ? on_socket : NULL, poll, AUD_WATCH_ANY);
		if (err != AUD_SUCCESS && result == AUD_SUCCESS)
			result = err;
	}
	return result;
}

static AvahiWatch *watch_new(
	const AvahiPoll *api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
	dnssd_avahi_poll *poll = api->userdata;
	if (fd < 0 || !callback || !poll->loop)
		return NULL;
	AvahiWatch *w = calloc(1, sizeof *w);
	if (!w)
		return NULL;
	w->owner = poll;
	w->fd = fd;
	w->wanted = event;
	w->callback = callback;
	w->userdata = userdata;
	w->next = poll->watches;
	poll->watches = w;
	/* On failure the new watch is marked dead and the descriptor resynced, so a registration this
	   call added for the other kind is dropped again; avahi gets NULL. */
	if (sync_registrations(poll, fd) != AUD_SUCCESS)
	{
		w->dead = true;
		sync_registrations(poll, fd);
		if (poll->depth == 0)
			sweep_dead(poll);
		return NULL;
	}
	return w;
}

static void watch_update(AvahiWatch *w, AvahiWatchEvent event)
{
	w->wanted = event;
	sync_registrations(w->owner, w->fd);
}

static AvahiWatchEvent watch_get_events(AvahiWatch *w)
{
	return w->happened;
}

static void watch_free(AvahiWatch *w)
{
	dnssd_avahi_poll *poll = w->owner;
	w->dead = true;
	sync_registrations(poll, w->fd);
	if (poll->depth == 0)
		sweep_dead(poll);
}

static void on_timer(aud_cause cause, aud_timer *timer)
{
	AvahiTimeout *t = aud_timer_get_context(timer);
	dnssd_avahi_poll *poll = t->owner;
	if (cause != AUD_CAUSE_FIRED)
		return;
	poll->depth++;
	/* The poll was read from t beforehand because the callback may free t. */
	t->callback(t, t->userdata); /* may free t */
	leave_callback(poll);
}

/* Sets the timer to go off when the wall clock reaches tv. */
static void arm(AvahiTimeout *t, const struct timeval *tv)
{
	struct timeval now;
	gettimeofday(&now, NULL);
	/* For example, a deadline of 10.2 s with the wall clock at 9.9 s gives 300000 µs, armed as a
	   delay of {0, 300000}; a deadline already passed is clamped to 0 and fires on the next pass. */
	int64_t usec = ((int64_t)tv->tv_sec - now.tv_sec) * AUD_USEC_PER_SEC + ((int64_t)tv->tv_usec - now.tv_usec);
	if (usec < 0)
		usec = 0;
	aud_time delay = {(int32_t)(usec / AUD_USEC_PER_SEC), (int32_t)(usec % AUD_USEC_PER_SEC)};
	aud_timer_set_oneshot(t->timer, NULL, &delay);
}

static AvahiTimeout *timeout_new(
	const AvahiPoll *api, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
	dnssd_avahi_poll *poll = api->userdata;
	if (!callback || !poll->loop)
		return NULL;
	AvahiTimeout *t = calloc(1, sizeof *t);
	if (!t)
		return NULL;
	t->owner = poll;
	t->callback = callback;
	t->userdata = userdata;
	if (aud_timer_new(poll->loop, on_timer, t, &t->timer) != AUD_SUCCESS)
	{
		free(t);
		return NULL;
	}
	/* Without tv the timer exists but is not armed until timeout_update gives a time. */
	if (tv)
		arm(t, tv);
	t->next = poll->timeouts;
	poll->timeouts = t;
	return t;
}

static void timeout_update(AvahiTimeout *t, const struct timeval *tv)
{
	/* The loop's timers are gone once it is being deleted, so the update does nothing. */
	if (!t->owner->loop)
		return;
	if (tv)
		arm(t, tv);
	else
		aud_timer_stop(t->timer);
}

static void timeout_free(AvahiTimeout *t)
{
	for (AvahiTimeout **link = &t->owner->timeouts; *link; link = &(*link)->next)
	{
		if (*link == t)
		{
			*link = t->next;
			break;
		}
	}
	/* Without a loop the timer was deleted with it; only the struct is freed. */
	if (t->owner->loop)
		aud_timer_delete(t->timer);
	free(t);
}

aud_error dnssd_avahi_poll_new(aud_event_loop *loop, dnssd_avahi_poll **out)
{
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	if (!loop)
		return AUD_ERR_INVALIDPARAMETER;
	dnssd_avahi_poll *poll = calloc(1, sizeof *poll);
	if (!poll)
		return AUD_ERR_NOMEMORY;
	poll->loop = loop;
	poll->api.userdata = poll;
	poll->api.watch_new = watch_new;
	poll->api.watch_update = watch_update;
	poll->api.watch_get_events = watch_get_events;
	poll->api.watch_free = watch_free;
	poll->api.timeout_new = timeout_new;
	poll->api.timeout_update = timeout_update;
	poll->api.timeout_free = timeout_free;
	*out = poll;
	return AUD_SUCCESS;
}

void dnssd_avahi_poll_delete(dnssd_avahi_poll *poll)
{
	if (!poll)
		return;
	/* What avahi never freed: the watches' registrations, the timers. */
	for (AvahiWatch *w = poll->watches; w; w = w->next)
		w->dead = true;
	/* Every watch is marked dead in the earlier pass, so each resync finds nothing wanted and
	   drops both registrations of the descriptor. */
	for (AvahiWatch *w = poll->watches; w; w = w->next)
		sync_registrations(poll, w->fd);
	/* Sweeps whatever depth says; the client must have been freed first. */
	sweep_dead(poll);
	while (poll->timeouts)
		timeout_free(poll->timeouts);
	free(poll);
}

const AvahiPoll *dnssd_avahi_poll_get(dnssd_avahi_poll *poll)
{
	return poll ? &poll->api : NULL;
}

bool dnssd_avahi_poll_in_callback(const dnssd_avahi_poll *poll)
{
	return poll && poll->depth > 0;
}

void dnssd_avahi_poll_forget_loop(dnssd_avahi_poll *poll)
{
	if (poll)
		poll->loop = NULL;
}
