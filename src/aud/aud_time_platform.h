/* Platform clock and sleep behind aud_time. */
#ifndef AUD_TIME_PLATFORM_H
#define AUD_TIME_PLATFORM_H

#include "aud/aud_time.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The wall clock: seconds and microseconds since 1 January 1970 UTC. */
void aud_time_platform_wall_clock(aud_time *out);

/* Sleeps for ms milliseconds; INTERRUPTED when a signal ends the wait. */
aud_error aud_time_platform_sleep_ms(int64_t ms);

#ifdef __cplusplus
}
#endif

#endif
