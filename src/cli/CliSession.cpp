// One command of quendariset-cli on the controller: the waits every command
// shares, and list, watch, health, interfaces and serve (set and show have
// files of their own).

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

#include <cmath>
#include <cstdio>

namespace
{
// Prefixes every line that fail writes on err.
const char* const programName = "quendariset-cli";
const char* const controlServerText = "the control server (UDP port 8900 on this computer) does not answer";
const char* const managerText = "the configuration manager (UDP port 8850 on this computer) does not answer";
// list and interfaces print one document, laid out for reading; watch and
// set one line each.
constexpr int jsonIndent = 2;
}

// The wait is built on the same controller and host the session drives; the constructor then hooks
// the session into the controller, and the destructor unhooks it in the opposite order.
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
    // Every change in a control request's state goes to the discovery wait, from before the first
    // tick, so the wait sees each request that a command causes.
    controller.setRequestObserver ([this] (const ControlRequest& r) { wait.requestStateChanged (r); });
    // The session listens for events under every command, but eventAdded prints only once watch
    // has set printEvents.
    controller.events().addListener (this);
}

CliSession::~CliSession()
{
    // Both hooks point at this session, so they are removed here, before the session they refer to
    // goes away.
    controller.events().removeListener (this);
    controller.setRequestObserver (nullptr);
}

int64_t CliSession::deadline() const
{
    // A fresh deadline is taken from now on each call, so each wait of a command gets the whole
    // timeout: set waits for its devices and then for the confirmations, each up to it. With
    // timeoutSeconds 2.5, 2500000 µs are added, rounded to the nearest microsecond.
    return host.nowUs() + static_cast<int64_t> (std::llround (arguments.timeoutSeconds * 1e6));
}

std::string CliSession::seconds() const
{
    char text[32];
    // %g keeps the figure short: 5 gives "5 s" and 2.5 gives "2.5 s".
    std::snprintf (text, sizeof text, "%g s", arguments.timeoutSeconds);
    return text;
}

// Also carries serve's notices, not only errors, so everything said on err has the same prefix.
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
    // Only CliCommand::none reaches here; every other command returns its own exit code from the
    // switch.
    fail ("no command given");
    return exitUsage;
}

