// A show file put back: the plan, the stages, each step's outcome and the
// summary.

#include "controller/ShowRestore.h"

#include "controller/BulkChange.h"
#include "controller/ControllerHost.h"
#include "controller/ControllerText.h"
#include "controller/DisplayText.h"
#include "controller/ShowFile.h"
#include "controller/StatusBoard.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace
{
// The status board topic this restore's progress is set under while it runs; finishing clears it.
const char* const statusTopic = "restore";
const char* const ellipsis = "\xE2\x80\xA6";

// The stages: preferred leaders, then the rates by the depth of the device
// in the file's chains of chosen leaders (a leader at depth 0, its
// followers at 1, theirs at 2, ...), then the rest.
constexpr int preferredStage = 0;
// lastStage is 1 + 64 + 1 = 66. Rate stages run from 1 to 65 (depths 0 to 64), so sync to external
// and chosen leaders always come after every rate.
constexpr int firstRateStage = 1;
// Deeper chains than this are put back together (a loop of leaders among them).
constexpr int deepestChain = 64;
constexpr int lastStage = firstRateStage + deepestChain + 1;

// Words for the step lines and the summary. Any value the switch does not match falls through to
// "waiting".
const char* outcomeText (RestoreOutcome outcome)
{
    switch (outcome)
    {
        case RestoreOutcome::confirmed: return "confirmed";
        case RestoreOutcome::refused: return "refused";
        case RestoreOutcome::noAnswer: return "no answer";
        case RestoreOutcome::offline: return "offline";
        case RestoreOutcome::notInNetwork: return "not in the network";
        case RestoreOutcome::skipped: return "skipped";
        case RestoreOutcome::waiting: break;
    }
    return "waiting";
}

// The JSON keys for the same outcomes, with the same fallback to "waiting".
const char* outcomeKey (RestoreOutcome outcome)
{
    switch (outcome)
    {
        case RestoreOutcome::confirmed: return "confirmed";
        case RestoreOutcome::refused: return "refused";
        case RestoreOutcome::noAnswer: return "noAnswer";
        case RestoreOutcome::offline: return "offline";
        case RestoreOutcome::notInNetwork: return "notInNetwork";
        case RestoreOutcome::skipped: return "skipped";
        case RestoreOutcome::waiting: break;
    }
    return "waiting";
}

// The row cell whose pending state tells when a step has ended. Sample rate and leader share the
// rate cell, since putting back a leader may ask the device for the leader's rate.
Cell cellOf (const RestoreStep& step)
{
    switch (step.setting)
    {
        case ShowSetting::preferredLeader: return Cell::preferredLeader;
        case ShowSetting::syncToExternal: return Cell::syncToExternal;
        case ShowSetting::sampleRate:
        case ShowSetting::leader: break;   // a chosen leader asks for its rate
    }
    return Cell::rate;
}

// How many chosen leaders (in the file) stand above each device.
std::unordered_map<std::string, int> chainDepths (const ShowFile& show)
{
    std::unordered_map<std::string, const ShowDevice*> byKey;
    // Keyed by deviceNameKey, so leaders are matched as the table matches names. When two devices
    // share a key, the later one in the file wins.
    for (const ShowDevice& d : show.devices)
        byKey[deviceNameKey (d.name.c_str())] = &d;
    std::unordered_map<std::string, int> depth;
    for (const ShowDevice& d : show.devices)
    {
        int n = 0;
        // Climbs from each device through the leader the file names, one step per level. It stops
        // at a leader not in the file, or after 64 steps, so a loop (A follows B, B follows A)
        // ends at 64. Example: a stagebox with no leader gets 0, a recorder following it gets 1,
        // and a device following the recorder gets 2.
        for (const ShowDevice* at = &d; n < deepestChain && ! at->leader.empty(); ++n)
        {
            const auto it = byKey.find (deviceNameKey (at->leader.c_str()));
            if (it == byKey.end())
                break;
            at = it->second;
        }
        depth[deviceNameKey (d.name.c_str())] = n;
    }
    return depth;
}
}

