#include "controller/RequestQueue.h"

#include "aud/aud_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Seen
{
    uint32_t id;
    RequestState state;
    ControllerError result;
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
int handles[64];

std::string dev (int i)
{
    return "Dev-" + std::to_string (i);
}

// Takes and sends every request that may go; the names of those sent.
std::vector<std::string> sendAll (RequestQueue& q, bool queuedAllowed, int64_t nowUs, int& nextHandle)
{
    std::vector<std::string> names;
    while (const ControlRequest* r = q.beginNext (queuedAllowed))
    {
        names.push_back (r->deviceName);
        q.sent (&handles[nextHandle++ % 64], nowUs);
    }
    return names;
}
}

TEST (RequestQueue, HoldsTheInitialRequestsOfAFullTableAndRefusesWhenFull)
{
    // Every device the table holds posts 4 initial requests before the
    // client is ready; the user's clicks still find room after them.
    static_assert (RequestQueue::capacity >= 4 * maxDevices + 64);
    RequestQueue q;
    const int n = RequestQueue::capacity;
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE (q.post (i / 4, i % 4, static_cast<uint32_t> (i), dev (i / 4).c_str()));
    EXPECT_EQ (q.size(), n);
    EXPECT_FALSE (q.post (99, requestClocking, 3, "Dev-99"));   // full: refused, nothing overwritten
    EXPECT_EQ (q.size(), n);

    const auto waiting = q.snapshot();
    ASSERT_EQ (static_cast<int> (waiting.size()), n);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ (waiting[static_cast<std::size_t> (i)].request.parameter, static_cast<uint32_t> (i));

    int h = 0;
    ASSERT_NE (q.beginNext (true), nullptr);
    q.sent (&handles[h++], 0);
    EXPECT_TRUE (q.post (1, requestClocking, 3, "Dev-1"));   // room again
}

// Several requests wait for their answers at once, never two of one device,
// and a device's requests go in the order they were taken.
TEST (RequestQueue, EightInFlightOneADeviceTheUserFirst)
{
    RequestQueue q;
    int h = 0;
    for (int d = 0; d < 10; ++d)
        for (int32_t code : { requestManfVersions, requestInterface, requestClocking, requestSampleRate })
            q.post (d, code, 0, dev (d).c_str());

    // Nothing queued goes before the client is ready.
    EXPECT_EQ (q.beginNext (false), nullptr);

    // Eight devices' first queries go, one each.
    EXPECT_EQ (sendAll (q, true, 0, h),
               (std::vector<std::string> { "Dev-0", "Dev-1", "Dev-2", "Dev-3", "Dev-4", "Dev-5", "Dev-6", "Dev-7" }));
    EXPECT_EQ (q.inFlightCount(), RequestQueue::maxInFlight);
    EXPECT_EQ (q.beginNext (true), nullptr);

    // Dev-2 answers: a click for Dev-2 goes before its own queued queries and
    // before every other device's; then Dev-8, whose queries are next free.
    const uint32_t click = q.postSetSampleRate (2, "DEV-2", 96000);
    EXPECT_TRUE (q.answered (&handles[2], ControllerError (AUD_SUCCESS)));
    const ControlRequest* next = q.beginNext (true);
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->id, click);
    EXPECT_TRUE (next->isSetSampleRate);
    q.sent (&handles[h++], 0);
    EXPECT_TRUE (q.answered (&handles[0], ControllerError (AUD_SUCCESS)));   // Dev-0's first query
    next = q.beginNext (true);
    ASSERT_NE (next, nullptr);
    EXPECT_STREQ (next->deviceName, "Dev-0");   // its second, in order
    EXPECT_EQ (next->request.requestCode, requestInterface);
    q.sent (&handles[h++], 0);

    // A click for a busy device waits; another device's goes meanwhile.
    q.postSetSampleRate (1, "Dev-1", 48000);
    q.postSetSampleRate (9, "Dev-9", 48000);
    EXPECT_TRUE (q.answered (&handles[3], ControllerError (AUD_SUCCESS)));
    next = q.beginNext (true);
    ASSERT_NE (next, nullptr);
    EXPECT_STREQ (next->deviceName, "Dev-9");
    EXPECT_TRUE (next->isSetSampleRate);
}

