/* Platform clocks and sleep behind aud_time. */
#ifndef AUD_TIME_PLATFORM_H
#define AUD_TIME_PLATFORM_H

#include "aud/aud_time.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The system's steady clock: seconds and microseconds from its start. */
void aud_time_platform_steady_clock(aud_time *out);

/* The wall clock: microseconds since 1 January 1970 UTC. */
int64_t aud_time_platform_wall_clock_usec(void);

/* Sleeps for ms milliseconds; INTERRUPTED when a signal ends the wait. */
aud_error aud_time_platform_sleep_ms(int64_t ms);

#ifdef __cplusplus
}
#endif

#endif
