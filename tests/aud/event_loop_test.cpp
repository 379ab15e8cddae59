// The socket registry: dispatch of ready sockets, changes from inside
// handlers, watch modes, the 1,024 cap, filling and the busy rule.
#include "aud/aud_event_loop.h"
#include "aud/aud_sockets.h"

#include "fake_clock.h"
#include "loop_fixture.h"

#include <string>
#include <vector>

namespace {

// One record is kept for each call of the handler.
struct Hit
{
	aud_socket sock;
	aud_socket_kind kind;
	void *context;
};

struct Script;
using Action = void (*)(Script *s, aud_socket sock);

// Script is the context that every registration passes. It carries the loop and sockets for nested
// calls, a log of hits, an optional action to run after each hit, and the result of a nested
// process.
struct Script
{
	aud_event_loop *loop = nullptr;
	aud_sockets *sockets = nullptr;
	std::vector<Hit> hits;
	Action action = nullptr;
	aud_error nested = AUD_SUCCESS;
};

// The hit is recorded before the action runs, so a handler that removes its own registration is
// still counted.
void handler(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context)
{
	auto *s = static_cast<Script *>(context);
	EXPECT_EQ(cause, AUD_CAUSE_FIRED);
	s->hits.push_back({sock, kind, context});
	if (s->action)
	{
		s->action(s, sock);
	}
}

// Builds the set as if a poll had reported these sockets ready. count is set by hand to the sum of
// the read and write lists.
aud_socket_set ready(std::initializer_list<aud_socket> reads, std::initializer_list<aud_socket> writes = {})
{
	aud_socket_set set;
	aud_socket_set_clear(&set);
	for (aud_socket s : reads)
	{
		aud_fd_set_add(&set.read, s);
	}
	for (aud_socket s : writes)
	{
		aud_fd_set_add(&set.write, s);
	}
	set.count = set.read.count + set.write.count;
	return set;
}

// Fills an empty set, so it shows exactly what the registry asks to be watched.
aud_socket_set filled(aud_sockets *sockets)
{
	aud_socket_set set;
	aud_socket_set_clear(&set);
	EXPECT_EQ(aud_sockets_fill(sockets, &set, nullptr), AUD_SUCCESS);
	return set;
}

class EventLoopTest : public LoopFixture
{
  protected:
	void SetUp() override
	{
		LoopFixture::SetUp();
		script.loop = loop;
		script.sockets = sockets;
	}
	void watch(aud_socket s, aud_socket_kind kind = AUD_SOCKET_KIND_READ)
	{
		// ADD inside an ASSERT makes a duplicate registration fail the test at once.
		ASSERT_EQ(aud_event_loop_watch_socket(loop, s, kind, handler, &script, AUD_WATCH_ADD), AUD_SUCCESS);
	}
	Script script;
};

} // namespace

// 11 comes first in the ready set, yet 10 is dispatched first. Socket 99 has no registration, so
// it is not dispatched.
TEST_F(EventLoopTest, ReadySocketsAreDispatchedOnceInKindOrder)
{
	watch(10);
	watch(11);
	watch(10, AUD_SOCKET_KIND_WRITE);
	aud_socket_set set = ready({11, 10, 99}, {10});
	ASSERT_EQ(aud_sockets_process(sockets, &set), AUD_SUCCESS);
	ASSERT_EQ(script.hits.size(), 3u);
	// Registration order within a kind, reads before writes.
	EXPECT_EQ(script.hits[0].sock, 10);
	EXPECT_EQ(script.hits[1].sock, 11);
	EXPECT_EQ(script.hits[2].kind, AUD_SOCKET_KIND_WRITE);
	EXPECT_EQ(script.hits[0].context, &script);
	// Handled sockets leave the caller's set; unknown ones stay.
	EXPECT_EQ(set.read.count, 1u);
	EXPECT_EQ(set.read.fds[0], 99);
	EXPECT_EQ(set.write.count, 0u);
}

// The handler removes its own registration with UPDATE and a null handler. Socket 21 was not
// ready, so the first round gives one hit, and afterwards only 21 remains.
TEST_F(EventLoopTest, HandlerRemovingItsOwnRegistration)
{
	script.action = [](Script *s, aud_socket sock) {
		EXPECT_EQ(aud_event_loop_watch_socket(s->loop, sock, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_UPDATE),
			AUD_SUCCESS);
		// Removed during dispatch: an update-only call no longer finds it.
		EXPECT_EQ(aud_event_loop_watch_socket(s->loop, sock, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_UPDATE),
			AUD_ERR_NOTFOUND);
	};
	watch(20);
	watch(21);
	aud_socket_set set = ready({20});
	aud_sockets_process(sockets, &set);
	EXPECT_EQ(script.hits.size(), 1u);
	aud_socket_set after = filled(sockets);
	EXPECT_EQ(after.read.count, 1u);
	EXPECT_EQ(after.read.fds[0], 21);
	set = ready({20, 21});
	script.action = nullptr;
	aud_sockets_process(sockets, &set);
	ASSERT_EQ(script.hits.size(), 2u);
	EXPECT_EQ(script.hits[1].sock, 21);
}

