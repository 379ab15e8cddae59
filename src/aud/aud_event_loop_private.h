/* Inside of the event loop, shared by its parts (registry, timers, deferred
 * calls) and the socket-set adapter. Not for other subsystems. */
#ifndef AUD_EVENT_LOOP_PRIVATE_H
#define AUD_EVENT_LOOP_PRIVATE_H

#include "aud/aud_event_loop.h"
#include "aud/aud_sockets.h"
#include "aud/aud_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum registration_state
{
	REG_ACTIVE,
	REG_ADDED,  /* added during dispatch: active when the dispatch ends */
	REG_REMOVED /* removed during dispatch: freed when the dispatch ends */
} registration_state;

typedef struct registration
{
	struct registration *next;
	aud_socket sock;
	aud_socket_handler handler;
	void *context;
	registration_state state;
} registration;

typedef struct socket_kind_list
{
	registration *head;
	registration *tail;
	aud_fd_set fds; /* the active registrations' sockets, at most 1,024 */
} socket_kind_list;

typedef enum timer_state
{
	TIMER_SCHEDULED,
	TIMER_ADDED,       /* created during a timer dispatch */
	TIMER_DELETED,     /* to be freed when the dispatch ends */
	TIMER_FIRING,      /* a recurring timer inside its callback */
	TIMER_RESCHEDULED, /* rescheduled during a timer dispatch */
	TIMER_STOPPED
} timer_state;

struct aud_timer
{
	aud_timer *next;         /* in the sorted list */
	aud_timer *pending_next; /* in the pending list */
	aud_event_loop *loop;
	aud_timer_callback callback;
	void *context;
	bool reusable;
	bool in_sorted;
	bool in_pending;
	timer_state state;
	aud_time expiry;
	aud_time interval; /* zero for a one-shot timer */
};

typedef struct deferred_entry
{
	aud_deferred_call call;
	void *context;
	bool cancelled;
} deferred_entry;

typedef struct deferred_array
{
	deferred_entry *entries;
	uint32_t count;
	uint32_t capacity;
} deferred_array;

#define DEFERRED_INITIAL_CAPACITY 16
#define DEFERRED_ID_BASE_FIRST 0x00000001u
#define DEFERRED_ID_BASE_SECOND 0x80000001u

struct aud_event_loop
{
	socket_kind_list kinds[AUD_SOCKET_KIND_COUNT];
	bool in_dispatch;
	uint32_t pending_kinds; /* bit per kind with additions or removals to sweep */

	aud_timer *timers;       /* sorted by expiry, ties in insertion order */
	aud_timer *pending_head; /* during a timer dispatch */
	aud_timer *pending_tail;
	bool in_timer_dispatch;

	deferred_array deferred[2];
	unsigned int accepting; /* index of the array that takes new calls */

	bool closing;
};

/* Calls the handlers of the ready sockets in set (read, write, exception),
 * then sweeps the registry changes made meanwhile. */
void aud_event_loop_dispatch_sockets(aud_event_loop *loop, aud_socket_set *set);

/* Adds the registered sockets to set (see aud_sockets_fill). */
void aud_event_loop_fill(aud_event_loop *loop, aud_socket_set *set);

/* Runs the queued deferred calls with cause (calls queued meanwhile wait). */
void aud_event_loop_run_deferred(aud_event_loop *loop, aud_cause cause);

/* Frees both deferred arrays. */
void aud_event_loop_free_deferred(aud_event_loop *loop);

/* Fires the timers due at now. */
void aud_timer_dispatch(aud_event_loop *loop, const aud_time *now);

/* Frees every timer of the loop. */
void aud_timer_free_all(aud_event_loop *loop);

/* The expiry of the first scheduled timer, or NULL. */
const aud_time *aud_timer_first_expiry(const aud_event_loop *loop);

#ifdef __cplusplus
}
#endif

#endif
