// The controller through the faults of a long show, against the simulator
// in the same process on the fake clock: devices that never answer, services
// that go away and come back, malformed traffic, devices that come and go.
// After each, the table must say what the simulator holds.

#include "controller/DeviceExport.h"
#include "fault_rig.h"
#include "net_compat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace
{
std::string join (const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

#define EXPECT_TABLE_MATCHES(rig) EXPECT_TRUE ((rig).differences().empty()) << join ((rig).differences())

const char* const threeAndSilent = R"({
  "manager": {"status": 1, "interfaces": [{"name": "Ethernet", "mac": "02:00:5e:10:00:01"}], "primary": "Ethernet"},
  "devices": [
    {"name": "Alpha", "host": "alpha-01", "model": "A-1", "address": "192.0.2.11", "sample_rate": 48000},
    {"name": "Bravo", "host": "bravo-02", "model": "B-2", "address": "192.0.2.12", "sample_rate": 96000},
    {"name": "Silent", "host": "silent-03", "model": "S-3", "address": "192.0.2.13", "sample_rate": 48000,
     "answer": "none"},
    {"name": "Charlie", "host": "charlie-04", "model": "C-4", "address": "192.0.2.14", "sample_rate": 44100}
  ]
})";
}

TEST (ControllerFaults, TheTableSettlesOnWhatTheSimulatorHolds)
{
    FaultRig rig (threeAndSilent);
    ASSERT_TRUE (rig.settle()) << join (rig.differences());
    EXPECT_EQ (rig.controller->devices().size(), 4);
    EXPECT_EQ (rig.device ("Alpha")->targetName, std::string ("alpha-01.local"));
}

// A device that never answers costs each request its second, and nothing
// more: the other devices' requests go through, the link to the server
// stays, and each unanswered request is logged once.
TEST (ControllerFaults, ASilentDeviceDoesNotUseUpTheClient)
{
    FaultRig rig (threeAndSilent);
    ASSERT_TRUE (rig.settle (15000)) << join (rig.differences());
    Controller& c = *rig.controller;
    const int silent = rig.indexOf ("Silent");
    const int alpha = rig.indexOf ("Alpha");
    const int bravo = rig.indexOf ("Bravo");

    // Every request that goes out, and every one whose wait ended unanswered.
    std::map<std::string, int> sent, timedOut;
    c.setRequestObserver (
        [&] (const ControlRequest& r)
        {
            const std::string name = r.isSetSampleRate ? r.deviceName : c.devices()[r.request.deviceIndex].name;
            if (r.state == RequestState::sent)
                ++sent[name];
            if (r.state == RequestState::timedOut)
                ++timedOut[name];
        });

    // Clicks on the silent device and on the others, in turns, for 30 s.
    const int rates[] = { 44100, 96000, 88200, 48000 };
    for (int round = 0; round < 10; ++round)
    {
        c.setSampleRate (silent, rates[round % 4]);
        c.setPreferredLeader (silent, round % 2 == 0);
        c.setSampleRate (alpha, rates[round % 4]);
        c.setSyncToExternal (bravo, round % 2 == 0);
        rig.run (3000);
        EXPECT_FALSE (rig.controlLinkDropped) << "round " << round;
        EXPECT_EQ (rig.sim.simulator().state()["devices"][0]["sampleRate"], rates[round % 4]) << "round " << round;
        EXPECT_EQ (rig.sim.simulator().state()["devices"][1]["syncToExternal"], round % 2 == 0) << "round " << round;
    }

    EXPECT_FALSE (rig.controlLinkDropped);
    EXPECT_TRUE (c.controlServerConnected());
    EXPECT_EQ (sent["Silent"], 20);
    EXPECT_EQ (timedOut, (std::map<std::string, int> { { "Silent", 20 } }));
    EXPECT_EQ (rig.host.count ("No response from (Silent)"), 4 + 20);   // its initial queries too
    EXPECT_EQ (rig.host.count ("No response from ("), 4 + 20);
    EXPECT_FALSE (rig.host.logged ("Late response"));
    EXPECT_TRUE (c.statusBoard().line (c.nowMs()).find ("control server") == std::string::npos);
    // The silent device shows what it last reported, the others what they
    // were set to.
    EXPECT_TRUE (rig.settle (5000)) << join (rig.differences());
}

