#pragma once

#include "controller/DeviceTable.h"
#include "controller/Listeners.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DeviceEvents;
class ControllerHost;
struct ShowFile;

// Clock health at a glance: what is wrong with the clocking of the devices
// in the table, one rule a finding, each with the devices concerned and one
// plain sentence; and, when nothing is, one sentence about the whole network
// ("1 leader: FOH-Console · 24 devices at 48 kHz").
//
// The rules look only at what the devices reported: a device whose clocking
// or rate is not known yet, or that has a rate change pending, is left out
// of the rules about that, so that start-up and a change under way do not
// raise findings that clear a moment later.

enum class FindingSeverity
{
    problem,   // the clocking is wrong now
    note       // worth knowing; the clocking works
};

// In the order findings of one severity are shown.
enum class FindingKind
{
    showDrift,             // devices that differ from the show file compared with
    noLeader,              // no online device leads
    severalLeaders,        // more than one device leads
    rateMismatch,          // devices at another rate than the leader's (or the most common one)
    preferredNotLeading,   // a preferred leader is online but another device leads
    syncOnFollower,        // sync to external switched on for a device that follows
    chosenLeaderRate,      // devices at another rate than the leader chosen for them
    severalPreferred,      // more than one preferred leader
    chosenLeaderOffline,   // the leader chosen for devices is offline or gone
    offline                // devices that are offline
};

struct HealthFinding
{
    FindingKind kind = FindingKind::noLeader;
    FindingSeverity severity = FindingSeverity::problem;
    // Tells findings apart across recomputations: the kind's name, and for
    // kinds that can be raised more than once its subject ("rateMismatch/96000").
    std::string key;
    std::vector<int> devices;   // entry indexes, in display order
    std::string sentence;

    // "noLeader", "severalLeaders", ...: the kind's name in JSON.
    static const char* kindName (FindingKind kind);
    static const char* severityName (FindingSeverity severity);
};

struct HealthReport
{
    // The worst first: problems, then notes, each in FindingKind order.
    std::vector<HealthFinding> findings;
    // One sentence about the whole network, for when there are no findings.
    std::string summary;

    bool hasProblem() const;
    // The finding with that key, or nullptr.
    const HealthFinding* find (const std::string& key) const;
};

// Applies every rule to the table as it is now.
HealthReport assessClockHealth (const DeviceTable& table);

// "48 kHz", "44.1 kHz", "176.4 kHz".
std::string rateText (int64_t rateHz);

// The clock-health model: follows the table and recomputes the report when
// something changed, at most every refreshIntervalUs (the controller's tick
// calls update), so that a flood of status messages costs a few
// recomputations a second. Findings raised and cleared go into the events
// and the log.
class ClockHealth : private DeviceTable::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void healthChanged (const HealthReport& report) = 0;
    };

    static constexpr int64_t refreshIntervalUs = 100000;

    ClockHealth (DeviceTable& table, DeviceEvents& events, ControllerHost& host);
    ~ClockHealth() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    const HealthReport& report() const noexcept { return current; }

    // Recomputes if the table changed since the last time and the last
    // recomputation is refreshIntervalUs old; true when it did.
    bool update (int64_t nowUs);
    // When update next has work; INT64_MAX when nothing changed.
    int64_t nextDueUs() const;

    // From now on the devices that differ from show (see diffShow) are a
    // finding of their own, the first ("4 devices differ from
    // sound-check.json", source naming the file), while any does; nullptr
    // ends the comparison.
    void compareWithShow (std::shared_ptr<const ShowFile> show, const std::string& source);
    bool comparingWithShow() const noexcept { return comparedShow != nullptr; }

private:
    void deviceAdded (const DeviceEntry&) override { outdated = true; }
    void deviceChanged (const DeviceEntry&) override { outdated = true; }
    void orderChanged() override { outdated = true; }

    DeviceTable& table;
    DeviceEvents& events;
    ControllerHost& host;
    HealthReport current;
    std::shared_ptr<const ShowFile> comparedShow;
    std::string comparedSource;
    bool outdated = false;
    bool computedOnce = false;
    int64_t lastUpdateUs = 0;
    Listeners<Listener> listeners;
};
