// Timers on a fake clock: ordering, rescheduling rules, changes from inside
// callbacks, reusable timers and the fill timeout.
#include "aud/aud_timer.h"

#include "fake_clock.h"
#include "loop_fixture.h"

#include <string>
#include <vector>

namespace {

// Names of fired timers, in the order their callbacks ran.
struct Recorder
{
	std::vector<std::string> fired;
};

// Context for record: where to log and under which name.
struct Tag
{
	Recorder *rec;
	std::string name;
};

// Gets its Tag back through the timer's context and expects every call here to be a firing.
void record(aud_cause cause, aud_timer *timer)
{
	auto *tag = static_cast<Tag *>(aud_timer_get_context(timer));
	EXPECT_EQ(cause, AUD_CAUSE_FIRED);
	tag->rec->fired.push_back(tag->name);
}

// Splits milliseconds into seconds and microseconds, e.g. 1500 gives {1, 500000}.
aud_time ms(int64_t v)
{
	return aud_time{static_cast<int32_t>(v / 1000), static_cast<int32_t>((v % 1000) * 1000)};
}

class TimerTest : public LoopFixture
{
  protected:
	// A member, so the fake clock at 5000 s is in place before SetUp and stays until after
	// TearDown.
	FakeClock clock{5000, 0};
	Recorder rec;
};

} // namespace

TEST_F(TimerTest, EqualExpiriesFireInCreationOrderAndDueNowFires)
{
	Tag a{&rec, "a"}, b{&rec, "b"}, c{&rec, "c"}, late{&rec, "late"};
	aud_time at{5001, 0};
	// One microsecond after at, so "late" must not fire with the others.
	aud_time later{5001, 1};
	aud_timer *t;
	// Created in the order late, a, b, c; the first time argument is an absolute expiry.
	ASSERT_EQ(aud_timer_new_oneshot(loop, record, &later, nullptr, &late, &t), AUD_SUCCESS);
	ASSERT_EQ(aud_timer_new_oneshot(loop, record, &at, nullptr, &a, &t), AUD_SUCCESS);
	aud_time one_s = ms(1000);
	// The second time argument is a delay from now, so b is also due at 5001 s, equal to a and c.
	ASSERT_EQ(aud_timer_new_oneshot(loop, record, nullptr, &one_s /* now + 1 s */, &b, &t), AUD_SUCCESS);
	ASSERT_EQ(aud_timer_new_oneshot(loop, record, &at, nullptr, &c, &t), AUD_SUCCESS);
	clock.advance_ms(999);
	pass();
	EXPECT_TRUE(rec.fired.empty());
	clock.advance_ms(1);
	pass();
	// Three timers with the same expiry fire in creation order, and a timer due exactly now fires.
	EXPECT_EQ(rec.fired, (std::vector<std::string>{"a", "b", "c"}));
	clock.set(5001, 1);
	pass();
	EXPECT_EQ(rec.fired.back(), "late");
}

TEST_F(TimerTest, RecurringTimerRestartsFromTheLatePass)
{
	Tag tick{&rec, "tick"};
	aud_timer *t;
	aud_time one_s{1, 0};
	// First due at 5001 s, one interval after creation at 5000 s.
	ASSERT_EQ(aud_timer_new_recurring(loop, record, nullptr, &one_s, &tick, &t), AUD_SUCCESS);
	clock.advance_ms(1300); // the pass runs 300 ms late
	pass();
	ASSERT_EQ(rec.fired.size(), 1u);
	ASSERT_NE(aud_timer_get_expiry(t), nullptr);
	// The pass ran at 5001.3 s, so the next expiry is that pass time plus 1 s, 5002.3 s, not 5002
	// s.
	EXPECT_EQ(aud_timer_get_expiry(t)->tv_sec, 5002);
	EXPECT_EQ(aud_timer_get_expiry(t)->tv_usec, 300000);
	clock.advance_ms(999);
	pass();
	EXPECT_EQ(rec.fired.size(), 1u);
	clock.advance_ms(1);
	pass();
	EXPECT_EQ(rec.fired.size(), 2u);
	// Missed periods are not made up.
	clock.advance_ms(10000);
	pass();
	// After 10 s without a pass, one pass fires it once.
	EXPECT_EQ(rec.fired.size(), 3u);
	aud_timer_delete(t);
}

TEST_F(TimerTest, InvalidArguments)
{
	aud_timer *t = nullptr;
	aud_time zero{0, 0}, neg{-1, 0}, one{1, 0};
	// A recurring timer needs a positive interval; zero, negative and missing are all rejected.
	EXPECT_EQ(aud_timer_new_recurring(loop, record, nullptr, &zero, nullptr, &t), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_timer_new_recurring(loop, record, nullptr, &neg, nullptr, &t), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_timer_new_recurring(loop, record, nullptr, nullptr, nullptr, &t), AUD_ERR_INVALIDPARAMETER);
	// A one-shot needs either an expiry or a delay; a null loop, a null callback or a null output
	// are rejected too.
	EXPECT_EQ(aud_timer_new_oneshot(loop, record, nullptr, nullptr, nullptr, &t), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_timer_new_oneshot(nullptr, record, nullptr, &one, nullptr, &t), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_timer_new_oneshot(loop, nullptr, nullptr, &one, nullptr, &t), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_timer_new(loop, record, nullptr, nullptr), AUD_ERR_INVALIDPARAMETER);
	ASSERT_EQ(aud_timer_new_oneshot(loop, record, nullptr, &one, nullptr, &t), AUD_SUCCESS);
	EXPECT_EQ(aud_timer_stop(t), AUD_ERR_INVALIDPARAMETER); // not reusable
	aud_timer_delete(t);
}

