// The controller against the simulator in the test's own process: both
// services on free loopback ports, the test host's fake clock under the
// controller, the stack and the simulator alike, and the simulator's adverts
// handed to the controller as browsing reports them (a device that joins is
// advertised, one that leaves is withdrawn). run() moves the clock on in
// small steps, ticking the controller and letting the simulator answer in
// between, so a test goes through minutes of faults in a second or two.
#pragma once

#include "controller/Controller.h"
#include "in_process.h"
#include "test_host.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct db_tree;

class FaultRig : private quensim::DeviceListener
{
public:
    // The fake clock moves this much between two ticks.
    static constexpr int64_t stepMs = 5;

    // Starts the simulator with the scenario (JSON text), and the
    // controller against it.
    explicit FaultRig (const std::string& scenario);
    ~FaultRig() override;

    // Lets ms of the fake clock pass.
    void run (int64_t ms);
    // Runs until done() holds or ms have passed; whether it holds.
    bool runUntil (const std::function<bool()>& done, int64_t ms);
    // The start-up over and every device of the simulator that is online in
    // the table with everything it reports: runs up to ms for it.
    bool settle (int64_t ms = 10000);

    // A timeline event of the simulator now, as the scenario files write it
    // (e.g. {"action": "leave", "device": "Amp"}).
    void apply (const std::string& eventJson);

    // An advert of the device name (with its host name) appears or goes,
    // as browsing would report it.
    void advertise (const std::string& name, const std::string& hostName);
    void withdraw (const std::string& name);

    // The DNS-SD service goes away, as browsing reports it: the adverts
    // stay as they were (changes meanwhile are not seen). When it is back,
    // browsing reports the adverts there are now: those gone are withdrawn,
    // those new appear.
    void loseDnssd();
    void dnssdBack();

    // The table's entry for a device, or nullptr.
    const DeviceEntry* device (const char* name) const;
    int indexOf (const char* name) const;

    // Every difference between the controller's table and what the
    // simulator holds (every device, every value the simulator's state
    // has); empty when they agree.
    std::vector<std::string> differences();

    TestHost host;
    quensim::InProcessSimulator sim;
    std::unique_ptr<Controller> controller;

    // Set when the ConMon client was seen not connected after it had
    // connected (sampled at every step).
    bool controlLinkDropped = false;

private:
    void step();
    void device_joined (const quensim::Device& d) override;
    void device_left (const quensim::Device& d) override;

    nlohmann::json scenarioJson;
    uint32_t networks = 1;
    db_tree* adverts = nullptr;
    bool controlLinkUp = false;
    bool dnssdAway = false;
};

// The differences between a table written by devicesJson and a state dump of
// the simulator ("devices"): every device of either side, every key of the
// simulator's. Names match without regard to ASCII case (the row keeps the
// spelling it was first seen with).
std::vector<std::string> tableDifferences (const nlohmann::json& table, const nlohmann::json& simulatorState);
