#pragma once

#include "cli/CliArguments.h"
#include "cli/DiscoveryWait.h"
#include "controller/DeviceEvents.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class CliDriver;
class Controller;
class ControllerHost;
struct SetOutcome;
struct ShowFile;

// One run of a command of quendariset-cli on a controller that has not been
// ticked yet: waits (through the driver) for what the command needs, acts
// through the controller's operations, prints the results on out and the
// errors on err, and returns the exit code (CliExit).
class CliSession : private DeviceEvents::Listener
{
public:
    CliSession (Controller& controller, ControllerHost& host, CliDriver& driver, const CliArguments& arguments,
                std::ostream& out, std::ostream& err);
    ~CliSession() override;

    int run();

private:
    int list();
    int watch();
    int health();
    int interfaces();
    int interfacesSet();
    int serve();
    // set (CliSet.cpp): the devices it changes and their leader, and the
    // steps it takes.
    struct SetPlan;
    int set();
    // Waits until the devices named (and the leader) have reported, or the
    // whole table has settled.
    void waitForNamedDevices();
    // Finds the leader and the devices by name; exitDone, or the exit code
    // of a name not found or a device asked to follow itself (said on err).
    int resolveSetNames (SetPlan& plan);
    // Waits until no change asked is pending any more.
    void waitForConfirmations (const std::vector<SetOutcome>& targets);
    // Each device's outcome on out; what failed on err.
    void printSetOutcomes (const std::vector<SetOutcome>& outcomes);
    // show save|diff|apply (CliShow.cpp).
    int showSave();
    int showDiff();
    int showApply();
    // Reads the show file named on the command line; false (said on err)
    // when it cannot be read or is not a show file.
    bool readShowFile (ShowFile& show);
    // show diff and show apply: reads the show file, then waits for the
    // table (complete: whether it settled); exitDone, or the exit code of
    // what failed (said on err).
    int readShowThenWait (ShowFile& show, bool& complete);

    // Waits until every device found has reported (or the control server
    // is found absent, or the time is up); true when the table settled.
    bool waitForTable();
    // Names on err each device that did not report, or says that the wait
    // ended first; true when neither happened.
    bool tableReported (bool complete);
    // Waits until the manager holds its interfaces; exitDone, or the exit
    // code of the failure (said on err).
    int waitForManager();
    // The end of a wait that the control server may have caused.
    int controlServerMissing();
    void eventAdded (const DeviceEvent& event) override;

    int64_t deadline() const;
    std::string seconds() const;
    void fail (const std::string& message);

    Controller& controller;
    ControllerHost& host;
    CliDriver& driver;
    const CliArguments& arguments;
    std::ostream& out;
    std::ostream& err;
    DiscoveryWait wait;
    bool printEvents = false;
};
