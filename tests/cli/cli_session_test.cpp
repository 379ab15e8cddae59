// Each command of the tool on the real controller against the simulator in
// this process (tests/controller/test_host.h: the controller's and the
// stack's clock is a fake one the driver moves 1 ms a step): what it
// prints, what it leaves in the simulator, and its exit code.
#include "cli/CliSession.h"

#include "aud/aud_socket.h"
#include "cli/CliDriver.h"
#include "cli/CliOutput.h"
#include "controller/Controller.h"
#include "controller/test_host.h"
#include "in_process.h"
#include "step_driver.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <sstream>

namespace
{
using nlohmann::json;

// Devices of each kind the commands meet: a leader synchronised to an
// external clock, plain followers, one
// that refuses rates beyond 96 kHz and offers no external clock, one that
// never answers, one that answers every control message with an error.
const char* const scenarioText = R"({
  "manager": {"interfaces": [{"name": "Ethernet", "mac": "02:00:5e:10:00:01"},
                             {"name": "Ethernet 2", "mac": "02:00:5e:10:00:02"},
                             {"name": "Wi-Fi", "mac": "02:00:5e:10:00:03"}],
              "primary": "Ethernet", "secondary": null, "change_delay_ms": 300},
  "leader": "Stagebox",
  "devices": [
    {"name": "Stagebox", "host": "stagebox-01", "model": "SB-16", "address": "192.0.2.11", "sample_rate": 48000, "preferred": true,
     "sync_to_external": true},
    {"name": "Console", "host": "console-02", "model": "FX-64", "address": "192.0.2.12", "sample_rate": 48000},
    {"name": "Amp", "host": "amp-03", "model": "PA-4", "address": "192.0.2.14", "sample_rate": 96000,
     "rates": [44100, 48000, 88200, 96000], "external_sync_state": 1},
    {"name": "Silent", "host": "silent-04", "model": "S-1", "address": "192.0.2.15", "sample_rate": 48000, "answer": "none"},
    {"name": "Grumpy", "host": "grumpy-05", "model": "G-1", "address": "192.0.2.16", "sample_rate": 48000,
     "answer": "error", "answer_status": 8}
  ]
})";

// A UDP port of loopback nobody listens on.
uint16_t closedPort()
{
    aud_socket s = AUD_SOCKET_INVALID;
    aud_sockaddr any {};
    aud_sockaddr_set_ipv4 (&any, 0x7F000001, 0);
    uint16_t port = 0;
    aud_sockaddr bound {};
    if (aud_socket_open_udp (&s, AF_INET) == AUD_SUCCESS && aud_socket_bind (s, &any) == AUD_SUCCESS
        && aud_socket_get_local_address (s, &bound) == AUD_SUCCESS)
        port = aud_sockaddr_get_port (&bound);
    aud_socket_close (&s);
    return port;
}

struct Outcome
{
    int code = -1;
    std::string out, err;
    json state;   // the simulator's, after the command
    int64_t elapsedMs = 0;
};

// Runs the tool's command line against the scenario (no simulator: no
// services); before() sees the controller and the driver first.
Outcome runCli (std::vector<std::string> args, const std::string& scenario = scenarioText,
                const std::function<void (Controller&, StepDriver&)>& before = {}, bool withSimulator = true)
{
    TestHost host;   // first: the simulator's timers read its clock
    quensim::InProcessSimulator sim;
    Controller::Options options;
    options.browse = false;
    options.clientName = "Quendariset CLI";
    if (withSimulator)
    {
        EXPECT_EQ (sim.start (quensim::load_scenario_text (scenario)), AUD_SUCCESS);
        options.conmonPort = sim.conmon_port();
        options.managerPort = sim.manager_port();
    }
    else
    {
        options.conmonPort = closedPort();
        options.managerPort = closedPort();
    }

    const ParsedArguments parsed = parseArguments (args);
    EXPECT_EQ (parsed.error, "");
    options.waitForManager = parsed.arguments.command == CliCommand::interfaces
                             || parsed.arguments.command == CliCommand::interfacesSet;
    Outcome o;
    {
        Controller controller (host, options);
        StepDriver driver (controller, host, withSimulator ? &sim : nullptr);
        std::ostringstream out, err;
        CliSession session (controller, host, driver, parsed.arguments, out, err);
        if (before)
            before (controller, driver);
        const int64_t start = host.nowUs();
        o.code = session.run();
        o.elapsedMs = (host.nowUs() - start) / 1000;
        o.out = out.str();
        o.err = err.str();
    }
    if (withSimulator)
    {
        for (int i = 0; i < 20; ++i)   // what the device does with the last answers
        {
            sim.poll();
            host.advanceMs (1);
        }
        o.state = sim.simulator().state();
    }
    return o;
}

