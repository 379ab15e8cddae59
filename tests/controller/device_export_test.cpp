// The table written as JSON and CSV, the clock health as JSON, the search
// field's match, and texts from the network made valid UTF-8; against the
// exact bytes they must be.

#include "controller/ClockHealth.h"
#include "controller/DeviceExport.h"
#include "controller/DeviceTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Three devices: one fully reported, one that has said nothing yet (its
// name carries a comma, quotes, a control character and a byte that is not
// UTF-8), and one offline.
struct ExportFixture : ::testing::Test
{
    // The exports list rows in name order, so Box comes first, while table[i] keeps the order
    // added: 0 is FOH-Console, 1 is Box and 2 is Gone.
    DeviceTable table;

    void SetUp() override
    {
        // Given with the .local. suffix, the host name appears in both exports as
        // foh-console-7001.
        DeviceEntry& foh = *table.add ("FOH-Console");
        table.setHostName (foh, "foh-console-7001.local.");
        table.setModel (foh, "FX-64 Console");
        // The model counts only with this flag set; Box has model text but no flag, so its model
        // is written as null and is not searched.
        foh.modelReported = true;
        const uint8_t address[4] = { 192, 0, 2, 101 };
        std::memcpy (foh.primaryAddress, address, 4);
        foh.addressKnown = true;
        // Without clockingKnown, the clock source and role are null and the flags false, as for
        // Box.
        foh.clockingKnown = true;
        foh.role = ClockRole::leader;
        foh.reportedPreferred = true;
        foh.sampleRate = 48000;

        DeviceEntry& box = *table.add ("Box, \"7\"\x01\xFF");
        // The leader name is exported even though nothing else about the device is known.
        std::strcpy (box.leaderName, "FOH-Console");
        table.setModel (box, "not reported yet");

        DeviceEntry& gone = *table.add ("Gone");
        // Being offline overrides the follower role, so role is written as offline, while
        // reportedSync still gives the clock source external.
        gone.online = false;
        gone.clockingKnown = true;
        gone.role = ClockRole::follower;
        gone.reportedSync = true;
        gone.sampleRate = 96000;
    }
};
}

TEST_F (ExportFixture, JsonAsTheCommandLineToolPrintsIt)
{
    // Keys come in a fixed order in every row. Unknown texts are null, not empty strings; unknown
    // flags are false and an unknown rate is 0.
    EXPECT_EQ (jsonText (devicesJson (table)),
               "[{\"name\":\"Box, \\\"7\\\"\\u0001\xEF\xBF\xBD\",\"host\":null,\"model\":null,\"address\":null,"
               "\"clockSource\":null,\"role\":null,\"preferredLeader\":false,\"syncToExternal\":false,\"sampleRate\":0,"
               "\"leader\":\"FOH-Console\",\"online\":true},"
               "{\"name\":\"FOH-Console\",\"host\":\"foh-console-7001\",\"model\":\"FX-64 Console\","
               "\"address\":\"192.0.2.101\",\"clockSource\":\"network\",\"role\":\"leader\",\"preferredLeader\":true,"
               "\"syncToExternal\":false,\"sampleRate\":48000,\"leader\":null,\"online\":true},"
               "{\"name\":\"Gone\",\"host\":null,\"model\":null,\"address\":null,\"clockSource\":\"external\","
               "\"role\":\"offline\",\"preferredLeader\":false,\"syncToExternal\":true,\"sampleRate\":96000,"
               "\"leader\":null,\"online\":false}]");
    // An empty table gives an empty array.
    EXPECT_EQ (jsonText (devicesJson (DeviceTable())), "[]");
}

TEST_F (ExportFixture, CsvWithAHeaderAndQuotedFields)
{
    // Every row ends in CRLF, the last included. A field with a comma or quote is quoted with its
    // inner quotes doubled, and null values become empty fields.
    EXPECT_EQ (devicesCsv (table),
               "name,host,model,address,clockSource,role,preferredLeader,syncToExternal,sampleRate,leader,online\r\n"
               "\"Box, \"\"7\"\"\\x01\xEF\xBF\xBD\",,,,,,false,false,0,FOH-Console,true\r\n"
               "FOH-Console,foh-console-7001,FX-64 Console,192.0.2.101,network,leader,true,false,48000,,true\r\n"
               "Gone,,,,external,offline,false,true,96000,,false\r\n");
}

TEST (CsvExport, TextsASpreadsheetWouldRunAreQuotedAfterAnApostrophe)
{
    DeviceTable table;
    // Each name but the last starts with a character a spreadsheet can read as the start of a
    // formula; Plain is the control.
    for (const char* name : { "=HYPERLINK(\"http://x\")", "+1", "-Stage", "@SUM(A1)", "\tTab", "Plain" })
        table.add (name);
    const std::string csv = devicesCsv (table);
    // Formula-like names are quoted behind an apostrophe. The tab is escaped as \x09, so that name
    // needs no apostrophe, and Plain follows a CRLF unchanged.
    for (const char* field : { "\"'=HYPERLINK(\"\"http://x\"\")\",", "\"'+1\",", "\"'-Stage\",", "\"'@SUM(A1)\",",
                               "\\x09Tab,", "\r\nPlain," })
        EXPECT_NE (csv.find (field), std::string::npos) << field;
}

