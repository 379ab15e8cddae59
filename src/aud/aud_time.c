/* Time arithmetic and the replaceable clock. */
#include "aud/aud_time.h"
#include "aud/aud_time_platform.h"

#include <stddef.h>

/* Process-wide clocks set by tests; NULL selects the platform's steady and wall clocks. */
static aud_time_source g_source = NULL;
static aud_time_source g_wall_source = NULL;

void aud_time_set_source(aud_time_source src)
{
	g_source = src;
}

void aud_time_set_wall_source(aud_time_source src)
{
	g_wall_source = src;
}

aud_error aud_time_now(aud_time *out)
{
	if (!out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (g_source)
	{
		g_source(out);
		/* Only a test source's value is normalised here; the platform clock's value is used as
		   written. */
		aud_time_normalise(out);
	}
	else
	{
		aud_time_platform_steady_clock(out);
	}
	return AUD_SUCCESS;
}

aud_error aud_time_wall_clock(int64_t *out_usec)
{
	if (!out_usec)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_time_source source = g_wall_source ? g_wall_source : g_source;
	if (source)
	{
		aud_time t;
		/* The source's value is not normalised first, but the sum still comes out right: {2,
		   -500000} gives 1,500,000 microseconds. */
		source(&t);
		*out_usec = (int64_t)t.tv_sec * AUD_USEC_PER_SEC + t.tv_usec;
	}
	else
	{
		*out_usec = aud_time_platform_wall_clock_usec();
	}
	return AUD_SUCCESS;
}

static void set_from_usec(aud_time *out, int64_t sec, int64_t usec)
{
	/* C division truncates toward zero, so a negative remainder is folded back: {1, -300000} gives
	   {0, 700000}, and {1, 2500000} gives {3, 500000}. */
	sec += usec / AUD_USEC_PER_SEC;
	usec %= AUD_USEC_PER_SEC;
	if (usec < 0)
	{
		usec += AUD_USEC_PER_SEC;
		sec -= 1;
	}
	out->tv_sec = (int32_t)sec;
	out->tv_usec = (int32_t)usec;
}

void aud_time_normalise(aud_time *t)
{
	if (t)
	{
		set_from_usec(t, t->tv_sec, t->tv_usec);
	}
}

void aud_time_add(aud_time *out, const aud_time *a, const aud_time *b)
{
	if (out && a && b)
	{
		/* Summed in 64 bits so the intermediate fields cannot overflow before the carry. */
		set_from_usec(out, (int64_t)a->tv_sec + b->tv_sec, (int64_t)a->tv_usec + b->tv_usec);
	}
}

void aud_time_sub(aud_time *out, const aud_time *a, const aud_time *b)
{
	if (out && a && b)
	{
		set_from_usec(out, (int64_t)a->tv_sec - b->tv_sec, (int64_t)a->tv_usec - b->tv_usec);
	}
}

/* Fields are compared directly, so a and b must be non-NULL and normalised: {0, 1500000} would
   compare below {1, 0}. */
int aud_time_cmp(const aud_time *a, const aud_time *b)
{
	if (a->tv_sec != b->tv_sec)
	{
		return a->tv_sec < b->tv_sec ? -1 : 1;
	}
	if (a->tv_usec != b->tv_usec)
	{
		return a->tv_usec < b->tv_usec ? -1 : 1;
	}
	return 0;
}

bool aud_time_is_zero(const aud_time *t)
{
	return t && t->tv_sec == 0 && t->tv_usec == 0;
}

aud_error aud_sleep(const aud_time *t)
{
	if (!t || t->tv_sec < 0 || t->tv_usec < 0)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* Microseconds round up to whole milliseconds: {2, 1500} sleeps 2002 ms and {0, 1} sleeps 1
	   ms. */
	int64_t ms = (int64_t)t->tv_sec * 1000 + ((int64_t)t->tv_usec + 999) / 1000;
	return aud_time_platform_sleep_ms(ms);
}
