// A settable clock for tests of timers and timestamps: installed through
// aud_time_set_source for the lifetime of a FakeClock object.
#pragma once

#include "aud/aud_time.h"

class FakeClock
{
  public:
	explicit FakeClock(int32_t sec = 1000000, int32_t usec = 0)
	{
		now() = aud_time{sec, usec};
		aud_time_set_source(&FakeClock::read);
	}
	~FakeClock() { aud_time_set_source(nullptr); }
	FakeClock(const FakeClock &) = delete;
	FakeClock &operator=(const FakeClock &) = delete;

	void set(int32_t sec, int32_t usec) { now() = aud_time{sec, usec}; }
	void advance_ms(int64_t ms)
	{
		aud_time d{static_cast<int32_t>(ms / 1000), static_cast<int32_t>((ms % 1000) * 1000)};
		aud_time_add(&now(), &now(), &d);
	}
	aud_time get() const { return now(); }

  private:
	static aud_time &now()
	{
		static aud_time t{0, 0};
		return t;
	}
	static void read(aud_time *out) { *out = now(); }
};
