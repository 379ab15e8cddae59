// The clock-health rules on tables set up by hand, and the model that
// follows the table: when it recomputes, and what it tells the events.

#include "controller/ClockHealth.h"
#include "controller/DeviceEvents.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace
{
// One device as a case gives it. state: 'L' leads, 'F' follows (neither:
// no clocking reported yet), 'p' preferred leader, 's' sync to external on,
// 'o' offline, 'r' a rate change pending, '?' clocking reported without
// clock identities.
struct Dev
{
    // The strings are pointed at, not copied, so they must outlive the fill call; band keeps its
    // names alive for that reason.
    const char* name;
    const char* state;
    int rate;
    const char* leader = "";
};

bool has (const char* state, char flag)
{
    return std::strchr (state, flag) != nullptr;
}

// Clocking counts as known for 'L', 'F' or '?'. With '?' alone the role stays unknown, and with no
// flag at all clocking is not known. 'o' sets the device offline and 'r' marks a rate change as
// pending.
void fill (DeviceTable& table, const std::vector<Dev>& devices)
{
    for (const auto& d : devices)
    {
        DeviceEntry& e = *table.add (d.name);
        e.online = ! has (d.state, 'o');
        e.clockingKnown = has (d.state, 'L') || has (d.state, 'F') || has (d.state, '?');
        e.role = has (d.state, 'L') ? ClockRole::leader : has (d.state, 'F') ? ClockRole::follower : ClockRole::unknown;
        e.reportedPreferred = has (d.state, 'p');
        e.reportedSync = has (d.state, 's');
        e.sampleRate = d.rate;
        e.pendingOf (Cell::rate).active = has (d.state, 'r');
        // At most size - 1 characters are copied, so a longer leader name is cut.
        std::strncpy (e.leaderName, d.leader, sizeof (e.leaderName) - 1);
    }
}

// Each finding becomes "severity: sentence", the form the cases list them in.
std::vector<std::string> described (const HealthReport& r)
{
    std::vector<std::string> out;
    for (const auto& f : r.findings)
        out.push_back (std::string (HealthFinding::severityName (f.severity)) + ": " + f.sentence);
    return out;
}

// Gives n followers, Box-1 to Box-n. Names are kept in a static deque because Dev keeps c_str
// pointers. push_back on a deque does not move earlier elements, so earlier pointers stay valid
// across calls, where a vector could reallocate and leave them dangling.
std::vector<Dev> band (int n, int rate = 48000)
{
    static std::deque<std::string> names;   // the names stay where they are
    std::vector<Dev> out;
    for (int i = 0; i < n; ++i)
    {
        names.push_back ("Box-" + std::to_string (i + 1));
        out.push_back ({ names.back().c_str(), "F", rate });
    }
    return out;
}

// a is taken by value, so the result is a new list: a followed by b.
std::vector<Dev> with (std::vector<Dev> a, const std::vector<Dev>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
}

TEST (ClockHealthRules, OneFindingPerRuleTheWorstFirst)
{
    struct Case
    {
        const char* what;
        std::vector<Dev> devices;
        std::vector<std::string> findings;
        const char* summary;   // nullptr: not looked at
    };
    // Among the cases, "B" with '?' may still lead, so no noLeader finding is raised. With two
    // leaders, the reference rate is the most common one: four devices at 48000 against A's one at
    // 96000. The chosen leader "amp" is grouped under Amp, so leader names match regardless of
    // letter case. Ghost, missing from the table, is reported as offline.
    const Case cases[] = {
        { "healthy", with ({ { "FOH", "Lp", 48000 } }, band (3)), {}, "1 leader: FOH \xC2\xB7 4 devices at 48 kHz" },
        { "empty table", {}, {}, "No devices" },
        { "status still coming in: no finding yet",
          { { "FOH", "Lp", 48000 }, { "Late", "", 0 }, { "Box", "F", 48000 } },
          {},
          "1 leader: FOH \xC2\xB7 2 devices at 48 kHz \xC2\xB7 1 not reported yet" },
        { "a role that is not known may be the leader",
          { { "A", "F", 48000 }, { "B", "?", 48000 } },
          {},
          "Clock leader not known yet \xC2\xB7 2 devices at 48 kHz" },
        { "nobody leads",
          { { "A", "F", 48000 }, { "B", "F", 48000 } },
          { "problem: No online device is clock leader" },
          nullptr },
        { "two leaders, named",
          { { "FOH", "Lp", 48000 }, { "Mon", "L", 48000 }, { "Box", "F", 48000 } },
          { "problem: 2 clock leaders: FOH and Mon" },
          nullptr },
        { "other rates than the leader's, grouped by rate, the largest group first",
          with ({ { "FOH", "L", 48000 }, { "Amp", "F", 96000 }, { "Rec", "F", 96000 }, { "Mic", "F", 44100 } }, band (2)),
          { "problem: 2 devices at 96 kHz, the leader at 48 kHz: Amp and Rec",
            "problem: Mic at 44.1 kHz, the leader at 48 kHz" },
          nullptr },
        { "without one leader, the most common rate is the reference",
          with ({ { "A", "L", 96000 }, { "B", "L", 48000 } }, band (3)),
          { "problem: 2 clock leaders: A and B", "problem: A at 96 kHz, most devices at 48 kHz" },
          nullptr },
        { "a rate change under way and offline devices are not compared",
          { { "FOH", "L", 48000 }, { "Moving", "Fr", 96000 }, { "Gone", "Fo", 96000 } },
          { "note: Gone is offline" },
          nullptr },
        { "two preferred leaders, one of them leads: a note",
          with ({ { "FOH", "Lp", 48000 }, { "Desk", "Fp", 48000 } }, band (1)),
          { "note: 2 preferred leaders: Desk and FOH" },
          nullptr },
        { "the only preferred leader follows",
          with ({ { "FOH", "L", 48000 }, { "Desk", "Fp", 48000 } }, band (1)),
          { "problem: Desk is a preferred leader but does not lead" },
          nullptr },
        { "sync to external on followers, not on the leader",
          with ({ { "FOH", "Ls", 48000 }, { "Wall", "Fs", 48000 }, { "Desk", "Fs", 48000 } }, band (1)),
          { "problem: Sync to external is on for 2 followers: Desk and Wall" },
          nullptr },
        { "chosen leaders at another rate, grouped by leader",
          { { "FOH", "L", 48000 }, { "Rec", "F", 48000, "Amp" }, { "Amp", "F", 96000 }, { "Wall", "F", 48000, "amp" } },
          { "problem: Amp at 96 kHz, the leader at 48 kHz",
            "problem: 2 devices not at the 96 kHz of their chosen leader Amp: Rec and Wall" },
          nullptr },
        { "a chosen leader offline or gone",
          { { "FOH", "L", 48000 }, { "Rec", "F", 48000, "Amp" }, { "Amp", "Fo", 48000 }, { "Wall", "F", 48000, "Ghost" } },
          { "note: Amp is offline; it is the chosen leader of Rec",
            "note: Ghost is offline; it is the chosen leader of Wall", "note: Amp is offline" },
          nullptr },
        { "many offline devices: the first names and a count",
          with ({ { "FOH", "L", 48000 }, { "A", "o", 0 }, { "B", "Fo", 0 }, { "C", "o", 0 }, { "D", "o", 0 }, { "E", "o", 0 } },
                band (1)),
          { "note: 5 devices are offline: A, B, C and 2 more" },
          nullptr },
    };
    // Each case gets a fresh table. The findings are compared in order, so their order is tested
    // too.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeviceTable table;
        fill (table, c.devices);
        const HealthReport report = assessClockHealth (table);
        EXPECT_EQ (described (report), c.findings);
        if (c.summary != nullptr)
        {
            EXPECT_EQ (report.summary, c.summary);
        }
        bool problem = false;
        for (const auto& s : c.findings)
            problem = problem || s.rfind ("problem", 0) == 0;
        EXPECT_EQ (report.hasProblem(), problem);
    }
}