json simDevice (const Outcome& o, const std::string& name)
{
    for (const auto& d : o.state["devices"])
        if (d["name"] == name)
            return d;
    return json();
}

bool has (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}
}

TEST (CliSession, ListAgreesWithTheSimulatorOnceEveryDeviceHasReported)
{
    const Outcome o = runCli ({ "list", "--json" });
    EXPECT_EQ (o.code, exitDone) << o.err;
    EXPECT_EQ (o.err, "");
    // Without browsing the table is complete half a second after the
    // subscription, once nothing new has come: well before the timeout.
    EXPECT_LT (o.elapsedMs, 2500);

    const json listed = json::parse (o.out);
    ASSERT_EQ (listed.size(), 5u);
    std::vector<std::string> order;
    for (const auto& d : listed)
    {
        order.push_back (d["name"]);
        json expected = simDevice (o, d["name"]);
        expected.erase ("host");   // known only from browsing
        json got = d;
        EXPECT_TRUE (got["host"].is_null());
        EXPECT_TRUE (got["leader"].is_null());
        got.erase ("host");
        got.erase ("leader");
        EXPECT_EQ (got, expected);
    }
    EXPECT_EQ (order, (std::vector<std::string> { "Amp", "Console", "Grumpy", "Silent", "Stagebox" }));

    const Outcome text = runCli ({ "list" });
    EXPECT_EQ (text.code, exitDone);
    EXPECT_TRUE (has (text.out, "\nStagebox  -     SB-16  192.0.2.11  external  leader    yes        yes   48000  -\n"))
        << text.out;
}

TEST (CliSession, ListNamesADeviceThatNeverReportsAndDoesNotWaitForItsTimeout)
{
    // A device the server does not know: each query is answered "not
    // found", and its status never comes.
    const Outcome o = runCli ({ "list" }, scenarioText,
                              [] (Controller& c, StepDriver&) { c.registry().findOrAddDevice ("Ghost-Box"); });
    EXPECT_EQ (o.code, exitNotConfirmed);
    EXPECT_EQ (o.err,
               "quendariset-cli: Ghost-Box did not report its status (no model, address, clocking, sample rate)\n");
    EXPECT_TRUE (has (o.out, "\nGhost-Box ")) << o.out;
    EXPECT_TRUE (has (o.out, "\nStagebox ")) << o.out;
    EXPECT_LT (o.elapsedMs, 5000);
}

TEST (CliSession, WithoutTheControlServerEachDeviceCommandSaysSo)
{
    for (const auto& args : { std::vector<std::string> { "list" }, { "watch" }, { "set", "Amp", "--rate", "48000" } })
    {
        const Outcome o = runCli (args, scenarioText, {}, false);
        EXPECT_EQ (o.code, exitServiceAbsent) << args[0];
        EXPECT_EQ (o.err, "quendariset-cli: the control server (UDP port 8900 on this computer) does not answer\n");
        EXPECT_EQ (o.out, "");
        // The client asks from the start of the discovery second on.
        EXPECT_LE (o.elapsedMs, DiscoveryWait::serviceWaitUs / 1000 + 100) << args[0];
    }
    // With the server there, a wait shorter than the discovery second ends
    // with the devices that have come so far.
    const Outcome early = runCli ({ "list", "--timeout", "0.5" });
    EXPECT_EQ (early.code, exitNotConfirmed);
    EXPECT_EQ (early.err, "quendariset-cli: the device list was not complete within 0.5 s\n");
    EXPECT_EQ (early.out, "NAME  HOST  MODEL  ADDRESS  CLOCK  ROLE  PREFERRED  SYNC  RATE  LEADER\n");

    const Outcome m = runCli ({ "interfaces" }, scenarioText, {}, false);
    EXPECT_EQ (m.code, exitServiceAbsent);
    EXPECT_EQ (m.err, "quendariset-cli: the configuration manager (UDP port 8850 on this computer) does not answer\n");
}

