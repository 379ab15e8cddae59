// When the tool has waited enough: the services found or absent, and each
// device's status reported, or its queries ended without it.

#include "cli/DiscoveryWait.h"

#include "controller/Controller.h"
#include "controller/ControllerHost.h"
#include "controller/ControllerText.h"
#include "controller/RequestQueue.h"

#include <algorithm>

// Takes startUs at construction, which managerAbsent measures from, and registers as a table
// listener so that deviceAdded is called; the destructor removes the listener.
DiscoveryWait::DiscoveryWait (Controller& c, ControllerHost& h) : controller (c), host (h), startUs (h.nowUs())
{
    controller.devices().addListener (this);
}

DiscoveryWait::~DiscoveryWait()
{
    controller.devices().removeListener (this);
}

// Passes the name through a buffer the size of DeviceData::name, then lowers ASCII letters only
// and leaves other bytes as they are, so "Stage-BOX 1" gives "stage-box 1".
std::string DiscoveryWait::keyOf (const char* name)
{
    char field[sizeof (DeviceData::name)];
    copyDeviceText (field, sizeof field, name);
    std::string key (field);
    for (auto& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return key;
}

void DiscoveryWait::deviceAdded (const DeviceEntry&)
{
    lastAddedUs = host.nowUs();
}

void DiscoveryWait::requestStateChanged (const ControlRequest& r)
{
    if (! isQuery (r.request))
        return;
    // Takes the name from the request itself, else from the table row at its index; a query that
    // has neither is not counted.
    const char* name = r.deviceName[0] != '\0' ? r.deviceName
                       : controller.devices().contains (r.request.deviceIndex)
                           ? controller.devices()[r.request.deviceIndex].name
                           : nullptr;
    if (name == nullptr)
        return;
    Queries& q = queries[keyOf (name)];
    switch (r.state)
    {
        // Queued adds one. Answered, timed out and failed take one away, never below zero, and
        // stamp the end. Refused only stamps. With two queued and one answered, outstanding is 1
        // and the device is not settled.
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
    // The start-up creates the ConMon client as the discovery second begins.
    const auto phase = controller.startupPhase();
    // Set once, at the first update in which start-up has reached discovering or later, and never
    // moved after that.
    if (clientSinceUs < 0
        && (phase == Controller::StartupPhase::discovering || phase == Controller::StartupPhase::addingRows
            || phase == Controller::StartupPhase::finished))
        clientSinceUs = now;
    serverConnectedOnce = serverConnectedOnce || controller.controlServerConnected();
    managerReadyOnce = managerReadyOnce || controller.interfaces().managerReady();
    // A lost subscription resets this to -1, so a new subscription starts the quiet period in
    // tableSettled again.
    if (! controller.subscribedToStatus())
        subscribedSinceUs = -1;
    else if (subscribedSinceUs < 0)
        subscribedSinceUs = now;
}

bool DiscoveryWait::reported (const DeviceEntry& e)
{
    return e.modelReported && e.addressKnown && e.clockingKnown && e.sampleRate != 0;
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
    add (e.sampleRate != 0, "sample rate");
    return text;
}

bool DiscoveryWait::settled (const DeviceEntry& e) const
{
    if (! e.online || reported (e))
        return true;
    // An online, unreported device whose name has no queries recorded is not settled, so the wait
    // goes on for it.
    const auto it = queries.find (keyOf (e.name));
    if (it == queries.end())
        return false;
    const Queries& q = it->second;
    // If the last query ended at 2.0 s, this is false at 2.5 s and true from 3.0 s on, given
    // answerGraceUs of 1 s.
    return q.outstanding == 0 && q.lastEndedUs >= 0 && host.nowUs() - q.lastEndedUs >= answerGraceUs;
}

bool DiscoveryWait::tableSettled() const
{
    // Finished: every row of the discovery window is in (not merely its close begun).
    if (controller.startupPhase() != Controller::StartupPhase::finished || subscribedSinceUs < 0)
        return false;
    const int64_t quietUs = controller.browsing() ? quietWithBrowsingUs : quietWithoutBrowsingUs;
    // Measured from the later of the last new device and the subscription. Without browsing,
    // subscribed at 1.0 s and last device at 1.3 s, the table is quiet from 1.8 s.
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
    // False until the ConMon client exists. After that, three seconds with no connection at all
    // count as absent.
    return clientSinceUs >= 0 && ! serverConnectedOnce && host.nowUs() - clientSinceUs >= serviceWaitUs;
}

bool DiscoveryWait::managerAbsent() const
{
    return ! managerReadyOnce && host.nowUs() - startUs >= serviceWaitUs;
}
