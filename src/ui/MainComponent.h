#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "aud/aud_sockets.h"
#include "controller/DeviceEntry.h"
#include "controller/FoundDevices.h"
#include "controller/InterfaceEntry.h"
#include "controller/RequestQueue.h"
#include "controller/SocketWatch.h"
#include "controller/StatusBoard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

struct medianet_env;
struct cmm_client;
struct cmm_client_event;
struct db_browse;
struct db_browse_event;
struct dr_devices;
struct conmon_client;
struct conmon_client_event;
struct conmon_message_head;
struct conmon_request;
struct conmon_subscription;

// The main window's content. One object, two halves:
//  - the device table (src/ui/MainComponent.cpp): header row, a scrolling
//    area with one row of widgets per device in the table's sort order, the
//    user-action handlers;
//  - the device controller (src/controller/MainComponent_*.cpp): start-up of
//    the media-network stack, socket polling, the device registry and status
//    handling, sample-rate and clocking control, interface configuration.
// Everything runs on the GUI message thread. Where the framework's event loop
// can watch sockets (Linux), the component drives itself: the tick
// (timerCallback) runs when a socket of the stack is ready, when the stack or
// the controller next has something due (this component's own timer), and
// soon after a user action. Elsewhere the main window's 16 ms timer calls the
// tick. Nothing here waits: the start-up's waits, each request's wait for
// its response and the interface change's wait are states that the tick
// advances, so the window answers the user at all times.
class MainComponent : public juce::Component,
                      public juce::Button::Listener,
                      public juce::ComboBox::Listener,
                      public juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    //==========================================================================
    // Device table
    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

    // Builds the widgets of row deviceCount (the entry being added). The row
    // stays hidden until layoutRows gives it its place.
    void addDeviceRow();
    // After a device was added: selects the stored leader of every row whose
    // leader is now in the table and not selected yet.
    void rebuildLeaderCombos();
    // Selects the device named entry.leaderName (exact comparison) in the
    // entry's leader combo, notifying asynchronously when the selection
    // changes; nothing when leaderName is empty or names no device.
    void selectStoredLeader (DeviceEntry& entry);
    // Fills a leader combo with every other device in display order and
    // "None", keeping its selection (done when the user opens it).
    void fillLeaderCombo (DeviceEntry& entry);
    // Places every row at its position in the sort order (rows whose
    // position did not change are not touched) and sizes the scrolling area.
    // Runs asynchronously after rows are added or re-keyed.
    void layoutRows();
    // Greys a row out (its role shows "Offline", its controls are disabled)
    // or brings it back.
    void setDeviceOnline (DeviceEntry& entry, bool online);
    // Shows a rate in the entry's rate combo: the item of that rate, or, for
    // a rate outside the six choices, its number with nothing selected.
    void showSampleRate (DeviceEntry& entry, int rate);

    // Changes asked of a device show as pending (the control dimmed, showing
    // the change) until its status confirms them. A refusal, or no
    // confirmation within confirmWaitMs of the request going out, puts the
    // control back to what the device last reported and says why in the
    // control's tooltip and the log.
    enum class Cell { rate, preferredLeader, syncToExternal };
    static constexpr double confirmWaitMs = 2000.0;
    void expectChange (DeviceEntry& entry, Cell cell, int wanted);
    // Every state change of a request. For one that carries a change (a
    // rate, a clocking switch): while it is queued the confirmation clock
    // waits, when it is sent the clock starts; refused, failed, timed out or
    // answered with an error, the pending change goes back, saying why.
    void requestStateChanged (const ControlRequest& request);
    // A status reported value: confirms a pending change that asked for it;
    // otherwise the control shows the value unless a change is pending.
    void reportValue (DeviceEntry& entry, Cell cell, int value);
    // Puts back every pending change whose time is up (also run by a timer
    // while changes are pending).
    void expirePendingChanges (double nowMs);

    static constexpr int noLeaderItemId = 1000;
    static constexpr int kindSampleRate = 0x100;
    static constexpr int kindLeader = 0x200;
    static constexpr int kindPreferredLeader = 0x300;
    static constexpr int kindSyncToExternal = 0x400;
    static constexpr const char* controlTagKey = "cnfo";
    // The "cnfo" tag: row index bits 0-7 and kind bits 8-15 as always; a row
    // index of 256 or more carries its upper bits from bit 16 on.
    static int makeControlTag (int row, int kind) noexcept { return (row & 0xff) | kind | ((row >> 8) << 16); }
    static int controlTagRow (int tag) noexcept { return (tag & 0xff) | ((tag >> 16) << 8); }
    static int controlTagKind (int tag) noexcept { return tag & 0xff00; }
    static constexpr int supportedRates[6] = { 44100, 48000, 88200, 96000, 176400, 192000 };

    //==========================================================================
    // Controller: tick, start-up and polling
    void timerCallback() override;
    bool initialiseMedianet();
    bool pollSockets();

    // Whether the component drives itself (see above) rather than being
    // ticked by the main window's heartbeat; startDriving begins it.
    static constexpr bool drivesItself = SocketWatch::available;
    void startDriving();

    // Where the start-up is.
    enum class StartupPhase
    {
        notStarted,
        waitingForManager,   // up to managerWaitSeconds for the manager's records
        discovering,         // the one second in which browsing fills foundDevices
        finished             // done, or given up after a failure
    };
    StartupPhase startupPhase() const noexcept { return startup; }

    // Registry and status
    DeviceEntry* findOrAddDevice (const char* name);
    // The entry with that name (table comparison), or nullptr.
    DeviceEntry* findDevice (const char* name);
    void applySavedDeviceSettings (DeviceEntry& entry);
    // Browsing reports a device (again): once the start-up's discovery
    // window has closed, it gets its row; its host name sets its tooltip and
    // its place in the sort order; an offline row comes back.
    void deviceAdvertised (const char* name, const char* hostName);
    // Its advert was withdrawn: the row goes offline.
    void deviceWithdrawn (const char* name);
    void registerLocalMonitoring();
    void registerExternalMonitoring();
    void subscribeToStatus();

    // Control
    void postRequest (int deviceIndex, int32_t requestCode, uint32_t parameter);
    const RequestQueue& pendingRequests() const noexcept { return requestQueue; }
    // Told about every change of a request's state (see RequestQueue).
    void setRequestObserver (std::function<void (const ControlRequest&)> observer);
    // Sends the next request when none is waiting for its response.
    void sendPendingRequests();
    // Sends an SRATE_CONTROL to the device as soon as no other request is
    // waiting for its response; false when it cannot be sent at all.
    bool SetSampleRate (const char* deviceName, int rate);
    bool responsePending() const noexcept { return requestQueue.inFlight() != nullptr; }

    // Interfaces
    void showInterfacesDialog();
    void configureInterfaces (int primaryId, int secondaryId);
    // An interface change has been sent and the manager has not applied it yet.
    bool interfaceChangePending() const noexcept { return interfaceChange.active; }

    // What the window's status area shows.
    StatusBoard& statusBoard() noexcept { return status; }
    static double statusNowMs();
    // The wall clock in microseconds: the stack's timers and the
    // controller's time limits run on it.
    static int64_t wallClockUs();

    //==========================================================================
    // The scrolling area under the header: the viewport and the component
    // that holds the rows (declared before the entries, which it outlives).
    juce::Viewport rowsViewport;
    juce::Component rowsContent;

    // The device table (read by the settings store at shutdown); deviceCount
    // is devices.size().
    int deviceCount = 0;
    DeviceList devices;

    // Interfaces reported by the ConMon manager (read and refreshed by the
    // Interfaces dialog).
    uint16_t systemStatus = 0;
    int interfaceCount = 0;
    int primaryInterfaceIndex = -1;
    int secondaryInterfaceIndex = -1;
    InterfaceEntry interfaceList[maxInterfaces] {};
    bool interfacesDialogOpen = false;
    // Called after every rebuild of interfaceList (the open Interfaces
    // dialog follows the list through it).
    std::function<void()> onInterfaceListChanged;

    // How long the start-up waits for the ConMon manager before it goes on
    // without it, and how often the tick then tries to connect it again.
    static constexpr int managerWaitSeconds = 5;
    static constexpr int managerRetrySeconds = 10;
    // Upper bound of configureInterfaces' wait for the manager.
    static constexpr int configureWaitSeconds = 10;

    //==========================================================================
    // Handlers of the stack's callbacks (the C entry points in the controller
    // sources forward to these).
    void handleCmmEvent (cmm_client* client, const cmm_client_event* event);
    void handleDeviceFound (const db_browse_event* nodeEvent, int change);
    void handleReadyChanged (const conmon_client_event* event);
    void handleStatusMessage (conmon_client* client, uint16_t channelType, uint16_t source,
                              const conmon_message_head* head, const uint8_t* body, std::size_t bodyLength);
    void handleSubscribeGlobalResponse (const conmon_request* requestId, aud_error result);
    void handleControlResponse (const conmon_request* requestId, aud_error result);
    void handleConnectionStateChanged (int state) { connectionState = state; }