std::vector<RestoreStep> planRestore (const ShowFile& show, const std::vector<ShowDifference>& differences)
{
    const auto depth = chainDepths (show);
    std::vector<RestoreStep> steps;
    for (const ShowDifference& d : differences)
    {
        // Devices that are only in the network get no step at all.
        if (d.kind == ShowDifferenceKind::notInFile)
            continue;
        RestoreStep s;
        s.name = d.name;
        s.device = d.device;
        // Offline and not-in-network devices get a report-only step with its outcome already set.
        // start leaves that outcome as it is.
        if (d.kind != ShowDifferenceKind::setting)
        {
            s.changes = false;
            s.outcome = d.kind == ShowDifferenceKind::offline ? RestoreOutcome::offline : RestoreOutcome::notInNetwork;
            s.reason = outcomeText (s.outcome);
            steps.push_back (std::move (s));
            continue;
        }
        s.setting = d.setting;
        s.value = d.saved;
        s.leader = d.leaderSaved;
        switch (d.setting)
        {
            case ShowSetting::preferredLeader: s.stage = preferredStage; break;
            case ShowSetting::sampleRate:
            {
                const auto it = depth.find (deviceNameKey (d.name.c_str()));
                // A device at depth 2 gets stage 3. A name missing from the depth map counts as
                // depth 0, stage 1.
                s.stage = firstRateStage + (it != depth.end() ? it->second : 0);
                break;
            }
            case ShowSetting::syncToExternal:
            case ShowSetting::leader: s.stage = lastStage; break;
        }
        steps.push_back (std::move (s));
    }
    // The sort is by stage only and is stable, so within a stage the steps keep the order of the
    // differences.
    std::stable_sort (steps.begin(), steps.end(),
                      [] (const RestoreStep& a, const RestoreStep& b) { return a.stage < b.stage; });
    return steps;
}

std::string restoreStepText (const RestoreStep& step)
{
    const std::string name = displayForm (step.name).str();
    if (! step.changes)
        return name + ": " + outcomeText (step.outcome);
    // The setting and its saved value as showSettingText words them.
    return name + ": " + showSettingText (step.setting, step.value, step.leader);
}

nlohmann::ordered_json restoreStepJson (const RestoreStep& step)
{
    using nlohmann::ordered_json;
    ordered_json out;
    out["device"] = displayForm (step.name).str();
    // Report-only steps have null for both setting and value.
    out["setting"] = step.changes ? ordered_json (showSettingKey (step.setting)) : ordered_json (nullptr);
    if (! step.changes)
        out["value"] = nullptr;
    else if (step.setting == ShowSetting::leader)
        out["value"] = step.leader.empty() ? ordered_json (nullptr) : ordered_json (displayForm (step.leader).str());
    else if (step.setting == ShowSetting::sampleRate)
        out["value"] = step.value;
    else
        out["value"] = step.value != 0;
    out["outcome"] = outcomeKey (step.outcome);
    out["reason"] = step.reason.empty() ? ordered_json (nullptr) : ordered_json (step.reason);
    return out;
}

//==============================================================================
ShowRestore::ShowRestore (DeviceTable& t, ControllerHost& h, StatusBoard& s, Apply a)
    : table (t),
      host (h),
      status (s),
      apply (std::move (a))
{
    // Registering here lets deviceChanged settle each step as its row stops pending. The
    // destructor removes the listener.
    table.addListener (this);
}

ShowRestore::~ShowRestore()
{
    table.removeListener (this);
}

void ShowRestore::tell()
{
    listeners.call ([this] (Listener& l) { l.restoreChanged (*this); });
}

int ShowRestore::count (RestoreOutcome outcome) const
{
    return static_cast<int> (
        std::count_if (list.begin(), list.end(), [outcome] (const RestoreStep& s) { return s.outcome == outcome; }));
}

std::string ShowRestore::title() const
{
    return heading;
}

std::string ShowRestore::summary() const
{
    // The confirmed count is always shown, even at 0. The other outcomes appear only when nonzero,
    // in this fixed order. For example, 3 confirmed, 1 refused and 1 offline gives ": 3 confirmed,
    // 1 refused, 1 offline". Report-only lines get no reason, since their text already names the
    // outcome.
    std::string text = title() + ":";
    bool first = true;
    for (RestoreOutcome o :
         { RestoreOutcome::confirmed, RestoreOutcome::refused, RestoreOutcome::noAnswer, RestoreOutcome::offline,
           RestoreOutcome::notInNetwork, RestoreOutcome::skipped, RestoreOutcome::waiting })
    {
        const int n = count (o);
        if (n == 0 && o != RestoreOutcome::confirmed)
            continue;
        text += (first ? " " : ", ") + std::to_string (n) + " " + outcomeText (o);
        first = false;
    }
    for (const auto& s : list)
        if (s.outcome != RestoreOutcome::confirmed && s.outcome != RestoreOutcome::waiting)
            text += "\n" + restoreStepText (s) + (s.changes ? ": " + s.reason : std::string());
    return text;
}

