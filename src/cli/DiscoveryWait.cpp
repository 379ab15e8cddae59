#include "cli/DiscoveryWait.h"

#include "controller/Controller.h"
#include "controller/ControllerHost.h"
#include "controller/RequestQueue.h"

#include <algorithm>

namespace
{
// A request that asks a device for its status, not for a change.
bool isQuery (const ControlRequest& r)
{
    if (r.direct)
        return false;
    switch (r.request.requestCode)
    {
        case requestInterface:
        case requestManfVersions: return true;
        case requestClocking:
        case requestSampleRate: return r.request.parameter == 0;
        default: return false;
    }
}
}

DiscoveryWait::DiscoveryWait (Controller& c, ControllerHost& h) : controller (c), host (h), startUs (h.nowUs())
{
    controller.devices().addListener (this);
}

DiscoveryWait::~DiscoveryWait()
{
    controller.devices().removeListener (this);
}

DiscoveryWait::Queries& DiscoveryWait::queriesOf (int index)
{
    if (static_cast<int> (queries.size()) <= index)
        queries.resize (static_cast<std::size_t> (index) + 1);
    return queries[static_cast<std::size_t> (index)];
}

void DiscoveryWait::deviceAdded (const DeviceEntry& entry)
{
    queriesOf (entry.index);
    lastAddedUs = host.nowUs();
}

void DiscoveryWait::requestStateChanged (const ControlRequest& r)
{
    if (! isQuery (r) || ! controller.devices().contains (r.request.deviceIndex))
        return;
    Queries& q = queriesOf (r.request.deviceIndex);
    switch (r.state)
    {
        case RequestState::queued: ++q.outstanding; break;
        case RequestState::sent: break;
        case RequestState::answered:
        case RequestState::timedOut:
        case RequestState::failed:
            q.outstanding = std::max (0, q.outstanding - 1);
            q.lastEndedUs = host.nowUs();
            break;
        case RequestState::refused:   // never queued
            q.lastEndedUs = host.nowUs();
            break;
    }
}

void DiscoveryWait::update()
{
    const int64_t now = host.nowUs();
    if (clientSinceUs < 0 && controller.startupPhase() == Controller::StartupPhase::finished)
        clientSinceUs = now;
    serverConnectedOnce = serverConnectedOnce || controller.controlServerConnected();
    managerReadyOnce = managerReadyOnce || controller.interfaces().managerReady();
    if (! controller.subscribedToStatus())
        subscribedSinceUs = -1;
    else if (subscribedSinceUs < 0)
        subscribedSinceUs = now;
}

bool DiscoveryWait::reported (const DeviceEntry& e)
{
    return e.modelReported && e.addressKnown && e.clockingKnown && e.reportedRate != 0;
}

std::string DiscoveryWait::missing (const DeviceEntry& e)
{
    std::string text;
    auto add = [&text] (bool known, const char* what)
    {
        if (! known)
            text += (text.empty() ? "" : ", ") + std::string (what);
    };
    add (e.modelReported, "model");
    add (e.addressKnown, "address");
    add (e.clockingKnown, "clocking");
    add (e.reportedRate != 0, "sample rate");
    return text;
}

bool DiscoveryWait::settled (const DeviceEntry& e) const
{
    if (! e.online || reported (e))
        return true;
    if (e.index >= static_cast<int> (queries.size()))
        return false;
    const Queries& q = queries[static_cast<std::size_t> (e.index)];
    return q.outstanding == 0 && q.lastEndedUs >= 0 && host.nowUs() - q.lastEndedUs >= answerGraceUs;
}

bool DiscoveryWait::tableSettled() const
{
    if (controller.startupPhase() != Controller::StartupPhase::finished || subscribedSinceUs < 0)
        return false;
    const int64_t quietUs = controller.browsing() ? quietWithBrowsingUs : quietWithoutBrowsingUs;
    if (host.nowUs() - std::max (lastAddedUs, subscribedSinceUs) < quietUs)
        return false;
    const DeviceTable& table = controller.devices();
    for (int i = 0; i < table.size(); ++i)
        if (! settled (table[i]))
            return false;
    return true;
}

std::vector<int> DiscoveryWait::silentDevices() const
{
    std::vector<int> silent;
    const DeviceTable& table = controller.devices();
    for (int i : table.displayOrder())
        if (table[i].online && ! reported (table[i]))
            silent.push_back (i);
    return silent;
}

bool DiscoveryWait::controlServerAbsent() const
{
    return clientSinceUs >= 0 && ! serverConnectedOnce && host.nowUs() - clientSinceUs >= serviceWaitUs;
}

bool DiscoveryWait::managerAbsent() const
{
    return ! managerReadyOnce && host.nowUs() - startUs >= serviceWaitUs;
}