TEST (CliSession, SetWaitsForTheDeviceToConfirmEachChange)
{
    const struct
    {
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* err;
        const char* device;
        const char* key;
        json value;   // in the simulator afterwards
    } cases[] = {
        { { "set", "console", "--rate", "96000" },
          exitDone,
          "Console: sample rate 96000 confirmed\n",
          "",
          "Console",
          "sampleRate",
          96000 },
        { { "set", "Console", "--preferred-leader", "on", "--sync-external", "on" },
          exitDone,
          "Console: preferred leader on confirmed\nConsole: sync to external on confirmed\n",
          "",
          "Console",
          "syncToExternal",
          true },
        { { "set", "Stagebox", "--preferred-leader", "off" },
          exitDone,
          "Stagebox: preferred leader off confirmed\n",
          "",
          "Stagebox",
          "preferredLeader",
          false },
        { { "set", "Amp", "--leader", "Stagebox" },
          exitDone,
          "Amp: leader Stagebox\nAmp: sample rate 48000 confirmed\n",
          "",
          "Amp",
          "sampleRate",
          48000 },
        { { "set", "Amp", "--leader", "none" }, exitDone, "Amp: leader none\n", "", "Amp", "sampleRate", 96000 },
        // Asking for what the device has already: nothing to wait for.
        { { "set", "Amp", "--rate", "96000" }, exitDone, "Amp: sample rate 96000 confirmed\n", "", "Amp", "sampleRate", 96000 },
        { { "set", "Amp", "--rate", "192000" },
          exitNotConfirmed,
          "",
          "quendariset-cli: Amp: The device refused sample rate 192000: invalid data\n",
          "Amp",
          "sampleRate",
          96000 },
        { { "set", "Grumpy", "--preferred-leader", "on" },
          exitNotConfirmed,
          "",
          "quendariset-cli: Grumpy: The device refused preferred leader on: ",
          "Grumpy",
          "preferredLeader",
          false },
        { { "set", "Silent", "--rate", "44100" },
          exitNotConfirmed,
          "",
          "quendariset-cli: Silent: The device did not answer the request for sample rate 44100 within 1 second\n",
          "Silent",
          "sampleRate",
          48000 },
        { { "set", "Amp", "--sync-external", "on" },
          exitNotConfirmed,
          "",
          "quendariset-cli: Amp does not offer sync to an external clock\n",
          "Amp",
          "syncToExternal",
          false },
        { { "set", "Nobody", "--rate", "48000" },
          exitUnknownDevice,
          "",
          "quendariset-cli: no device named Nobody\n",
          "Stagebox",
          "sampleRate",
          48000 },
        { { "set", "Amp", "--leader", "Nobody" },
          exitUnknownDevice,
          "",
          "quendariset-cli: no device named Nobody\n",
          "Amp",
          "sampleRate",
          96000 },
        { { "set", "Amp", "--leader", "amp" },
          exitUsage,
          "",
          "quendariset-cli: Amp cannot follow itself\n",
          "Amp",
          "sampleRate",
          96000 },
    };
    for (const auto& c : cases)
    {
        const Outcome o = runCli (c.args);
        const std::string line = c.args[1] + " " + c.args[2] + " " + c.args[3];
        EXPECT_EQ (o.code, c.code) << line << ": " << o.err;
        EXPECT_EQ (o.out, c.out) << line;
        EXPECT_EQ (o.err.substr (0, std::string (c.err).size()), c.err) << line;
        EXPECT_EQ (simDevice (o, c.device)[c.key], c.value) << line;
    }

    // A device that never reports: nothing is sent, once its queries have
    // ended without its status.
    const Outcome ghost = runCli ({ "set", "Ghost-Box", "--rate", "48000" }, scenarioText,
                                  [] (Controller& c, StepDriver&) { c.registry().findOrAddDevice ("Ghost-Box"); });
    EXPECT_EQ (ghost.code, exitNotConfirmed);
    EXPECT_EQ (ghost.err,
               "quendariset-cli: Ghost-Box did not report its status (no model, address, clocking, sample rate)\n");

    const Outcome o = runCli ({ "set", "Amp", "--rate", "192000", "--preferred-leader", "on", "--json" });
    EXPECT_EQ (o.code, exitNotConfirmed);
    EXPECT_EQ (o.out,
               R"({"device":"Amp","changes":[)"
               R"({"setting":"sampleRate","value":192000,"confirmed":false,"reason":"The device refused sample rate 192000: invalid data"},)"
               R"({"setting":"preferredLeader","value":true,"confirmed":true,"reason":null}],"confirmed":false})"
               "\n");
}

