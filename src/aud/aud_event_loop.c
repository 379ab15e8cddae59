/* The event loop's socket registry and its life cycle. */
#include "aud/aud_event_loop.h"
#include "aud/aud_event_loop_private.h"

#include <stdlib.h>
#include <string.h>

/* calloc zeroes the whole loop, so every kind list starts empty with no sockets, no dispatch is
   marked and deferred array 0 accepts calls; *out is left untouched on any error. */
aud_error aud_event_loop_new(aud_event_loop **out)
{
	if (!out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_event_loop *loop = calloc(1, sizeof *loop);
	if (!loop)
	{
		return AUD_ERR_NOMEMORY;
	}
	*out = loop;
	return AUD_SUCCESS;
}

void aud_event_loop_delete(aud_event_loop *loop)
{
	if (!loop)
	{
		return;
	}
	/* Set first so that watch_socket calls made from the cleanup callbacks below get
	   AUD_ERR_CLOSING instead of adding registrations to lists that are being freed. */
	loop->closing = true;
	aud_timer_free_all(loop);
	for (int k = 0; k < AUD_SOCKET_KIND_COUNT; k++)
	{
		registration *r = loop->kinds[k].head;
		while (r)
		{
			registration *next = r->next;
			free(r);
			r = next;
		}
		/* The fds count is reset with the lists so that a later fill would add nothing for this
		   kind. */
		loop->kinds[k].head = loop->kinds[k].tail = NULL;
		loop->kinds[k].fds.count = 0;
	}
	/* Both arrays may hold calls: the accepting one, and the other when the
	 * loop is deleted from inside a deferred call. */
	aud_event_loop_run_deferred(loop, AUD_CAUSE_CLEANUP);
	aud_event_loop_run_deferred(loop, AUD_CAUSE_CLEANUP);
	aud_event_loop_free_deferred(loop);
	free(loop);
}

/* A linear search that also returns registrations marked REG_REMOVED; callers check the state
   themselves. */
static registration *find_registration(socket_kind_list *list, aud_socket sock)
{
	registration *r;
	for (r = list->head; r; r = r->next)
	{
		if (r->sock == sock)
		{
			return r;
		}
	}
	return NULL;
}

static void unlink_registration(socket_kind_list *list, registration *target)
{
	/* prev is kept so that removing the last entry moves the tail back to it; a target not in the
	   list changes nothing. */
	registration *prev = NULL;
	registration *r;
	for (r = list->head; r; prev = r, r = r->next)
	{
		if (r == target)
		{
			if (prev)
			{
				prev->next = r->next;
			}
			else
			{
				list->head = r->next;
			}
			if (list->tail == r)
			{
				list->tail = prev;
			}
			return;
		}
	}
}

static aud_error remove_registration(aud_event_loop *loop, aud_socket_kind kind, registration *r)
{
	socket_kind_list *list = &loop->kinds[kind];
	/* The dispatch loop is walking this list and reads r->next after each handler, so freeing r
	   here would leave it reading freed memory; the entry is only marked, and sweep_kind frees it. */
	if (loop->in_dispatch)
	{
		r->state = REG_REMOVED;
		loop->pending_kinds |= 1u << kind;
		return AUD_SUCCESS;
	}
	unlink_registration(list, r);
	aud_fd_set_remove(&list->fds, r->sock);
	free(r);
	return AUD_SUCCESS;
}

/* A new registration at the end of its kind's list; while the loop
 * dispatches it waits there until the dispatch ends. */
static aud_error add_registration(
	aud_event_loop *loop, aud_socket_kind kind, aud_socket sock, aud_socket_handler handler, void *context)
{
	socket_kind_list *list = &loop->kinds[kind];
	registration *r = calloc(1, sizeof *r);
	if (!r)
	{
		return AUD_ERR_NOMEMORY;
	}
	r->sock = sock;
	r->handler = handler;
	r->context = context;
	/* An entry added during dispatch is kept out of fds, and the dispatch skips it because only
	   REG_ACTIVE entries are called. */
	if (loop->in_dispatch)
	{
		r->state = REG_ADDED;
		loop->pending_kinds |= 1u << kind;
	}
	else
	{
		r->state = REG_ACTIVE;
		aud_fd_set_add(&list->fds, sock);
	}
	if (list->tail)
	{
		list->tail->next = r;
	}
	else
	{
		list->head = r;
	}
	list->tail = r;
	return AUD_SUCCESS;
}

/* A socket no longer watched (no handler given); r is its registration,
 * live or removed earlier in this dispatch, or NULL. */
static aud_error unwatch(aud_event_loop *loop, aud_socket_kind kind, registration *r, bool live, aud_watch_mode mode)
{
	/* Removing an absent socket counts as success only in AUD_WATCH_ANY; UPDATE and ADD report
	   NOTFOUND. */
	if (!live)
	{
		return mode == AUD_WATCH_ANY ? AUD_SUCCESS : AUD_ERR_NOTFOUND;
	}
	if (mode == AUD_WATCH_ADD)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	return remove_registration(loop, kind, r);
}

aud_error aud_event_loop_watch_socket(aud_event_loop *loop, aud_socket sock, aud_socket_kind kind,
	aud_socket_handler handler, void *context, aud_watch_mode mode)
{
	/* The unsigned casts make negative kind or mode values fail the range checks too. */
	if (!loop || !aud_socket_is_valid(sock) || (unsigned)kind >= AUD_SOCKET_KIND_COUNT ||
		(unsigned)mode > AUD_WATCH_ADD)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (loop->closing)
	{
		return AUD_ERR_CLOSING;
	}
	registration *r = find_registration(&loop->kinds[kind], sock);
	/* An entry removed earlier in this dispatch counts as absent, so ADD can succeed and reuse it
	   below. */
	bool live = r && r->state != REG_REMOVED;
	if (!handler)
	{
		return unwatch(loop, kind, r, live, mode);
	}
	if (live && mode == AUD_WATCH_ADD)
	{
		return AUD_ERR_ALREADY;
	}
	if (!live && mode == AUD_WATCH_UPDATE)
	{
		return AUD_ERR_NOTFOUND;
	}
	if (!r)
	{
		return add_registration(loop, kind, sock, handler, context);
	}
	/* For an active entry the new handler applies at once, even later in the current dispatch; an
	   entry still REG_ADDED keeps waiting for the sweep. */
	r->handler = handler;
	r->context = context;
	if (!live)
	{
		/* Removed earlier in this dispatch: revive it as a new addition. */
		r->state = REG_ADDED;
	}
	return AUD_SUCCESS;
}

unsigned int aud_event_loop_socket_count(const aud_event_loop *loop, aud_socket_kind kind)
{
	unsigned int n = 0;
	if (!loop || (unsigned)kind >= AUD_SOCKET_KIND_COUNT)
	{
		return 0;
	}
	for (const registration *r = loop->kinds[kind].head; r; r = r->next)
	{
		/* Counts REG_ACTIVE and REG_ADDED entries. */
		n += r->state != REG_REMOVED;
	}
	return n;
}

/* One pass over the list: removed entries are unlinked, freed and dropped from fds, and added ones
   become active and join fds. */
static void sweep_kind(socket_kind_list *list)
{
	registration *prev = NULL;
	registration *r = list->head;
	while (r)
	{
		registration *next = r->next;
		if (r->state == REG_REMOVED)
		{
			if (prev)
			{
				prev->next = next;
			}
			else
			{
				list->head = next;
			}
			if (list->tail == r)
			{
				list->tail = prev;
			}
			aud_fd_set_remove(&list->fds, r->sock);
			free(r);
		}
		else
		{
			if (r->state == REG_ADDED)
			{
				r->state = REG_ACTIVE;
				aud_fd_set_add(&list->fds, r->sock);
			}
			prev = r;
		}
		r = next;
	}
}

void aud_event_loop_dispatch_sockets(aud_event_loop *loop, aud_socket_set *set)
{
	/* With set NULL no handler runs, but the sweep below still applies pending changes. */
	for (int k = 0; set && k < AUD_SOCKET_KIND_COUNT; k++)
	{
		aud_fd_set *ready = aud_socket_set_get(set, k);
		if (ready->count == 0)
		{
			continue;
		}
		loop->in_dispatch = true;
		/* Each matched socket is taken out of ready, so the walk can stop once ready is empty and
		   no socket fires twice. */
		for (registration *r = loop->kinds[k].head; r && ready->count; r = r->next)
		{
			if (r->state == REG_ACTIVE && aud_fd_set_remove(ready, r->sock))
			{
				r->handler(AUD_CAUSE_FIRED, r->sock, (aud_socket_kind)k, r->context);
			}
		}
		loop->in_dispatch = false;
	}
	for (int k = 0; k < AUD_SOCKET_KIND_COUNT; k++)
	{
		if (loop->pending_kinds & (1u << k))
		{
			sweep_kind(&loop->kinds[k]);
		}
	}
	loop->pending_kinds = 0;
}

static void merge_fds(aud_fd_set *to, const aud_fd_set *from)
{
	/* An empty destination takes the whole source at once; otherwise sockets are added one by one
	   until the set holds AUD_FD_SET_MAX. */
	if (to->count == 0)
	{
		memcpy(to->fds, from->fds, from->count * sizeof from->fds[0]);
		to->count = from->count;
		return;
	}
	for (uint32_t i = 0; i < from->count && to->count < AUD_FD_SET_MAX; i++)
	{
		aud_fd_set_add(to, from->fds[i]);
	}
}

void aud_event_loop_fill(aud_event_loop *loop, aud_socket_set *set)
{
	for (int k = 0; k < AUD_SOCKET_KIND_COUNT; k++)
	{
		aud_fd_set *fds = aud_socket_set_get(set, k);
		merge_fds(fds, &loop->kinds[k].fds);
		/* set->count accumulates the sockets of all three kinds. */
		set->count += fds->count;
	}
}
