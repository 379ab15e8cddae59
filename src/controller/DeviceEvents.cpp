// The event list: what each status changed, requests that failed, and the
// listeners told of each new event.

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
    // Any value outside the named roles also reads as "unknown".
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
    // "?" covers values outside the enum.
    return "?";
}

DeviceEvents::DeviceEvents (DeviceTable& t, ControllerHost& h) : table (t), host (h)
{
    // The object registers with the table here and unregisters in the destructor, so the table
    // must outlive it.
    table.addListener (this);
}

DeviceEvents::~DeviceEvents()
{
    table.removeListener (this);
}

DeviceEvents::Seen DeviceEvents::seenOf (const DeviceEntry& e)
{
    Seen s;
    s.online = e.online;
    s.role = e.role;
    s.clockingKnown = e.clockingKnown;
    // external and sync are both read from reportedSync, so one change of it yields both a
    // clockSource event and a syncToExternal event.
    s.external = e.reportedSync;
    s.rate = e.sampleRate;
    s.preferred = e.reportedPreferred;
    s.sync = e.reportedSync;
    return s;
}

void DeviceEvents::push (DeviceEvent event)
{
    // Sequence numbers start at 1 and keep growing even after old events are dropped.
    event.sequence = ++lastSequence;
    event.wallMs = host.wallClockMs();
    events.push_back (std::move (event));
    // The oldest event is dropped after the push, so at most capacity events are kept.
    if (events.size() > capacity)
        events.pop_front();
    // Listeners get a reference to the event just stored in the deque.
    listeners.call ([&] (Listener& l) { l.eventAdded (events.back()); });
}

void DeviceEvents::add (DeviceEvent::Kind kind, int device, const std::string& text)
{
    DeviceEvent e;
    e.kind = kind;
    e.device = device;
    // An index the table does not hold leaves deviceName empty.
    if (table.contains (device))
        e.deviceName = table[device].display.name.str();
    e.text = text;
    push (std::move (e));
}

void DeviceEvents::deviceAdded (const DeviceEntry& entry)
{
    // seen grows to cover the index; any skipped indexes get a default Seen.
    if (static_cast<int> (seen.size()) <= entry.index)
        seen.resize (static_cast<std::size_t> (entry.index) + 1);
    // This snapshot is the baseline for deviceChanged. A replaced entry takes a new baseline and a
    // found event instead of change events.
    seen[static_cast<std::size_t> (entry.index)] = seenOf (entry);
    add (DeviceEvent::Kind::found, entry.index, "Found " + entry.display.name.str());
}

void DeviceEvents::deviceChanged (const DeviceEntry& e)
{
    // An entry never added here produces no events.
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
    // The first role learned (from unknown) raises no role event; only a later switch between
    // leader and follower does.
    if (now.clockingKnown && before.role != ClockRole::unknown && now.role != before.role)
        change (DeviceEvent::Kind::role, roleName (before.role), roleName (now.role),
                name + " is now " + (now.role == ClockRole::leader ? "a leader" : "a follower"));
    // Clock source and switch events need clocking status in both snapshots, so the first
    // CLOCKING_STATUS sets these values silently.
    if (now.clockingKnown && before.clockingKnown && now.external != before.external)
    {
        const char* from = before.external ? "external" : "network";
        const char* to = now.external ? "external" : "network";
        change (DeviceEvent::Kind::clockSource, from, to, name + " clock source: " + from + " \xE2\x86\x92 " + to);
    }
    // A rate from or to 0 (not known) is not reported: 0 to 48000 is silent, while 48000 to 96000
    // raises an event.
    if (now.rate != before.rate && now.rate != 0 && before.rate != 0)
        change (DeviceEvent::Kind::sampleRate, std::to_string (before.rate), std::to_string (now.rate),
                name + " sample rate: " + std::to_string (before.rate) + " \xE2\x86\x92 " + std::to_string (now.rate));
    if (now.clockingKnown && before.clockingKnown && now.preferred != before.preferred)
        change (DeviceEvent::Kind::preferredLeader, onOff (before.preferred), onOff (now.preferred),
                name + " preferred leader " + onOff (now.preferred));
    if (now.clockingKnown && before.clockingKnown && now.sync != before.sync)
        change (DeviceEvent::Kind::syncToExternal, onOff (before.sync), onOff (now.sync),
                name + " sync to external " + onOff (now.sync));
    // The new snapshot is stored whether or not any event was raised.
    before = now;
}

namespace
{
// What a request asked for, in words.
std::string requestedThing (const PendingRequest& request)
{
    // A parameter of 0 names no rate, so the text stays general.
    if (request.requestCode == requestSampleRate)
        return request.parameter != 0 ? PendingChanges::describe (Cell::rate, static_cast<int> (request.parameter))
                                      : "its sample rate";
    if (request.requestCode == requestClocking)
    {
        const ClockingChange c = decodeClockingParameter (request.parameter);
        std::string what;
        if (c.carriesPreferred)
            what = PendingChanges::describe (Cell::preferredLeader, c.preferred ? 1 : 0);
        // When both switches are carried, their descriptions are joined with " and ".
        if (c.carriesSync)
            what += (what.empty() ? "" : " and ") + PendingChanges::describe (Cell::syncToExternal, c.sync ? 1 : 0);
        return what.empty() ? "its clocking" : what;
    }
    if (request.requestCode == requestInterface)
        return "its interfaces";
    // Every other request code is described as the model and versions query.
    return "its model and versions";
}
}

void DeviceEvents::requestStateChanged (const ControlRequest& r)
{
    // Only four outcomes make an event: an answer with an error, failed, refused and timedOut. A
    // successful answer and any state still in progress return here.
    const bool refusedAnswer = r.state == RequestState::answered && r.result.isError();
    if (! refusedAnswer && r.state != RequestState::failed && r.state != RequestState::refused
        && r.state != RequestState::timedOut)
        return;

    // device is -1 when the request's index is not in the table.
    const int device = table.contains (r.request.deviceIndex) ? r.request.deviceIndex : -1;
    // The name comes from the request's own copy when it has one, then from the table, else "?".
    const std::string name = r.deviceName[0] != '\0' ? displayForm (r.deviceName, sizeof (r.deviceName)).str()
                             : device >= 0           ? table[device].display.name.str()
                                                     : "?";

    const std::string what = requestedThing (r.request);
    std::string text;
    // Everything but a timeout stays of kind refused, including sends that failed and requests
    // turned away for a full queue.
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
        const std::string reason = r.result.text();
        // Of the states that reach this branch, only answered, failed and refused remain, so the
        // final else covers a request the queue turned away.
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
