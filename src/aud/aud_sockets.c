/* The socket-set adapter: fills the application's socket set from the event
 * loop and dispatches what the application's select found ready. */
#include "aud/aud_sockets.h"
#include "aud/aud_env.h"
#include "aud/aud_event_loop_private.h"

#include <stdlib.h>

/* The adapter's state: env as given to aud_sockets_new, and the loop taken from it once at
   creation. The loop may be NULL; creation still succeeds, and fill and process then return
   INVALIDSTATE. */
struct aud_sockets
{
	aud_env *env;
	aud_event_loop *loop;
	/* Set only while aud_sockets_process runs, so that a nested call from a handler gets
	   INVALIDSTATE. */
	bool busy;
};

aud_error aud_sockets_new(aud_env *env, aud_sockets **out)
{
	if (!env || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_sockets *s = calloc(1, sizeof *s);
	if (!s)
	{
		return AUD_ERR_NOMEMORY;
	}
	s->env = env;
	s->loop = aud_env_get_event_loop(env);
	*out = s;
	return AUD_SUCCESS;
}

void aud_sockets_delete(aud_sockets *sockets)
{
	free(sockets);
}

/* Longest time the application may wait without asking the loop again. */
static const aud_time k_max_wait = {60, 0};

aud_error aud_sockets_fill(aud_sockets *sockets, aud_socket_set *set, aud_time *timeout)
{
	if (!sockets)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (!sockets->loop)
	{
		return AUD_ERR_INVALIDSTATE;
	}
	if (set)
	{
		aud_event_loop_fill(sockets->loop, set);
	}
	if (timeout)
	{
		aud_time now, next;
		aud_time_now(&now);
		/* The deadline starts 60 seconds ahead and drops to the first timer's expiry when that is
		   earlier: with now {100, 0} and a timer at {103, 250000}, timeout becomes {3, 250000}. */
		aud_time_add(&next, &now, &k_max_wait);
		const aud_time *first = aud_timer_first_expiry(sockets->loop);
		if (first && aud_time_cmp(first, &next) < 0)
		{
			next = *first;
		}
		if (aud_event_loop_has_deferred(sockets->loop))
		{
			next.tv_sec = 0;
			next.tv_usec = 0;
		}
		aud_time_sub(timeout, &next, &now);
		/* A timer already past gives a negative difference, which is clamped to zero. */
		if (timeout->tv_sec < 0)
		{
			timeout->tv_sec = 0;
			timeout->tv_usec = 0;
		}
	}
	return AUD_SUCCESS;
}

aud_error aud_sockets_process(aud_sockets *sockets, aud_socket_set *set)
{
	if (!sockets)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (sockets->busy || !sockets->loop)
	{
		return AUD_ERR_INVALIDSTATE;
	}
	sockets->busy = true;
	aud_event_loop *loop = sockets->loop;
	aud_event_loop_dispatch_sockets(loop, set);
	aud_event_loop_run_deferred(loop, AUD_CAUSE_FIRED);
	aud_time now;
	aud_time_now(&now);
	/* Now is read after the socket handlers ran, so timers that came due during them fire in this
	   pass; the second deferred run takes the calls that the timers queued. */
	aud_timer_dispatch(loop, &now);
	aud_event_loop_run_deferred(loop, AUD_CAUSE_FIRED);
	sockets->busy = false;
	return AUD_SUCCESS;
}

aud_error aud_sockets_run_pass(aud_sockets *sockets, const aud_time *wait, int *out_ready)
{
	static const aud_time k_no_wait = {0, 0};
	if (out_ready)
	{
		*out_ready = 0;
	}
	if (!sockets)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_socket_set *set = malloc(sizeof *set);
	if (!set)
	{
		return AUD_ERR_NOMEMORY;
	}
	/* malloc leaves the counts undefined and fill adds to them, so the set is cleared first. */
	aud_socket_set_clear(set);
	aud_error e = aud_sockets_fill(sockets, set, NULL);
	/* With no sockets the select is skipped but process still runs, so timers and deferred calls
	   fire; a failed fill or select skips process. */
	if (e == AUD_SUCCESS && set->count > 0)
	{
		/* Here a NULL wait means just look, not the unlimited wait that NULL means to
		   aud_socket_set_select. */
		e = aud_socket_set_select(set, wait ? wait : &k_no_wait, out_ready);
	}
	if (e == AUD_SUCCESS)
	{
		e = aud_sockets_process(sockets, set);
	}
	free(set);
	return e;
}
