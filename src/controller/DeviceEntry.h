#pragma once

#include "controller/DeviceData.h"
#include "controller/DisplayText.h"

#include <cstdint>
#include <string>

// The three settings a user changes from a row; each may have a change
// pending that the device has not confirmed yet.
enum class Cell
{
    rate,
    preferredLeader,
    syncToExternal
};
constexpr int cellCount = 3;

// The device's place in the clock network, from its last CLOCKING_STATUS.
enum class ClockRole
{
    unknown,
    leader,
    follower
};

// How the last change asked of a cell ended.
enum class ChangeEnd
{
    none,         // still pending, or nothing asked
    confirmed,    // the device reports what was asked
    refused,      // the device answered with an error
    notSent,      // it could not be sent or queued
    unanswered,   // no answer to its request within the request's wait
    unconfirmed   // answered, but the status did not confirm it in time
};

// A change asked of a device that its status has not confirmed yet.
struct PendingChange
{
    bool active = false;
    int wanted = 0;                      // rate in Hz, or 0/1 for a switch
    int64_t deadlineUs = 0;              // the controller's clock; no limit while its request waits its turn
    uint32_t requestId = 0;              // the request that carries it (0 until posted)
    ChangeEnd ended = ChangeEnd::none;   // once it is no longer active
};

// One known device: what it reported, what was asked of it, and where it
// stands in the table. An entry's index never changes during a run.
struct DeviceEntry : DeviceData
{
    DeviceEntry() { clearDeviceData (*this); }

    int index = 0;
    char sortKey[36] {};   // see tableSortKey

    // What views, log lines, exports and saved files show of the name, the
    // model and the host name: their display forms, made by the table as
    // each arrives. The raw name stays the key that requests use.
    struct Display
    {
        DisplayText name, model, host;
    } display;
    bool online = true;   // false while its advert is withdrawn

    // From CLOCKING_STATUS (nothing known before the first one).
    bool clockingKnown = false;
    ClockRole role = ClockRole::unknown;
    bool syncSwitchAvailable = true;   // the device offers sync to an external clock (its state is 3)
    // Any status at all has come from it (a full table lets go only of
    // entries that have never reported one).
    bool statusReported = false;
    // From MANF_VERSIONS_STATUS: the model name has been reported.
    bool modelReported = false;
    // From INTERFACE_STATUS: primaryAddress has been reported.
    bool addressKnown = false;

    // What the device last reported (its rate: sampleRate, in DeviceData).
    bool reportedPreferred = false;
    bool reportedSync = false;

    // Changes asked and not confirmed yet, and what the cell's tooltip
    // says: the change awaited, or why the last one was put back.
    PendingChange pending[cellCount];
    std::string note[cellCount];

    // The leader the row's leader selector shows (an entry index), or -1
    // for "None".
    int shownLeader = -1;

    PendingChange& pendingOf (Cell c) { return pending[static_cast<int> (c)]; }
    const PendingChange& pendingOf (Cell c) const { return pending[static_cast<int> (c)]; }
    std::string& noteOf (Cell c) { return note[static_cast<int> (c)]; }
    const std::string& noteOf (Cell c) const { return note[static_cast<int> (c)]; }

    // What the device last reported for a cell (0/1 for the switches).
    int64_t reported (Cell c) const
    {
        switch (c)
        {
            case Cell::rate: return sampleRate;
            case Cell::preferredLeader: return reportedPreferred ? 1 : 0;
            case Cell::syncToExternal: break;
        }
        return reportedSync ? 1 : 0;
    }
    // What a cell shows: the change asked, while one is pending.
    int64_t shown (Cell c) const { return pendingOf (c).active ? pendingOf (c).wanted : reported (c); }
    bool isPending (Cell c) const { return pendingOf (c).active; }
};
