/* Time values of the media-network stack and the clock every timer reads.
 *
 * aud_time is {seconds, microseconds} on the wall clock. Every timer, every
 * timeout and the log timestamp read the time through aud_time_now only, so
 * a test can install its own clock with aud_time_set_source and drive long
 * timers without sleeping. */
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

/* Replaces the clock that aud_time_now reads; NULL restores the wall clock.
 * Meant for tests. */
void aud_time_set_source(aud_time_source src);

/* The current time (wall clock, seconds since 1970 UTC, unless a test source
 * is installed). INVALIDPARAMETER without out. */
aud_error aud_time_now(aud_time *out);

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
