#include "controller/RequestQueue.h"

#include <gtest/gtest.h>

#include <vector>

TEST (RequestQueue, KeepsOrderAcrossTheWrap)
{
    RequestQueue q;
    PendingRequest r {};
    // Move the indexes near the end of the ring first.
    for (int i = 0; i < RequestQueue::capacity - 4; ++i)
    {
        ASSERT_TRUE (q.post (0, requestSampleRate, 0));
        ASSERT_TRUE (q.take (r));
    }
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (q.post (i, requestClocking, static_cast<uint32_t> (100 + i)));
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE (q.take (r));
        EXPECT_EQ (r.deviceIndex, i);
        EXPECT_EQ (r.requestCode, requestClocking);
        EXPECT_EQ (r.parameter, static_cast<uint32_t> (100 + i));
    }
    EXPECT_FALSE (q.take (r));
    EXPECT_TRUE (q.isEmpty());
}

TEST (RequestQueue, HoldsTheInitialRequestsOfAFullTableAndRefusesWhenFull)
{
    // Every device the table holds posts 4 initial requests before the
    // client is ready; the user's clicks still find room after them.
    static_assert (RequestQueue::capacity >= 4 * maxDevices + 64);
    RequestQueue q;
    const int n = RequestQueue::capacity;
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE (q.post (i / 4, i % 4, static_cast<uint32_t> (i)));
    EXPECT_EQ (q.size(), n);
    EXPECT_FALSE (q.post (99, requestClocking, 3));   // full: refused, nothing overwritten
    EXPECT_EQ (q.size(), n);

    PendingRequest r {};
    for (int i = 0; i < n; ++i)
    {
        ASSERT_TRUE (q.take (r));
        EXPECT_EQ (r.parameter, static_cast<uint32_t> (i));
    }
    EXPECT_FALSE (q.take (r));
    EXPECT_TRUE (q.post (1, requestClocking, 3));   // room again
}

namespace
{
struct Seen
{
    uint32_t id;
    RequestState state;
    aud_error result;
    bool operator== (const Seen& o) const { return id == o.id && state == o.state && result == o.result; }
};

struct Recorder
{
    std::vector<Seen> seen;
    void attach (RequestQueue& q)
    {
        q.observer = [this] (const ControlRequest& r) { seen.push_back ({ r.id, r.state, r.result }); };
    }
};

// Handles as the client gives them: any distinct addresses.
int handleA, handleB, handleD;
}

TEST (RequestQueue, OneInFlightDirectFirstAndEachWaitEndsOnce)
{
    RequestQueue q;
    Recorder rec;
    rec.attach (q);
    const uint32_t a = q.post (0, requestClocking, 3);
    const uint32_t b = q.post (1, requestSampleRate, 48000);
    const uint32_t d = q.postDirect (2, "Dev-02", 96000);
    EXPECT_EQ (q.waiting(), 3);

    // The sample-rate command goes first, even before the client is ready.
    const ControlRequest* next = q.beginNext (false);
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->id, d);
    EXPECT_TRUE (next->direct);
    EXPECT_STREQ (next->deviceName, "Dev-02");
    q.sent (&handleD, 1000);
    EXPECT_EQ (q.beginNext (true), nullptr);             // one at a time
    EXPECT_TRUE (q.answered (&handleD, AUD_SUCCESS));
    EXPECT_EQ (q.beginNext (false), nullptr);            // queued ones wait for readiness

    next = q.beginNext (true);
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->id, a);
    q.sent (&handleA, 2000000);
    EXPECT_EQ (q.expire (2999999), nullptr);             // less than a second
    EXPECT_EQ (q.expire (3000000), &handleA);            // no answer within the second: A's slot goes back
    EXPECT_EQ (q.inFlight(), nullptr);

    next = q.beginNext (true);
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->id, b);
    q.sent (&handleB, 3000000);
    // A's answer comes late: its wait is over, and B goes on waiting for its own.
    EXPECT_FALSE (q.answered (&handleA, AUD_ERR_TIMEDOUT));
    ASSERT_NE (q.inFlight(), nullptr);
    EXPECT_EQ (q.inFlight()->id, b);
    EXPECT_TRUE (q.answered (&handleB, AUD_ERR_INVALIDDATA));
    EXPECT_EQ (q.waiting(), 0);

    // The link is lost while C waits: it fails, once.
    const uint32_t c = q.post (1, requestInterface, 0);
    ASSERT_NE (q.beginNext (true), nullptr);
    q.sent (&handleA, 4000000);
    EXPECT_TRUE (q.lost (&handleA, AUD_ERR_CONNABORTED));
    EXPECT_FALSE (q.lost (&handleA, AUD_ERR_CONNABORTED));
    EXPECT_EQ (q.expire (9000000), nullptr);

    const std::vector<Seen> expected {
        { a, RequestState::queued, AUD_SUCCESS },   { b, RequestState::queued, AUD_SUCCESS },
        { d, RequestState::queued, AUD_SUCCESS },   { d, RequestState::sent, AUD_SUCCESS },
        { d, RequestState::answered, AUD_SUCCESS }, { a, RequestState::sent, AUD_SUCCESS },
        { a, RequestState::timedOut, AUD_SUCCESS }, { b, RequestState::sent, AUD_SUCCESS },
        { b, RequestState::answered, AUD_ERR_INVALIDDATA }, { c, RequestState::queued, AUD_SUCCESS },
        { c, RequestState::sent, AUD_SUCCESS },     { c, RequestState::failed, AUD_ERR_CONNABORTED },
    };
    EXPECT_EQ (rec.seen, expected);
}

TEST (RequestQueue, FailedSendsAnswersInsideTheSendAndRefusals)
{
    RequestQueue q;
    Recorder rec;
    rec.attach (q);

    // A send that fails leaves nothing in flight.
    const uint32_t a = q.post (0, requestInterface, 0);
    ASSERT_NE (q.beginNext (true), nullptr);
    q.sendFailed (AUD_ERR_INVALIDSTATE);
    EXPECT_EQ (q.inFlight(), nullptr);

    // A response delivered inside the send call, before its handle is known.
    const uint32_t b = q.post (0, requestManfVersions, 0);
    ASSERT_NE (q.beginNext (true), nullptr);
    EXPECT_TRUE (q.answered (&handleB, AUD_SUCCESS));
    q.sent (&handleB, 0);                                 // too late to matter
    EXPECT_EQ (q.inFlight(), nullptr);

    // The direct line is bounded too.
    for (int i = 0; i < RequestQueue::directCapacity; ++i)
        ASSERT_NE (q.postDirect (0, "Dev-00", 48000), 0u);
    rec.seen.clear();
    EXPECT_EQ (q.postDirect (0, "Dev-00", 44100), 0u);
    ASSERT_EQ (rec.seen.size(), 1u);
    EXPECT_EQ (rec.seen[0], (Seen { 0, RequestState::refused, AUD_SUCCESS }));

    // What waits, in the order it will go: direct ones, then queued ones.
    q.post (3, requestClocking, 12);
    const auto waiting = q.snapshot();
    ASSERT_EQ (waiting.size(), static_cast<std::size_t> (RequestQueue::directCapacity + 1));
    EXPECT_TRUE (waiting.front().direct);
    EXPECT_EQ (waiting.back().request.deviceIndex, 3);
    EXPECT_NE (a, b);
}