// A device may report any 32-bit rate: it shows as the number it is.
TEST (Export, ARateAboveTwoToThe31ShowsAsItself)
{
    DeviceTable table;
    // 0xFFFFFFFF does not fit a signed 32-bit integer and must not come out as -1.
    table.add ("Odd")->sampleRate = 0xFFFFFFFFu;
    EXPECT_EQ (deviceJson (table[0])["sampleRate"], 4294967295LL);
    EXPECT_NE (devicesCsv (table).find (",4294967295,"), std::string::npos);
    // The rate is shown divided by 1000 with three decimals: 4294967295 gives 4294967.295 kHz.
    EXPECT_EQ (rateText (0xFFFFFFFFu), "4294967.295 kHz");
}

TEST_F (ExportFixture, HealthJsonSaysWhetherAnythingIsAProblem)
{
    // With Gone offline, FOH-Console is the only leader, so the single offline note leaves ok
    // true.
    const HealthReport report = assessClockHealth (table);
    // Box, whose clocking is not known, is the one device counted as not reported yet.
    EXPECT_EQ (jsonText (healthJson (report, table)),
               "{\"ok\":true,\"summary\":\"1 leader: FOH-Console \xC2\xB7 1 device at 48 kHz \xC2\xB7 1 not reported yet\","
               "\"findings\":[{\"kind\":\"offline\",\"severity\":\"note\",\"devices\":[\"Gone\"],"
               "\"text\":\"Gone is offline\"}]}");

    // Making Gone an online leader gives two leaders; that problem comes first in findings, with
    // its devices in name order.
    table[2].online = true;   // a second leader is a problem
    table[2].role = ClockRole::leader;
    const auto twoLeaders = healthJson (assessClockHealth (table), table);
    EXPECT_EQ (twoLeaders["ok"], false);
    EXPECT_EQ (twoLeaders["findings"][0]["kind"], "severalLeaders");
    EXPECT_EQ (twoLeaders["findings"][0]["severity"], "problem");
    EXPECT_EQ (twoLeaders["findings"][0]["devices"], nlohmann::ordered_json ({ "FOH-Console", "Gone" }));
    EXPECT_EQ (twoLeaders["findings"][0]["text"], "2 clock leaders: FOH-Console and Gone");
    // Summary and findings come from the report alone: an empty report gives ok true and no
    // findings, whatever the table holds.
    EXPECT_EQ (jsonText (healthJson (HealthReport { {}, "No devices" }, table)),
               "{\"ok\":true,\"summary\":\"No devices\",\"findings\":[]}");
}

TEST_F (ExportFixture, SearchMatchesEveryWordInNameModelAddressOrHost)
{
    const DeviceEntry& foh = table[0];
    const DeviceEntry& box = table[1];
    // Search text is split into words at spaces. Each word must occur, case-insensitively, as part
    // of the name, a reported model, a known address or the host; blank text matches everything.
    const struct
    {
        const DeviceEntry& device;
        const char* text;
        bool matches;
    } cases[] = {
        { foh, "", true },
        { foh, "  ", true },
        { foh, "foh", true },
        { foh, "FX-64", true },         // model
        { foh, "192.0.2.10", true },    // address
        { foh, "7001", true },          // host
        { foh, "console 101", true },   // every word somewhere
        { foh, "console 102", false },
        { foh, "stagebox", false },
        { box, "reported", false },   // a model not reported yet is not searched
        { box, "0.0.0.0", false },    // nor an address not known
        { box, "box, \"7\"", true },
    };
    // The device name and search text identify a failing case.
    for (const auto& c : cases)
        EXPECT_EQ (deviceMatchesSearch (c.device, c.text), c.matches) << c.device.name << " / " << c.text;
}

TEST (StrictUtf8, EveryByteOutsideAWellFormedCharacterIsReplaced)
{
    const std::string fffd = "\xEF\xBF\xBD";
    // Each byte outside a well-formed character gets its own replacement, so C0 AF gives two, the
    // surrogate gives three and F4 90 80 80 four. A sequence cut off by the end gives one, and an
    // embedded NUL is kept because the input is taken by length.
    const std::pair<std::string, std::string> cases[] = {
        { "Studio-1", "Studio-1" },
        { "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9" },
        { "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },   // four bytes
        { "a\xFF"
          "b",
          "a" + fffd + "b" },
        { "\xC0\xAF", fffd + fffd },                         // overlong
        { "\xED\xA0\x80", fffd + fffd + fffd },              // a surrogate
        { "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd },   // beyond U+10FFFF
        { "end\xE2\x82", "end" + fffd },                     // cut short: one sequence
        { std::string ("nul\0in", 6), std::string ("nul\0in", 6) },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (strictUtf8 (in), out);
}