private:
    bool sendControlMessage (const char* deviceName, const uint8_t* body, std::size_t size);
    bool sendRequest (const ControlRequest& request);
    int findDeviceIndex (const char* name);
    void advanceStartup();
    bool startBrowsing();
    void finishDiscovery();
    void advanceInterfaceChange();
    void openInterfacesDialogLater();
    void updateStatus();
    void exchangeWithStack();
    void scheduleNextTick();
    void tickSoon();
    void followLeaderRate (int leaderIndex);
    void handleLeaderChosen (int row, int selected);
    void connectManager();
    bool managerReady() const;
    void updateInterfaceList();
    void updateConfiguredInterfaces (bool log);
    void logRejectedDevice (const char* name);
    void setSortKey (DeviceEntry& entry, const char* hostName);
    void postInitialRequests (int index);
    void bringBackOnline (DeviceEntry& entry);

    struct RowLayout : juce::AsyncUpdater
    {
        explicit RowLayout (MainComponent& c) : owner (c) {}
        void handleAsyncUpdate() override { owner.layoutRows(); }
        MainComponent& owner;
    };
    struct PendingExpiry : juce::Timer
    {
        explicit PendingExpiry (MainComponent& c) : owner (c) {}
        void timerCallback() override { owner.expirePendingChanges (juce::Time::getMillisecondCounterHiRes()); }
        MainComponent& owner;
    };
    DeviceEntry::PendingChange& pendingOf (DeviceEntry& entry, Cell cell);
    juce::Component& controlOf (DeviceEntry& entry, Cell cell);
    void showValue (DeviceEntry& entry, Cell cell, int value, bool pending);
    void endChange (DeviceEntry& entry, Cell cell, const juce::String& why);
    // Ends the pending change of that cell if it still asks for wanted (a
    // later click asking for something else is left alone).
    bool putBack (DeviceEntry& entry, Cell cell, int wanted, const juce::String& why);

    std::unique_ptr<juce::Label> headerLabels[8];

    bool medianetInitialised = false;
    StartupPhase startup = StartupPhase::notStarted;
    int64_t managerDeadline = 0;   // wall clock, microseconds
    bool managerConnectedOnce = false;
    int64_t discoveryEnd = 0;
    RequestQueue requestQueue;
    std::function<void (const ControlRequest&)> requestObserver;   // the caller's, besides the table's own
    medianet_env* environment = nullptr;
    aud_sockets* sockets = nullptr;
    db_browse* browse = nullptr;
    dr_devices* routingDevices = nullptr;
    aud_socket_set socketSet {};
    cmm_client* managerClient = nullptr;
    conmon_client* conmonClient = nullptr;
    int connectionState = 0;
    double controlServerLostMs = -1;   // when the ConMon client was last seen not connected
    const int useGlobalSubscription = 1;
    const conmon_request* globalSubscriptionRequest = nullptr;
    FoundDeviceList foundDevices;
    bool foundOverflowLogged = false;
    bool discoveryWindowClosed = false;

    // Entry index by device name in lower case (names are unique that way).
    std::unordered_map<std::string, int> indexByName;
    RowLayout rowLayout { *this };
    PendingExpiry pendingExpiry { *this };

    // Manager wait rules: the start-up gives up after managerWaitSeconds;
    // the tick then reconnects every managerRetrySeconds until it answers.
    bool managerRetryAllowed = false;   // the client was set up and connected once
    bool managerWaiting = false;
    double nextManagerRetryMs = 0;

    // The interface change being applied.
    struct
    {
        bool active = false;
        int64_t deadline = 0;
    } interfaceChange;
    bool dialogOpenPosted = false;
    // The Interfaces dialog while it is open without a nested loop (it
    // deletes itself when closed; a window still open goes with this one).
    juce::Component::SafePointer<juce::DialogWindow> interfacesWindow;

    StatusBoard status;

    // Driving itself: the sockets watched, a scratch set to find them, and
    // the tick asked for soon (after a user action).
    bool driving = false;
    std::unique_ptr<SocketWatch> socketWatch;
    aud_socket_set watchSet {};
    struct TickSoon : juce::AsyncUpdater
    {
        std::function<void()> tick;
        void handleAsyncUpdate() override { tick(); }
    } tickSoonUpdater;

    // Names refused because the table was full (logged once each).
    juce::StringArray rejectedDevices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
