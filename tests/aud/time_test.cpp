// Time arithmetic, the clocks, the replaceable clock and sleep's argument
// rules.
#include "aud/aud_time.h"

#include "fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

int64_t usec(const aud_time &t)
{
	return static_cast<int64_t>(t.tv_sec) * AUD_USEC_PER_SEC + t.tv_usec;
}

// The system's steady clock, read here without the stack.
int64_t system_steady_usec()
{
#ifdef _WIN32
	LARGE_INTEGER f, c;
	QueryPerformanceFrequency(&f);
	QueryPerformanceCounter(&c);
	return c.QuadPart / f.QuadPart * AUD_USEC_PER_SEC + c.QuadPart % f.QuadPart * AUD_USEC_PER_SEC / f.QuadPart;
#else
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * AUD_USEC_PER_SEC + ts.tv_nsec / 1000;
#endif
}

int64_t steady_now_usec()
{
	aud_time t;
	aud_time_now(&t);
	return usec(t);
}

} // namespace

TEST(AudTime, NormaliseCarriesBothWays)
{
	struct Case
	{
		aud_time in;
		aud_time out;
	} cases[] = {
		{{1, 2500000}, {3, 500000}},
		{{1, -1}, {0, 999999}},
		{{0, -2000001}, {-3, 999999}},
		{{5, 999999}, {5, 999999}},
	};
	for (Case c : cases)
	{
		aud_time_normalise(&c.in);
		EXPECT_EQ(c.in.tv_sec, c.out.tv_sec);
		EXPECT_EQ(c.in.tv_usec, c.out.tv_usec);
	}
}

TEST(AudTime, AddSubCompare)
{
	aud_time a{10, 700000}, b{2, 600000}, r;
	aud_time_add(&r, &a, &b);
	EXPECT_EQ(r.tv_sec, 13);
	EXPECT_EQ(r.tv_usec, 300000);
	aud_time_sub(&r, &b, &a);
	EXPECT_EQ(r.tv_sec, -9);
	EXPECT_EQ(r.tv_usec, 900000);
	aud_time_sub(&r, &a, &a);
	EXPECT_TRUE(aud_time_is_zero(&r));

	aud_time x{1, 5}, y{1, 6}, z{2, 0};
	EXPECT_LT(aud_time_cmp(&x, &y), 0);
	EXPECT_GT(aud_time_cmp(&z, &y), 0);
	EXPECT_EQ(aud_time_cmp(&x, &x), 0);
}

TEST(AudTime, NowReadsTheInstalledSource)
{
	{
		FakeClock clock(42, 1500000);
		aud_time t;
		ASSERT_EQ(aud_time_now(&t), AUD_SUCCESS);
		EXPECT_EQ(t.tv_sec, 43);
		EXPECT_EQ(t.tv_usec, 500000);
	}
	int64_t before = system_steady_usec();
	int64_t now = steady_now_usec(); // back on the system's clock
	EXPECT_GE(now, before);
	EXPECT_EQ(aud_time_now(nullptr), AUD_ERR_INVALIDPARAMETER);
}

// Timers run on the steady clock, which setting the computer's clock does
// not move: aud_time_now is read between two reads of that clock.
TEST(AudTime, NowReadsTheSteadyClock)
{
	for (int i = 0; i < 1000; i++)
	{
		int64_t before = system_steady_usec();
		int64_t now = steady_now_usec();
		int64_t after = system_steady_usec();
		ASSERT_LE(before, now);
		ASSERT_LE(now, after);
	}
}

// It never goes back and keeps step with the time that passes.
TEST(AudTime, NowKeepsStepWithElapsedTime)
{
	using std::chrono::steady_clock;
	const int64_t sleep_usec = 100000;
	steady_clock::time_point start = steady_clock::now();
	int64_t first = steady_now_usec();
	std::this_thread::sleep_for(std::chrono::microseconds(sleep_usec));
	int64_t last = first;
	for (int i = 0; i < 1000; i++)
	{
		int64_t now = steady_now_usec();
		ASSERT_GE(now, last);
		last = now;
	}
	int64_t elapsed = std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - start).count();
	EXPECT_GE(last - first, sleep_usec);
	// Read inside the other clock's interval: never longer than it (1 ms for
	// the two clocks' rounding).
	EXPECT_LE(last - first, elapsed + 1000);
}

// What a person reads (log time stamps) comes from the wall clock, in 64
// bits; a test clock stands in for it too.
TEST(AudTime, WallClockIsTheSystemTimeOrTheTestClock)
{
	int64_t before = static_cast<int64_t>(std::time(nullptr));
	int64_t wall = 0;
	ASSERT_EQ(aud_time_wall_clock(&wall), AUD_SUCCESS);
	int64_t after = static_cast<int64_t>(std::time(nullptr));
	EXPECT_GE(wall / AUD_USEC_PER_SEC, before);
	EXPECT_LE(wall / AUD_USEC_PER_SEC, after);
	{
		FakeClock clock(1796115903, 250000);
		ASSERT_EQ(aud_time_wall_clock(&wall), AUD_SUCCESS);
		EXPECT_EQ(wall, 1796115903LL * AUD_USEC_PER_SEC + 250000);
	}
	EXPECT_EQ(aud_time_wall_clock(nullptr), AUD_ERR_INVALIDPARAMETER);
}

TEST(AudTime, SleepRejectsNegativeFields)
{
	aud_time neg_s{-1, 0}, neg_us{0, -1}, tiny{0, 1};
	EXPECT_EQ(aud_sleep(&neg_s), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_sleep(&neg_us), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_sleep(nullptr), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_sleep(&tiny), AUD_SUCCESS); // rounds up to 1 ms
}
