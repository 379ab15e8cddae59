// Deferred calls: identifiers, order, cancellation, calls queued from calls,
// growth, and the cleanup run when the loop is destroyed.
#include "aud/aud_event_loop.h"

#include "loop_fixture.h"

#include <vector>

namespace {

struct Call
{
	aud_cause cause;
	uint32_t id;
	void *context;
};

std::vector<Call> g_calls;

void remember(aud_cause cause, aud_event_loop *, uint32_t id, void *context)
{
	g_calls.push_back({cause, id, context});
}

void other(aud_cause, aud_event_loop *, uint32_t, void *)
{}

void requeue(aud_cause cause, aud_event_loop *loop, uint32_t id, void *context)
{
	remember(cause, loop, id, context);
	if (cause == AUD_CAUSE_FIRED)
	{
		uint32_t next;
		EXPECT_EQ(aud_event_loop_defer(loop, remember, nullptr, &next), AUD_SUCCESS);
	}
}

class DeferredTest : public LoopFixture
{
  protected:
	void SetUp() override
	{
		LoopFixture::SetUp();
		g_calls.clear();
	}
};

} // namespace

TEST_F(DeferredTest, IdentifiersAndOrderAcrossTheTwoArrays)
{
	int a, b;
	uint32_t id1, id2;
	ASSERT_EQ(aud_event_loop_defer(loop, remember, &a, &id1), AUD_SUCCESS);
	ASSERT_EQ(aud_event_loop_defer(loop, remember, &b, &id2), AUD_SUCCESS);
	EXPECT_EQ(id1, 1u);
	EXPECT_EQ(id2, 2u);
	ASSERT_EQ(pass(), AUD_SUCCESS);
	ASSERT_EQ(g_calls.size(), 2u);
	EXPECT_EQ(g_calls[0].context, &a);
	EXPECT_EQ(g_calls[0].id, 1u);
	EXPECT_EQ(g_calls[1].context, &b);
	EXPECT_EQ(g_calls[0].cause, AUD_CAUSE_FIRED);

	// A pass runs the queue twice, swapping the arrays each time, so the
	// first array takes calls again afterwards.
	uint32_t id3;
	ASSERT_EQ(aud_event_loop_defer(loop, remember, &a, &id3), AUD_SUCCESS);
	EXPECT_EQ(id3, 1u);
}

TEST_F(DeferredTest, CancellationNeedsIdCallbackAndContext)
{
	int a, b;
	uint32_t id1, id2;
	aud_event_loop_defer(loop, remember, &a, &id1);
	aud_event_loop_defer(loop, remember, &b, &id2);
	EXPECT_EQ(aud_event_loop_cancel_deferred(loop, id1, remember, &b), AUD_ERR_NOTFOUND);
	EXPECT_EQ(aud_event_loop_cancel_deferred(loop, id1, other, &a), AUD_ERR_NOTFOUND);
	EXPECT_EQ(aud_event_loop_cancel_deferred(loop, 3, remember, &a), AUD_ERR_NOTFOUND);
	EXPECT_EQ(aud_event_loop_cancel_deferred(loop, 0x80000001u, remember, &a), AUD_ERR_NOTFOUND);
	EXPECT_EQ(aud_event_loop_cancel_deferred(loop, 0, remember, &a), AUD_ERR_NOTFOUND);
	EXPECT_EQ(aud_event_loop_cancel_deferred(loop, id1, remember, &a), AUD_SUCCESS);
	EXPECT_EQ(aud_event_loop_cancel_deferred(loop, id1, remember, &a), AUD_ERR_NOTFOUND);
	pass();
	ASSERT_EQ(g_calls.size(), 1u);
	EXPECT_EQ(g_calls[0].context, &b);
	// After the run the identifiers are gone.
	EXPECT_EQ(aud_event_loop_cancel_deferred(loop, id2, remember, &b), AUD_ERR_NOTFOUND);
}

TEST_F(DeferredTest, CallQueuedFromACallWaitsForTheNextRun)
{
	ASSERT_EQ(aud_event_loop_defer(loop, requeue, nullptr, nullptr), AUD_SUCCESS);
	// A pass runs the queue twice (before and after the timers): the call
	// queued by the first run runs in the second, not within the first.
	aud_sockets_process(sockets, nullptr);
	ASSERT_EQ(g_calls.size(), 2u);
	EXPECT_EQ(g_calls[0].id, 1u);
	EXPECT_EQ(g_calls[1].id, 0x80000001u);
}

TEST_F(DeferredTest, QueueGrowsBeyondSixteen)
{
	std::vector<int> ctx(100);
	for (int i = 0; i < 100; i++)
	{
		uint32_t id;
		ASSERT_EQ(aud_event_loop_defer(loop, remember, &ctx[i], &id), AUD_SUCCESS);
		EXPECT_EQ(id, static_cast<uint32_t>(i + 1));
	}
	pass();
	ASSERT_EQ(g_calls.size(), 100u);
	for (int i = 0; i < 100; i++)
	{
		EXPECT_EQ(g_calls[i].context, &ctx[i]);
	}
}

TEST(DeferredTeardown, QueuedCallsRunOnceWithCauseCleanup)
{
	g_calls.clear();
	aud_event_loop *loop;
	ASSERT_EQ(aud_event_loop_new(&loop), AUD_SUCCESS);
	int a, b;
	uint32_t id;
	aud_event_loop_defer(loop, remember, &a, &id);
	aud_event_loop_defer(loop, requeue, &b, nullptr);
	aud_event_loop_cancel_deferred(loop, id, remember, &a);
	aud_event_loop_delete(loop);
	ASSERT_EQ(g_calls.size(), 1u);
	EXPECT_EQ(g_calls[0].context, &b);
	EXPECT_EQ(g_calls[0].cause, AUD_CAUSE_CLEANUP);
}
