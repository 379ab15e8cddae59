#pragma once

#include "cli/ServeMetrics.h"
#include "controller/ClockHealth.h"
#include "controller/DeviceEvents.h"
#include "controller/DeviceTable.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Controller;

// What serve answers with, taken whole from the controller's models at one
// moment. Never changed once published: the HTTP threads read it while the
// controller's thread goes on and publishes the next one.
struct ServeSnapshot
{
    ServeMetrics metrics;
    std::string devicesJson;   // what list --json prints
    std::string healthJson;    // what health --json prints
};

// The snapshot last published, handed between the controller's thread and
// the HTTP threads.
class SnapshotBox
{
public:
    void publish (std::shared_ptr<const ServeSnapshot> snapshot);
    // The latest snapshot; nullptr before the first.
    std::shared_ptr<const ServeSnapshot> current() const;

private:
    mutable std::mutex lock;
    std::shared_ptr<const ServeSnapshot> latest;
};

// On the controller's thread: follows the models (the table, the clock
// health, the events, which it also counts) and makes a new snapshot when
// something changed, at most every publishIntervalUs, so that a flood of
// status messages costs a few snapshots a second and a change shows within
// a fraction of a second.
class SnapshotMaker : private DeviceTable::Listener, private ClockHealth::Listener, private DeviceEvents::Listener
{
public:
    static constexpr int64_t publishIntervalUs = 250000;

    SnapshotMaker (Controller& controller, SnapshotBox& box);
    ~SnapshotMaker() override;

    // Publishes a snapshot when the models changed since the last one and
    // that one is publishIntervalUs old (the first at once).
    void update (int64_t nowUs);

    // The snapshot of the controller's models as they are now.
    std::shared_ptr<const ServeSnapshot> make() const;

private:
    void deviceAdded (const DeviceEntry&) override { outdated = true; }
    void deviceChanged (const DeviceEntry&) override { outdated = true; }
    void orderChanged() override { outdated = true; }
    void healthChanged (const HealthReport&) override { outdated = true; }
    void eventAdded (const DeviceEvent& event) override;

    Controller& controller;
    SnapshotBox& box;
    std::vector<uint64_t> eventCounts;   // by DeviceEvent::Kind
    bool outdated = true;
    bool publishedOnce = false;
    bool controlServerUp = false;
    bool managerUp = false;
    int64_t lastPublishUs = 0;
};
