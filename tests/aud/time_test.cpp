// Time arithmetic, the replaceable clock and sleep's argument rules.
#include "aud/aud_time.h"

#include "fake_clock.h"

#include <gtest/gtest.h>

TEST(AudTime, NormaliseCarriesBothWays)
{
	struct Case { aud_time in; aud_time out; } cases[] = {
		{ { 1, 2500000 }, { 3, 500000 } },
		{ { 1, -1 }, { 0, 999999 } },
		{ { 0, -2000001 }, { -3, 999999 } },
		{ { 5, 999999 }, { 5, 999999 } },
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
	aud_time a{ 10, 700000 }, b{ 2, 600000 }, r;
	aud_time_add(&r, &a, &b);
	EXPECT_EQ(r.tv_sec, 13);
	EXPECT_EQ(r.tv_usec, 300000);
	aud_time_sub(&r, &b, &a);
	EXPECT_EQ(r.tv_sec, -9);
	EXPECT_EQ(r.tv_usec, 900000);
	aud_time_sub(&r, &a, &a);
	EXPECT_TRUE(aud_time_is_zero(&r));

	aud_time x{ 1, 5 }, y{ 1, 6 }, z{ 2, 0 };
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
	aud_time wall;
	aud_time_now(&wall);
	EXPECT_GT(wall.tv_sec, 1600000000); // back on the wall clock
	EXPECT_EQ(aud_time_now(nullptr), AUD_ERR_INVALIDPARAMETER);
}

TEST(AudTime, SleepRejectsNegativeFields)
{
	aud_time neg_s{ -1, 0 }, neg_us{ 0, -1 }, tiny{ 0, 1 };
	EXPECT_EQ(aud_sleep(&neg_s), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_sleep(&neg_us), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_sleep(nullptr), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_sleep(&tiny), AUD_SUCCESS); // rounds up to 1 ms
}
