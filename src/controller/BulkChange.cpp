// A setting changed on many devices: who is asked when, how each ended,
// and the summary.

#include "controller/BulkChange.h"

#include "controller/ClockHealth.h"
#include "controller/ControllerHost.h"
#include "controller/StatusBoard.h"

#include <algorithm>

namespace
{
// Status board topic under which the progress line is set and later cleared.
const char* const statusTopic = "bulk";
const char* const ellipsis = "\xE2\x80\xA6";

// waiting, and any value outside the enum, reads as "waiting".
const char* outcomeText (BulkOutcome outcome)
{
    switch (outcome)
    {
        case BulkOutcome::confirmed: return "confirmed";
        case BulkOutcome::refused: return "refused";
        case BulkOutcome::noAnswer: return "no answer";
        case BulkOutcome::skipped: return "skipped";
        case BulkOutcome::waiting: break;
    }
    return "waiting";
}
}

// Registers with the table so that deviceChanged sees every change. The destructor unregisters, so
// no call arrives after destruction.
BulkChange::BulkChange (DeviceTable& t, ControllerHost& h, StatusBoard& s, Apply a)
    : table (t),
      host (h),
      status (s),
      apply (std::move (a))
{
    table.addListener (this);
}

BulkChange::~BulkChange()
{
    table.removeListener (this);
}

void BulkChange::tell()
{
    listeners.call ([this] (Listener& l) { l.bulkChanged (*this); });
}

// syncToExternal, and any value outside the enum, maps to Cell::syncToExternal.
Cell BulkChange::cellOf (BulkSetting setting)
{
    switch (setting)
    {
        case BulkSetting::sampleRate: return Cell::rate;
        case BulkSetting::preferredLeader: return Cell::preferredLeader;
        case BulkSetting::syncToExternal: break;
    }
    return Cell::syncToExternal;
}

std::string BulkChange::describe (BulkSetting setting, int value)
{
    switch (setting)
    {
        case BulkSetting::sampleRate: return "Sample rate " + rateText (value);
        case BulkSetting::preferredLeader: return std::string ("Preferred leader ") + (value != 0 ? "on" : "off");
        case BulkSetting::syncToExternal: break;
    }
    return std::string ("Sync to external ") + (value != 0 ? "on" : "off");
}

std::string BulkChange::title() const
{
    const std::size_t n = list.size();
    // Counts every target, including skipped ones. Example: "Preferred leader on for 3 devices".
    return describe (currentSetting, currentValue) + " for " + std::to_string (n) + (n == 1 ? " device" : " devices");
}

int BulkChange::count (BulkOutcome outcome) const
{
    return static_cast<int> (
        std::count_if (list.begin(), list.end(), [outcome] (const BulkTarget& t) { return t.outcome == outcome; }));
}

// The confirmed count always appears, even as 0, and the other outcomes only when nonzero.
// Example: "… for 4 devices: 2 confirmed, 1 refused, 1 skipped", then one line per refused,
// unanswered or skipped device with its reason.
std::string BulkChange::summary() const
{
    std::string text = title() + ":";
    bool first = true;
    for (BulkOutcome o : { BulkOutcome::confirmed, BulkOutcome::refused, BulkOutcome::noAnswer, BulkOutcome::skipped,
                           BulkOutcome::waiting })
    {
        const int n = count (o);
        if (n == 0 && o != BulkOutcome::confirmed)
            continue;
        text += (first ? " " : ", ") + std::to_string (n) + " " + outcomeText (o);
        first = false;
    }
    for (const auto& t : list)
        if (t.outcome != BulkOutcome::confirmed && t.outcome != BulkOutcome::waiting)
            text += "\n" + table[t.device].display.name.str() + ": " + t.reason;
    return text;
}

bool BulkChange::start (BulkSetting setting, int value, const std::vector<int>& devices)
{
    // Refuses while a run is under way, and refuses a sample rate that is not positive.
    if (isRunning || (setting == BulkSetting::sampleRate && value <= 0))
        return false;
    // On/off settings are normalised to 0 or 1, so describe and apply see only those values.
    if (setting != BulkSetting::sampleRate)
        value = value != 0 ? 1 : 0;

    std::vector<BulkTarget> targets;
    // Indexed by device: -1 means not targeted, otherwise the position in list. Unknown devices
    // and repeated devices are dropped.
    std::vector<int> places (static_cast<std::size_t> (table.size()), -1);
    for (int d : devices)
    {
        if (! table.contains (d) || places[static_cast<std::size_t> (d)] >= 0)
            continue;
        places[static_cast<std::size_t> (d)] = static_cast<int> (targets.size());
        BulkTarget t;
        t.device = d;
        const DeviceEntry& e = table[d];
        // Offline devices, and devices lacking the sync switch for syncToExternal, are skipped up
        // front and never asked.
        if (! e.online)
            t.reason = "offline";
        else if (setting == BulkSetting::syncToExternal && ! e.syncSwitchAvailable)
            t.reason = "does not offer sync to external";
        if (! t.reason.empty())
            t.outcome = BulkOutcome::skipped;
        targets.push_back (std::move (t));
    }
    // With no valid target nothing changes and no run starts.
    if (targets.empty())
        return false;

    list = std::move (targets);
    targetOf = std::move (places);
    currentSetting = setting;
    currentValue = value;
    nextToAsk = 0;
    underWay = 0;
    isRunning = true;
    // The serial lets advance notice a new run started from inside apply, and stop serving the old
    // list.
    ++operationSerial;
    host.logf ("%s", (title() + ": starting").c_str());
    showProgress();
    tell();
    advance();
    // Needed when advance returned at once because start was called while asking; it also ends a
    // run whose targets were all skipped.
    finishIfDone();
    return true;
}