// The handler for 30 removes 31, which was also ready, so 31 is not called in the same dispatch.
TEST_F(EventLoopTest, HandlerRemovingALaterRegistrationStopsItsCall)
{
	script.action = [](Script *s, aud_socket) {
		aud_event_loop_watch_socket(s->loop, 31, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_ANY);
	};
	watch(30);
	watch(31);
	aud_socket_set set = ready({30, 31});
	aud_sockets_process(sockets, &set);
	ASSERT_EQ(script.hits.size(), 1u);
	EXPECT_EQ(filled(sockets).read.count, 1u);
}

// 41 is added during dispatch. It is not called in that pass even though it is ready, but a second
// ADD already sees it and returns ALREADY.
TEST_F(EventLoopTest, AdditionDuringDispatchBecomesActiveAfterwards)
{
	script.action = [](Script *s, aud_socket sock) {
		if (sock == 40)
		{
			EXPECT_EQ(
				aud_event_loop_watch_socket(s->loop, 41, AUD_SOCKET_KIND_READ, handler, s, AUD_WATCH_ADD), AUD_SUCCESS);
			EXPECT_EQ(aud_event_loop_watch_socket(s->loop, 41, AUD_SOCKET_KIND_READ, handler, s, AUD_WATCH_ADD),
				AUD_ERR_ALREADY);
		}
	};
	watch(40);
	aud_socket_set set = ready({40, 41});
	aud_sockets_process(sockets, &set);
	ASSERT_EQ(script.hits.size(), 1u); // 41 was not active yet
	EXPECT_EQ(filled(sockets).read.count, 2u);
	set = ready({41});
	aud_sockets_process(sockets, &set);
	ASSERT_EQ(script.hits.size(), 2u);
	EXPECT_EQ(script.hits[1].sock, 41);
}

// Removing and then re-adding the same socket inside its own handler keeps one registration, and
// it fires on the next process.
TEST_F(EventLoopTest, RemoveThenUpdateInsideDispatchRevivesTheRegistration)
{
	script.action = [](Script *s, aud_socket sock) {
		aud_event_loop_watch_socket(s->loop, sock, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_ANY);
		EXPECT_EQ(
			aud_event_loop_watch_socket(s->loop, sock, AUD_SOCKET_KIND_READ, handler, s, AUD_WATCH_ANY), AUD_SUCCESS);
		// The action clears itself so the second process does not remove the registration again.
		s->action = nullptr;
	};
	watch(50);
	aud_socket_set set = ready({50});
	aud_sockets_process(sockets, &set);
	EXPECT_EQ(filled(sockets).read.count, 1u);
	set = ready({50});
	aud_sockets_process(sockets, &set);
	EXPECT_EQ(script.hits.size(), 2u);
}

// UPDATE fails on an unknown socket, but ANY with a null handler succeeds. An invalid socket, kind
// 3 or a null loop each give INVALIDPARAMETER.
TEST_F(EventLoopTest, WatchModesAndArguments)
{
	EXPECT_EQ(aud_event_loop_watch_socket(loop, 60, AUD_SOCKET_KIND_READ, handler, &script, AUD_WATCH_UPDATE),
		AUD_ERR_NOTFOUND);
	EXPECT_EQ(aud_event_loop_watch_socket(loop, 60, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_UPDATE),
		AUD_ERR_NOTFOUND);
	EXPECT_EQ(
		aud_event_loop_watch_socket(loop, 60, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_ANY), AUD_SUCCESS);
	EXPECT_EQ(
		aud_event_loop_watch_socket(loop, AUD_SOCKET_INVALID, AUD_SOCKET_KIND_READ, handler, &script, AUD_WATCH_ANY),
		AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_event_loop_watch_socket(loop, 60, static_cast<aud_socket_kind>(3), handler, &script, AUD_WATCH_ANY),
		AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_event_loop_watch_socket(nullptr, 60, AUD_SOCKET_KIND_READ, handler, &script, AUD_WATCH_ANY),
		AUD_ERR_INVALIDPARAMETER);
	watch(60);
	EXPECT_EQ(
		aud_event_loop_watch_socket(loop, 60, AUD_SOCKET_KIND_READ, handler, &script, AUD_WATCH_ADD), AUD_ERR_ALREADY);
	// Update replaces the context.
	Script other;
	EXPECT_EQ(
		aud_event_loop_watch_socket(loop, 60, AUD_SOCKET_KIND_READ, handler, &other, AUD_WATCH_UPDATE), AUD_SUCCESS);
	aud_socket_set set = ready({60});
	aud_sockets_process(sockets, &set);
	EXPECT_EQ(other.hits.size(), 1u);
	EXPECT_TRUE(script.hits.empty());
	EXPECT_EQ(aud_event_loop_socket_count(loop, AUD_SOCKET_KIND_READ), 1u);
	EXPECT_EQ(
		aud_event_loop_watch_socket(loop, 60, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_UPDATE), AUD_SUCCESS);
	EXPECT_EQ(aud_event_loop_socket_count(loop, AUD_SOCKET_KIND_READ), 0u);
}

