#pragma once

#include "controller/FoundDevices.h"
#include "controller/RequestQueue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct conmon_client;
struct conmon_message_head;
struct db_browse_event;
class ControllerHost;
class DeviceRequests;
class DeviceTable;
class PendingChanges;
struct DeviceEntry;

// How devices enter the table (browsing, status messages), how each status
// message updates an entry, and the leaders: the device whose rate a device
// follows, and the rule by which the maker's own devices follow their
// leader's rate by themselves.
class DeviceRegistry
{
public:
    DeviceRegistry (ControllerHost& host, DeviceTable& table, PendingChanges& changes, DeviceRequests& requests);

    // The entry with that name, created if absent (with its four initial
    // requests); nullptr when the table is full.
    DeviceEntry* findOrAddDevice (const char* name);
    DeviceEntry* findOrAddDevice (const char* name, bool askInitialQueries);
    void applySavedDeviceSettings (DeviceEntry& entry);

    // A status message from the ConMon client.
    void handleStatusMessage (conmon_client* client, const conmon_message_head* head, const uint8_t* body,
                              std::size_t length);

    // Browsing's node callback: a device node added, changed or removed.
    void handleDeviceFound (const db_browse_event* nodeEvent, int change);
    // Browsing reports a device (again): once the start-up's discovery
    // window has closed, it gets its row; its host name sets its place in
    // the sort order; an offline row comes back.
    void deviceAdvertised (const char* name, const char* hostName);
    // Its advert was withdrawn: the row goes offline.
    void deviceWithdrawn (const char* name);
    // The end of the start-up's discovery second. From now on browsing adds
    // the devices it reports as they come; the devices found during the
    // window become rows over the next calls of addDiscoveredRows, in their
    // sorted order, each with what it reported meanwhile, then the devices
    // known only from what they reported. (Devices found during the window
    // are asked at once, so that their answers are there when it closes.)
    // With nothing to add, the close is over at once.
    //
    // While rows are still to be added, what concerns a device without its
    // row keeps its order: its status messages are held until the row comes
    // (none dropped), and a browse report that would log a line about it
    // (found again, withdrawn) gives it its row first. The per-device log
    // and the table end as if every row had been added in one go.
    void closeDiscoveryWindow();
    // Adds rows of the close until budgetUs has passed on the host's clock
    // (at least one, so that it always progresses); true while more remain.
    bool addDiscoveredRows (int64_t budgetUs = rowSliceUs);
    // The close has begun: browsing adds its devices itself.
    bool discoveryWindowIsClosed() const noexcept { return window != Window::open; }
    // The close has begun and some of its rows are still to be added.
    bool addingDiscoveredRows() const noexcept { return window == Window::closing; }
    // How long one call of addDiscoveredRows adds rows by default: a row
    // (its widgets, its log lines) takes a fraction of a millisecond, and
    // the thread is handed back between calls to paint and read input.
    static constexpr int64_t rowSliceUs = 4000;

    // The user chooses a leader for a device (leaderIndex -1: "None"): it
    // is stored, and a known rate of the leader is asked of the device.
    void chooseLeader (int index, int leaderIndex);
    // Asks a device for a rate (pending until it confirms).
    void setSampleRate (DeviceEntry& entry, int rate);
    // Told when a leader's rate is not followed because it is not a
    // supported rate (the leader's index and a sentence saying so); the
    // controller makes it an event. Once per leader and rate.
    std::function<void (int leaderIndex, const std::string& why)> onLeaderRateNotFollowed;
    // Asked before a full table gives an entry that never reported to a
    // device that reports: false keeps it (the controller: a change of
    // many devices counts on it).
    std::function<bool (int index)> mayGiveUpEntry;

    // How often a full table turned a device away (adverts and statuses,
    // counted per name once) and gave an entry up to a device that reports.
    int devicesTurnedAway() const noexcept { return turnedAway; }
    int entriesGivenUp() const noexcept { return givenUp; }
    // Shows the stored leader of every row whose leader is now in the table
    // and not shown yet (after a device was added).
    void rebuildLeaderCombos();
    // Shows the device named entry.leaderName (exact comparison) as the
    // entry's leader; when that changes what is shown, the choice is
    // applied shortly after (deliverLeaderChoices), as if the user had made
    // it. Nothing when leaderName is empty or names no device.
    void selectStoredLeader (DeviceEntry& entry);
    // Applies the stored leaders shown since the last call.
    void deliverLeaderChoices();

