// What the tool prints, written out byte for byte: a device as list --json
// gives it (known and not yet known), the aligned table, an event line and
// its time with the zone's offset.
#include "cli/CliOutput.h"
#include "controller/DisplayText.h"

#include "controller/DeviceEvents.h"
#include "controller/DeviceTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// 192.0.2.11 in network byte order.
void setAddress (DeviceEntry& e, uint8_t last)
{
    // The bytes are copied in the order listed, so the address prints as "192.0.2.last". Without
    // addressKnown the address would be shown as unknown.
    const uint8_t address[4] = { 192, 0, 2, last };
    std::memcpy (e.primaryAddress, address, 4);
    e.addressKnown = true;
}

// Sets only the year, the day of the year, the hour and the minute, which is all the offset cases
// below need; every other field is zero.
std::tm fields (int year, int yday, int hour, int minute)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_yday = yday;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}
}

// The pending rate of 48000 is active but not confirmed, so the JSON shows the reported 96000. A
// fresh entry gives null strings, false flags, a rate of 0 and online true.
TEST (CliOutput, ADeviceIsOneObjectWithNullsForWhatItHasNotReported)
{
    DeviceTable table;
    DeviceEntry& known = *table.add ("Stagebox-A");
    table.setHostName (known, "stagebox-a-0a11");
    table.setModel (known, "SB-16 Stagebox");
    known.modelReported = true;
    setAddress (known, 11);
    known.clockingKnown = true;
    known.role = ClockRole::follower;
    known.reportedPreferred = true;
    known.reportedSync = true;
    known.sampleRate = 96000;
    known.pendingOf (Cell::rate).active = true;   // asked, not confirmed: the reported rate is shown
    known.pendingOf (Cell::rate).wanted = 48000;
    std::strcpy (known.leaderName, "FOH-Console");

    DeviceEntry& fresh = *table.add ("Fresh");
    DeviceEntry& gone = *table.add ("Gone");
    // An offline entry's role shows as "offline" even though its role is leader.
    gone.online = false;
    gone.clockingKnown = true;
    gone.role = ClockRole::leader;

    EXPECT_EQ (jsonText (deviceJson (known)),
               R"({"name":"Stagebox-A","host":"stagebox-a-0a11","model":"SB-16 Stagebox","address":"192.0.2.11",)"
               R"("clockSource":"external","role":"follower","preferredLeader":true,"syncToExternal":true,)"
               R"("sampleRate":96000,"leader":"FOH-Console","online":true})");
    EXPECT_EQ (jsonText (deviceJson (fresh)),
               R"({"name":"Fresh","host":null,"model":null,"address":null,"clockSource":null,"role":null,)"
               R"("preferredLeader":false,"syncToExternal":false,"sampleRate":0,"leader":null,"online":true})");
    EXPECT_EQ (deviceJson (gone)["role"], "offline");
    EXPECT_EQ (deviceJson (gone)["clockSource"], "network");

    // The table's display order: by name, the maker's hosts last.
    table.setHostName (fresh, "Quen-DNT-0001");
    // Before the host was set, "Fresh" sorted ahead of "Gone"; with the maker's host name it moves
    // from first to last, index 2.
    const auto all = devicesJson (table);
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0]["name"], "Gone");
    EXPECT_EQ (all[2]["name"], "Fresh");
}

TEST (CliOutput, TheTableIsAlignedByCharactersNotBytes)
{
    DeviceTable table;
    DeviceEntry& a = *table.add ("B\xC3\xBChne");   // "Bühne": 6 bytes, 5 characters
    table.setModel (a, "M1");
    a.modelReported = true;
    setAddress (a, 7);
    a.clockingKnown = true;
    a.role = ClockRole::leader;
    a.sampleRate = 48000;
    // Amp reports nothing, so every cell is "-", and it sorts above the other name.
    table.add ("Amp");

    // Each column is its widest cell in characters plus two spaces. For NAME, "Bühne" is 5, so the
    // width is 7, and "Amp" gets four spaces. The last column has no padding.
    EXPECT_EQ (devicesText (table), "NAME   HOST  MODEL  ADDRESS    CLOCK    ROLE    PREFERRED  SYNC  RATE   LEADER\n"
                                    "Amp    -     -      -          -        -       -          -     -      -\n"
                                    "B\xC3\xBChne  -     M1     192.0.2.7  network  leader  no         no    48000  -\n");
    // An empty trailing cell adds no padding, so the first line is just "a".
    EXPECT_EQ (alignColumns ({ { "a", "" }, { "bbb", "c" } }), "a\nbbb  c\n");
}