// True when a slot below maxUnderWay is free and an unasked, waiting target remains at or after
// nextToAsk.
bool BulkChange::hasWork() const
{
    if (! isRunning || underWay >= maxUnderWay)
        return false;
    for (std::size_t k = nextToAsk; k < list.size(); ++k)
        if (! list[k].asked && list[k].outcome == BulkOutcome::waiting)
            return true;
    return false;
}

void BulkChange::advance()
{
    // The asking flag keeps this from re-entering when apply leads back here through deviceChanged
    // or the owner.
    if (! isRunning || asking)
        return;
    asking = true;
    const uint32_t serial = operationSerial;
    // Keeps at most maxUnderWay requests outstanding. The loop stops if the run ends or restarts
    // inside apply.
    while (isRunning && serial == operationSerial && underWay < maxUnderWay && nextToAsk < list.size())
    {
        const std::size_t k = nextToAsk++;
        if (list[k].asked || list[k].outcome != BulkOutcome::waiting)
            continue;
        list[k].asked = true;
        ++underWay;
        const int device = list[k].device;
        apply (currentSetting, device, currentValue);
        // Ended within the call (asked for what it reports already, or the
        // request could not be queued) without the table saying so.
        if (isRunning && serial == operationSerial && list[k].outcome == BulkOutcome::waiting
            && ! table[device].isPending (cellOf (currentSetting)))
            settle (list[k], table[device]);
    }
    asking = false;
    if (isRunning && serial == operationSerial)
        finishIfDone();
}

// Asked targets as well as unasked ones become skipped as "cancelled". Later table changes for
// them are ignored because they are no longer waiting.
void BulkChange::cancel()
{
    if (! isRunning)
        return;
    for (auto& t : list)
        if (t.outcome == BulkOutcome::waiting)
        {
            t.outcome = BulkOutcome::skipped;
            t.reason = "cancelled";
        }
    underWay = 0;
    finishIfDone();
}

void BulkChange::deviceChanged (const DeviceEntry& e)
{
    // Indices outside targetOf belong to devices the run never considered.
    if (! isRunning || e.index < 0 || e.index >= static_cast<int> (targetOf.size()))
        return;
    const int place = targetOf[static_cast<std::size_t> (e.index)];
    if (place < 0)
        return;
    BulkTarget& t = list[static_cast<std::size_t> (place)];
    // Only an asked, still-waiting target whose cell is no longer pending is settled.
    if (! t.asked || t.outcome != BulkOutcome::waiting || e.isPending (cellOf (currentSetting)))
        return;
    settle (t, e);
    // Inside advance its own loop refills the slot. Outside it, the owner is prompted through
    // onWork rather than by calling advance here.
    if (! asking)
    {
        finishIfDone();
        if (hasWork() && onWork)
            onWork();
    }
}

// confirmed stays confirmed; unanswered and unconfirmed become noAnswer; everything else is
// refused. Any outcome other than confirmed takes the cell's note as its reason, or "not sent"
// when the note is empty.
BulkOutcome changeOutcome (const DeviceEntry& e, Cell cell, std::string& reason)
{
    BulkOutcome outcome = BulkOutcome::refused;
    switch (e.pendingOf (cell).ended)
    {
        case ChangeEnd::confirmed: outcome = BulkOutcome::confirmed; break;
        case ChangeEnd::unanswered:
        case ChangeEnd::unconfirmed: outcome = BulkOutcome::noAnswer; break;
        case ChangeEnd::refused:
        case ChangeEnd::notSent:
        case ChangeEnd::none: break;
    }
    if (outcome != BulkOutcome::confirmed)
        reason = e.noteOf (cell).empty() ? "not sent" : e.noteOf (cell);
    return outcome;
}

// The device's change is no longer pending: how it ended.
void BulkChange::settle (BulkTarget& t, const DeviceEntry& e)
{
    t.outcome = changeOutcome (e, cellOf (currentSetting), t.reason);
    // Frees the slot this target held, so hasWork can report room again.
    --underWay;
    showProgress();
    tell();
}

void BulkChange::showProgress()
{
    if (! isRunning)
        return;
    // Skipped targets count as done along with answered ones.
    const std::size_t done = list.size() - static_cast<std::size_t> (count (BulkOutcome::waiting));
    status.set (statusTopic,
                title() + ": " + std::to_string (done) + " of " + std::to_string (list.size()) + " done" + ellipsis,
                host.nowMs());
}

void BulkChange::finishIfDone()
{
    // The run ends only when no target is waiting; the summary is then final.
    if (! isRunning || count (BulkOutcome::waiting) > 0)
        return;
    isRunning = false;
    status.clear (statusTopic);
    const std::string text = summary();
    // Only the first line (the counts) is logged; the per-device lines reach listeners through
    // summary. With no newline, find returns npos and the whole text is logged.
    host.logf ("%s", text.substr (0, text.find ('\n')).c_str());
    tell();
}