// A device renamed only in letter case: adverts of both spellings overlap,
// its status comes under the other spelling; it keeps one row, online.
TEST (ControllerFaults, ANameChangedOnlyInCaseKeepsOneOnlineRow)
{
    FaultRig rig (R"({
      "devices": [
        {"name": "Studio-1", "host": "studio-1-0a01", "model": "S-1", "address": "192.0.2.31", "advertise": false},
        {"name": "Other", "host": "other-0a02", "model": "O-1", "address": "192.0.2.32"}
      ]
    })");
    rig.advertise ("studio-1", "studio-1-0a01");   // the old spelling, seen at start
    ASSERT_TRUE (rig.settle()) << join (rig.differences());

    rig.advertise ("Studio-1", "studio-1-0a01");
    rig.withdraw ("studio-1");
    rig.apply (R"({"action": "set", "device": "Studio-1", "sample_rate": 96000})");
    ASSERT_TRUE (rig.settle()) << join (rig.differences());
    EXPECT_EQ (rig.controller->devices().size(), 2);
    EXPECT_FALSE (rig.host.logged ("Device offline"));
    EXPECT_EQ (rig.device ("Studio-1")->sampleRate, 96000);
}

// The computer's clock set back an hour while a request waits, later
// forward two: every wait still ends after its own time on the steady
// clock, the links to both services stay, and only the events' time stamps
// follow the wall clock.
TEST (ControllerFaults, AWallClockStepFreezesNothing)
{
    FaultRig rig (threeAndSilent);
    ASSERT_TRUE (rig.settle (15000)) << join (rig.differences());
    Controller& c = *rig.controller;
    const int silent = rig.indexOf ("Silent");
    const int alpha = rig.indexOf ("Alpha");
    const std::string timedOut = "No response from (Silent) to the request for sample rate 96000 within 1 second";

    struct Step
    {
        int64_t wallMs;
        const char* why;
    };
    const Step steps[] = { { -3600 * 1000, "set back an hour" }, { 2 * 3600 * 1000, "set forward two hours" } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.why);
        const int before = rig.host.count (timedOut);
        c.setSampleRate (silent, 96000);
        rig.run (300);
        const int64_t wallBefore = rig.host.wallClockMs();
        rig.host.stepWallClockMs (s.wallMs);

        // The request's second ends on time, its change goes back at once.
        rig.run (600);
        EXPECT_EQ (rig.host.count (timedOut), before);
        EXPECT_TRUE (rig.runUntil ([&] { return rig.host.count (timedOut) == before + 1; }, 200));
        EXPECT_FALSE (c.devices()[silent].isPending (Cell::rate));
        const DeviceEvent& last = c.events().all().back();
        EXPECT_EQ (last.kind, DeviceEvent::Kind::unanswered);
        EXPECT_NEAR (static_cast<double> (last.wallMs - wallBefore), static_cast<double> (s.wallMs + 700), 20);

        // Another device's change is sent, answered and confirmed.
        c.setPreferredLeader (alpha, ! c.devices()[alpha].reportedPreferred);
        EXPECT_TRUE (rig.runUntil ([&] { return ! c.devices()[alpha].isPending (Cell::preferredLeader); }, 500));
        EXPECT_EQ (c.devices()[alpha].noteOf (Cell::preferredLeader), "");

        // Keepalives go on: a minute later both links are still there.
        rig.run (60000);
        EXPECT_FALSE (rig.controlLinkDropped);
        EXPECT_TRUE (c.controlServerConnected());
        EXPECT_TRUE (c.interfaces().managerReady());
        EXPECT_FALSE (c.interfaces().retrying());
        EXPECT_TRUE (rig.differences().empty()) << join (rig.differences());
    }
}

