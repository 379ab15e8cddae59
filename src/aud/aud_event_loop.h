/* The event loop: socket handlers, deferred calls and (aud_timer.h) timers.
 *
 * The loop never waits. The application fills a socket set from it, selects
 * on the set and hands the result back (aud_sockets.h); the loop then calls
 * the handlers of ready sockets, the deferred calls and the due timers. Every
 * callback receives a cause first: AUD_CAUSE_FIRED for a normal call,
 * AUD_CAUSE_CLEANUP only for deferred calls still queued when the loop is
 * destroyed. Handlers may add, update and remove registrations, timers and
 * deferred calls from inside any callback. */
#ifndef AUD_EVENT_LOOP_H
#define AUD_EVENT_LOOP_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_socket.h"
#include "aud/aud_time.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum aud_cause
{
	AUD_CAUSE_FIRED = 0,
	AUD_CAUSE_CLEANUP = 1
} aud_cause;

/* The three kinds of socket readiness, in dispatch order. */
typedef enum aud_socket_kind
{
	AUD_SOCKET_KIND_READ = 0,
	AUD_SOCKET_KIND_WRITE = 1,
	AUD_SOCKET_KIND_EXCEPTION = 2
} aud_socket_kind;

#define AUD_SOCKET_KIND_COUNT 3

/* Modes of aud_event_loop_watch_socket. */
typedef enum aud_watch_mode
{
	AUD_WATCH_ANY = 0,    /* add, update or remove */
	AUD_WATCH_UPDATE = 1, /* update or remove an existing registration only */
	AUD_WATCH_ADD = 2     /* add only */
} aud_watch_mode;

typedef struct aud_event_loop aud_event_loop;

typedef void (*aud_socket_handler)(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context);

typedef void (*aud_deferred_call)(aud_cause cause, aud_event_loop *loop, uint32_t id, void *context);

aud_error aud_event_loop_new(aud_event_loop **out);

/* Frees every timer and registration, runs the still queued deferred calls
 * once with AUD_CAUSE_CLEANUP, then frees the loop. */
void aud_event_loop_delete(aud_event_loop *loop);

/* Registers, updates (new handler/context) or, with handler NULL, removes the
 * handler of one socket for one kind. Mode AUD_WATCH_UPDATE gives NOTFOUND
 * without an existing registration; AUD_WATCH_ADD gives ALREADY with one.
 * INVALIDPARAMETER for an invalid socket or kind; NOMEMORY. Inside a
 * dispatch an addition becomes active when the dispatch ends and a removed
 * handler is never called again. */
aud_error aud_event_loop_watch_socket(aud_event_loop *loop, aud_socket sock, aud_socket_kind kind,
	aud_socket_handler handler, void *context, aud_watch_mode mode);

/* Number of registrations of a kind that are (or will become) active. */
unsigned int aud_event_loop_socket_count(const aud_event_loop *loop, aud_socket_kind kind);

/* Queues a call for the next processing pass; *out_id (may be NULL) receives
 * its identifier (never 0). Calls queued from a deferred call wait for the
 * next run. NOMEMORY when the queue cannot grow. */
aud_error aud_event_loop_defer(aud_event_loop *loop, aud_deferred_call call, void *context, uint32_t *out_id);

/* Skips a queued call. NOTFOUND unless id names a queued entry whose call and
 * context both match. */
aud_error aud_event_loop_cancel_deferred(aud_event_loop *loop, uint32_t id, aud_deferred_call call, void *context);

/* true when at least one deferred call is queued (cancelled ones included). */
bool aud_event_loop_has_deferred(const aud_event_loop *loop);

#ifdef __cplusplus
}
#endif

#endif