TEST (CliSession, WatchPrintsEachChangeAsItHappensAndRidesOutTheServersAbsenceUntilAStop)
{
    json scenario = json::parse (scenarioText);
    // A change, then the server goes away for a while, then another change.
    scenario["timeline"] = json::array (
        { { { "at_ms", 3000 }, { "action", "set" }, { "device", "Console" }, { "sample_rate", 44100 } },
          { { "at_ms", 5000 }, { "action", "vanish" }, { "service", "conmon" }, { "duration_ms", 6000 } },
          { { "at_ms", 25000 }, { "action", "set" }, { "device", "Amp" }, { "sample_rate", 48000 } } });
    const Outcome o = runCli ({ "watch", "--json" }, scenario.dump(),
                              [] (Controller&, StepDriver& d)
                              { d.stopAtUs = 26000000 + 1000000000; });   // TestHost's clock starts at 1e9 µs
    EXPECT_EQ (o.code, exitDone) << o.err;
    // Said on err, with the time of each.
    const auto lost = o.err.find ("  lost the control server; reconnecting\n");
    const auto back = o.err.find ("  connected to the control server again\n");
    EXPECT_TRUE (lost != std::string::npos && back != std::string::npos && lost < back) << o.err;

    std::vector<std::string> kinds;
    json rate;
    for (std::istringstream lines (o.out); ! lines.eof();)
    {
        std::string line;
        std::getline (lines, line);
        if (line.empty())
            continue;
        const json e = json::parse (line);
        // Meanwhile Silent's queries go unanswered and Grumpy's are refused,
        // and the clock-health findings come and go with the rates.
        if (e["event"] == "unanswered" || e["event"] == "refused" || e["event"] == "findingRaised"
            || e["event"] == "findingCleared")
            continue;
        kinds.push_back (e["event"].get<std::string>() + " " + e["device"].get<std::string>());
        if (e["event"] == "sampleRate" && rate.is_null())
            rate = e;
    }
    // The first reports are no changes (Stagebox's sync to external among
    // them): only the devices found, then the timeline's changes, the second
    // once the server is back.
    EXPECT_EQ (kinds, (std::vector<std::string> { "found Stagebox", "found Console", "found Amp", "found Silent",
                                                  "found Grumpy", "sampleRate Console", "sampleRate Amp" }))
        << o.out;
    EXPECT_EQ (rate["from"], "48000");
    EXPECT_EQ (rate["to"], "44100");
    EXPECT_EQ (rate["text"], "Console sample rate: 48000 \xE2\x86\x92 44100");
    // TestHost's wall clock: 1765000000000 ms at the fake clock's zero; the
    // status of 3 s is taken at the next step.
    const LocalTime expected = localTime (1765000000000 + 1000000 + 3001);
    EXPECT_EQ (rate["time"], isoTime (expected));
}