namespace
{
const char* const invalidConfig = R"({
  "manager": {"status": 3, "interfaces": [{"name": "Ethernet", "mac": "02:00:5e:10:00:01"}]},
  "devices": [{"name": "Alpha", "host": "alpha-01", "model": "A-1", "address": "192.0.2.11"}]
})";
const char* const managerGone = "The configuration manager has gone; interfaces cannot be chosen until it is back";
}

// The manager at "Invalid Config" goes away: the choice is no longer asked
// for (the window closes its dialog when the manager stops being ready),
// the status line says why, and the choice is asked for again only once the
// manager is back and still reports an invalid configuration.
TEST (ControllerFaults, AChoiceOfInterfacesWaitsForTheManager)
{
    struct Case
    {
        const char* why;
        std::vector<const char*> events;   // applied one after the other, 20 s apart
        int64_t noticedWithinMs;           // after each event
        int absences;                      // how often the manager is seen gone
        bool askedAgain;
        bool goneShown;   // long enough away for the status line to say so
    };
    // A closed port answers the next keepalive (every 10 s) with ICMP "port
    // unreachable", which ends the connection at once (Wine does not report
    // it: there the receive timeout ends it); a manager that has restarted
    // answers it "Not connected", which the client lets the receive timeout
    // (31 s) end.
    const int64_t receiveTimeout = 31000;
    const int64_t keepalive = test_net::refusals_unreported() ? receiveTimeout : 10000;
    const Case cases[] = {
        { "gone for a minute",
          { R"({"action": "vanish", "service": "manager", "duration_ms": 60000})" },
          keepalive,
          1,
          true,
          true },
        { "restarted", { R"({"action": "restart", "service": "manager", "duration_ms": 0})" }, receiveTimeout, 1, true, false },
        { "restarted twice",
          { R"({"action": "restart", "service": "manager", "duration_ms": 3000})",
            R"({"action": "restart", "service": "manager", "duration_ms": 3000})" },
          receiveTimeout,
          2,
          true,
          false },
        { "back with a valid configuration",
          { R"({"action": "vanish", "service": "manager", "duration_ms": 40000})",
            R"({"action": "manager_status", "status": 1})" },
          keepalive,
          1,
          false,
          true },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.why);
        FaultRig rig (invalidConfig);
        ASSERT_TRUE (rig.settle()) << join (rig.differences());
        Controller& c = *rig.controller;
        ASSERT_TRUE (c.interfaces().needsChoice());

        // What the window hears: whether the manager is ready, and whether
        // the choice is asked for, as they change.
        struct Seen : InterfaceConfig::Listener
        {
            explicit Seen (InterfaceConfig& i) : config (i) { config.addListener (this); }
            ~Seen() override { config.removeListener (this); }
            void interfacesChanged() override
            {
                if (config.managerReady() != ready)
                    (ready = config.managerReady()) ? ++returns : ++absences;
                if (config.needsChoice() && ! asked)
                    ++askedAgain;
                asked = config.needsChoice();
            }
            InterfaceConfig& config;
            bool ready = true, asked = true;
            int absences = 0, returns = 0, askedAgain = 0;
        } seen (c.interfaces());

        std::vector<std::string> lines;
        auto follow = [&] (int64_t ms)
        {
            for (int64_t t = 0; t < ms; t += FaultRig::stepMs)
            {
                rig.run (FaultRig::stepMs);
                EXPECT_FALSE (c.interfaces().needsChoice() && ! c.interfaces().managerReady());
                const std::string line = c.statusBoard().line (c.nowMs());
                if (lines.empty() || lines.back() != line)
                    lines.push_back (line);
            }
        };
        for (const char* e : k.events)
        {
            rig.apply (e);
            const int before = seen.absences;
            if (std::string (e).find ("manager_status") == std::string::npos)
            {
                EXPECT_TRUE (rig.runUntil ([&] { return seen.absences > before; }, k.noticedWithinMs));
            }
            follow (10000);
        }
        follow (60000);

        EXPECT_EQ (seen.absences, k.absences);
        EXPECT_EQ (seen.returns, k.absences);
        EXPECT_EQ (seen.askedAgain, k.askedAgain ? k.absences : 0);
        EXPECT_EQ (c.interfaces().needsChoice(), k.askedAgain);
        EXPECT_EQ (std::find (lines.begin(), lines.end(), std::string (managerGone)) != lines.end(), k.goneShown);
        EXPECT_EQ (lines.back(), "");
        EXPECT_TRUE (rig.differences().empty()) << join (rig.differences());
    }
}

