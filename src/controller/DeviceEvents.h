#pragma once

#include "controller/DeviceTable.h"
#include "controller/Listeners.h"
#include "controller/RequestQueue.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class ControllerHost;

// What happened, and when: devices found, gone and back, what their status
// changed (role, clock source, sample rate, the two switches), requests
// refused or left unanswered, and clock-health findings raised and cleared.
// Made from the device table's changes and the requests' outcomes, so the
// window's events pane and the command-line tool's watch tell the same.
struct DeviceEvent
{
    enum class Kind
    {
        found,
        offline,
        backOnline,
        role,
        clockSource,
        sampleRate,
        preferredLeader,
        syncToExternal,
        refused,      // a request the device refused, or that could not be sent or queued
        unanswered,   // no answer within the request's wait
        findingRaised,
        findingCleared,
        rateNotFollowed   // a leader's rate that is not a supported rate: its followers were not set to it
    };

    uint64_t sequence = 0;   // 1, 2, ... in the order they happened
    int64_t wallMs = 0;      // when, for people (ms since 1970, UTC)
    Kind kind = Kind::found;
    int device = -1;          // entry index; -1 when it concerns no single device
    std::string deviceName;   // its display form
    std::string from, to;     // the value before and after (changes only)
    std::string text;         // one plain sentence

    // "found", "offline", "sampleRate", ...: the kind's name in the
    // command-line tool's JSON.
    static const char* kindName (Kind kind);
};

class DeviceEvents : private DeviceTable::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void eventAdded (const DeviceEvent& event) = 0;
    };

    // The most recent ones kept.
    static constexpr std::size_t capacity = 10000;

    DeviceEvents (DeviceTable& table, ControllerHost& host);
    ~DeviceEvents() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Oldest first.
    const std::deque<DeviceEvent>& all() const noexcept { return events; }

    // A request's outcome (the request queue's observer). A request left
    // unanswered is also logged, once.
    void requestStateChanged (const ControlRequest& request);
    // An event that does not come from the table (clock-health findings).
    void add (DeviceEvent::Kind kind, int device, const std::string& text);

private:
    struct Seen
    {
        bool online = true;
        ClockRole role = ClockRole::unknown;
        bool clockingKnown = false;
        bool external = false;
        int64_t rate = 0;
        bool preferred = false;
        bool sync = false;
    };

    void deviceAdded (const DeviceEntry& entry) override;
    void deviceReplaced (const DeviceEntry& entry) override { deviceAdded (entry); }
    void deviceChanged (const DeviceEntry& entry) override;
    void push (DeviceEvent event);
    static Seen seenOf (const DeviceEntry& entry);

    DeviceTable& table;
    ControllerHost& host;
    std::vector<Seen> seen;   // by entry index
    std::deque<DeviceEvent> events;
    uint64_t lastSequence = 0;
    Listeners<Listener> listeners;
};