TEST (CliSession, InterfacesListsTheManagersChoiceAndSetsANewOne)
{
    Outcome o = runCli ({ "interfaces", "--json" });
    EXPECT_EQ (o.code, exitDone) << o.err;
    json listed = json::parse (o.out);
    EXPECT_EQ (listed["status"], "Ready");
    EXPECT_EQ (listed["primary"], "Ethernet");
    EXPECT_TRUE (listed["secondary"].is_null());
    ASSERT_EQ (listed["interfaces"].size(), 3u);
    EXPECT_EQ (listed["interfaces"][1]["name"], "Ethernet 2");
    EXPECT_EQ (listed["interfaces"][1]["mac"], "02-00-5e-10-00-02");
    EXPECT_EQ (listed["interfaces"][0]["primary"], true);

    const struct
    {
        std::vector<std::string> args;
        int code;
        const char* says;
        json primary, secondary;   // the manager's afterwards
    } cases[] = {
        { { "interfaces", "set", "wi-fi", "Ethernet 2" },
          exitDone,
          "primary wi-fi, secondary Ethernet 2: applied\n",
          "Wi-Fi",
          "Ethernet 2" },
        { { "interfaces", "set", "none", "Wi-Fi" }, exitDone, "primary none, secondary Wi-Fi: applied\n", nullptr, "Wi-Fi" },
        { { "interfaces", "set", "Token Ring" },
          exitUnknownDevice,
          "quendariset-cli: no interface named Token Ring (the configuration manager offers: Ethernet, Ethernet 2, Wi-Fi)\n",
          "Ethernet",
          nullptr },
    };
    for (const auto& c : cases)
    {
        o = runCli (c.args);
        EXPECT_EQ (o.code, c.code) << c.args[2];
        EXPECT_EQ (c.code == exitDone ? o.out : o.err, c.says);
        EXPECT_EQ (o.state["manager"]["primary"], c.primary) << c.args[2];
        EXPECT_EQ (o.state["manager"]["secondary"], c.secondary) << c.args[2];
    }

    json refusing = json::parse (scenarioText);
    refusing["manager"]["refuse_status"] = 5;
    o = runCli ({ "interfaces", "set", "Wi-Fi" }, refusing.dump());
    EXPECT_EQ (o.code, exitNotConfirmed);
    EXPECT_TRUE (has (o.err, "quendariset-cli: the configuration manager refused the interface change: ")) << o.err;
    EXPECT_EQ (o.state["manager"]["primary"], "Ethernet");
}