    // A device answers a query with a response, then with the status asked
    // for; on a busy network the status can be lost on its way. A query
    // answered whose status has not come statusWaitUs later is asked again,
    // up to maxQueryRepeats times. Told of every request's outcome (the
    // request queue's observer); the tick calls askAgainForMissingStatus.
    void requestStateChanged (const ControlRequest& request);
    void askAgainForMissingStatus (int64_t nowUs);
    // When askAgainForMissingStatus next has something to do; INT64_MAX
    // for nothing.
    int64_t nextStatusCheckUs() const;
    static constexpr int64_t statusWaitUs = 1000000;
    static constexpr int maxQueryRepeats = 2;
    bool leaderChoicesWaiting() const noexcept { return ! leaderChoices.empty(); }

private:
    void applyStatus (const char* name, const uint8_t* body, std::size_t length);
    void applyInterfaceStatus (DeviceEntry& entry, const char* name, const uint8_t* body, std::size_t length);
    void applyClockingStatus (DeviceEntry& entry, const char* name, const uint8_t* body, std::size_t length);
    void applySampleRateStatus (DeviceEntry& entry, const char* name, const uint8_t* body, std::size_t length);
    void applyManfVersionsStatus (DeviceEntry& entry, const char* name, const uint8_t* body, std::size_t length);
    void statusArrived (const char* name, uint16_t type);
    void repeatQuery (const char* name, int32_t requestCode);
    void holdStatus (const char* name, uint16_t type, const uint8_t* body, std::size_t length);
    std::size_t heldIndexOf (const char* name) const;
    void applyHeldStatuses (std::size_t heldDevice);
    bool forgetSpelling (const char* exact);
    void advertGone (const char* name);
    void recordFound (const char* name, const char* hostName);
    void addFoundRow (const FoundDevice& found);
    void addNextDiscoveredRow();
    void endCloseWhenDone();
    bool rowPending (const char* name) const;
    void addPendingRowNow (const char* name);
    bool updatePendingHost (const char* name, const char* hostName);
    void followLeaderRate (int leaderIndex);
    void leaderRateNotFollowed (const DeviceEntry& leader, const std::vector<int>& followers);
    void postInitialRequests (int index);
    void bringBackOnline (DeviceEntry& entry);
    void logRejectedDevice (const char* name);
    DeviceEntry* giveUpSilentEntry (const char* name);

    ControllerHost& host;
    DeviceTable& table;
    PendingChanges& changes;
    DeviceRequests& requests;

    std::unordered_map<int, int64_t> rateNotFollowed;   // leader index -> the rate last not followed

    FoundDeviceList foundDevices;
    bool foundOverflowLogged = false;
    enum class Window
    {
        open,
        closing,   // rows of the close still to be added
        closed
    };
    Window window = Window::open;
    std::deque<FoundDevice> rowsToAdd;   // the found devices without their row yet, in sorted order
    std::size_t nextHeldDevice = 0;      // where the close looks for devices known only from their status
    // The spellings of each name that are advertised now, by the name in
    // lower case: a device whose name changed only in case may be
    // advertised under both for a while, and is gone only when neither is.
    std::unordered_map<std::string, std::vector<std::string>> advertisedSpellings;
    std::vector<int> leaderChoices;   // rows whose shown leader changed
    // Status messages of devices without their row, from the discovery
    // window until the close has added the row: by device, in the order of
    // each device's first one, each device's in the order they came.
    struct HeldStatus
    {
        std::string name;   // as the message gave it
        uint16_t type;
        std::vector<uint8_t> body;
    };
    struct HeldDevice
    {
        std::vector<HeldStatus> statuses;   // empty once applied
    };
    std::vector<HeldDevice> heldDevices;
    std::unordered_map<std::string, std::size_t> heldIndex;   // name in lower case -> heldDevices
    std::size_t heldCount = 0;                                // statuses held, of every device
    struct AwaitedStatus
    {
        std::string name;
        int32_t requestCode;   // the query that asked for it
        int64_t dueUs;
        int repeats;   // times asked again so far
    };
    std::vector<AwaitedStatus> awaitedStatuses;
    std::vector<AwaitedStatus> repeatedQueries;        // asked again, not answered yet
    std::unordered_set<std::string> rejectedDevices;   // name keys refused because the table was full
    int turnedAway = 0;
    int givenUp = 0;
};
