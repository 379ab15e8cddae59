#include "controller/DeviceEvents.h"

#include "controller/ControllerHost.h"
#include "controller/PendingChanges.h"

#include <algorithm>

namespace
{
const char* roleName (ClockRole role)
{
    switch (role)
    {
        case ClockRole::leader: return "leader";
        case ClockRole::follower: return "follower";
        case ClockRole::unknown: break;
    }
    return "unknown";
}

const char* onOff (bool on)
{
    return on ? "on" : "off";
}
}

const char* DeviceEvent::kindName (Kind kind)
{
    switch (kind)
    {
        case Kind::found: return "found";
        case Kind::offline: return "offline";
        case Kind::backOnline: return "backOnline";
        case Kind::role: return "role";
        case Kind::clockSource: return "clockSource";
        case Kind::sampleRate: return "sampleRate";
        case Kind::preferredLeader: return "preferredLeader";
        case Kind::syncToExternal: return "syncToExternal";
        case Kind::refused: return "refused";
        case Kind::unanswered: return "unanswered";
        case Kind::findingRaised: return "findingRaised";
        case Kind::findingCleared: return "findingCleared";
        case Kind::rateNotFollowed: return "rateNotFollowed";
    }
    return "?";
}

DeviceEvents::DeviceEvents (DeviceTable& t, ControllerHost& h) : table (t), host (h)
{
    table.addListener (this);
}

DeviceEvents::~DeviceEvents()
{
    table.removeListener (this);
}

void DeviceEvents::addListener (Listener* l)
{
    if (l != nullptr && std::find (listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back (l);
}

void DeviceEvents::removeListener (Listener* l)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end());
}

DeviceEvents::Seen DeviceEvents::seenOf (const DeviceEntry& e)
{
    Seen s;
    s.online = e.online;
    s.role = e.role;
    s.clockingKnown = e.clockingKnown;
    s.external = e.reportedSync;
    s.rate = e.sampleRate;
    s.preferred = e.reportedPreferred;
    s.sync = e.reportedSync;
    return s;
}

void DeviceEvents::push (DeviceEvent event)
{
    event.sequence = ++lastSequence;
    event.wallMs = host.wallClockMs();
    events.push_back (std::move (event));
    if (events.size() > capacity)
        events.pop_front();
    const auto current = listeners;
    for (auto* l : current)
        l->eventAdded (events.back());
}

void DeviceEvents::add (DeviceEvent::Kind kind, int device, const std::string& text)
{
    DeviceEvent e;
    e.kind = kind;
    e.device = device;
    if (table.contains (device))
        e.deviceName = table[device].display.name.str();
    e.text = text;
    push (std::move (e));
}

void DeviceEvents::deviceAdded (const DeviceEntry& entry)
{
    if (static_cast<int> (seen.size()) <= entry.index)
        seen.resize (static_cast<std::size_t> (entry.index) + 1);
    seen[static_cast<std::size_t> (entry.index)] = seenOf (entry);
    add (DeviceEvent::Kind::found, entry.index, "Found " + entry.display.name.str());
}

