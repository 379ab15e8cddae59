#include "cli/CliSession.h"

#include "cli/CliDriver.h"
#include "cli/CliOutput.h"
#include "cli/ServeHttp.h"
#include "cli/ServeSnapshot.h"
#include "controller/AdapterList.h"
#include "controller/ClockHealth.h"
#include "controller/Controller.h"
#include "controller/ControllerHost.h"
#include "controller/ControllerText.h"
#include "controller/PendingChanges.h"

#include <cmath>
#include <cstdio>

namespace
{
const char* const programName = "quendariset-cli";
const char* const controlServerText = "the control server (UDP port 8900 on this computer) does not answer";
const char* const managerText = "the configuration manager (UDP port 8850 on this computer) does not answer";
// list and interfaces print one document, laid out for reading; watch and
// set one line each.
constexpr int jsonIndent = 2;

// One change asked of the device, and how it ended.
struct Change
{
    Change (const char* s, Cell c, int w) : setting (s), cell (c), wanted (w) {}

    const char* setting;   // the JSON name
    Cell cell;
    int wanted;
    bool confirmed = false;
    std::string why;
};

nlohmann::ordered_json changeValue (const Change& c)
{
    if (c.cell == Cell::rate)
        return c.wanted;
    return c.wanted != 0;
}
}

CliSession::CliSession (Controller& c, ControllerHost& h, CliDriver& d, const CliArguments& a, std::ostream& o,
                        std::ostream& e)
    : controller (c),
      host (h),
      driver (d),
      arguments (a),
      out (o),
      err (e),
      wait (c, h)
{
    controller.setRequestObserver ([this] (const ControlRequest& r) { wait.requestStateChanged (r); });
    controller.events().addListener (this);
}

CliSession::~CliSession()
{
    controller.events().removeListener (this);
    controller.setRequestObserver (nullptr);
}

int64_t CliSession::deadline() const
{
    return host.nowUs() + static_cast<int64_t> (std::llround (arguments.timeoutSeconds * 1e6));
}

std::string CliSession::seconds() const
{
    char text[32];
    std::snprintf (text, sizeof text, "%g s", arguments.timeoutSeconds);
    return text;
}

void CliSession::fail (const std::string& message)
{
    // One line, whatever a device's name in it holds.
    err << programName << ": " << logLineForm (message.c_str()).str() << std::endl;
}

int CliSession::run()
{
    switch (arguments.command)
    {
        case CliCommand::list: return list();
        case CliCommand::watch: return watch();
        case CliCommand::set: return set();
        case CliCommand::health: return health();
        case CliCommand::interfaces: return interfaces();
        case CliCommand::interfacesSet: return interfacesSet();
        case CliCommand::serve: return serve();
        case CliCommand::showSave: return showSave();
        case CliCommand::showDiff: return showDiff();
        case CliCommand::showApply: return showApply();
        case CliCommand::none: break;
    }
    fail ("no command given");
    return exitUsage;
}

int CliSession::controlServerMissing()
{
    if (controller.controlServerConnected())
        return exitDone;
    fail (controlServerText);
    return exitServiceAbsent;
}

//==============================================================================
bool CliSession::waitForTable()
{
    return driver.runUntil (
        [this]
        {
            wait.update();
            return wait.tableSettled() || wait.controlServerAbsent();
        },
        deadline());
}

bool CliSession::tableReported (bool complete)
{
    const DeviceTable& table = controller.devices();
    const auto silent = wait.silentDevices();
    for (int i : silent)
        fail (std::string (table[i].name) + " did not report its status (no " + DiscoveryWait::missing (table[i]) + ")");
    if (! complete && silent.empty())
        fail (driver.stopRequested() ? "stopped before every device had reported"
                                     : "the device list was not complete within " + seconds());
    return complete && silent.empty();
}

//==============================================================================
int CliSession::list()
{
    const bool complete = waitForTable();
    if (const int missing = controlServerMissing(); missing != exitDone)
        return missing;

    if (arguments.json)
        out << jsonText (devicesJson (controller.devices()), devicesJsonIndent) << std::endl;
    else
        out << devicesText (controller.devices()) << std::flush;

    return tableReported (complete) ? exitDone : exitNotConfirmed;
}

//==============================================================================
void CliSession::eventAdded (const DeviceEvent& event)
{
    if (! printEvents)
        return;
    const LocalTime when = localTime (event.wallMs);
    if (arguments.json)
        out << jsonText (eventJson (event, when)) << std::endl;
    else
        out << eventText (event, when) << std::endl;
}

