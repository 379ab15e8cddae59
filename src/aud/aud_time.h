/* Time values of the media-network stack and the clocks it reads.
 *
 * aud_time is {seconds, microseconds}. aud_time_now reads the steady clock:
 * it counts from an arbitrary start (on most systems the computer's start),
 * only ever moves forward, and does not move when the computer's clock is
 * set. Every timer, timeout and deadline of the stack reads it, so setting
 * the clock back an hour stops none of them. Its 32-bit seconds last 68
 * years from that start.
 *
 * The wall clock (aud_time_wall_clock) is only for what a person reads, such
 * as the log's time stamps; nothing waits on it.
 *
 * A test installs its own clock with aud_time_set_source and drives long
 * timers without sleeping; both reads then return that clock, unless the
 * test also gives the wall clock a source of its own
 * (aud_time_set_wall_source), to step it apart from the steady one. */
#ifndef AUD_TIME_H
#define AUD_TIME_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUD_USEC_PER_SEC 1000000

typedef struct aud_time
{
	int32_t tv_sec;
	int32_t tv_usec; /* 0..999,999 once normalised */
} aud_time;

/* A clock: writes the current time into out. */
typedef void (*aud_time_source)(aud_time *out);

/* Replaces the clock that aud_time_now and aud_time_wall_clock read; NULL
 * restores the system's clocks. Meant for tests. */
void aud_time_set_source(aud_time_source src);

/* Replaces the clock that aud_time_wall_clock reads, before the source of
 * aud_time_set_source; NULL ends that. Meant for tests that set the wall
 * clock back or forward and show that nothing waits on it. */
void aud_time_set_wall_source(aud_time_source src);

/* The steady clock's current time (unless a test source is installed).
 * INVALIDPARAMETER without out. */
aud_error aud_time_now(aud_time *out);

/* The wall clock: microseconds since 1 January 1970 UTC, in 64 bits (past
 * 2038). With a test source installed, that source's time read as seconds
 * since 1970. INVALIDPARAMETER without out. */
aud_error aud_time_wall_clock(int64_t *out_usec);

/* Carries whole millions of microseconds (in either direction) into the
 * seconds, so that tv_usec ends in 0..999,999. */
void aud_time_normalise(aud_time *t);

/* out = a + b, normalised. out may be a or b. */
void aud_time_add(aud_time *out, const aud_time *a, const aud_time *b);

/* out = a - b, normalised (may be negative: tv_sec < 0). out may be a or b. */
void aud_time_sub(aud_time *out, const aud_time *a, const aud_time *b);

/* Compares by seconds, then microseconds: <0, 0 or >0. */
int aud_time_cmp(const aud_time *a, const aud_time *b);

/* true when both fields are zero. */
bool aud_time_is_zero(const aud_time *t);

/* Sleeps for tv_sec * 1000 ms plus tv_usec rounded up to whole milliseconds.
 * INVALIDPARAMETER for a negative field; INTERRUPTED when a signal ends the
 * wait early. Real time: not affected by aud_time_set_source. */
aud_error aud_sleep(const aud_time *t);

#ifdef __cplusplus
}
#endif

#endif
