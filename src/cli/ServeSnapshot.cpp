// serve's snapshots: made on the controller's thread, read by the HTTP threads.

#include "cli/ServeSnapshot.h"

#include "controller/Controller.h"
#include "controller/DeviceExport.h"
#include "controller/InterfaceEntry.h"

namespace
{
// Event counts are indexed by the Kind's numeric value, so this size relies on findingCleared
// being the highest Kind and on kinds running from 0 without gaps.
constexpr std::size_t eventKindCount = static_cast<std::size_t> (DeviceEvent::Kind::findingCleared) + 1;

// A host name's first label: "stagebox-a-0a11.local." -> "stagebox-a-0a11".
std::string hostLabel (const std::string& hostName)
{
    // With no dot, find returns npos and the whole name is kept; an empty name gives an empty
    // label.
    return hostName.substr (0, hostName.find ('.'));
}

DeviceMetrics deviceMetrics (const DeviceEntry& e)
{
    DeviceMetrics d;
    d.name = e.display.name.str();
    d.host = hostLabel (e.display.host.str());
    d.model = e.modelReported ? e.display.model.str() : std::string();
    d.address = e.addressKnown ? formatIpv4 (e.primaryAddress) : std::string();
    d.online = e.online;
    d.sampleRateHz = e.sampleRate;
    // A leader role counts only while the device is online and its clocking is known, so a role
    // left over from before a device went away is not reported.
    d.leader = e.online && e.clockingKnown && e.role == ClockRole::leader;
    d.preferredLeader = e.reportedPreferred;
    d.syncExternal = e.reportedSync;
    return d;
}

// Findings counted by kind, in the report's order of first appearance.
std::vector<FindingMetrics> findingMetrics (const HealthReport& report, const DeviceTable& table)
{
    // Findings are grouped by kind name with a linear search over the kinds seen so far, and
    // severity comes from the first finding of each kind. Two noLeader findings naming devices 1
    // and 4 give one entry with count 2 and both names. Device indices the table no longer holds
    // are left out of the names but still counted.
    std::vector<FindingMetrics> out;
    for (const auto& f : report.findings)
    {
        const std::string kind = HealthFinding::kindName (f.kind);
        FindingMetrics* same = nullptr;
        for (auto& m : out)
            if (m.kind == kind)
                same = &m;
        if (same == nullptr)
        {
            out.push_back ({ kind, HealthFinding::severityName (f.severity), 0, {} });
            // same is taken after push_back, so growth of out cannot leave it pointing at moved
            // storage.
            same = &out.back();
        }
        ++same->count;
        for (int i : f.devices)
            if (table.contains (i))
                same->devices.push_back (table[i].display.name.str());
    }
    return out;
}
}

void SnapshotBox::publish (std::shared_ptr<const ServeSnapshot> snapshot)
{
    // Readers that already hold the old snapshot keep it alive through their own shared_ptr.
    const std::lock_guard<std::mutex> hold (lock);
    latest.swap (snapshot);
    // The one replaced is let go of outside the lock (snapshot's destructor).
}

std::shared_ptr<const ServeSnapshot> SnapshotBox::current() const
{
    const std::lock_guard<std::mutex> hold (lock);
    // A copy of the pointer is taken under the lock, so the snapshot stays alive for the caller
    // even if publish replaces it meanwhile.
    return latest;
}

// eventCounts starts at zero for every kind. The maker listens to the table, the health model and
// the events, and the destructor unregisters in the reverse order.
SnapshotMaker::SnapshotMaker (Controller& c, SnapshotBox& b) : controller (c), box (b), eventCounts (eventKindCount)
{
    controller.devices().addListener (this);
    controller.health().addListener (this);
    controller.events().addListener (this);
}

SnapshotMaker::~SnapshotMaker()
{
    controller.events().removeListener (this);
    controller.health().removeListener (this);
    controller.devices().removeListener (this);
}

void SnapshotMaker::eventAdded (const DeviceEvent& event)
{
    ++eventCounts[static_cast<std::size_t> (event.kind)];
    outdated = true;
}

void SnapshotMaker::update (int64_t nowUs)
{
    // No listener reports the two services' states here, so they are polled on each call, and a
    // change marks the snapshot outdated.
    const bool control = controller.controlServerConnected();
    const bool manager = controller.interfaces().managerReady();
    if (control != controlServerUp || manager != managerUp)
    {
        controlServerUp = control;
        managerUp = manager;
        outdated = true;
    }
    // Suppose the last publish was at 1000000 us and now is 1100000 us: the 100000 gap is under
    // 250000, so nothing is published and outdated stays true for a later call.
    if (! outdated || (publishedOnce && nowUs - lastPublishUs < publishIntervalUs))
        return;
    box.publish (make());
    outdated = false;
    publishedOnce = true;
    lastPublishUs = nowUs;
}

std::shared_ptr<const ServeSnapshot> SnapshotMaker::make() const
{
    auto s = std::make_shared<ServeSnapshot>();
    const DeviceTable& table = controller.devices();
    const HealthReport& report = controller.health().report();
    ServeMetrics& m = s->metrics;
    for (int i : table.displayOrder())
        m.devices.push_back (deviceMetrics (table[i]));
    m.healthOk = ! report.hasProblem();
    m.findings = findingMetrics (report, table);
    // Every kind is listed in Kind order, zeros included.
    for (std::size_t k = 0; k < eventKindCount; ++k)
        m.events.push_back ({ DeviceEvent::kindName (static_cast<DeviceEvent::Kind> (k)), eventCounts[k] });
    // The services are read afresh here rather than taken from the fields update cached.
    m.controlServerUp = controller.controlServerConnected();
    m.managerUp = controller.interfaces().managerReady();
    m.requestsUnanswered = eventCounts[static_cast<std::size_t> (DeviceEvent::Kind::unanswered)];
    m.requestsRefused = eventCounts[static_cast<std::size_t> (DeviceEvent::Kind::refused)];
    // Both JSON texts are rendered from the same table and report as the metrics, so all three
    // answers describe one moment.
    s->devicesJson = jsonText (devicesJson (table), devicesJsonIndent);
    s->healthJson = jsonText (healthJson (report, table), devicesJsonIndent);
    return s;
}