int CliSession::watch()
{
    printEvents = true;
    driver.runUntil (
        [this]
        {
            wait.update();
            return controller.controlServerConnected() || wait.controlServerAbsent();
        },
        deadline());
    if (driver.stopRequested())
        return exitDone;
    if (const int missing = controlServerMissing(); missing != exitDone)
        return missing;

    // Until a stop is asked; a server that goes away meanwhile is waited
    // for (the client connects again by itself), and said on err.
    bool wasConnected = true;
    driver.runUntil (
        [this, &wasConnected]
        {
            const bool now = controller.controlServerConnected();
            if (now != wasConnected)
                err << readableTime (localTime (host.wallClockMs())) << "  "
                    << (now ? "connected to the control server again" : "lost the control server; reconnecting")
                    << std::endl;
            wasConnected = now;
            return false;
        },
        CliDriver::noDeadline);
    return exitDone;
}

//==============================================================================
int CliSession::health()
{
    const bool complete = waitForTable();
    if (const int missing = controlServerMissing(); missing != exitDone)
        return missing;

    const DeviceTable& table = controller.devices();
    const HealthReport report = assessClockHealth (table);
    if (arguments.json)
    {
        out << jsonText (healthJson (report, table), devicesJsonIndent) << std::endl;
    }
    else if (report.findings.empty())
    {
        out << logLineForm (report.summary.c_str()).str() << std::endl;
    }
    else
    {
        for (const auto& f : report.findings)
            out << (f.severity == FindingSeverity::problem ? "problem  " : "note     ")
                << logLineForm (f.sentence.c_str()).str() << "\n";
        out << std::flush;
    }

    // Devices that have not reported are left out of the rules: the answer
    // is not the whole network's, and the exit code says so.
    return tableReported (complete) && ! report.hasProblem() ? exitDone : exitNotConfirmed;
}

//==============================================================================
namespace
{
// One device of a set command: its changes, and why it was not asked.
struct SetTarget
{
    DeviceEntry* device;
    std::string problem;
    std::vector<Change> changes;
};
}

