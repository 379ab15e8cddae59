#pragma once

#include "controller/DeviceTable.h"
#include "controller/Listeners.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ControllerHost;
class StatusBoard;

// One setting changed on many devices at once ("Set rate for 64 devices"):
// each device is asked through the controller's own operation, as a click
// in its row would, so each row shows its change pending as usual; the
// devices are asked a few at a time (the request lines are shared with
// everything else), and how each one ended is kept: confirmed by its
// status, refused (with the reason), no answer, or skipped (offline, or the
// device does not offer the setting). One operation at a time; the
// window's "Set ... for N devices" uses it (the command-line tool's set,
// which may carry several settings for each device, asks the controller's
// operations directly and lets the request queue pace them).
enum class BulkSetting
{
    sampleRate,        // value: Hz
    preferredLeader,   // value: 0 or 1
    syncToExternal     // value: 0 or 1
};

enum class BulkOutcome
{
    waiting,
    confirmed,
    refused,
    noAnswer,
    skipped
};

// How the change last asked of a cell ended, once it is no longer pending:
// confirmed, refused, or no answer; reason says why when not confirmed.
BulkOutcome changeOutcome (const DeviceEntry& entry, Cell cell, std::string& reason);

struct BulkTarget
{
    int device = -1;   // entry index
    bool asked = false;
    BulkOutcome outcome = BulkOutcome::waiting;
    std::string reason;   // why it was not confirmed (the cell's note, or why it was skipped)
};

class BulkChange : private DeviceTable::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Started, a device's outcome known, or finished.
        virtual void bulkChanged (const BulkChange& change) = 0;
    };

    // Devices asked and not ended yet, at most: the next is asked when one ends.
    static constexpr int maxUnderWay = 16;

    // Asks one device for the setting (the controller's operation for it).
    using Apply = std::function<void (BulkSetting setting, int device, int value)>;

    BulkChange (DeviceTable& table, ControllerHost& host, StatusBoard& status, Apply apply);
    ~BulkChange() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Starts setting value on the devices (entry indexes, in the order to
    // ask them; unknown and repeated ones are left out). False, and
    // nothing changes, while another operation runs or when no device is
    // left.
    bool start (BulkSetting setting, int value, const std::vector<int>& devices);
    // Ends the operation now: every device not ended yet is skipped
    // ("cancelled"); changes already asked stay pending in their rows.
    void cancel();
    // Asks the next devices while fewer than maxUnderWay are under way (the
    // controller's tick).
    void advance();
    // advance would ask a device now.
    bool hasWork() const;
    // Asks for a tick soon (a device ended and the next can be asked).
    std::function<void()> onWork;

    bool running() const noexcept { return isRunning; }
    // 1, 2, ... for each operation started; 0 before the first.
    uint32_t serial() const noexcept { return operationSerial; }
    BulkSetting setting() const noexcept { return currentSetting; }
    int value() const noexcept { return currentValue; }
    const std::vector<BulkTarget>& targets() const noexcept { return list; }
    int count (BulkOutcome outcome) const;

    // "Sample rate 96 kHz for 64 devices", "Preferred leader on for 1 device".
    std::string title() const;
    // The title and the counts ("…: 62 confirmed, 1 refused, 1 no answer"),
    // then one line for each device that was not confirmed, with the reason.
    std::string summary() const;

    static Cell cellOf (BulkSetting setting);
    static std::string describe (BulkSetting setting, int value);

    // The device (entry index) is one of the running change's.
    bool involves (int device) const
    {
        return isRunning && device >= 0 && device < static_cast<int> (targetOf.size())
               && targetOf[static_cast<std::size_t> (device)] >= 0;
    }

private:
    void deviceChanged (const DeviceEntry& entry) override;

    void settle (BulkTarget& target, const DeviceEntry& entry);
    void finishIfDone();
    void showProgress();
    void tell();

    DeviceTable& table;
    ControllerHost& host;
    StatusBoard& status;
    Apply apply;

    bool isRunning = false;
    uint32_t operationSerial = 0;
    BulkSetting currentSetting = BulkSetting::sampleRate;
    int currentValue = 0;
    std::vector<BulkTarget> list;
    std::vector<int> targetOf;   // entry index -> place in list, or -1
    std::size_t nextToAsk = 0;
    int underWay = 0;
    bool asking = false;   // inside advance: a device that ends meanwhile does not ask for a tick
    Listeners<Listener> listeners;
};
