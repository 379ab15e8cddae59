/* Timers of the event loop.
 *
 * Timers fire inside aud_sockets_process, in expiry order (ties in the order
 * they were scheduled), against one reading of aud_time_now per pass; a timer
 * due exactly now fires. A recurring timer is rescheduled to the pass's time
 * plus its interval (missed periods are not made up). A timer created or
 * rescheduled inside a timer callback never fires in the same pass. */
#ifndef AUD_TIMER_H
#define AUD_TIMER_H

#include <stdbool.h>

#include "aud/aud_error.h"
#include "aud/aud_event_loop.h"
#include "aud/aud_time.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct aud_timer aud_timer;

/* The callback reads its context with aud_timer_get_context. */
typedef void (*aud_timer_callback)(aud_cause cause, aud_timer *timer);

/* A recurring timer: first expiry at first (normalised) or, when NULL, now
 * plus interval. interval must be greater than zero. */
aud_error aud_timer_new_recurring(aud_event_loop *loop, aud_timer_callback callback, const aud_time *first,
	const aud_time *interval, void *context, aud_timer **out);

/* A one-shot timer expiring at absolute (or now, when NULL; then delay is
 * required) plus delay (if given). The loop frees it after it fires: the
 * owner must not use it afterwards. */
aud_error aud_timer_new_oneshot(aud_event_loop *loop, aud_timer_callback callback, const aud_time *absolute,
	const aud_time *delay, void *context, aud_timer **out);

/* A reusable timer, created stopped. When it fires as a one-shot it stops
 * instead of being freed; the owner deletes it with aud_timer_delete. */
aud_error aud_timer_new(aud_event_loop *loop, aud_timer_callback callback, void *context, aud_timer **out);

/* Reschedules as recurring (arguments as for aud_timer_new_recurring). */
aud_error aud_timer_set_recurring(aud_timer *timer, const aud_time *first, const aud_time *interval);

/* Reschedules as one-shot (arguments as for aud_timer_new_oneshot). */
aud_error aud_timer_set_oneshot(aud_timer *timer, const aud_time *absolute, const aud_time *delay);

/* Stops a reusable timer (INVALIDPARAMETER for other timers); stopping a
 * stopped timer succeeds. */
aud_error aud_timer_stop(aud_timer *timer);

/* Frees the timer, or inside a timer dispatch marks it to be freed when the
 * dispatch ends. Safe from the timer's own callback. */
aud_error aud_timer_delete(aud_timer *timer);

/* true for a reusable timer that is scheduled, firing or rescheduled. */
bool aud_timer_is_active(const aud_timer *timer);

/* The expiry, or NULL when the timer is stopped (or absent). */
const aud_time *aud_timer_get_expiry(const aud_timer *timer);

void *aud_timer_get_context(const aud_timer *timer);
aud_event_loop *aud_timer_get_loop(const aud_timer *timer);

#ifdef __cplusplus
}
#endif

#endif
