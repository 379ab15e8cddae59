#pragma once

#include "aud/aud_sockets.h"
#include "controller/BulkChange.h"
#include "controller/ClockHealth.h"
#include "controller/DeviceEvents.h"
#include "controller/DeviceRegistry.h"
#include "controller/DeviceRequests.h"
#include "controller/DeviceTable.h"
#include "controller/InterfaceConfig.h"
#include "controller/PendingChanges.h"
#include "controller/ShowRestore.h"
#include "controller/StatusBoard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct medianet_env;
struct db_browse;
struct dr_devices;
class ControllerHost;

// The device controller: brings up the media-network stack (the manager
// client, device browsing, the ConMon client), keeps the device table and
// the interface configuration up to date, and carries out the user's
// operations. It owns every handle of the stack and releases them in its
// destructor.
//
// Nothing here waits. Time comes from the host; whoever drives the
// controller calls tick() when a socket of the stack is ready (watchSet()),
// when the time tick() returned has passed, or soon after onTickWanted asked
// for it; or simply every few milliseconds. The start-up's waits, each
// request's wait for its response and the interface change's wait are
// states that the tick advances; so is the close of the discovery window,
// whose rows come a few milliseconds' worth a tick (tick() returns 0 while
// some remain, so that the window paints and reads input in between).
class Controller
{
public:
    struct Options
    {
        uint16_t conmonPort = 0;    // 0: the ConMon server's default port
        uint16_t managerPort = 0;   // 0: the manager's default port
        bool browse = true;         // browse for devices over DNS-SD
        // Whether the start-up waits (up to managerWaitSeconds) for the
        // manager before it browses and connects to the ConMon server. A
        // program that does not need the interfaces goes on at once; the
        // manager then connects in the background.
        bool waitForManager = true;
        // The name this program gives the two services (a second program
        // beside the window takes a name of its own).
        const char* clientName = "Quendariset";
    };

    // Where the start-up is.
    enum class StartupPhase
    {
        notStarted,
        waitingForManager,   // up to managerWaitSeconds for the manager's records
        discovering,         // the one second in which browsing finds the first devices
        addingRows,          // the window has closed; its devices become rows, a few each tick
        finished             // every row in: done, or given up after a failure
    };

    // How long the start-up waits for the ConMon manager before it goes on
    // without it (the manager is then connected again every
    // InterfaceConfig::managerRetrySeconds), and the discovery window.
    static constexpr int managerWaitSeconds = 5;
    static constexpr int64_t discoveryWindowUs = 1000000;

    explicit Controller (ControllerHost& host);
    Controller (ControllerHost& host, Options options);
    ~Controller();

    //==========================================================================
    // Driving
    // Runs everything that is due; returns how long from now (microseconds,
    // 0 or more) until it next needs to run, unless a socket of watchSet()
    // becomes ready or onTickWanted asks first.
    int64_t tick();
    // The stack's sockets to watch for readiness, as of the last tick.
    const aud_socket_set& watchSet() const noexcept { return watched; }
    // Set by a driver that ticks when sockets are ready: a tick then never
    // waits in select and hands the thread back after a few milliseconds
    // of socket work. Otherwise each polling pass waits up to 500 µs.
    void setEventDriven (bool eventDriven) noexcept { driven = eventDriven; }
    // Asks the driver for a tick soon (after an operation).
    std::function<void()> onTickWanted;
    // Asked (on a tick) while the manager reports an invalid configuration
    // and nothing is being applied: the user should choose interfaces.
    std::function<void()> onInterfacesChoiceWanted;

