#include "controller/DeviceData.h"
#include "controller/ControllerText.h"

#include <gtest/gtest.h>
#include <cstring>

namespace
{
struct Table
{
    DeviceData d[4];
    const DeviceData* p[4] { &d[0], &d[1], &d[2], &d[3] };

    Table()
    {
        for (auto& e : d)
            clearDeviceData (e);
        copyDeviceText (d[0].name, 32, "Leader");
        copyDeviceText (d[1].name, 32, "QuenFollower");
        copyDeviceText (d[2].name, 32, "OtherMaker");
        copyDeviceText (d[3].name, 32, "QuenOther");
        std::memcpy (d[1].manufacturerId, quenManufacturerTag, 8);
        std::memcpy (d[3].manufacturerId, quenManufacturerTag, 8);
        copyDeviceText (d[1].leaderName, 32, "LEADER");   // case differs
        copyDeviceText (d[2].leaderName, 32, "Leader");
        copyDeviceText (d[3].leaderName, 32, "Someone");
        for (auto& e : d)
            e.sampleRate = 48000;
    }
};
}

TEST (FollowerRule, OnlyTheMakersDevicesFollowTheirLeader)
{
    Table t;
    t.d[0].sampleRate = 96000;
    const auto changed = followersToChange (t.p, 4, 0);
    // Not the other maker's device (never automatic), nor one of another
    // leader.
    ASSERT_EQ (changed.size(), 1u);
    EXPECT_EQ (changed[0], 1);

    // Once the follower reports the leader's rate, nothing is left to change.
    t.d[1].sampleRate = 96000;
    EXPECT_TRUE (followersToChange (t.p, 4, 0).empty());
}

TEST (FollowerRule, UnknownRatesAndAlmostTheTagDoNotFollow)
{
    Table t;
    t.d[0].sampleRate = 96000;
    t.d[1].sampleRate = 0;   // follower's rate not known yet
    EXPECT_TRUE (followersToChange (t.p, 4, 0).empty());

    t.d[1].sampleRate = 48000;
    t.d[1].manufacturerId[7] = 1;   // "Quen" but not four zero bytes
    EXPECT_TRUE (followersToChange (t.p, 4, 0).empty());

    std::memcpy (t.d[1].manufacturerId, quenManufacturerTag, 8);
    t.d[0].sampleRate = 0;   // leader's rate 0 is no rate
    EXPECT_TRUE (followersToChange (t.p, 4, 0).empty());
    EXPECT_TRUE (followersToChange (t.p, 4, 7).empty());   // bad index
}

TEST (FollowerRule, ADeviceNamingItselfIsSkipped)
{
    Table t;
    std::memcpy (t.d[0].manufacturerId, quenManufacturerTag, 8);
    copyDeviceText (t.d[0].leaderName, 32, "Leader");
    t.d[0].sampleRate = 44100;
    const auto changed = followersToChange (t.p, 4, 0);
    ASSERT_EQ (changed.size(), 1u);
    EXPECT_EQ (changed[0], 1);
}