int CliSession::set()
{
    DeviceTable& table = controller.devices();
    const std::string leaderName = arguments.leader.value_or ("");
    auto named = [&table, this] (const std::string& n) -> const DeviceEntry*
    {
        const DeviceEntry* entry = table.find (n.c_str());
        return entry != nullptr && wait.settled (*entry) ? entry : nullptr;
    };
    driver.runUntil (
        [&]
        {
            wait.update();
            if (wait.controlServerAbsent())
                return true;
            if (wait.tableSettled())
                return true;
            if (arguments.all || ! wait.subscribed())
                return false;
            for (const auto& n : arguments.devices)
                if (named (n) == nullptr)
                    return false;
            return leaderName.empty() || named (leaderName) != nullptr;
        },
        deadline());
    if (driver.stopRequested())
        return exitNotConfirmed;
    if (const int missing = controlServerMissing(); missing != exitDone)
        return missing;

    const DeviceEntry* leader = nullptr;
    if (! leaderName.empty())
    {
        leader = table.find (leaderName.c_str());
        if (leader == nullptr)
        {
            fail ("no device named " + leaderName);
            return exitUnknownDevice;
        }
    }

    // The devices, each once, in the order given (--all: the table's order,
    // the leader of --leader left out).
    std::vector<SetTarget> targets;
    auto add = [&targets] (DeviceEntry* entry)
    {
        for (const auto& t : targets)
            if (t.device == entry)
                return;
        targets.push_back ({ entry, {}, {} });
    };
    if (arguments.all)
    {
        for (int i : table.displayOrder())
            if (&table[i] != leader)
                add (&table[i]);
    }
    else
    {
        bool unknown = false;
        for (const auto& n : arguments.devices)
        {
            DeviceEntry* entry = table.find (n.c_str());
            if (entry == nullptr)
            {
                fail ("no device named " + n);
                unknown = true;
            }
            else
            {
                add (entry);
            }
        }
        if (unknown)
            return exitUnknownDevice;
    }
    if (targets.empty())
    {
        fail ("no device found to change");
        return exitNotConfirmed;
    }
    for (const auto& t : targets)
        if (t.device == leader)
        {
            fail (leader->display.name.str() + " cannot follow itself");
            return exitUsage;
        }

    // Everything is asked at once: the controller's queue sends each
    // device's requests in order (the rate first), several devices side by
    // side.
    for (auto& t : targets)
    {
        DeviceEntry& device = *t.device;
        const std::string& name = device.display.name.str();
        if (! device.online)
            t.problem = name + " is offline";
        else if (! DiscoveryWait::reported (device))
            t.problem = name + " did not report its status (no " + DiscoveryWait::missing (device) + ")";
        else if (leader != nullptr && leader->sampleRate == 0)
            t.problem = leader->display.name.str() + " did not report its sample rate";
        else if (leader != nullptr && ! isSupportedSampleRate (leader->sampleRate))
            t.problem = leader->display.name.str() + " reports " + std::to_string (leader->sampleRate)
                        + " Hz, not a supported sample rate; nothing sent";
        else if (arguments.syncToExternal && ! device.syncSwitchAvailable)
            t.problem = name + " does not offer sync to an external clock";
        if (! t.problem.empty())
            continue;

        const int index = device.index;
        if (arguments.rate)
        {
            t.changes.emplace_back ("sampleRate", Cell::rate, *arguments.rate);
            controller.setSampleRate (index, *arguments.rate);
        }
        if (arguments.leader)
        {
            if (leader == nullptr)
            {
                controller.chooseLeader (index, -1);
            }
            else
            {
                t.changes.emplace_back ("sampleRate", Cell::rate, static_cast<int> (leader->sampleRate));
                controller.chooseLeader (index, leader->index);
            }
        }
        if (arguments.preferredLeader)
        {
            t.changes.emplace_back ("preferredLeader", Cell::preferredLeader, *arguments.preferredLeader ? 1 : 0);
            controller.setPreferredLeader (index, *arguments.preferredLeader);
        }
        if (arguments.syncToExternal)
        {
            t.changes.emplace_back ("syncToExternal", Cell::syncToExternal, *arguments.syncToExternal ? 1 : 0);
            controller.setSyncToExternal (index, *arguments.syncToExternal);
        }
    }

    driver.runUntil (
        [&]
        {
            for (const auto& t : targets)
                for (const auto& c : t.changes)
                    if (t.device->isPending (c.cell))
                        return false;
            return true;
        },
        deadline());

    bool allConfirmed = true;
    for (auto& t : targets)
    {
        const DeviceEntry& device = *t.device;
        const std::string& name = device.display.name.str();
        if (! t.problem.empty())
            allConfirmed = false;
        for (auto& c : t.changes)
        {
            c.confirmed = ! device.isPending (c.cell) && device.reported (c.cell) == c.wanted;
            if (c.confirmed)
                continue;
            allConfirmed = false;
            if (device.isPending (c.cell))
                c.why = "not confirmed within " + seconds() + " (" + PendingChanges::describe (c.cell, c.wanted) + ")";
            else if (! device.noteOf (c.cell).empty())
                c.why = device.noteOf (c.cell);
            else
                c.why = "The device reports " + PendingChanges::describe (c.cell, device.reported (c.cell));
        }

        if (arguments.json)
        {
            nlohmann::ordered_json result;
            result["device"] = device.name;
            if (arguments.leader)
                result["leader"] = leader != nullptr ? nlohmann::ordered_json (leader->name)
                                                     : nlohmann::ordered_json (nullptr);
            result["changes"] = nlohmann::ordered_json::array();
            for (const auto& c : t.changes)
            {
                nlohmann::ordered_json item;
                item["setting"] = c.setting;
                item["value"] = changeValue (c);
                item["confirmed"] = c.confirmed;
                item["reason"] = c.why.empty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (c.why);
                result["changes"].push_back (item);
            }
            if (! t.problem.empty())
                result["reason"] = t.problem;
            bool confirmed = t.problem.empty();
            for (const auto& c : t.changes)
                confirmed = confirmed && c.confirmed;
            result["confirmed"] = confirmed;
            out << jsonText (result) << std::endl;
        }
        else if (t.problem.empty())
        {
            if (arguments.leader)
                out << name << ": leader " << (leader != nullptr ? leader->display.name.str() : "none") << "\n";
            for (const auto& c : t.changes)
                if (c.confirmed)
                    out << name << ": " << PendingChanges::describe (c.cell, c.wanted) << " confirmed\n";
            out << std::flush;
        }
    }
    for (const auto& t : targets)
    {
        if (! t.problem.empty())
            fail (t.problem);
        for (const auto& c : t.changes)
            if (! c.confirmed)
                fail (t.device->display.name.str() + ": " + c.why);
    }
    return allConfirmed ? exitDone : exitNotConfirmed;
}

