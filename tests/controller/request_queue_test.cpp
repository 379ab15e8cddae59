#include "controller/RequestQueue.h"

#include <gtest/gtest.h>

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