TEST (ClockHealthRules, AFindingNamesItsDevicesInDisplayOrder)
{
    DeviceTable table;
    fill (table, { { "Zulu", "L", 48000 }, { "Quen-B", "L", 48000 }, { "alpha", "L", 48000 } });
    table.setHostName (table[1], "Quen-DNT-0b");   // the maker's hosts come last
    const HealthReport report = assessClockHealth (table);
    ASSERT_EQ (report.findings.size(), 1u);
    const HealthFinding& f = report.findings[0];
    EXPECT_EQ (f.key, "severalLeaders");
    EXPECT_STREQ (HealthFinding::kindName (f.kind), "severalLeaders");
    // Indices in display order: Zulu (0), alpha (2), then row 1 once its host name is set. The
    // sentence names the devices in the same order.
    EXPECT_EQ (f.devices, (std::vector<int> { 0, 2, 1 }));
    EXPECT_EQ (f.sentence, "3 clock leaders: Zulu, alpha and Quen-B");
    EXPECT_EQ (report.find ("severalLeaders"), &f);
    EXPECT_EQ (report.find ("noLeader"), nullptr);
}

TEST (ClockHealthRules, RatesInKilohertz)
{
    // Whole kilohertz are written without decimals; otherwise only the decimals needed are shown:
    // 44100 gives 44.1, and 47952 gives 47.952.
    const std::pair<int, const char*> cases[] = {
        { 48000, "48 kHz" },   { 44100, "44.1 kHz" },   { 88200, "88.2 kHz" }, { 176400, "176.4 kHz" },
        { 192000, "192 kHz" }, { 47952, "47.952 kHz" }, { 32000, "32 kHz" },
    };
    for (const auto& [rate, text] : cases)
        EXPECT_EQ (rateText (rate), text);
}

