// quendariset-cli set: waits for the devices named, asks each for its
// changes, waits for them to be confirmed, and says how each ended.

#include "cli/CliDriver.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "controller/Controller.h"
#include "controller/DeviceRequests.h"
#include "controller/PendingChanges.h"

// The devices set changes, each once, and the leader they are to follow.
struct CliSession::SetPlan
{
    // nullptr when --leader was not given or was given empty; resolveSetNames sets it before any
    // add, because add copies it into each outcome.
    const DeviceEntry* leader = nullptr;
    std::vector<SetOutcome> targets;

    // A device already in the list is skipped by pointer, so a name given twice is changed once,
    // at its first place.
    void add (const DeviceEntry* device, bool leaderGiven)
    {
        for (const auto& t : targets)
            if (t.device == device)
                return;
        // problem starts empty and changes with none; set fills them in later.
        targets.push_back ({ device, leaderGiven, leader, {}, {} });
    }
};

namespace
{
// Why a device is asked nothing, or "" when it can be asked.
std::string whyNotAsked (const DeviceEntry& device, const DeviceEntry* leader, const CliArguments& arguments)
{
    // The checks run in order and the first reason wins: an offline device is called offline even
    // when the leader also lacks a rate. The leader's checks hold for every target, so one leader
    // problem leaves all devices unasked with the same reason.
    const std::string& name = device.display.name.str();
    if (! device.online)
        return name + " is offline";
    if (! DiscoveryWait::reported (device))
        return name + " did not report its status (no " + DiscoveryWait::missing (device) + ")";
    if (leader != nullptr && leader->sampleRate == 0)
        return leader->display.name.str() + " did not report its sample rate";
    if (leader != nullptr && ! isSupportedSampleRate (leader->sampleRate))
        return leader->display.name.str() + " reports " + std::to_string (leader->sampleRate)
               + " Hz, not a supported sample rate; nothing sent";
    // Checked whenever syncToExternal is given, whether it asks for on or off.
    if (arguments.syncToExternal && ! device.syncSwitchAvailable)
        return name + " does not offer sync to an external clock";
    return {};
}

// Asks the controller for the changes the arguments give (the rate first),
// and returns the ones the device is to confirm.
std::vector<SetChange> askChanges (Controller& controller, int index, const DeviceEntry* leader,
                                   const CliArguments& arguments)
{
    // Each change is recorded as its request is sent, in a fixed order: rate, leader, preferred
    // leader, sync.
    std::vector<SetChange> changes;
    if (arguments.rate)
    {
        changes.emplace_back ("sampleRate", Cell::rate, *arguments.rate);
        controller.setSampleRate (index, *arguments.rate);
    }
    if (arguments.leader)
    {
        // Without a leader, the device is told to follow none (-1) and nothing is recorded to
        // confirm.
        if (leader == nullptr)
        {
            controller.chooseLeader (index, -1);
        }
        else
        {
            // Following a leader is confirmed through the rate cell reaching the leader's rate;
            // with a rate given too, the device carries two sampleRate changes, each judged on its
            // own against the one reported rate.
            changes.emplace_back ("sampleRate", Cell::rate, static_cast<int> (leader->sampleRate));
            controller.chooseLeader (index, leader->index);
        }
    }
    if (arguments.preferredLeader)
    {
        // Booleans become 1 or 0 to compare with the device's reported value.
        changes.emplace_back ("preferredLeader", Cell::preferredLeader, *arguments.preferredLeader ? 1 : 0);
        controller.setPreferredLeader (index, *arguments.preferredLeader);
    }
    if (arguments.syncToExternal)
    {
        changes.emplace_back ("syncToExternal", Cell::syncToExternal, *arguments.syncToExternal ? 1 : 0);
        controller.setSyncToExternal (index, *arguments.syncToExternal);
    }
    return changes;
}

// Whether each change of a device was confirmed once the wait is over, and
// if not, why (waited: the wait, as said).
void judgeChanges (SetOutcome& outcome, const std::string& waited)
{
    const DeviceEntry& device = *outcome.device;
    for (auto& c : outcome.changes)
    {
        // Confirmed means nothing pending and the reported value equal to the one wanted.
        // Otherwise the reason is, in order: still pending after the wait, the device's note on
        // that cell, or what it reports instead; for example, 96000 wanted, 48000 reported and no
        // note gives the reported rate described.
        c.confirmed = ! device.isPending (c.cell) && device.reported (c.cell) == c.wanted;
        if (c.confirmed)
            continue;
        if (device.isPending (c.cell))
            c.why = "not confirmed within " + waited + " (" + PendingChanges::describe (c.cell, c.wanted) + ")";
        else if (! device.noteOf (c.cell).empty())
            c.why = device.noteOf (c.cell);
        else
            c.why = "The device reports " + PendingChanges::describe (c.cell, device.reported (c.cell));
    }
}
}