namespace {

// Context for spawn_zero_delay: where the child logs and where its new timer is stored.
struct Spawner
{
	Recorder *rec;
	aud_event_loop *loop;
	Tag child;
	aud_timer *spawned = nullptr;
};

// Creates a zero-delay timer from inside a firing callback.
void spawn_zero_delay(aud_cause, aud_timer *timer)
{
	auto *s = static_cast<Spawner *>(aud_timer_get_context(timer));
	s->rec->fired.push_back("parent");
	aud_time zero{0, 0};
	EXPECT_EQ(aud_timer_new_oneshot(s->loop, record, nullptr, &zero, &s->child, &s->spawned), AUD_SUCCESS);
}

// Deletes the very timer whose callback is running.
void delete_self(aud_cause, aud_timer *timer)
{
	auto *rec = static_cast<Recorder *>(aud_timer_get_context(timer));
	rec->fired.push_back("self");
	EXPECT_EQ(aud_timer_delete(timer), AUD_SUCCESS);
}

} // namespace

TEST_F(TimerTest, TimerCreatedInACallbackFiresInTheNextPass)
{
	Spawner s{&rec, loop, Tag{&rec, "child"}};
	aud_timer *t;
	aud_time zero{0, 0};
	ASSERT_EQ(aud_timer_new_oneshot(loop, spawn_zero_delay, nullptr, &zero, &s, &t), AUD_SUCCESS);
	pass();
	// The child was already due when created, yet it waits for the next pass.
	EXPECT_EQ(rec.fired, (std::vector<std::string>{"parent"}));
	pass();
	EXPECT_EQ(rec.fired, (std::vector<std::string>{"parent", "child"}));
}

TEST_F(TimerTest, DeletingATimerFromItsOwnCallbackIsSafe)
{
	aud_timer *t;
	aud_time one{1, 0};
	ASSERT_EQ(aud_timer_new_recurring(loop, delete_self, nullptr, &one, &rec, &t), AUD_SUCCESS);
	clock.advance_ms(1000);
	pass();
	clock.advance_ms(5000);
	pass();
	// Five more seconds of a one-second recurring timer bring no second firing after it deleted
	// itself.
	EXPECT_EQ(rec.fired, (std::vector<std::string>{"self"}));
}

namespace {

// Context for the callbacks that act on another timer; when is the new expiry used by
// reschedule_other.
struct Pair
{
	Recorder *rec;
	aud_timer *other;
	aud_time when;
};

void delete_other(aud_cause, aud_timer *timer)
{
	auto *p = static_cast<Pair *>(aud_timer_get_context(timer));
	p->rec->fired.push_back("first");
	aud_timer_delete(p->other);
}

void reschedule_other(aud_cause, aud_timer *timer)
{
	auto *p = static_cast<Pair *>(aud_timer_get_context(timer));
	p->rec->fired.push_back("first");
	EXPECT_EQ(aud_timer_set_oneshot(p->other, &p->when, nullptr), AUD_SUCCESS);
}

} // namespace

TEST_F(TimerTest, ADueTimerDeletedByAnEarlierCallbackDoesNotFire)
{
	Tag second{&rec, "second"};
	aud_timer *t2, *t1;
	aud_time at{5001, 0};
	ASSERT_EQ(aud_timer_new_oneshot(loop, record, &at, nullptr, &second, &t2), AUD_SUCCESS);
	Pair p{&rec, t2, {}};
	aud_time first{5000, 500000};
	// t1 at 5000.5 s is earlier than t2 at 5001 s, so it fires first in the same pass even though
	// t2 was created first.
	ASSERT_EQ(aud_timer_new_oneshot(loop, delete_other, &first, nullptr, &p, &t1), AUD_SUCCESS);
	clock.advance_ms(2000);
	pass();
	// Both are due after 2 s, but t2 is deleted by t1's callback before its turn.
	EXPECT_EQ(rec.fired, (std::vector<std::string>{"first"}));
}