// 1100 sockets are registered, but fill stops at 1024 in registration order, from 2000 through
// 3023. The other 76 are left out.
TEST_F(EventLoopTest, ElevenHundredSocketsFillTheFirst1024)
{
	for (aud_socket s = 2000; s < 3100; s++)
	{
		watch(s);
	}
	aud_socket_set set = filled(sockets);
	EXPECT_EQ(set.count, 1024u);
	ASSERT_EQ(set.read.count, 1024u);
	EXPECT_EQ(set.read.fds[0], 2000);
	EXPECT_EQ(set.read.fds[1023], 3023);
	EXPECT_EQ(set.write.count, 0u);
}

// Fill adds to what the caller's set already holds without duplicating 71. count covers every
// kind: 2 read plus 1 exception makes 3.
TEST_F(EventLoopTest, FillCountsEveryKindAndNeverAddsTwice)
{
	aud_socket_set empty = filled(sockets);
	EXPECT_EQ(empty.count, 0u);
	watch(70);
	watch(71);
	watch(70, AUD_SOCKET_KIND_EXCEPTION);
	aud_socket_set set;
	aud_socket_set_clear(&set);
	aud_fd_set_add(&set.read, 71); // already there from the application
	aud_sockets_fill(sockets, &set, nullptr);
	EXPECT_EQ(set.read.count, 2u);
	EXPECT_EQ(set.except.count, 1u);
	EXPECT_EQ(set.count, 3u);
}

// A process called from inside a handler is refused with INVALIDSTATE, while the outer process
// still succeeds.
TEST_F(EventLoopTest, ProcessWhileProcessingIsRefused)
{
	script.action = [](Script *s, aud_socket) { s->nested = aud_sockets_process(s->sockets, nullptr); };
	watch(80);
	aud_socket_set set = ready({80});
	EXPECT_EQ(aud_sockets_process(sockets, &set), AUD_SUCCESS);
	EXPECT_EQ(script.nested, AUD_ERR_INVALIDSTATE);
	EXPECT_EQ(aud_sockets_process(nullptr, nullptr), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_sockets_fill(nullptr, nullptr, nullptr), AUD_ERR_INVALIDPARAMETER);
}

// Sockets whose environment has no event loop cannot be processed.
TEST(AudSocketsNoLoop, ProcessWithoutALoopIsInvalidState)
{
	aud_env *env;
	aud_sockets *sockets;
	ASSERT_EQ(aud_env_new(AUD_ENV_OPTION_LOGGER, &env), AUD_SUCCESS);
	ASSERT_EQ(aud_sockets_new(env, &sockets), AUD_SUCCESS);
	EXPECT_EQ(aud_sockets_process(sockets, nullptr), AUD_ERR_INVALIDSTATE);
	aud_sockets_delete(sockets);
	aud_env_delete(env);
}

namespace {

// Records the order of the steps of one pass: socket handler, deferred calls,
// timers, deferred calls again.
struct Order
{
	aud_event_loop *loop;
	std::vector<std::string> steps;
};

// This is the last step: it is queued by the timer, so it runs in the second deferred round.
void order_deferred_after_timer(aud_cause, aud_event_loop *, uint32_t, void *context)
{
	static_cast<Order *>(context)->steps.push_back("deferred-from-timer");
}

// The timer records its step and queues one more deferred call.
void order_timer(aud_cause, aud_timer *timer)
{
	auto *o = static_cast<Order *>(aud_timer_get_context(timer));
	o->steps.push_back("timer");
	aud_event_loop_defer(o->loop, order_deferred_after_timer, o, nullptr);
}

void order_deferred(aud_cause, aud_event_loop *loop, uint32_t, void *context)
{
	auto *o = static_cast<Order *>(context);
	o->steps.push_back("deferred");
	aud_timer *t;
	// The one-shot timer is given a time of zero.
	aud_time zero{0, 0};
	// Created outside the timer pass: due now, so it fires in this pass.
	EXPECT_EQ(aud_timer_new_oneshot(loop, order_timer, nullptr, &zero, o, &t), AUD_SUCCESS);
}

// Each step queues the next: socket, then deferred, then timer, then deferred. This shows the
// order within a single process call.
void order_socket(aud_cause, aud_socket, aud_socket_kind, void *context)
{
	auto *o = static_cast<Order *>(context);
	o->steps.push_back("socket");
	aud_event_loop_defer(o->loop, order_deferred, o, nullptr);
}

} // namespace

TEST_F(EventLoopTest, OnePassRunsSocketsDeferredTimersDeferred)
{
	FakeClock clock;
	Order order{loop, {}};
	ASSERT_EQ(
		aud_event_loop_watch_socket(loop, 90, AUD_SOCKET_KIND_READ, order_socket, &order, AUD_WATCH_ADD), AUD_SUCCESS);
	aud_socket_set set = ready({90});
	ASSERT_EQ(aud_sockets_process(sockets, &set), AUD_SUCCESS);
	EXPECT_EQ(order.steps, (std::vector<std::string>{"socket", "deferred", "timer", "deferred-from-timer"}));
}