TEST (CliSession, SetChangesSeveralDevicesOrAllAndSaysHowEachEnded)
{
    const Outcome both = runCli ({ "set", "Console", "amp", "Console", "--rate", "88200" });
    EXPECT_EQ (both.code, exitDone) << both.err;
    EXPECT_EQ (both.out, "Console: sample rate 88200 confirmed\nAmp: sample rate 88200 confirmed\n");
    EXPECT_EQ (simDevice (both, "Console")["sampleRate"], 88200);
    EXPECT_EQ (simDevice (both, "Amp")["sampleRate"], 88200);

    // A name not there stops the command before anything is sent.
    const Outcome unknown = runCli ({ "set", "Console", "Nobody", "--rate", "96000" });
    EXPECT_EQ (unknown.code, exitUnknownDevice);
    EXPECT_EQ (unknown.err, "quendariset-cli: no device named Nobody\n");
    EXPECT_EQ (simDevice (unknown, "Console")["sampleRate"], 48000);

    // Every device found, in the table's order: the ones that can are
    // changed, the others are named with the reason, one JSON line each.
    const Outcome all = runCli ({ "set", "--all", "--rate", "44100", "--json", "--timeout", "4" });
    EXPECT_EQ (all.code, exitNotConfirmed);
    std::vector<json> lines;
    std::istringstream in (all.out);
    for (std::string line; std::getline (in, line);)
        lines.push_back (json::parse (line));
    ASSERT_EQ (lines.size(), 5u) << all.out;
    for (const auto& l : lines)
    {
        const std::string name = l["device"];
        const bool changes = name == "Amp" || name == "Console" || name == "Stagebox";
        EXPECT_EQ (l["confirmed"], changes) << l.dump();
        EXPECT_EQ (simDevice (all, name)["sampleRate"], changes ? 44100 : 48000) << name;
    }
    EXPECT_EQ (lines[3]["device"], "Silent");
    EXPECT_EQ (lines[3]["changes"][0]["reason"],
               "The device did not answer the request for sample rate 44100 within 1 second");
    EXPECT_TRUE (has (all.err, "quendariset-cli: Grumpy: The device refused sample rate 44100")) << all.err;

    // A device that never reported is named, and the others are changed.
    const Outcome ghost = runCli ({ "set", "--all", "--preferred-leader", "on" }, scenarioText,
                                  [] (Controller& c, StepDriver&) { c.registry().findOrAddDevice ("Ghost-Box"); });
    EXPECT_EQ (ghost.code, exitNotConfirmed);
    EXPECT_TRUE (has (ghost.err, "quendariset-cli: Ghost-Box did not report its status (no model, address, "
                                 "clocking, sample rate)\n"))
        << ghost.err;
    EXPECT_TRUE (has (ghost.out, "Amp: preferred leader on confirmed\n")) << ghost.out;

    // With --leader, every other device follows the leader.
    const Outcome follow = runCli ({ "set", "--all", "--leader", "Console", "--timeout", "4" });
    EXPECT_FALSE (has (follow.out, "Console: leader")) << follow.out;
    EXPECT_TRUE (has (follow.out, "Amp: leader Console\nAmp: sample rate 48000 confirmed\n")) << follow.out;
    EXPECT_TRUE (has (follow.out, "Stagebox: leader Console\n")) << follow.out;
}

TEST (CliSession, HealthSaysTheFindingsAndEndsWithOneOnAProblem)
{
    const char* const healthy = R"({"leader": "A", "devices": [
      {"name": "A", "host": "a-1", "model": "M", "address": "192.0.2.1", "sample_rate": 48000, "preferred": true},
      {"name": "B", "host": "b-2", "model": "M", "address": "192.0.2.2", "sample_rate": 48000}]})";
    const Outcome ok = runCli ({ "health" }, healthy);
    EXPECT_EQ (ok.code, exitDone) << ok.err;
    EXPECT_EQ (ok.out, "1 leader: A \xC2\xB7 2 devices at 48 kHz\n");
    EXPECT_EQ (ok.err, "");

    // The leader at 48 kHz, B at 96 kHz, and C preferred but not leading.
    const char* const mixed = R"({"leader": "A", "devices": [
      {"name": "A", "host": "a-1", "model": "M", "address": "192.0.2.1", "sample_rate": 48000, "preferred": true},
      {"name": "B", "host": "b-2", "model": "M", "address": "192.0.2.2", "sample_rate": 96000},
      {"name": "C", "host": "c-3", "model": "M", "address": "192.0.2.3", "sample_rate": 48000, "preferred": true}]})";
    const Outcome text = runCli ({ "health" }, mixed);
    EXPECT_EQ (text.code, exitNotConfirmed);
    EXPECT_TRUE (has (text.out, "problem  B at 96 kHz, the leader at 48 kHz")) << text.out;
    EXPECT_EQ (text.err, "");

    const Outcome j = runCli ({ "health", "--json" }, mixed);
    EXPECT_EQ (j.code, exitNotConfirmed);
    const json report = json::parse (j.out);
    EXPECT_EQ (report["ok"], false);
    ASSERT_GE (report["findings"].size(), 2u) << j.out;
    EXPECT_EQ (report["findings"][0]["kind"], "rateMismatch");
    EXPECT_EQ (report["findings"][0]["severity"], "problem");
    EXPECT_EQ (report["findings"][0]["devices"], json::array ({ "B" }));
}
