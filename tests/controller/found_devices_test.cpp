#include "controller/FoundDevices.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> namesAfterSort (const std::vector<std::pair<const char*, const char*>>& reports)
{
    FoundDevice found[maxFoundDevices];
    int count = 0;
    for (const auto& r : reports)
        recordFoundDevice (found, count, r.first, r.second);
    sortFoundDevices (found, count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back (found[i].name);
    return names;
}
}

TEST (FoundDevices, MakersHostsSortLastEachGroupByName)
{
    const auto names = namesAfterSort ({
        { "Bravo", "Quen-DNT-0002" },
        { "Zulu", "zulu-host" },
        { "Alpha", "Quen-DNT-0001" },
        { "Mike", "mike-host" },
        { "Echo", "quen-dnt-lower" },   // the prefix is compared exactly
    });
    EXPECT_EQ (names, (std::vector<std::string> { "Echo", "Mike", "Zulu", "Alpha", "Bravo" }));
}

TEST (FoundDevices, SortIsByteWiseAndStable)
{
    // Upper case sorts before lower case; 0xC3 (UTF-8 lead byte) after ASCII.
    const auto names = namesAfterSort ({
        { "b", "h" }, { "\xC3\xA9t\xC3\xA9", "h" }, { "B", "h" }, { "a", "h" },
    });
    EXPECT_EQ (names, (std::vector<std::string> { "B", "a", "b", "\xC3\xA9t\xC3\xA9" }));

    // Without a host name both texts are empty: such records sort first and
    // keep their order among themselves.
    FoundDevice found[maxFoundDevices];
    int count = 0;
    recordFoundDevice (found, count, "Late", "host");
    recordFoundDevice (found, count, "NoHost2", nullptr);
    recordFoundDevice (found, count, "NoHost1", "");
    EXPECT_STREQ (found[1].targetName, "");
    EXPECT_STREQ (found[1].sortKey, "");
    sortFoundDevices (found, count);
    EXPECT_STREQ (found[0].name, "NoHost2");
    EXPECT_STREQ (found[1].name, "NoHost1");
    EXPECT_STREQ (found[2].name, "Late");
}

TEST (FoundDevices, SortKeyOfLongestNameFits)
{
    FoundDevice found[1];
    int count = 0;
    const std::string name (31, 'n');
    ASSERT_TRUE (recordFoundDevice (found, count, name.c_str(), "Quen-DNT-x"));
    EXPECT_EQ (std::string (found[0].sortKey), "zzzz" + name);
}

TEST (FoundDevices, SeventeenthReportIsRefused)
{
    FoundDevice found[maxFoundDevices + 1];
    found[maxFoundDevices].name[0] = '#';   // sentinel just past the table
    int count = 0;
    for (int i = 0; i < maxFoundDevices; ++i)
        EXPECT_TRUE (recordFoundDevice (found, count, ("d" + std::to_string (i)).c_str(), "h"));
    EXPECT_FALSE (recordFoundDevice (found, count, "d16", "h"));
    EXPECT_EQ (count, maxFoundDevices);
    EXPECT_EQ (found[maxFoundDevices].name[0], '#');
}