namespace
{
// count devices "Dev-00", "Dev-01", ...; every silentEvery-th one (from the
// first) never answers a control message (0: none).
nlohmann::json devices (int count, int silentEvery)
{
    nlohmann::json list = nlohmann::json::array();
    const int rates[] = { 48000, 96000, 44100 };
    for (int i = 0; i < count; ++i)
    {
        char name[32], host[32], address[32];
        std::snprintf (name, sizeof (name), "Dev-%02d", i);
        std::snprintf (host, sizeof (host), "dev-%02d-%04x", i, 0x1000 + i);
        std::snprintf (address, sizeof (address), "192.0.2.%d", 10 + i);
        nlohmann::json d = { { "name", name },
                             { "host", host },
                             { "model", "M-1" },
                             { "address", address },
                             { "sample_rate", rates[i % 3] },
                             { "preferred", i == 1 } };
        if (silentEvery > 0 && i % silentEvery == 0)
            d["answer"] = "none";
        list.push_back (d);
    }
    return list;
}

std::string scenarioOf (const nlohmann::json& deviceList, const nlohmann::json& timeline)
{
    return nlohmann::json ({ { "manager",
                               { { "status", 1 },
                                 { "interfaces", { { { "name", "Ethernet" }, { "mac", "02:00:5e:10:00:01" } } } },
                                 { "primary", "Ethernet" } } },
                             { "devices", deviceList },
                             { "timeline", timeline } })
        .dump();
}
}

// Faults of a long show, each through to its end: the table then says what
// the simulator holds, and a click still goes through.
TEST (ControllerFaults, AfterEachFaultTheTableSaysWhatTheSimulatorHolds)
{
    using nlohmann::json;
    json leavingAndBack = json::array();
    for (int k = 0; k < 20; ++k)   // a device leaves every 3 s and is back 5 s later
    {
        const std::string name = "Dev-0" + std::to_string (k % 10);
        leavingAndBack.push_back ({ { "at_ms", 3000 + 3000 * k }, { "action", "leave" }, { "device", name } });
        leavingAndBack.push_back ({ { "at_ms", 8000 + 3000 * k }, { "action", "join" }, { "device", name } });
        leavingAndBack.push_back ({ { "at_ms", 4000 + 3000 * k },
                                    { "action", "set" },
                                    { "device", "Dev-1" + name.substr (5) },
                                    { "sample_rate", k % 2 == 0 ? 96000 : 48000 } });
    }

    struct Case
    {
        const char* why;
        std::string scenario;
        int64_t runMs;
        bool linkMayDrop;
    };
    const Case cases[] = {
        { "the control server restarted twice in a row", scenarioOf (devices (8, 0), json::parse (R"([
            {"at_ms": 3000, "action": "restart", "service": "conmon"},
            {"at_ms": 4000, "action": "restart", "service": "conmon", "duration_ms": 2000},
            {"at_ms": 5000, "action": "set", "device": "Dev-03", "sample_rate": 88200, "preferred": true},
            {"at_ms": 5000, "action": "leave", "device": "Dev-05"}])")),
          20000, true },
        { "one device in ten silent", scenarioOf (devices (30, 10), json::array()), 5000, false },
        { "10,000 malformed datagrams on both services", scenarioOf (devices (8, 0), json::parse (R"([
            {"at_ms": 3000, "action": "malformed", "service": "conmon", "kind": "mixed", "count": 10000},
            {"at_ms": 3000, "action": "malformed", "service": "manager", "kind": "mixed", "count": 10000},
            {"at_ms": 3100, "action": "set", "device": "Dev-02", "sample_rate": 44100}])")),
          10000, false },
        { "devices leaving and coming back every few seconds", scenarioOf (devices (20, 0), leavingAndBack), 61000,
          false },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.why);
        FaultRig rig (k.scenario);
        Controller& c = *rig.controller;
        // Clicks on every device now and then, silent ones included.
        int clicks = 0;
        for (int64_t t = 0; t < k.runMs; t += 1000)
        {
            rig.run (1000);
            if (c.devices().size() > 0)
            {
                const int i = clicks++ % c.devices().size();
                c.setPreferredLeader (i, ! c.devices()[i].reportedPreferred);
            }
        }
        EXPECT_TRUE (rig.settle (30000)) << join (rig.differences());
        EXPECT_TRUE (k.linkMayDrop || ! rig.controlLinkDropped);
        EXPECT_TRUE (c.controlServerConnected());
        EXPECT_TRUE (c.interfaces().managerReady());

        // A click still goes through.
        const int i = rig.indexOf ("Dev-04");
        const int rate = c.devices()[i].sampleRate == 96000 ? 44100 : 96000;
        c.setSampleRate (i, rate);
        EXPECT_TRUE (rig.runUntil ([&] { return rig.sim.simulator().state()["devices"][4]["sampleRate"] == rate; }, 1000));
        EXPECT_TRUE (rig.settle (5000)) << join (rig.differences());
        EXPECT_EQ (c.devices()[i].sampleRate, rate);
    }
}