    //==========================================================================
    // Models
    DeviceTable& devices() noexcept { return table; }
    const DeviceTable& devices() const noexcept { return table; }
    InterfaceConfig& interfaces() noexcept { return interfaceConfig; }
    DeviceEvents& events() noexcept { return deviceEvents; }
    // Clock health, recomputed by the tick after the table changed.
    ClockHealth& health() noexcept { return clockHealth; }
    // The setting changed on many devices at once (startBulkChange).
    BulkChange& bulkChange() noexcept { return bulk; }
    // A show file being put back (startShowRestore).
    ShowRestore& showRestore() noexcept { return restore; }
    StatusBoard& statusBoard() noexcept { return status; }
    const RequestQueue& pendingRequests() const noexcept { return requests.queue(); }
    // Told about every change of a request's state (see RequestQueue).
    void setRequestObserver (std::function<void (const ControlRequest&)> observer);
    StartupPhase startupPhase() const noexcept { return startup; }
    // The controller's clock in milliseconds (the status board's times).
    double nowMs();
    bool controlServerConnected() const { return requests.connected(); }
    // The server has accepted the subscription to every device's status on
    // the current connection: from now on their status messages arrive.
    bool subscribedToStatus() const { return requests.subscribed(); }
    // Browsing for devices runs: DNS-SD is installed and its service has
    // the browse now. Otherwise devices come only from the server's status
    // messages.
    bool browsing() const;

    //==========================================================================
    // The user's operations (each returns at once; results arrive as model
    // changes). index is a device's entry index.
    void setSampleRate (int index, int rate);
    void setPreferredLeader (int index, bool on);
    void setSyncToExternal (int index, bool on);
    // leaderIndex -1: "None".
    void chooseLeader (int index, int leaderIndex);
    // One setting on many devices (entry indexes), each asked as by the
    // operation above for it, a few at a time; the outcome of each in
    // bulkChange(). False while another such change runs.
    bool startBulkChange (BulkSetting setting, int value, const std::vector<int>& devices);
    // Puts back what a show file holds (planRestore's steps), each step
    // asked as by the operation above for it; source names the file. False
    // while another restore runs or when there is nothing to do.
    bool startShowRestore (std::vector<RestoreStep> steps, const std::string& source);
    // Marks the devices that differ from show as a clock-health finding
    // (ClockHealth::compareWithShow); nullptr ends it.
    void compareWithShow (std::shared_ptr<const ShowFile> show, const std::string& source);
    // Item ids of the interface list: interface i is i + 1; 0 and 1000
    // ("None") mean no interface.
    void configureInterfaces (int primaryId, int secondaryId);

    //==========================================================================
    // The parts (for tests and the start-up's own use).
    DeviceRegistry& registry() noexcept { return deviceRegistry; }
    bool initialiseMedianet();
    bool pollSockets();
    void handleDeviceFound (const struct db_browse_event* event, int change);
    // The DNS-SD service stopped (false) or runs again (true).
    void handleDiscoveryService (bool available);

private:
    void advanceStartup (int64_t nowUs);
    bool startBrowsing();
    void exchangeWithStack();
    void updateStatus (int64_t nowUs);
    int64_t nextDueUs (int64_t nowUs);
    void tickSoon();
    void applyOne (BulkSetting setting, int device, int value);
    void applyStep (const RestoreStep& step);

    ControllerHost& host;
    const Options options;
    StatusBoard status;
    DeviceTable table;
    DeviceEvents deviceEvents;
    ClockHealth clockHealth;
    PendingChanges changes;
    DeviceRequests requests;
    DeviceRegistry deviceRegistry;
    BulkChange bulk;
    ShowRestore restore;
    InterfaceConfig interfaceConfig;

    bool medianetInitialised = false;
    StartupPhase startup = StartupPhase::notStarted;
    int64_t managerDeadlineUs = 0;
    bool managerConnectedOnce = false;
    int64_t discoveryEndUs = 0;

    medianet_env* environment = nullptr;
    aud_sockets* sockets = nullptr;
    db_browse* browse = nullptr;
    dr_devices* routingDevices = nullptr;
    aud_socket_set socketSet {};
    aud_socket_set watched {};
    bool driven = false;
    int64_t controlServerLostUs = -1;   // when the ConMon client was last seen not connected
    bool discoveryServiceLost = false;
    std::function<void (const ControlRequest&)> requestObserver;
};