void DeviceEvents::deviceChanged (const DeviceEntry& e)
{
    if (static_cast<int> (seen.size()) <= e.index)
        return;
    Seen& before = seen[static_cast<std::size_t> (e.index)];
    const Seen now = seenOf (e);
    const std::string& name = e.display.name.str();

    auto change = [&] (DeviceEvent::Kind kind, const std::string& from, const std::string& to, const std::string& text)
    {
        DeviceEvent ev;
        ev.kind = kind;
        ev.device = e.index;
        ev.deviceName = name;
        ev.from = from;
        ev.to = to;
        ev.text = text;
        push (std::move (ev));
    };

    if (now.online != before.online)
        change (now.online ? DeviceEvent::Kind::backOnline : DeviceEvent::Kind::offline, "", "",
                name + (now.online ? " is back online" : " went offline"));
    if (now.clockingKnown && before.role != ClockRole::unknown && now.role != before.role)
        change (DeviceEvent::Kind::role, roleName (before.role), roleName (now.role),
                name + " is now " + (now.role == ClockRole::leader ? "a leader" : "a follower"));
    if (now.clockingKnown && before.clockingKnown && now.external != before.external)
    {
        const char* from = before.external ? "external" : "network";
        const char* to = now.external ? "external" : "network";
        change (DeviceEvent::Kind::clockSource, from, to, name + " clock source: " + from + " \xE2\x86\x92 " + to);
    }
    if (now.rate != before.rate && now.rate != 0 && before.rate != 0)
        change (DeviceEvent::Kind::sampleRate, std::to_string (before.rate), std::to_string (now.rate),
                name + " sample rate: " + std::to_string (before.rate) + " \xE2\x86\x92 " + std::to_string (now.rate));
    if (now.clockingKnown && before.clockingKnown && now.preferred != before.preferred)
        change (DeviceEvent::Kind::preferredLeader, onOff (before.preferred), onOff (now.preferred),
                name + " preferred leader " + onOff (now.preferred));
    if (now.clockingKnown && before.clockingKnown && now.sync != before.sync)
        change (DeviceEvent::Kind::syncToExternal, onOff (before.sync), onOff (now.sync),
                name + " sync to external " + onOff (now.sync));
    before = now;
}

void DeviceEvents::requestStateChanged (const ControlRequest& r)
{
    const bool refusedAnswer = r.state == RequestState::answered && r.result != AUD_SUCCESS;
    if (! refusedAnswer && r.state != RequestState::failed && r.state != RequestState::refused
        && r.state != RequestState::timedOut)
        return;

    const int device = table.contains (r.request.deviceIndex) ? r.request.deviceIndex : -1;
    const std::string name = r.deviceName[0] != '\0' ? displayForm (r.deviceName, sizeof (r.deviceName)).str()
                             : device >= 0           ? table[device].display.name.str()
                                                     : "?";

    // What the request asked for.
    std::string what;
    if (r.request.requestCode == requestSampleRate)
        what = r.request.parameter != 0 ? PendingChanges::describe (Cell::rate, static_cast<int> (r.request.parameter))
                                        : "its sample rate";
    else if (r.request.requestCode == requestClocking)
    {
        const ClockingChange c = decodeClockingParameter (r.request.parameter);
        if (c.carriesPreferred)
            what = PendingChanges::describe (Cell::preferredLeader, c.preferred ? 1 : 0);
        if (c.carriesSync)
            what += (what.empty() ? "" : " and ") + PendingChanges::describe (Cell::syncToExternal, c.sync ? 1 : 0);
        if (what.empty())
            what = "its clocking";
    }
    else if (r.request.requestCode == requestInterface)
        what = "its interfaces";
    else
        what = "its model and versions";

    std::string text;
    DeviceEvent::Kind kind = DeviceEvent::Kind::refused;
    if (r.state == RequestState::timedOut)
    {
        kind = DeviceEvent::Kind::unanswered;
        text = name + " did not answer the request for " + what + " within 1 second";
        // Every request left unanswered, once: the initial queries too,
        // which carry no change of a cell.
        host.logf ("No response from (%s) to the request for %s within 1 second", name.c_str(), what.c_str());
    }
    else
    {
        char buffer[AUD_ERROR_MESSAGE_SIZE];
        const char* known = aud_error_get_text (r.result);
        const std::string reason = known != nullptr ? known : aud_error_get_message (r.result, buffer);
        if (r.state == RequestState::answered)
            text = name + " refused " + what + ": " + reason;
        else if (r.state == RequestState::failed)
            text = "Could not send " + what + " to " + name + ": " + reason;
        else
            text = "Too many requests waiting: " + what + " for " + name + " was not sent";
    }
    DeviceEvent ev;
    ev.kind = kind;
    ev.device = device;
    ev.deviceName = name;
    ev.text = text;
    push (std::move (ev));
}
