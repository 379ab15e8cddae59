/* Clocks and sleep on POSIX. */
#include "aud/aud_time_platform.h"

#include <errno.h>
#include <time.h>

void aud_time_platform_steady_clock(aud_time *out)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	/* Seconds are narrowed to 32 bits, and nanoseconds are truncated to whole microseconds:
	   1,234,567 ns gives 1,234 µs. */
	out->tv_sec = (int32_t)ts.tv_sec;
	out->tv_usec = (int32_t)(ts.tv_nsec / 1000);
}

int64_t aud_time_platform_wall_clock_usec(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	return (int64_t)ts.tv_sec * AUD_USEC_PER_SEC + ts.tv_nsec / 1000;
}

aud_error aud_time_platform_sleep_ms(int64_t ms)
{
	struct timespec ts;
	ts.tv_sec = (time_t)(ms / 1000);
	/* 2,500 ms splits into 2 s and 500,000,000 ns. A negative ms gives negative fields, which
	   nanosleep rejects (EINVAL), so the call reports INVALIDPARAMETER. */
	ts.tv_nsec = (long)(ms % 1000) * 1000000L;
	if (nanosleep(&ts, NULL) != 0)
	{
		return errno == EINTR ? AUD_ERR_INTERRUPTED : AUD_ERR_INVALIDPARAMETER;
	}
	return AUD_SUCCESS;
}