bool ShowRestore::start (std::vector<RestoreStep> steps, const std::string& from)
{
    // Each start resets every step's asked flag. Changes go back to waiting with no reason, or
    // straight to notInNetwork when their entry index is no longer in the table.
    if (isRunning || steps.empty())
        return false;
    for (auto& s : steps)
    {
        s.asked = false;
        if (s.changes)
        {
            s.outcome = RestoreOutcome::waiting;
            s.reason.clear();
            if (! table.contains (s.device))
                s.outcome = RestoreOutcome::notInNetwork;
        }
    }
    list = std::move (steps);
    // "Restore sound-check.json: 5 changes on 4 devices"
    int changes = 0;
    std::unordered_set<std::string> devices;
    // For each entry index, the positions in list of that device's changes still waiting.
    // deviceChanged then looks only at that device's steps. The positions stay valid because list
    // is not resized until the next start.
    stepsOf.assign (static_cast<std::size_t> (table.size()), {});
    for (std::size_t k = 0; k < list.size(); ++k)
    {
        changes += list[k].changes ? 1 : 0;
        // Devices are counted by name key over all steps, report-only ones included. Five changes
        // on four devices gives "5 changes on 4 devices".
        devices.insert (deviceNameKey (list[k].name.c_str()));
        if (list[k].changes && list[k].outcome == RestoreOutcome::waiting)
            stepsOf[static_cast<std::size_t> (list[k].device)].push_back (k);
    }
    const std::size_t n = devices.size();
    heading = "Restore " + displayForm (from).str() + ": " + std::to_string (changes)
              + (changes == 1 ? " change on " : " changes on ") + std::to_string (n) + (n == 1 ? " device" : " devices");
    underWay = 0;
    isRunning = true;
    // advance keeps the serial it began with and stops if the serial changes during a call it
    // makes.
    ++operationSerial;
    host.logf ("%s", (title() + ": starting").c_str());
    showProgress();
    tell();
    advance();
    // Ends the run at once when no step was left waiting, for example when every step is
    // report-only or already notInNetwork.
    finishIfDone();
    return true;
}

int ShowRestore::currentStage() const
{
    // When nothing waits, the result is 67, which matches no step's stage.
    int stage = lastStage + 1;
    for (const auto& s : list)
        if (s.outcome == RestoreOutcome::waiting)
            stage = std::min (stage, s.stage);
    return stage;
}

bool ShowRestore::hasWork() const
{
    // The controller's tick and deviceChanged use this to decide whether asking again would send
    // anything.
    if (! isRunning || underWay >= maxUnderWay)
        return false;
    const int stage = currentStage();
    for (const auto& s : list)
        if (s.stage == stage && ! s.asked && s.outcome == RestoreOutcome::waiting)
            return true;
    return false;
}

// Asks one step's device, or ends the step when it cannot be asked.
void ShowRestore::ask (RestoreStep& s)
{
    // Marked first, so a step is never asked twice, even when it ends here without a request.
    s.asked = true;
    const DeviceEntry& e = table[s.device];
    if (! e.online)
    {
        s.outcome = RestoreOutcome::offline;
        s.reason = "offline";
        return;
    }
    if (s.setting == ShowSetting::syncToExternal && ! e.syncSwitchAvailable)
    {
        s.outcome = RestoreOutcome::skipped;
        s.reason = "does not offer sync to external";
        return;
    }
    if (s.setting == ShowSetting::leader && ! s.leader.empty() && table.find (s.leader.c_str()) == nullptr)
    {
        s.outcome = RestoreOutcome::notInNetwork;
        s.reason = "its leader " + displayForm (s.leader).str() + " is not in the network";
        return;
    }
    // The request slot is taken only once all three checks have passed.
    ++underWay;
    apply (s);
    // A chosen leader is the controller's own record; it asks the device for
    // the leader's rate unless it runs at it already, and then that change
    // is the step's outcome.
    if (s.setting == ShowSetting::leader && ! e.isPending (Cell::rate))
    {
        --underWay;
        // No request is in flight here, so the slot is given back at once. The step is judged by
        // comparing the entry's leaderName with the saved leader, where an empty saved leader
        // means no leader. Otherwise the step waits on the rate cell like a rate change.
        const bool chosen = s.leader.empty() ? e.leaderName[0] == '\0'
                                             : deviceNamesEqual (e.leaderName, s.leader.c_str());
        s.outcome = chosen ? RestoreOutcome::confirmed : RestoreOutcome::refused;
        if (! chosen)
            s.reason = "the leader could not be chosen";
    }
}