TEST (CliOutput, HostileNamesReachTheTerminalAsTextInStraightColumns)
{
    DeviceTable table;
    // The names mix control bytes, multi-byte sequences and bytes that do not form valid text, and
    // the first entry's model holds a newline.
    for (const char* name :
         { "\x1B]0;pwned\x07", "\x1B[2J", "A\rB", "\xE6\x97\xA5\xE6\x9C\xAC", "Caf\x65\xCC\x81", "Bad\xC0\x80" })
        table.add (name);
    DeviceEntry& modelled = table[0];
    table.setModel (modelled, "M\n2");
    modelled.modelReported = true;

    const std::string text = devicesText (table);
    // No byte below 0x20 survives except line ends. The lines after this show that such bytes are
    // written as a backslash, an x and two lowercase hex digits.
    for (const char c : text)
        EXPECT_FALSE (static_cast<unsigned char> (c) < 0x20 && c != '\n') << "control byte " << int (c);
    EXPECT_NE (text.find ("\\x1b]0;pwned\\x07"), std::string::npos);
    EXPECT_NE (text.find ("M\\x0a2"), std::string::npos);

    // The second column starts at the same terminal column on every line.
    std::size_t column = std::string::npos;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::string line = text.substr (start, text.find ('\n', start) - start);
        start += line.size() + 1;
        // The name column ends at the first double space, and the host column starts after the run
        // of spaces that follows it.
        const std::size_t nameEnd = line.find ("  ");
        std::size_t host = nameEnd;
        while (host < line.size() && line[host] == ' ')
            ++host;
        // The width is measured in terminal columns, so a multi-byte name counts by what it shows,
        // not by its bytes.
        const std::size_t at = displayWidth (line.substr (0, host));
        if (column == std::string::npos)
            column = at;
        EXPECT_EQ (at, column) << line;
    }
}

// The offset is local minus UTC in minutes, with the day taken from the year and the day of the
// year. For example, day 100 at 05:00 against day 99 at 23:30 gives 300 − 1410 + 1440 = 330. Day 0
// of 2027 against day 364 of 2026 counts as one day apart.
TEST (CliOutput, TimesCarryTheZonesOffset)
{
    const struct
    {
        std::tm local, utc;
        int offset;
    } cases[] = {
        { fields (2026, 100, 18, 40), fields (2026, 100, 17, 40), 60 },
        { fields (2026, 100, 5, 0), fields (2026, 99, 23, 30), 330 },   // local is a day ahead
        { fields (2026, 99, 19, 0), fields (2026, 100, 0, 0), -300 },   // local is a day behind
        { fields (2027, 0, 1, 0), fields (2026, 364, 23, 0), 120 },     // across the new year
        { fields (2026, 364, 14, 0), fields (2027, 0, 0, 0), -600 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (utcOffsetMinutes (c.local, c.utc), c.offset);

    // tm_mon is zero-based, so 11 prints as month 12, and the milliseconds are padded to three
    // digits.
    LocalTime t;
    t.fields.tm_year = 2026 - 1900;
    t.fields.tm_mon = 11;
    t.fields.tm_mday = 13;
    t.fields.tm_hour = 7;
    t.fields.tm_min = 5;
    t.fields.tm_sec = 9;
    t.milliseconds = 42;
    t.offsetMinutes = 330;
    // The offset is written as ±HH:MM: 330 gives +05:30, −210 gives −03:30, and 0 gives +00:00
    // with a plus sign. readableTime leaves the offset out.
    EXPECT_EQ (isoTime (t), "2026-12-13T07:05:09.042+05:30");
    EXPECT_EQ (readableTime (t), "2026-12-13 07:05:09.042");
    t.offsetMinutes = -210;
    EXPECT_EQ (isoTime (t), "2026-12-13T07:05:09.042-03:30");
    t.offsetMinutes = 0;
    EXPECT_EQ (isoTime (t), "2026-12-13T07:05:09.042+00:00");

    // The system's own split of a moment agrees with itself.
    const LocalTime now = localTime (1765000000123);
    EXPECT_EQ (now.milliseconds, 123);
    EXPECT_LE (std::abs (now.offsetMinutes), 14 * 60);
}

TEST (CliOutput, AnEventIsOneLine)
{
    DeviceEvent e;
    e.kind = DeviceEvent::Kind::sampleRate;
    e.deviceName = "FOH-Console";
    e.from = "48000";
    e.to = "96000";
    e.text = "FOH-Console sample rate: 48000 \xE2\x86\x92 96000";
    LocalTime t;
    // tm_year 126 is 2026 and tm_mon 0 is January.
    t.fields.tm_year = 126;
    t.fields.tm_mon = 0;
    t.fields.tm_mday = 2;
    t.fields.tm_hour = 23;
    t.fields.tm_min = 59;
    t.fields.tm_sec = 59;
    t.milliseconds = 999;
    t.offsetMinutes = 60;
    EXPECT_EQ (jsonText (eventJson (e, t)),
               R"({"time":"2026-01-02T23:59:59.999+01:00","event":"sampleRate","device":"FOH-Console",)"
               R"("from":"48000","to":"96000","text":"FOH-Console sample rate: 48000 )"
               "\xE2\x86\x92"
               R"( 96000"})");
    // The text line is the readable time, two spaces, then the event's text.
    EXPECT_EQ (eventText (e, t), "2026-01-02 23:59:59.999  FOH-Console sample rate: 48000 \xE2\x86\x92 96000");

    // An event with no device and no from or to values gets null for each of them in the JSON.
    DeviceEvent found;
    found.kind = DeviceEvent::Kind::unanswered;
    found.text = "x";
    EXPECT_EQ (
        jsonText (eventJson (found, t)),
        R"({"time":"2026-01-02T23:59:59.999+01:00","event":"unanswered","device":null,"from":null,"to":null,"text":"x"})");
}

TEST (CliOutput, NamesThatAreNotUtf8AreReplacedNotFatal)
{
    DeviceTable table;
    table.add ("Bad\xFF");
    // The invalid byte becomes the three-byte replacement character, so "[{\"name\":\"Bad" (13
    // bytes), plus 3, plus the quote and comma, is 18.
    EXPECT_EQ (jsonText (devicesJson (table)).substr (0, 18), "[{\"name\":\"Bad\xEF\xBF\xBD\",");
}