//==============================================================================
namespace
{
// health is declared after table and events, so both exist when it is built. told counts the
// healthChanged calls.
struct HealthFixture : ::testing::Test, ClockHealth::Listener
{
    TestHost host;
    DeviceTable table;
    DeviceEvents events { table, host };
    ClockHealth health { table, events, host };
    int told = 0;

    void SetUp() override { health.addListener (this); }
    void TearDown() override { health.removeListener (this); }
    void healthChanged (const HealthReport&) override { ++told; }

    // Keeps only the raised and cleared events, in the order they were logged.
    std::vector<std::string> findingEvents() const
    {
        std::vector<std::string> out;
        for (const auto& e : events.all())
            if (e.kind == DeviceEvent::Kind::findingRaised || e.kind == DeviceEvent::Kind::findingCleared)
                out.push_back (e.text);
        return out;
    }
};
}

TEST_F (HealthFixture, RecomputesAtMostOnceAnIntervalAndTellsRaisedAndCleared)
{
    fill (table, { { "FOH", "L", 48000 }, { "Mon", "F", 48000 } });
    // The first update always computes, because no report exists yet.
    EXPECT_TRUE (health.update (host.nowUs()));
    EXPECT_EQ (health.report().summary, "1 leader: FOH \xC2\xB7 2 devices at 48 kHz");
    EXPECT_EQ (told, 1);
    // Nothing changed: nothing to do, and nothing due.
    EXPECT_FALSE (health.update (host.nowUs() + ClockHealth::refreshIntervalUs));
    EXPECT_EQ (health.nextDueUs(), std::numeric_limits<int64_t>::max());

    // A flood of changes within the interval: one recomputation, when it is up.
    DeviceEntry& mon = table[1];
    // The hundred changes all fall at the same fake time, within one interval of the last
    // recomputation, so each update returns false.
    for (int k = 0; k < 100; ++k)
    {
        mon.role = k % 2 == 0 ? ClockRole::leader : ClockRole::follower;
        table.changed (mon);
        EXPECT_FALSE (health.update (host.nowUs()));
    }
    mon.role = ClockRole::leader;
    table.changed (mon);
    // The last recomputation and all the changes are at the current fake time, so the next one is
    // due one interval from now.
    EXPECT_EQ (health.nextDueUs(), host.nowUs() + ClockHealth::refreshIntervalUs);
    host.advanceMs (ClockHealth::refreshIntervalUs / 1000);
    // One recomputation covers all 101 changes, so told goes from 1 to 2 and not up by 101.
    EXPECT_TRUE (health.update (host.nowUs()));
    EXPECT_EQ (told, 2);
    ASSERT_NE (health.report().find ("severalLeaders"), nullptr);

    // Fixed: cleared; a finding whose devices change stays the one finding.
    mon.role = ClockRole::follower;
    mon.online = false;
    table.changed (mon);
    host.advanceMs (ClockHealth::refreshIntervalUs / 1000);
    health.update (host.nowUs());
    mon.online = true;
    table.changed (mon);
    host.advanceMs (ClockHealth::refreshIntervalUs / 1000);
    health.update (host.nowUs());
    EXPECT_EQ (findingEvents(), (std::vector<std::string> {
                                    "2 clock leaders: FOH and Mon",
                                    "Cleared: 2 clock leaders: FOH and Mon",
                                    "Mon is offline",
                                    "Cleared: Mon is offline",
                                }));
    // One device concerned: the event names it.
    EXPECT_EQ (events.all().back().deviceName, "Mon");
    // The log adds the prefix "Clock health: " and says "problem" for a raised finding and
    // "cleared" for a cleared one.
    EXPECT_TRUE (host.logged ("Clock health: problem: 2 clock leaders: FOH and Mon"));
    EXPECT_TRUE (host.logged ("Clock health: cleared: Mon is offline"));
}