//==============================================================================
int CliSession::waitForManager()
{
    InterfaceConfig& config = controller.interfaces();
    driver.runUntil (
        [this, &config]
        {
            wait.update();
            return config.managerReady() || wait.managerAbsent();
        },
        deadline());
    if (config.managerReady())
        return exitDone;
    if (driver.stopRequested())
        return exitNotConfirmed;
    fail (managerText);
    return exitServiceAbsent;
}

int CliSession::interfaces()
{
    if (const int code = waitForManager(); code != exitDone)
        return code;
    InterfaceConfig& config = controller.interfaces();
    config.refreshFromAdapters (listNetworkAdapters());
    if (arguments.json)
        out << jsonText (interfacesJson (config), jsonIndent) << std::endl;
    else
        out << interfacesText (config) << std::flush;
    return exitDone;
}

int CliSession::interfacesSet()
{
    if (const int code = waitForManager(); code != exitDone)
        return code;
    InterfaceConfig& config = controller.interfaces();

    // A name as listed: exactly, else without regard to ASCII case. The
    // list's index i is item id i + 1; 0 is "None".
    auto idOf = [&config] (const std::string& name)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < config.count(); ++i)
            {
                const std::string listed = utf16ToUtf8 (config[i].name, interfaceTextUnits);
                if (pass == 0 ? listed == name : deviceNamesEqual (listed.c_str(), name.c_str()))
                    return i + 1;
            }
        return -1;
    };
    int ids[2] = { 0, 0 };
    const std::string* names[2] = { &arguments.primary, &arguments.secondary };
    for (int k = 0; k < 2; ++k)
    {
        if (names[k]->empty())
            continue;
        ids[k] = idOf (*names[k]);
        if (ids[k] < 0)
        {
            std::string offered;
            for (int i = 0; i < config.count(); ++i)
                offered += (i == 0 ? "" : ", ") + utf16ToUtf8 (config[i].name, interfaceTextUnits);
            fail ("no interface named " + *names[k] + " (the configuration manager offers: " + offered + ")");
            return exitUnknownDevice;
        }
    }
    if (ids[0] == ids[1])
    {
        fail ("the primary and the secondary interface must differ");
        return exitUsage;
    }

    controller.configureInterfaces (ids[0], ids[1]);
    const bool ended = driver.runUntil ([&config] { return ! config.changePending(); }, deadline());

    const bool applied = config.primaryIndex() == ids[0] - 1 && config.secondaryIndex() == ids[1] - 1;
    const std::string primary = ids[0] != 0 ? *names[0] : "none";
    const std::string secondary = ids[1] != 0 ? *names[1] : "none";
    if (applied && ended)
    {
        out << "primary " << primary << ", secondary " << secondary << ": applied" << std::endl;
        return exitDone;
    }
    if (! ended)
        fail ("the configuration manager did not apply the interface change within " + seconds());
    else if (config.changeResult().isError())
        fail ("the configuration manager refused the interface change: " + config.changeResult().message());
    else
        fail ("the configuration manager did not apply the interface change");
    return exitNotConfirmed;
}

//==============================================================================
namespace
{
bool isLoopback (const std::string& address)
{
    return address.rfind ("127.", 0) == 0 || address == "::1" || address == "localhost";
}
}

int CliSession::serve()
{
    // The first snapshot before the first request can come; later ones as
    // the models change. The HTTP threads only ever read the box.
    SnapshotBox box;
    SnapshotMaker maker (controller, box);
    maker.update (host.nowUs());
    ServeHttp http (box);
    std::string error;
    if (! http.start (arguments.listenAddress, arguments.listenPort, error))
    {
        fail (error);
        return exitNotConfirmed;
    }
    const std::string address = arguments.listenAddress.find (':') != std::string::npos
                                    ? "[" + arguments.listenAddress + "]"
                                    : arguments.listenAddress;
    if (! isLoopback (arguments.listenAddress))
        fail ("warning: listening on " + address
              + ", not only on this computer: whoever reaches it reads the devices and their clocking");
    fail ("serving http://" + address + ":" + std::to_string (http.port())
          + "/ (metrics, health, devices) until SIGINT or SIGTERM");

    // Until a stop is asked; services that go away and come back show in
    // the snapshots (the clients connect again by themselves).
    driver.runUntil (
        [this, &maker]
        {
            maker.update (host.nowUs());
            return false;
        },
        CliDriver::noDeadline);
    http.stop();
    return exitDone;
}