// Called right after a wait, because a wait also ends when the control server is found absent;
// this tells that case apart and returns exitDone when connected.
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
    // The condition also ends the wait on an absent control server, so a true result does not
    // prove a settled table; each caller checks controlServerMissing next.
    return driver.runUntil (
        [this]
        {
            // The wait's state is brought up to date on every pass of the driver before it is
            // asked.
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
    // The wait's end is said only when no device was named as silent, so one cause is given, not
    // two; a stop and an elapsed timeout are worded apart. The result is true only for a complete
    // table with no silent device.
    if (! complete && silent.empty())
        fail (driver.stopRequested() ? "stopped before every device had reported"
                                     : "the device list was not complete within " + seconds());
    return complete && silent.empty();
}

//==============================================================================
int CliSession::list()
{
    // The table is printed even when incomplete; the exit code and err then say that it is not the
    // whole network.
    const bool complete = waitForTable();
    if (const int missing = controlServerMissing(); missing != exitDone)
        return missing;

    // JSON uses the controller's indent, the same one the window's export uses.
    if (arguments.json)
        out << jsonText (devicesJson (controller.devices()), devicesJsonIndent) << std::endl;
    else
        out << devicesText (controller.devices()) << std::flush;

    return tableReported (complete) ? exitDone : exitNotConfirmed;
}

//==============================================================================
void CliSession::eventAdded (const DeviceEvent& event)
{
    // Outside watch, events that arrive during a wait are dropped.
    if (! printEvents)
        return;
    // The time shown is the event's own wall-clock moment, not when it is printed.
    const LocalTime when = localTime (event.wallMs);
    if (arguments.json)
        out << jsonText (eventJson (event, when)) << std::endl;
    else
        out << eventText (event, when) << std::endl;
}

int CliSession::watch()
{
    // Set before the first wait, so events that come while connecting already print.
    printEvents = true;
    // First the connection: a connected or an absent control server ends this phase.
    driver.runUntil (
        [this]
        {
            wait.update();
            return controller.controlServerConnected() || wait.controlServerAbsent();
        },
        deadline());
    // A stop is watch's normal end, even before the server was found, so it gives exitDone.
    if (driver.stopRequested())
        return exitDone;
    if (const int missing = controlServerMissing(); missing != exitDone)
        return missing;

    // Until a stop is asked; a server that goes away meanwhile is waited
    // for (the client connects again by itself), and said on err.
    bool wasConnected = true;
    // The condition is always false and there is no deadline, so only a stop ends this loop;
    // wasConnected starts true because the first phase ended connected.
    driver.runUntil (
        [this, &wasConnected]
        {
            const bool now = controller.controlServerConnected();
            // Only changes are said: losing the server prints one line, and later passes in the
            // same state print nothing until it comes back.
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
    // Assessed on the table as it stands, even an incomplete one.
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
        // Both labels are nine characters wide, so the sentences line up.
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
int CliSession::waitForManager()
{
    InterfaceConfig& config = controller.interfaces();
    // Ends when the manager holds its interfaces, when it is found absent, when the time is up or
    // when a stop comes.
    driver.runUntil (
        [this, &config]
        {
            wait.update();
            return config.managerReady() || wait.managerAbsent();
        },
        deadline());
    // Readiness is checked first, so a manager that is ready when a stop arrives still counts.
    if (config.managerReady())
        return exitDone;
    if (driver.stopRequested())
        return exitNotConfirmed;
    // Absence and an elapsed timeout both get this text and exitServiceAbsent, while a stop ends
    // quietly above.
    fail (managerText);
    return exitServiceAbsent;
}

int CliSession::interfaces()
{
    if (const int code = waitForManager(); code != exitDone)
        return code;
    InterfaceConfig& config = controller.interfaces();
    // The adapters' details are refreshed before printing, as interfacesJson and interfacesText
    // require.
    config.refreshFromAdapters (listNetworkAdapters());
    if (arguments.json)
        out << jsonText (interfacesJson (config), jsonIndent) << std::endl;
    else
        out << interfacesText (config) << std::flush;
    return exitDone;
}

namespace
{
// The item id of the interface with a name as listed: exactly, else without
// regard to ASCII case; -1 when none has. The list's index i is item id
// i + 1; 0 is "None".
int interfaceId (const InterfaceConfig& config, const std::string& name)
{
    // Two passes, so that an exact name wins over a case-blind match anywhere in the list: with
    // eth0 and ETH0 listed, asking for ETH0 finds index 1 on pass 0 and returns id 2.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < config.count(); ++i)
        {
            // Listed names are UTF-16 and are converted to UTF-8 to compare with the argument.
            const std::string listed = utf16ToUtf8 (config[i].name, interfaceTextUnits);
            if (pass == 0 ? listed == name : deviceNamesEqual (listed.c_str(), name.c_str()))
                return i + 1;
        }
    return -1;
}

// The interfaces' names as listed, comma-separated.
std::string interfacesOffered (const InterfaceConfig& config)
{
    std::string offered;
    for (int i = 0; i < config.count(); ++i)
        offered += (i == 0 ? "" : ", ") + utf16ToUtf8 (config[i].name, interfaceTextUnits);
    return offered;
}
}

int CliSession::interfacesSet()
{
    if (const int code = waitForManager(); code != exitDone)
        return code;
    InterfaceConfig& config = controller.interfaces();

    // Id 0 ("None") stays for an interface that is not named, so that role is asked as None.
    int ids[2] = { 0, 0 };
    const std::string* names[2] = { &arguments.primary, &arguments.secondary };
    for (int k = 0; k < 2; ++k)
    {
        if (names[k]->empty())
            continue;
        ids[k] = interfaceId (config, *names[k]);
        if (ids[k] < 0)
        {
            fail ("no interface named " + *names[k]
                  + " (the configuration manager offers: " + interfacesOffered (config) + ")");
            return exitUnknownDevice;
        }
    }
    // Equal ids include both being left as None: with neither a primary nor a secondary named,
    // both are 0 and this usage error follows. Two names that match the same interface land here
    // too.
    if (ids[0] == ids[1])
    {
        fail ("the primary and the secondary interface must differ");
        return exitUsage;
    }

    controller.configureInterfaces (ids[0], ids[1]);
    // ended is false when the manager still has the change pending as the wait ends.
    const bool ended = driver.runUntil ([&config] { return ! config.changePending(); }, deadline());

    // List index i is id i + 1, so id 0 (None) is compared with index -1.
    const bool applied = config.primaryIndex() == ids[0] - 1 && config.secondaryIndex() == ids[1] - 1;
    // Names are echoed as given on the command line, not as the manager lists them.
    const std::string primary = ids[0] != 0 ? *names[0] : "none";
    const std::string secondary = ids[1] != 0 ? *names[1] : "none";
    if (applied && ended)
    {
        out << "primary " << primary << ", secondary " << secondary << ": applied" << std::endl;
        return exitDone;
    }
    // A timeout is said first; otherwise the manager's own message when it refused, else a plain
    // failure.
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
    // start fills error; nothing is served and the session ends.
    if (! http.start (arguments.listenAddress, arguments.listenPort, error))
    {
        fail (error);
        return exitNotConfirmed;
    }
    // An address holding a colon is IPv6 and is bracketed for the URL: ::1 becomes [::1].
    const std::string address = arguments.listenAddress.find (':') != std::string::npos
                                    ? "[" + arguments.listenAddress + "]"
                                    : arguments.listenAddress;
    if (! isLoopback (arguments.listenAddress))
        fail ("warning: listening on " + address
              + ", not only on this computer: whoever reaches it reads the devices and their clocking");
    // This notice goes to err through fail, not to out.
    fail ("serving http://" + address + ":" + std::to_string (http.port())
          + "/ (metrics, health, devices) until SIGINT or SIGTERM");

    // Until a stop is asked; services that go away and come back show in
    // the snapshots (the clients connect again by themselves).
    driver.runUntil (
        [this, &maker]
        {
            // Each pass publishes a new snapshot of the models at the current time.
            maker.update (host.nowUs());
            return false;
        },
        CliDriver::noDeadline);
    // Reached only after a stop ends the loop above.
    http.stop();
    return exitDone;
}
