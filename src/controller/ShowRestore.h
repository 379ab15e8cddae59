#pragma once

#include "controller/DeviceTable.h"
#include "controller/Listeners.h"
#include "controller/ShowDiff.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ControllerHost;
class StatusBoard;
struct ShowFile;

// A show file put back: only what differs, each change asked through the
// controller's own operation (so each row shows it pending and it ends as
// every change does), a few devices at a time, in stages: preferred leaders
// first, then sample rates (a leader's before its followers'), then sync to
// external and the chosen leaders. A stage starts when every change of the
// one before has ended. How each ended is kept. One restore at a time; it
// can be stopped.
enum class RestoreOutcome
{
    waiting,
    confirmed,
    refused,        // the device's answer (or why it was not sent) in the reason
    noAnswer,       // no answer, or not confirmed in time
    offline,        // the device is offline
    notInNetwork,   // the device (or the leader it is to follow) is not in the table
    skipped         // stopped, or the device does not offer the setting
};

struct RestoreStep
{
    std::string name;   // the device's name (bytes)
    int device = -1;    // entry index; -1 when not in the network
    // Whether this puts back a setting; otherwise the step only reports
    // the device (offline, not in the network).
    bool changes = true;
    ShowSetting setting = ShowSetting::sampleRate;
    int value = 0;        // rate in Hz, or 0/1
    std::string leader;   // for leader: the name (bytes), empty for none
    int stage = 0;

    bool asked = false;
    RestoreOutcome outcome = RestoreOutcome::waiting;
    std::string reason;   // why it was not confirmed
};

// The steps that put the file's differences back, in the order to ask them.
std::vector<RestoreStep> planRestore (const ShowFile& show, const std::vector<ShowDifference>& differences);

// "Recorder: sample rate 48000", "Amp-Rack-1: not in the network".
std::string restoreStepText (const RestoreStep& step);

// {"device": ..., "setting": "sampleRate" (null for a device only
//  reported), "value": 48000 (a name or null for leader), "outcome":
//  "confirmed" | "refused" | "noAnswer" | "offline" | "notInNetwork" |
//  "skipped" | "waiting", "reason": ... or null}
nlohmann::ordered_json restoreStepJson (const RestoreStep& step);

class ShowRestore : private DeviceTable::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Started, a step's outcome known, or finished.
        virtual void restoreChanged (const ShowRestore& restore) = 0;
    };

    // Devices asked and not ended yet, at most (the request lines are
    // shared with everything else).
    static constexpr int maxUnderWay = 16;

    // Asks a device for the step's setting (the controller's operation).
    using Apply = std::function<void (const RestoreStep& step)>;

    ShowRestore (DeviceTable& table, ControllerHost& host, StatusBoard& status, Apply apply);
    ~ShowRestore() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Starts the steps (see planRestore); source names the file in the
    // title. False while another restore runs or when there is nothing to do.
    bool start (std::vector<RestoreStep> steps, const std::string& source);
    // Ends it now: every step not ended is skipped ("stopped"); changes
    // already asked stay pending in their rows.
    void cancel();
    // Asks the next steps (the controller's tick).
    void advance();
    bool hasWork() const;
    std::function<void()> onWork;

    bool running() const noexcept { return isRunning; }
    uint32_t serial() const noexcept { return operationSerial; }
    const std::vector<RestoreStep>& steps() const noexcept { return list; }
    int count (RestoreOutcome outcome) const;
    // The device (entry index) has a change to put back in the running restore.
    bool involves (int device) const
    {
        return isRunning && device >= 0 && device < static_cast<int> (stepsOf.size())
               && ! stepsOf[static_cast<std::size_t> (device)].empty();
    }

    // "Restore sound-check.json: 5 changes on 4 devices".
    std::string title() const;
    // The title and the counts, then one line for each step not confirmed
    // with the reason.
    std::string summary() const;

private:
    void deviceChanged (const DeviceEntry& entry) override;
    void ask (RestoreStep& step);
    void settle (RestoreStep& step);
    void settleEnded();
    int currentStage() const;
    void finishIfDone();
    void showProgress();
    void tell();

    DeviceTable& table;
    ControllerHost& host;
    StatusBoard& status;
    Apply apply;

    bool isRunning = false;
    uint32_t operationSerial = 0;
    std::string heading;   // the title
    std::vector<RestoreStep> list;
    std::vector<std::vector<std::size_t>> stepsOf;   // entry index -> its steps waiting to be put back
    int underWay = 0;
    bool asking = false;
    Listeners<Listener> listeners;
};
