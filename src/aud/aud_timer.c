/* Timers: a list sorted by expiry, and a pending list that receives the
 * timers created or rescheduled while timers are being fired. */
#include "aud/aud_timer.h"
#include "aud/aud_event_loop_private.h"

#include <stdlib.h>

/* Inserts after every timer with an earlier or equal expiry. */
static void insert_sorted(aud_event_loop *loop, aud_timer *t)
{
	/* Walks past every timer whose expiry is earlier or equal (cmp <= 0), so ties keep their
	   scheduling order: A and then B, both due at 5.0 s, fire A first. */
	aud_timer **link = &loop->timers;
	while (*link && aud_time_cmp(&(*link)->expiry, &t->expiry) <= 0)
	{
		link = &(*link)->next;
	}
	t->next = *link;
	*link = t;
	t->in_sorted = true;
}

static void unlink_sorted(aud_event_loop *loop, aud_timer *t)
{
	aud_timer **link = &loop->timers;
	/* Searches the whole list. When t is absent the list is left as it is, but t's link and flag
	   are still cleared. */
	while (*link && *link != t)
	{
		link = &(*link)->next;
	}
	if (*link)
	{
		*link = t->next;
	}
	t->next = NULL;
	t->in_sorted = false;
}

static void append_pending(aud_event_loop *loop, aud_timer *t)
{
	/* The flag stops a timer from being appended twice. A second append would link the tail to
	   itself and make the pending walk loop forever. */
	if (t->in_pending)
	{
		return;
	}
	t->pending_next = NULL;
	if (loop->pending_tail)
	{
		loop->pending_tail->pending_next = t;
	}
	else
	{
		loop->pending_head = t;
	}
	loop->pending_tail = t;
	t->in_pending = true;
}

/* Puts a timer with a new expiry where it belongs: at once outside a timer
 * dispatch, through the pending list inside one. */
static void schedule(aud_timer *t, timer_state dispatch_state)
{
	aud_event_loop *loop = t->loop;
	/* Inside a dispatch the sorted list is not touched, because fire_due is walking it. The state
	   change alone makes take_unscheduled move a listed timer to the pending list; an unlisted
	   timer is queued here. */
	if (loop->in_timer_dispatch)
	{
		t->state = dispatch_state;
		if (!t->in_sorted)
		{
			append_pending(loop, t);
		}
		return;
	}
	/* Outside a dispatch, a timer that is already listed is taken out first, so it is never in the
	   list twice. */
	if (t->in_sorted)
	{
		unlink_sorted(loop, t);
	}
	t->state = TIMER_SCHEDULED;
	insert_sorted(loop, t);
}

static bool positive(const aud_time *t)
{
	/* Expects normalised values. It is false for zero and for any negative number of seconds. */
	return t->tv_sec > 0 || (t->tv_sec == 0 && t->tv_usec > 0);
}

static aud_error recurring_times(
	const aud_time *first, const aud_time *interval, aud_time *out_expiry, aud_time *out_interval)
{
	/* The interval is checked after it is normalised, so a zero or negative period is rejected
	   before anything is allocated or changed. Without first, the first expiry is one interval
	   from now: now 100.2 s and interval 0.9 s give 101.1 s. */
	if (!interval)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	*out_interval = *interval;
	aud_time_normalise(out_interval);
	if (!positive(out_interval))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (first)
	{
		*out_expiry = *first;
		aud_time_normalise(out_expiry);
	}
	else
	{
		aud_time now;
		aud_time_now(&now);
		aud_time_add(out_expiry, &now, out_interval);
	}
	return AUD_SUCCESS;
}

static aud_error oneshot_expiry(const aud_time *absolute, const aud_time *delay, aud_time *out_expiry)
{
	/* At least one of absolute and delay is required. With both, the expiry is absolute plus
	   delay; with only absolute, the zero delay leaves it unchanged. */
	if (!absolute && !delay)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_time base;
	if (absolute)
	{
		base = *absolute;
	}
	else
	{
		aud_time_now(&base);
	}
	aud_time zero = {0, 0};
	aud_time_add(out_expiry, &base, delay ? delay : &zero);
	return AUD_SUCCESS;
}

