#include "controller/FoundDevices.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> names (const FoundDeviceList& found)
{
    std::vector<std::string> out;
    for (int i = 0; i < found.size(); ++i)
        out.push_back (found[i].name);
    return out;
}

std::vector<std::string> namesAfterSort (const std::vector<std::pair<const char*, const char*>>& reports)
{
    FoundDeviceList found;
    for (const auto& r : reports)
        found.record (r.first, r.second);
    found.sort();
    return names (found);
}
}

TEST (FoundDevices, MakersHostsSortLastEachGroupByName)
{
    const auto sorted = namesAfterSort ({
        { "Bravo", "Quen-DNT-0002" },
        { "Zulu", "zulu-host" },
        { "Alpha", "Quen-DNT-0001" },
        { "Mike", "mike-host" },
        { "Echo", "quen-dnt-lower" },   // the prefix is compared exactly
    });
    EXPECT_EQ (sorted, (std::vector<std::string> { "Echo", "Mike", "Zulu", "Alpha", "Bravo" }));
}

TEST (FoundDevices, SortIsByteWiseAndStable)
{
    // Upper case sorts before lower case; 0xC3 (UTF-8 lead byte) after ASCII.
    const auto sorted = namesAfterSort ({
        { "b", "h" },
        { "\xC3\xA9t\xC3\xA9", "h" },
        { "B2", "h" },
        { "a", "h" },
    });
    EXPECT_EQ (sorted, (std::vector<std::string> { "B2", "a", "b", "\xC3\xA9t\xC3\xA9" }));

    // Without a host name both texts are empty: such records sort first and
    // keep their order among themselves.
    FoundDeviceList found;
    found.record ("Late", "host");
    found.record ("NoHost2", nullptr);
    found.record ("NoHost1", "");
    EXPECT_STREQ (found[1].targetName, "");
    EXPECT_STREQ (found[1].sortKey, "");
    found.sort();
    EXPECT_EQ (names (found), (std::vector<std::string> { "NoHost2", "NoHost1", "Late" }));
}

TEST (FoundDevices, TableSortKeys)
{
    struct Case
    {
        const char* name;
        const char* host;
        std::string key;
    };
    const std::string longName (31, 'n');
    const Case cases[] = {
        { "Wall", "Quen-DNT-4c1a", "zzzzWall" },
        { "Wall", "quen-dnt-4c1a", "Wall" },
        { "Box", nullptr, "Box" },   // host not known (yet): by name
        { "Box", "", "Box" },
        { longName.c_str(), "Quen-DNT-x", "zzzz" + longName },   // the longest name fits
    };
    for (const auto& c : cases)
    {
        char key[36];
        tableSortKey (key, c.name, c.host);
        EXPECT_EQ (std::string (key), c.key) << c.name;
    }
}

TEST (FoundDevices, HoldsEachDeviceOnceAndCountsWhatItHolds)
{
    FoundDeviceList found;
    EXPECT_EQ (found.record ("Alpha", "a-host"), FoundDeviceList::Recorded::added);
    EXPECT_EQ (found.record ("Bravo", "b-host"), FoundDeviceList::Recorded::added);
    // Seen again (another letter case, a new host): the same record.
    EXPECT_EQ (found.record ("ALPHA", "Quen-DNT-1"), FoundDeviceList::Recorded::updated);
    EXPECT_EQ (found.size(), 2);
    EXPECT_STREQ (found[0].targetName, "Quen-DNT-1");

    // A device that left is no longer held; its room is free again.
    EXPECT_TRUE (found.forget ("alpha"));
    EXPECT_FALSE (found.forget ("alpha"));
    EXPECT_EQ (names (found), (std::vector<std::string> { "Bravo" }));
}

TEST (FoundDevices, RefusesNewNamesOnlyWhenFull)
{
    FoundDeviceList found;
    for (int i = 0; i < FoundDeviceList::capacity; ++i)
        ASSERT_EQ (found.record (("d" + std::to_string (i)).c_str(), "h"), FoundDeviceList::Recorded::added);
    EXPECT_EQ (found.record ("one-too-many", "h"), FoundDeviceList::Recorded::full);
    EXPECT_EQ (found.size(), FoundDeviceList::capacity);
    // A held device is still updated, and a departure makes room.
    EXPECT_EQ (found.record ("d3", "h2"), FoundDeviceList::Recorded::updated);
    EXPECT_TRUE (found.forget ("d0"));
    EXPECT_EQ (found.record ("one-too-many", "h"), FoundDeviceList::Recorded::added);
}
