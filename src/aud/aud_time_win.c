/* Wall clock and sleep on Windows. */
#include "aud/aud_time_platform.h"

#include <windows.h>

/* 100-nanosecond intervals between 1 January 1601 and 1 January 1970. */
#define FILETIME_UNIX_EPOCH 116444736000000000ULL

void aud_time_platform_wall_clock(aud_time *out)
{
	FILETIME ft;
	GetSystemTimeAsFileTime(&ft);
	uint64_t t = ((uint64_t) ft.dwHighDateTime << 32) | ft.dwLowDateTime;
	t -= FILETIME_UNIX_EPOCH;
	out->tv_sec = (int32_t) (t / 10000000u);
	out->tv_usec = (int32_t) ((t % 10000000u) / 10u);
}

aud_error aud_time_platform_sleep_ms(int64_t ms)
{
	/* Alertable: a queued asynchronous call ends the wait early. Waits
	 * beyond what one call takes are made of several. */
	while (ms > 0)
	{
		DWORD step = ms >= (int64_t) (INFINITE - 1) ? INFINITE - 1 : (DWORD) ms;
		if (SleepEx(step, TRUE) == WAIT_IO_COMPLETION)
		{
			return AUD_ERR_INTERRUPTED;
		}
		ms -= step;
	}
	return AUD_SUCCESS;
}