int CliSession::set()
{
    // Unlike watch, a stop during this wait is a failure, because nothing was asked.
    waitForNamedDevices();
    if (driver.stopRequested())
        return exitNotConfirmed;
    if (const int missing = controlServerMissing(); missing != exitDone)
        return missing;

    SetPlan plan;
    if (const int code = resolveSetNames (plan); code != exitDone)
        return code;

    // Everything is asked at once: the controller's queue sends each
    // device's requests in order (the rate first), several devices side by
    // side.
    for (auto& t : plan.targets)
    {
        // A device with a problem is asked nothing and keeps no changes; its outcome counts as not
        // confirmed.
        t.problem = whyNotAsked (*t.device, plan.leader, arguments);
        if (t.problem.empty())
            t.changes = askChanges (controller, t.device->index, plan.leader, arguments);
    }
    // One wait covers all devices together.
    waitForConfirmations (plan.targets);

    const std::string waited = seconds();
    bool allConfirmed = true;
    for (auto& t : plan.targets)
    {
        judgeChanges (t, waited);
        // Every outcome is judged, even after one fails, since each is printed.
        allConfirmed = allConfirmed && t.confirmed();
    }
    printSetOutcomes (plan.targets);
    return allConfirmed ? exitDone : exitNotConfirmed;
}

void CliSession::waitForNamedDevices()
{
    const DeviceTable& table = controller.devices();
    // "" when --leader was not given or was given empty, which skips the leader's check below.
    const std::string leaderName = arguments.leader.value_or ("");
    auto settled = [&table, this] (const std::string& name)
    {
        // A name not found counts as not settled, so a mistyped name keeps the wait going until
        // the table settles or the deadline; resolveSetNames then says it.
        const DeviceEntry* entry = table.find (name.c_str());
        return entry != nullptr && wait.settled (*entry);
    };
    driver.runUntil (
        [&]
        {
            wait.update();
            if (wait.controlServerAbsent())
                return true;
            if (wait.tableSettled())
                return true;
            // With all, or before the wait has subscribed, only the whole table settling, an
            // absent server or the deadline ends the wait.
            if (arguments.all || ! wait.subscribed())
                return false;
            for (const auto& n : arguments.devices)
                if (! settled (n))
                    return false;
            return leaderName.empty() || settled (leaderName);
        },
        deadline());
}

int CliSession::resolveSetNames (SetPlan& plan)
{
    const DeviceTable& table = controller.devices();
    const bool leaderGiven = arguments.leader.has_value();
    // A leader given empty is not looked up: plan.leader stays nullptr and each target is told to
    // follow none.
    if (leaderGiven && ! arguments.leader->empty())
    {
        plan.leader = table.find (arguments.leader->c_str());
        if (plan.leader == nullptr)
        {
            fail ("no device named " + *arguments.leader);
            return exitUnknownDevice;
        }
    }

    // The devices, each once, in the order given (--all: the table's order,
    // the leader of --leader left out).
    bool unknown = false;
    if (arguments.all)
    {
        // Leaving the leader out keeps all, combined with a leader, from failing as following
        // itself.
        for (int i : table.displayOrder())
            if (&table[i] != plan.leader)
                plan.add (&table[i], leaderGiven);
    }
    else
    {
        // Each unknown name is said before returning, not just the first.
        for (const auto& n : arguments.devices)
        {
            const DeviceEntry* entry = table.find (n.c_str());
            if (entry == nullptr)
            {
                fail ("no device named " + n);
                unknown = true;
            }
            else
            {
                plan.add (entry, leaderGiven);
            }
        }
    }
    if (unknown)
        return exitUnknownDevice;
    // For example, all on an empty table, or on one that holds only the leader.
    if (plan.targets.empty())
    {
        fail ("no device found to change");
        return exitNotConfirmed;
    }
    // A named target that is also the leader is a usage error.
    for (const auto& t : plan.targets)
        if (t.device == plan.leader)
        {
            fail (plan.leader->display.name.str() + " cannot follow itself");
            return exitUsage;
        }
    return exitDone;
}

void CliSession::waitForConfirmations (const std::vector<SetOutcome>& targets)
{
    driver.runUntil (
        [&targets]
        {
            // Only recorded changes are looked at; devices asked nothing hold up nothing, and when
            // nothing is pending the first check ends the wait.
            for (const auto& t : targets)
                for (const auto& c : t.changes)
                    if (t.device->isPending (c.cell))
                        return false;
            return true;
        },
        deadline());
}

void CliSession::printSetOutcomes (const std::vector<SetOutcome>& outcomes)
{
    for (const auto& o : outcomes)
    {
        // JSON gives one unindented object per device on its own line; the text form ends its own
        // lines. All outcomes go to out first, then the failures to err.
        if (arguments.json)
            out << jsonText (setOutcomeJson (o)) << std::endl;
        else
            out << setOutcomeText (o) << std::flush;
    }
    for (const auto& line : setFailures (outcomes))
        fail (line);
}