TEST_F(TimerTest, RescheduledInsideACallbackWaitsForTheNextPass)
{
	Tag second{&rec, "second"};
	aud_timer *t2, *t1;
	aud_time at{6000, 0};
	ASSERT_EQ(aud_timer_new(loop, record, &second, &t2), AUD_SUCCESS);
	ASSERT_EQ(aud_timer_set_oneshot(t2, &at, nullptr), AUD_SUCCESS);
	// 5000 s is the current time, so t2 is due as soon as it is rescheduled.
	Pair p{&rec, t2, aud_time{5000, 0}}; // due already
	aud_time zero{0, 0};
	ASSERT_EQ(aud_timer_new_oneshot(loop, reschedule_other, nullptr, &zero, &p, &t1), AUD_SUCCESS);
	pass();
	EXPECT_EQ(rec.fired, (std::vector<std::string>{"first"}));
	pass();
	EXPECT_EQ(rec.fired, (std::vector<std::string>{"first", "second"}));
	EXPECT_FALSE(aud_timer_is_active(t2)); // a reusable one-shot stops after firing
	aud_timer_delete(t2);
}

TEST_F(TimerTest, ReusableTimerLifecycle)
{
	Tag tag{&rec, "r"};
	aud_timer *t;
	ASSERT_EQ(aud_timer_new(loop, record, &tag, &t), AUD_SUCCESS);
	EXPECT_FALSE(aud_timer_is_active(t));
	EXPECT_EQ(aud_timer_get_expiry(t), nullptr);
	EXPECT_EQ(aud_timer_stop(t), AUD_SUCCESS); // stopping a stopped timer
	// An un-normalised delay of 1500000 microseconds gives an expiry of 5001.5 s.
	aud_time d{0, 1500000};
	ASSERT_EQ(aud_timer_set_oneshot(t, nullptr, &d), AUD_SUCCESS);
	EXPECT_TRUE(aud_timer_is_active(t));
	ASSERT_NE(aud_timer_get_expiry(t), nullptr);
	EXPECT_EQ(aud_timer_get_expiry(t)->tv_sec, 5001);
	EXPECT_EQ(aud_timer_get_expiry(t)->tv_usec, 500000);
	EXPECT_EQ(aud_timer_stop(t), AUD_SUCCESS);
	// A stopped timer does not fire even after its old expiry has long passed.
	clock.advance_ms(5000);
	pass();
	EXPECT_TRUE(rec.fired.empty());
	aud_time interval{0, 250000};
	// With the clock at 5005 s, the interval of 250 ms makes it fire at 5005.25 s and 5005.5 s and
	// stay active.
	ASSERT_EQ(aud_timer_set_recurring(t, nullptr, &interval), AUD_SUCCESS);
	clock.advance_ms(250);
	pass();
	clock.advance_ms(250);
	pass();
	EXPECT_EQ(rec.fired.size(), 2u);
	EXPECT_TRUE(aud_timer_is_active(t));
	aud_timer_delete(t);
}

TEST_F(TimerTest, FillTimeoutFollowsTheFirstTimerAndDeferredCalls)
{
	aud_time timeout;
	// A null set asks only for the timeout; with no timer or deferred call it is 60 s.
	ASSERT_EQ(aud_sockets_fill(sockets, nullptr, &timeout), AUD_SUCCESS);
	EXPECT_EQ(timeout.tv_sec, 60);
	EXPECT_EQ(timeout.tv_usec, 0);

	Tag tag{&rec, "x"};
	aud_timer *t;
	aud_time d{2, 250000};
	ASSERT_EQ(aud_timer_new_oneshot(loop, record, nullptr, &d, &tag, &t), AUD_SUCCESS);
	aud_sockets_fill(sockets, nullptr, &timeout);
	// The timeout is the time left until the earliest timer: 2.25 s.
	EXPECT_EQ(timeout.tv_sec, 2);
	EXPECT_EQ(timeout.tv_usec, 250000);

	clock.advance_ms(3000); // overdue: zero, not negative
	aud_sockets_fill(sockets, nullptr, &timeout);
	EXPECT_TRUE(aud_time_is_zero(&timeout));
	pass();

	auto noop = [](aud_cause, aud_event_loop *, uint32_t, void *) {};
	// A pending deferred call also makes the timeout zero, until a pass runs it.
	ASSERT_EQ(aud_event_loop_defer(loop, noop, nullptr, nullptr), AUD_SUCCESS);
	aud_sockets_fill(sockets, nullptr, &timeout);
	EXPECT_TRUE(aud_time_is_zero(&timeout));
	pass();
	aud_sockets_fill(sockets, nullptr, &timeout);
	// With the timer fired and the deferred call run, the timeout is back to 60 s.
	EXPECT_EQ(timeout.tv_sec, 60);
}

TEST_F(TimerTest, LoopTeardownFreesScheduledAndStoppedTimers)
{
	Tag tag{&rec, "x"};
	aud_timer *t;
	aud_time d{100, 0};
	ASSERT_EQ(aud_timer_new_recurring(loop, record, nullptr, &d, &tag, &t), AUD_SUCCESS);
	// Both a recurring and a one-shot timer are still scheduled when TearDown destroys the loop.
	ASSERT_EQ(aud_timer_new_oneshot(loop, record, nullptr, &d, &tag, &t), AUD_SUCCESS);
	// Left to TearDown: the sanitizer build reports anything leaked.
	EXPECT_TRUE(rec.fired.empty());
}
