// Changes asked of devices until their status confirms them, and why one
// was put back.

#include "controller/PendingChanges.h"

#include "controller/ControllerHost.h"

#include <algorithm>
#include <limits>

namespace
{
// Deadline for a change whose request is still queued: expire never reaches it, because nowUs <
// max always holds. nextDeadlineUs also returns it when nothing is pending.
constexpr int64_t noLimit = std::numeric_limits<int64_t>::max();
// The cells that expire and nextDeadlineUs scan on each tracked entry; a cell left out here would
// never time out.
const Cell allCells[] = { Cell::rate, Cell::preferredLeader, Cell::syncToExternal };
}

PendingChanges::PendingChanges (DeviceTable& t, ControllerHost& h) : table (t), host (h)
{
}

// Builds the text used in notes and logs. For example, rate 48000 gives "sample rate 48000", and
// the on/off cells print "on" for any nonzero value.
std::string PendingChanges::describe (Cell cell, int64_t value)
{
    switch (cell)
    {
        case Cell::rate: return "sample rate " + std::to_string (value);
        case Cell::preferredLeader: return std::string ("preferred leader ") + (value != 0 ? "on" : "off");
        // syncToExternal leaves the switch, so the return below also covers any value outside the
        // listed cells.
        case Cell::syncToExternal: break;
    }
    return std::string ("sync to external ") + (value != 0 ? "on" : "off");
}

// Keeps withPending free of duplicates, so expire visits each entry once per call.
void PendingChanges::track (int index)
{
    if (std::find (withPending.begin(), withPending.end(), index) == withPending.end())
        withPending.push_back (index);
}

void PendingChanges::expect (DeviceEntry& e, Cell cell, int wanted)
{
    auto& pending = e.pendingOf (cell);
    // requestId 0 marks the change as not yet carried by any request. The next queued request with
    // the same value binds to it, and an older request's id can no longer match.
    pending.requestId = 0;
    pending.ended = ChangeEnd::none;
    // Asking for what the device reports already leaves nothing to confirm.
    if (wanted == e.reported (cell))
    {
        // Confirmed on the spot: the note is cleared and the entry is not tracked, since there is
        // no deadline to watch.
        pending.active = false;
        pending.ended = ChangeEnd::confirmed;
        e.noteOf (cell).clear();
        table.changed (e);
        return;
    }
    pending.active = true;
    pending.wanted = wanted;
    // This deadline covers the time before posting. requestStateChanged replaces it with noLimit
    // once the request is queued, and restarts confirmWaitUs once it is sent.
    pending.deadlineUs = host.nowUs() + confirmWaitUs;
    e.noteOf (cell) = "Waiting for the device to confirm " + describe (cell, wanted);
    track (e.index);
    table.changed (e);
}

// Shared ending path. The entry stays in withPending until expire finds no active cell on it.
void PendingChanges::end (DeviceEntry& e, Cell cell, ChangeEnd how, const std::string& why)
{
    e.pendingOf (cell).active = false;
    e.pendingOf (cell).ended = how;
    e.noteOf (cell) = why;
    table.changed (e);
}

bool PendingChanges::putBackUnsent (DeviceEntry& e, Cell cell, int wanted, const std::string& why)
{
    const auto& pending = e.pendingOf (cell);
    // Only an unbound change still asking for the same value is ended. False means a request
    // already carries it or a newer value replaced it, so nothing was touched.
    if (! pending.active || pending.requestId != 0 || pending.wanted != wanted)
        return false;
    end (e, cell, ChangeEnd::notSent, why);
    return true;
}

// The changes a request carries (a query carries none).
std::vector<PendingChanges::Carried> PendingChanges::carriedBy (const PendingRequest& request)
{
    std::vector<Carried> carried;
    if (isQuery (request))
        return carried;
    if (request.requestCode == requestSampleRate)
        carried.push_back ({ Cell::rate, static_cast<int> (request.parameter) });
    if (request.requestCode == requestClocking)
    {
        const ClockingChange change = decodeClockingParameter (request.parameter);
        if (change.carriesPreferred)
            carried.push_back ({ Cell::preferredLeader, change.preferred ? 1 : 0 });
        if (change.carriesSync)
            carried.push_back ({ Cell::syncToExternal, change.sync ? 1 : 0 });
    }
    return carried;
}

