#pragma once

#include "controller/DeviceTable.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class Controller;
class ControllerHost;
struct ControlRequest;

// What the tool waits for before it answers: the two services, the status
// subscription, and each device's report of its status (the answers to its
// four initial queries: model, interfaces, clocking, sample rate).
//
// A device that does not report is not waited for without end: once each
// of its queries has ended (answered, refused or unanswered) and its status
// has still not come answerGraceUs later, nothing more is to be expected of
// it. Without browsing, devices come only from status messages, which keep
// coming for a moment after the subscription: the table is complete once
// no new device has appeared for a quiet period.
class DiscoveryWait : private DeviceTable::Listener
{
public:
    // A local service that has not answered this long after it was first
    // asked is taken as absent (each answers within milliseconds).
    static constexpr int64_t serviceWaitUs = 3000000;
    // No new device for this long after the subscription (or the last new
    // one) before the table counts as complete.
    static constexpr int64_t quietWithBrowsingUs = 100000;
    static constexpr int64_t quietWithoutBrowsingUs = 500000;
    // How long after its last query ended a device's status may still come.
    static constexpr int64_t answerGraceUs = 1000000;

    DiscoveryWait (Controller& controller, ControllerHost& host);
    ~DiscoveryWait() override;

    // A request's change of state (from the controller's request observer).
    void requestStateChanged (const ControlRequest& request);
    // A look at the controller after a tick: when its start-up ended, when
    // the control server connected and accepted the subscription.
    void update();

    // All four statuses have come.
    static bool reported (const DeviceEntry& entry);
    // What of the four is missing ("model, sample rate").
    static std::string missing (const DeviceEntry& entry);
    // Nothing more is to be expected of the device: it reported, it is
    // offline, or its queries ended without its status answerGraceUs ago.
    bool settled (const DeviceEntry& entry) const;
    // The table is complete: subscribed, quiet, every device settled.
    bool tableSettled() const;
    // Online devices that have not reported, in display order.
    std::vector<int> silentDevices() const;

    // The ConMon client has been waiting serviceWaitUs for its first
    // connection; the manager has not been ready in serviceWaitUs.
    bool controlServerAbsent() const;
    bool managerAbsent() const;
    bool subscribed() const noexcept { return subscribedSinceUs >= 0; }

private:
    struct Queries
    {
        int outstanding = 0;        // queued or waiting for their answer
        int64_t lastEndedUs = -1;   // -1: none has ended yet
    };

    void deviceAdded (const DeviceEntry& entry) override;
    // A device's key: its name with ASCII letters in lower case, as the
    // table compares names (the devices found are asked before they are
    // rows, so their queries are followed by name).
    static std::string keyOf (const char* name);

    Controller& controller;
    ControllerHost& host;
    std::unordered_map<std::string, Queries> queries;
    const int64_t startUs;
    int64_t lastAddedUs = -1;
    int64_t clientSinceUs = -1;   // the ConMon client exists (from the discovery second on)
    bool serverConnectedOnce = false;
    bool managerReadyOnce = false;
    int64_t subscribedSinceUs = -1;
};
