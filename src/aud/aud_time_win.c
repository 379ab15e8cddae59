/* Clocks and sleep on Windows. */
#include "aud/aud_time_platform.h"

#include <windows.h>

/* 100-nanosecond intervals between 1 January 1601 and 1 January 1970. */
#define FILETIME_UNIX_EPOCH 116444736000000000ULL
#define FILETIME_TICKS_PER_USEC 10u

/* The performance counter: steady, counted from the computer's start, at a
 * frequency fixed at boot (so read once). Unlike the tick count it has
 * sub-millisecond resolution, which the loop's 500-microsecond waits need. */
void aud_time_platform_steady_clock(aud_time *out)
{
	static LONGLONG frequency = 0;
	if (frequency == 0)
	{
		LARGE_INTEGER f;
		QueryPerformanceFrequency(&f);
		frequency = f.QuadPart;
	}
	LARGE_INTEGER counter;
	QueryPerformanceCounter(&counter);
	uint64_t ticks = (uint64_t)counter.QuadPart;
	uint64_t per_second = (uint64_t)frequency;
	/* The remainder is below the frequency (MHz range), so times a million
	 * it stays far inside 64 bits. */
	out->tv_sec = (int32_t)(ticks / per_second);
	out->tv_usec = (int32_t)((ticks % per_second) * AUD_USEC_PER_SEC / per_second);
}

int64_t aud_time_platform_wall_clock_usec(void)
{
	FILETIME ft;
	GetSystemTimeAsFileTime(&ft);
	uint64_t t = ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
	return (int64_t)((t - FILETIME_UNIX_EPOCH) / FILETIME_TICKS_PER_USEC);
}

aud_error aud_time_platform_sleep_ms(int64_t ms)
{
	/* Alertable: a queued asynchronous call ends the wait early. Waits
	 * beyond what one call takes are made of several. */
	while (ms > 0)
	{
		DWORD step = ms >= (int64_t)(INFINITE - 1) ? INFINITE - 1 : (DWORD)ms;
		if (SleepEx(step, TRUE) == WAIT_IO_COMPLETION)
		{
			return AUD_ERR_INTERRUPTED;
		}
		ms -= step;
	}
	return AUD_SUCCESS;
}