// The DNS-SD service goes away and comes back (browsing retries by itself):
// the loss is logged once and shown on the status line, the rows stay as
// they are meanwhile, the return is logged, and then the table follows the
// adverts again: a device gone meanwhile goes offline, one advertised after
// the return gets its row.
TEST (ControllerFaults, DiscoveryComesBack)
{
    FaultRig rig (R"({
      "devices": [
        {"name": "Alpha", "host": "alpha-01", "model": "A-1", "address": "192.0.2.11"},
        {"name": "Bravo", "host": "bravo-02", "model": "B-2", "address": "192.0.2.12"},
        {"name": "Late", "host": "late-03", "model": "L-3", "address": "192.0.2.13", "online": false}
      ]
    })");
    ASSERT_TRUE (rig.settle()) << join (rig.differences());
    Controller& c = *rig.controller;
    const std::string before = jsonText (devicesJson (c.devices()));

    rig.loseDnssd();
    rig.loseDnssd();   // said once however often it is reported
    rig.apply (R"({"action": "leave", "device": "Bravo"})");
    rig.run (20000);
    EXPECT_EQ (rig.host.count ("Device discovery (DNS-SD) stopped; retrying"), 1);
    EXPECT_NE (c.statusBoard().line (c.nowMs()).find ("Device discovery (DNS-SD) is not running; retrying (20 s)"),
               std::string::npos)
        << c.statusBoard().line (c.nowMs());
    EXPECT_EQ (jsonText (devicesJson (c.devices())), before);

    rig.dnssdBack();
    rig.run (100);
    EXPECT_EQ (rig.host.count ("Device discovery (DNS-SD) is running again"), 1);
    EXPECT_EQ (c.statusBoard().line (c.nowMs()), "");
    EXPECT_FALSE (rig.device ("Bravo")->online);

    rig.apply (R"({"action": "join", "device": "Late"})");
    ASSERT_TRUE (rig.settle()) << join (rig.differences());
    ASSERT_NE (rig.device ("Late"), nullptr);
    EXPECT_STREQ (rig.device ("Late")->targetName, "late-03.local");
}

// A status lost on its way after its query was answered: the query is asked
// again, so that the row is complete all the same.
TEST (ControllerFaults, AStatusLostOnItsWayIsAskedForAgain)
{
    FaultRig rig (R"({
      "devices": [
        {"name": "Alpha", "host": "alpha-01", "model": "A-1", "address": "192.0.2.11", "sample_rate": 48000},
        {"name": "Lossy", "host": "lossy-02", "model": "L-2", "address": "192.0.2.12", "sample_rate": 96000,
         "lose_statuses": 6}
      ]
    })");
    ASSERT_TRUE (rig.settle (15000)) << join (rig.differences());
    EXPECT_EQ (rig.host.count ("after its query was answered; asking again"), 2);
    EXPECT_TABLE_MATCHES (rig);
}