void ShowRestore::advance()
{
    if (! isRunning || asking)
        return;
    // Blocks re-entry from callbacks made while asking. deviceChanged also ignores changes while
    // this is set.
    asking = true;
    const uint32_t serial = operationSerial;
    // A stage that ends while it is asked (every device at its value
    // already) lets the next one start in the same call.
    while (isRunning && serial == operationSerial)
    {
        const int stage = currentStage();
        for (auto& s : list)
        {
            // With the cap at 16, a stage of 20 rate steps asks 16 now. The other 4 wait until
            // settle frees slots and the tick or onWork asks again.
            if (underWay >= maxUnderWay)
                break;
            if (s.stage == stage && ! s.asked && s.outcome == RestoreOutcome::waiting)
                ask (s);
        }
        // Settles changes that ended during ask, since deviceChanged did not see them.
        settleEnded();
        // An unchanged stage means its steps still wait or the cap is reached. A new stage is
        // asked in the next pass.
        if (currentStage() == stage)
            break;
    }
    asking = false;
    // Skipped when the run was cancelled or replaced during the loop.
    if (isRunning && serial == operationSerial)
    {
        showProgress();
        tell();
        finishIfDone();
    }
}

// Settles every step asked whose change is no longer pending.
void ShowRestore::settleEnded()
{
    for (auto& s : list)
        if (s.asked && s.outcome == RestoreOutcome::waiting && ! table[s.device].isPending (cellOf (s)))
            settle (s);
}

void ShowRestore::settle (RestoreStep& s)
{
    const DeviceEntry& e = table[s.device];
    // Frees the step's request slot. The entry, the cell and the step's reason go to
    // changeOutcome. Refused, skipped and waiting all count as refused here.
    --underWay;
    switch (changeOutcome (e, cellOf (s), s.reason))
    {
        case BulkOutcome::confirmed: s.outcome = RestoreOutcome::confirmed; break;
        case BulkOutcome::noAnswer: s.outcome = RestoreOutcome::noAnswer; break;
        case BulkOutcome::refused:
        case BulkOutcome::skipped:
        case BulkOutcome::waiting: s.outcome = RestoreOutcome::refused; break;
    }
}

void ShowRestore::cancel()
{
    if (! isRunning)
        return;
    for (auto& s : list)
        if (s.outcome == RestoreOutcome::waiting)
        {
            // Every step still waiting is skipped, whether asked or not. Requests already sent are
            // not withdrawn.
            s.outcome = RestoreOutcome::skipped;
            s.reason = "stopped";
        }
    // No settle will follow for the skipped steps, so the count of requests under way starts again
    // from zero.
    underWay = 0;
    finishIfDone();
}

void ShowRestore::deviceChanged (const DeviceEntry& e)
{
    // Indexes outside stepsOf, such as entries added after start, have no steps. While asking,
    // advance settles changes itself.
    if (! isRunning || asking || e.index < 0 || e.index >= static_cast<int> (stepsOf.size()))
        return;
    bool ended = false;
    for (const std::size_t k : stepsOf[static_cast<std::size_t> (e.index)])
    {
        RestoreStep& s = list[k];
        if (s.asked && s.outcome == RestoreOutcome::waiting && ! e.isPending (cellOf (s)))
        {
            settle (s);
            ended = true;
        }
    }
    if (! ended)
        return;
    showProgress();
    tell();
    finishIfDone();
    // Lets the owner ask the next steps as soon as a slot or a stage frees, rather than at the
    // next tick.
    if (hasWork() && onWork)
        onWork();
}

void ShowRestore::showProgress()
{
    if (! isRunning)
        return;
    // Done counts every step not waiting, report-only ones included. Seven steps with two waiting
    // gives "5 of 7 done".
    const std::size_t done = list.size() - static_cast<std::size_t> (count (RestoreOutcome::waiting));
    status.set (statusTopic,
                title() + ": " + std::to_string (done) + " of " + std::to_string (list.size()) + " done" + ellipsis,
                host.nowMs());
}

void ShowRestore::finishIfDone()
{
    if (! isRunning || count (RestoreOutcome::waiting) > 0)
        return;
    // Cleared before the status and the listeners are told, so restoreChanged sees the run
    // finished. Only the summary's first line goes to the log.
    isRunning = false;
    status.clear (statusTopic);
    const std::string text = summary();
    host.logf ("%s", text.substr (0, text.find ('\n')).c_str());
    tell();
}