static aud_error make_timer(
	aud_event_loop *loop, aud_timer_callback callback, void *context, bool reusable, aud_timer **out)
{
	if (!loop || !callback || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* A loop that is closing accepts no new timers. */
	if (loop->closing)
	{
		return AUD_ERR_CLOSING;
	}
	/* calloc leaves both list flags false and the interval at zero, and fire_due reads a zero
	   interval as one-shot. */
	aud_timer *t = calloc(1, sizeof *t);
	if (!t)
	{
		return AUD_ERR_NOMEMORY;
	}
	t->loop = loop;
	t->callback = callback;
	t->context = context;
	t->reusable = reusable;
	t->state = TIMER_STOPPED;
	*out = t;
	return AUD_SUCCESS;
}

aud_error aud_timer_new_recurring(aud_event_loop *loop, aud_timer_callback callback, const aud_time *first,
	const aud_time *interval, void *context, aud_timer **out)
{
	aud_time expiry, period;
	aud_timer *t;
	/* The times are checked before the timer is allocated, so an invalid argument leaves nothing
	   to free. */
	aud_error e = recurring_times(first, interval, &expiry, &period);
	if (e == AUD_SUCCESS)
	{
		e = make_timer(loop, callback, context, false, &t);
	}
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	t->expiry = expiry;
	t->interval = period;
	/* TIMER_ADDED only takes effect when the timer is created inside a timer callback; otherwise
	   the timer is scheduled at once. */
	schedule(t, TIMER_ADDED);
	*out = t;
	return AUD_SUCCESS;
}

aud_error aud_timer_new_oneshot(aud_event_loop *loop, aud_timer_callback callback, const aud_time *absolute,
	const aud_time *delay, void *context, aud_timer **out)
{
	aud_time expiry;
	aud_timer *t;
	aud_error e = oneshot_expiry(absolute, delay, &expiry);
	if (e == AUD_SUCCESS)
	{
		/* Not reusable: when it fires, the dispatch marks it deleted and frees it. */
		e = make_timer(loop, callback, context, false, &t);
	}
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	t->expiry = expiry;
	schedule(t, TIMER_ADDED);
	*out = t;
	return AUD_SUCCESS;
}

aud_error aud_timer_new(aud_event_loop *loop, aud_timer_callback callback, void *context, aud_timer **out)
{
	/* Reusable and stopped: it is in no list until aud_timer_set_recurring or
	   aud_timer_set_oneshot schedules it. */
	return make_timer(loop, callback, context, true, out);
}

aud_error aud_timer_set_recurring(aud_timer *timer, const aud_time *first, const aud_time *interval)
{
	if (!timer)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* A timer marked deleted during a dispatch cannot be rescheduled. This includes a fired
	   non-reusable one-shot inside its own callback. */
	if (timer->state == TIMER_DELETED)
	{
		return AUD_ERR_INVALIDSTATE;
	}
	aud_time expiry, period;
	aud_error e = recurring_times(first, interval, &expiry, &period);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	timer->expiry = expiry;
	timer->interval = period;
	schedule(timer, TIMER_RESCHEDULED);
	return AUD_SUCCESS;
}

aud_error aud_timer_set_oneshot(aud_timer *timer, const aud_time *absolute, const aud_time *delay)
{
	if (!timer)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (timer->state == TIMER_DELETED)
	{
		return AUD_ERR_INVALIDSTATE;
	}
	aud_time expiry;
	aud_error e = oneshot_expiry(absolute, delay, &expiry);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	timer->expiry = expiry;
	/* The zero interval is what makes fire_due treat the timer as one-shot. */
	timer->interval.tv_sec = 0;
	timer->interval.tv_usec = 0;
	schedule(timer, TIMER_RESCHEDULED);
	return AUD_SUCCESS;
}

aud_error aud_timer_stop(aud_timer *timer)
{
	if (!timer || !timer->reusable)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (timer->state == TIMER_DELETED)
	{
		return AUD_ERR_INVALIDSTATE;
	}
	timer->state = TIMER_STOPPED;
	/* Inside a dispatch the timer stays listed. take_unscheduled drops it, and place_pending skips
	   it if it was pending. */
	if (!timer->loop->in_timer_dispatch && timer->in_sorted)
	{
		unlink_sorted(timer->loop, timer);
	}
	return AUD_SUCCESS;
}

aud_error aud_timer_delete(aud_timer *timer)
{
	if (!timer)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_event_loop *loop = timer->loop;
	/* Inside a dispatch, a listed timer is only marked, and take_unscheduled or place_pending
	   frees it later, so the list fire_due walks stays intact. Any other timer is freed at once. */
	if (loop->in_timer_dispatch && (timer->in_sorted || timer->in_pending))
	{
		timer->state = TIMER_DELETED;
		return AUD_SUCCESS;
	}
	if (timer->in_sorted)
	{
		unlink_sorted(loop, timer);
	}
	free(timer);
	return AUD_SUCCESS;
}

bool aud_timer_is_active(const aud_timer *timer)
{
	if (!timer)
	{
		return false;
	}
	/* STOPPED and DELETED timers count as inactive. */
	switch (timer->state)
	{
	case TIMER_SCHEDULED:
	case TIMER_ADDED:
	case TIMER_FIRING:
	case TIMER_RESCHEDULED: return true;
	default: return false;
	}
}

const aud_time *aud_timer_get_expiry(const aud_timer *timer)
{
	return aud_timer_is_active(timer) ? &timer->expiry : NULL;
}

void *aud_timer_get_context(const aud_timer *timer)
{
	return timer ? timer->context : NULL;
}

aud_event_loop *aud_timer_get_loop(const aud_timer *timer)
{
	return timer ? timer->loop : NULL;
}

const aud_time *aud_timer_first_expiry(const aud_event_loop *loop)
{
	/* The list is sorted, so the first scheduled entry is the earliest. Entries marked during a
	   dispatch are skipped. loop must not be NULL. */
	for (const aud_timer *t = loop->timers; t; t = t->next)
	{
		if (t->state == TIMER_SCHEDULED)
		{
			return &t->expiry;
		}
	}
	return NULL;
}

/* Calls every scheduled timer due at now, in expiry order; a recurring one
 * that stays firing is due again an interval from now. */
static void fire_due(aud_event_loop *loop, const aud_time *now)
{
	/* Callbacks cannot unlink or free listed timers during a dispatch, so following next after a
	   callback stays valid. */
	for (aud_timer *t = loop->timers; t; t = t->next)
	{
		if (t->state != TIMER_SCHEDULED)
		{
			continue;
		}
		/* The list is sorted, so the first scheduled timer that is not yet due ends the pass. An
		   expiry equal to now fires. */
		if (aud_time_cmp(&t->expiry, now) > 0)
		{
			break;
		}
		if (positive(&t->interval))
		{
			/* The callback may stop, delete or reschedule the timer, and each of these changes the
			   state. Only a timer still FIRING gets its next expiry from now: now 10.0 s and
			   interval 0.5 s give 10.5 s, however late this pass runs. */
			t->state = TIMER_FIRING;
			t->callback(AUD_CAUSE_FIRED, t);
			if (t->state == TIMER_FIRING)
			{
				aud_time_add(&t->expiry, now, &t->interval);
			}
		}
		else
		{
			/* The state is set before the callback, so the callback sees the timer already stopped
			   or deleted. A reusable timer can be rescheduled from there. */
			t->state = t->reusable ? TIMER_STOPPED : TIMER_DELETED;
			t->callback(AUD_CAUSE_FIRED, t);
		}
	}
}

/* Takes every timer that is no longer simply scheduled out of the list:
 * deleted ones are freed (unless pending), the others to be placed again
 * wait in the pending list. */
static void take_unscheduled(aud_event_loop *loop)
{
	aud_timer **link = &loop->timers;
	while (*link)
	{
		aud_timer *t = *link;
		if (t->state == TIMER_SCHEDULED)
		{
			link = &t->next;
			continue;
		}
		*link = t->next;
		t->next = NULL;
		t->in_sorted = false;
		if (t->state == TIMER_DELETED)
		{
			/* A deleted timer that is still on the pending list is freed by place_pending instead,
			   so it is never freed twice. */
			if (!t->in_pending)
			{
				free(t);
			}
		}
		else if (t->state != TIMER_STOPPED)
		{
			/* FIRING, ADDED and RESCHEDULED timers wait here to be reinserted with their new
			   expiry. append_pending ignores timers that are already queued. */
			append_pending(loop, t);
		}
	}
}

/* Places the pending timers in the list by expiry, or frees them. */
static void place_pending(aud_event_loop *loop)
{
	aud_timer *p = loop->pending_head;
	/* The pending list is detached first, which leaves it empty for the next dispatch. */
	loop->pending_head = loop->pending_tail = NULL;
	while (p)
	{
		aud_timer *next = p->pending_next;
		p->pending_next = NULL;
		p->in_pending = false;
		if (p->state == TIMER_DELETED)
		{
			free(p);
		}
		else if (p->state != TIMER_STOPPED)
		{
			/* Inserts directly after in_timer_dispatch has been cleared, so these timers can only
			   fire from the next dispatch. */
			p->state = TIMER_SCHEDULED;
			insert_sorted(loop, p);
		}
		p = next;
	}
}

void aud_timer_dispatch(aud_event_loop *loop, const aud_time *now)
{
	/* The flag makes every timer call from a callback defer its list changes. The single now is
	   used for every due check and every recurring reschedule in this pass. */
	loop->in_timer_dispatch = true;
	loop->pending_head = loop->pending_tail = NULL;
	fire_due(loop, now);
	take_unscheduled(loop);
	loop->in_timer_dispatch = false;
	place_pending(loop);
}

void aud_timer_free_all(aud_event_loop *loop)
{
	aud_timer *t = loop->timers;
	while (t)
	{
		aud_timer *next = t->next;
		/* A timer on both lists is freed only through the pending list, so none is freed twice. */
		if (!t->in_pending)
		{
			free(t);
		}
		t = next;
	}
	loop->timers = NULL;
	t = loop->pending_head;
	while (t)
	{
		aud_timer *next = t->pending_next;
		free(t);
		t = next;
	}
	loop->pending_head = loop->pending_tail = NULL;
}