TEST (RequestQueue, EachWaitEndsOnce)
{
    RequestQueue q;
    Recorder rec;
    rec.attach (q);
    const uint32_t a = q.post (0, requestClocking, 3, "A");
    const uint32_t b = q.post (1, requestSampleRate, 48000, "B");
    const uint32_t c = q.post (2, requestInterface, 0, "C");

    ASSERT_NE (q.beginNext (true), nullptr);
    q.sent (&handles[0], 2000000);
    ASSERT_NE (q.beginNext (true), nullptr);
    q.sent (&handles[1], 2500000);
    EXPECT_EQ (q.deadlineUs(), 3000000);   // the oldest's

    EXPECT_TRUE (q.expire (2999999).empty());                                     // less than a second
    EXPECT_EQ (q.expire (3000000), (std::vector<const void*> { &handles[0] }));   // A's slot goes back
    ASSERT_NE (q.inFlight(), nullptr);
    EXPECT_EQ (q.inFlight()->id, b);

    // A's answer comes late: its wait is over, and B goes on waiting.
    EXPECT_FALSE (q.answered (&handles[0], ControllerError (AUD_ERR_TIMEDOUT)));
    EXPECT_TRUE (q.answered (&handles[1], ControllerError (AUD_ERR_INVALIDDATA)));

    // The link is lost while C waits: it fails, once.
    ASSERT_NE (q.beginNext (true), nullptr);
    q.sent (&handles[2], 4000000);
    EXPECT_TRUE (q.lost (&handles[2], ControllerError (AUD_ERR_CONNABORTED)));
    EXPECT_FALSE (q.lost (&handles[2], ControllerError (AUD_ERR_CONNABORTED)));
    EXPECT_TRUE (q.expire (9000000).empty());
    EXPECT_EQ (q.inFlightCount(), 0);

    const std::vector<Seen> expected {
        { a, RequestState::queued, ControllerError (AUD_SUCCESS) },
        { b, RequestState::queued, ControllerError (AUD_SUCCESS) },
        { c, RequestState::queued, ControllerError (AUD_SUCCESS) },
        { a, RequestState::sent, ControllerError (AUD_SUCCESS) },
        { b, RequestState::sent, ControllerError (AUD_SUCCESS) },
        { a, RequestState::timedOut, ControllerError (AUD_SUCCESS) },
        { b, RequestState::answered, ControllerError (AUD_ERR_INVALIDDATA) },
        { c, RequestState::sent, ControllerError (AUD_SUCCESS) },
        { c, RequestState::failed, ControllerError (AUD_ERR_CONNABORTED) },
    };
    EXPECT_EQ (rec.seen, expected);
}

TEST (RequestQueue, FailedSendsAnswersInsideTheSendAndRefusals)
{
    RequestQueue q;
    Recorder rec;
    rec.attach (q);

    // A send that fails leaves nothing in flight.
    const uint32_t a = q.post (0, requestInterface, 0, "A");
    ASSERT_NE (q.beginNext (true), nullptr);
    q.sendFailed (ControllerError (AUD_ERR_INVALIDSTATE));
    EXPECT_EQ (q.inFlight(), nullptr);

    // A response delivered inside the send call, before its handle is known,
    // while another request waits for its own.
    q.post (1, requestInterface, 0, "Other");
    ASSERT_NE (q.beginNext (true), nullptr);
    q.sent (&handles[1], 0);
    const uint32_t b = q.post (0, requestManfVersions, 0, "A");
    ASSERT_NE (q.beginNext (true), nullptr);
    EXPECT_TRUE (q.answered (&handles[9], ControllerError (AUD_SUCCESS)));
    q.sent (&handles[9], 0);   // too late to matter
    EXPECT_EQ (q.inFlightCount(), 1);
    EXPECT_EQ (rec.seen.back(), (Seen { b, RequestState::answered, ControllerError (AUD_SUCCESS) }));

    // The direct line is bounded too.
    for (int i = 0; i < RequestQueue::setSampleRateCapacity; ++i)
        ASSERT_NE (q.postSetSampleRate (0, "A", 48000), 0u);
    rec.seen.clear();
    EXPECT_EQ (q.postSetSampleRate (0, "A", 44100), 0u);
    ASSERT_EQ (rec.seen.size(), 1u);
    EXPECT_EQ (rec.seen[0], (Seen { 0, RequestState::refused, ControllerError (AUD_SUCCESS) }));

    // What waits, in the order it will go: direct ones, then queued ones.
    q.post (3, requestClocking, 12, "D");
    const auto waiting = q.snapshot();
    ASSERT_EQ (waiting.size(), static_cast<std::size_t> (RequestQueue::setSampleRateCapacity + 1));
    EXPECT_TRUE (waiting.front().isSetSampleRate);
    EXPECT_EQ (waiting.back().request.deviceIndex, 3);
    EXPECT_NE (a, b);
}