void PendingChanges::requestStateChanged (const ControlRequest& r)
{
    // An accepted answer leaves the change active with the deadline set when it was sent; report
    // or expire ends it later.
    if (r.state == RequestState::answered && ! r.result.isError())
        return;   // accepted: the status confirms it

    // The device may have left the table before the outcome arrives.
    if (! table.contains (r.request.deviceIndex))
        return;
    DeviceEntry& e = table[r.request.deviceIndex];

    for (const Carried& carried : carriedBy (r.request))
    {
        auto& pending = e.pendingOf (carried.cell);
        if (! pending.active)
            continue;

        if (r.state == RequestState::queued)
        {
            // Posted: the change is this request's from now on. The device
            // can confirm only what it has received: no limit while the
            // request waits its turn.
            if (pending.requestId == 0 && pending.wanted == carried.wanted)
            {
                pending.requestId = r.id;
                pending.deadlineUs = noLimit;
            }
            continue;
        }
        // A refused request was never given an id: it carries the change
        // that is still waiting for one.
        const bool ours = r.state == RequestState::refused ? (pending.requestId == 0 && pending.wanted == carried.wanted)
                                                           : (r.id != 0 && pending.requestId == r.id);
        // For example, request 7 is sent and then the user asks another value: expect resets
        // requestId to 0, so a late failure of request 7 no longer matches and the newer change
        // stays.
        if (! ours)
            continue;
        if (r.state == RequestState::sent)
            pending.deadlineUs = host.nowUs() + confirmWaitUs;
        else
            putBackAfter (e, carried, r);
    }
}

// The request that carries a change ended without a confirmation: the change
// is put back, and the note says why.
void PendingChanges::putBackAfter (DeviceEntry& e, const Carried& carried, const ControlRequest& r)
{
    const std::string what = describe (carried.cell, carried.wanted);
    std::string why;
    // notSent is the default, which covers failed and refused requests. An error answer gives
    // refused, and a timeout gives unanswered.
    ChangeEnd how = ChangeEnd::notSent;
    switch (r.state)
    {
        case RequestState::answered:
            why = "The device refused " + what + ": " + r.result.text();
            how = ChangeEnd::refused;
            break;
        case RequestState::failed: why = "Could not send " + what + ": " + r.result.text(); break;
        case RequestState::refused: why = "Too many requests waiting: " + what + " was not sent"; break;
        case RequestState::timedOut:
            why = "The device did not answer the request for " + what + " within 1 second";
            how = ChangeEnd::unanswered;
            break;
        case RequestState::queued:
        // Queued and sent are not endings, so the change is left as it is.
        case RequestState::sent: return;
    }
    end (e, carried.cell, how, why);
}

void PendingChanges::report (DeviceEntry& e, Cell cell, int64_t value)
{
    switch (cell)
    {
        // The reported value is stored first, so the entry holds what the device says whether or
        // not it matches the request.
        case Cell::rate: e.sampleRate = value; break;
        case Cell::preferredLeader: e.reportedPreferred = value != 0; break;
        case Cell::syncToExternal: e.reportedSync = value != 0; break;
    }

    auto& pending = e.pendingOf (cell);
    // A report of another value leaves the change pending until its deadline; for example, wanted
    // 48000 and reported 44100 keeps it waiting.
    if (pending.active && pending.wanted == value)
    {
        pending.active = false;
        pending.ended = ChangeEnd::confirmed;
        e.noteOf (cell).clear();
    }
    // The table is told even without a confirmation, because the reported value itself changed.
    table.changed (e);
}

void PendingChanges::expire (int64_t nowUs)
{
    // k advances only when the entry is kept; an erase shifts the next entry into k.
    for (std::size_t k = 0; k < withPending.size();)
    {
        DeviceEntry& e = table[withPending[k]];
        bool anyLeft = false;
        for (Cell cell : allCells)
        {
            const auto& pending = e.pendingOf (cell);
            if (! pending.active)
                continue;
            // The comparison is strict, so a deadline equal to nowUs has run out.
            if (nowUs < pending.deadlineUs)
            {
                anyLeft = true;
                continue;
            }
            const std::string what = describe (cell, pending.wanted);
            host.logf ("No confirmation of %s from (%s) within 2 seconds", what.c_str(), e.display.name.c_str());
            end (e, cell, ChangeEnd::unconfirmed, "The device did not confirm " + what + " within 2 seconds");
        }
        // An entry is dropped once no active cell remains, including cells ended elsewhere.
        if (anyLeft)
            ++k;
        else
            withPending.erase (withPending.begin() + static_cast<std::ptrdiff_t> (k));
    }
}

int64_t PendingChanges::nextDeadlineUs() const
{
    // Returns the minimum over active deadlines of tracked entries. Changes bound to a queued
    // request add noLimit, so they never shorten the wait.
    int64_t next = noLimit;
    for (int index : withPending)
        for (Cell cell : allCells)
            if (const auto& pending = table[index].pendingOf (cell); pending.active)
                next = std::min (next, pending.deadlineUs);
    return next;
}
