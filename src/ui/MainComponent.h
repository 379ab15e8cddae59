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
//  - the device table (src/ui/MainComponent.cpp): header row, one row of
//    widgets per device, the user-action handlers;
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

    // Builds the widgets of row deviceCount (the entry being added).
    void addDeviceRow();
    // Refills every row's leader combo with the other devices and "None",
    // then selects each row's stored leader.
    void rebuildLeaderCombos();
    // Selects the item whose text is entry.leaderName, notifying
    // asynchronously; nothing when leaderName is empty or not listed.
    void selectStoredLeader (DeviceEntry& entry);

    static constexpr int noLeaderItemId = 1000;
    static constexpr int kindSampleRate = 0x100;
    static constexpr int kindLeader = 0x200;
    static constexpr int kindPreferredLeader = 0x300;
    static constexpr int kindSyncToExternal = 0x400;
    static constexpr const char* controlTagKey = "cnfo";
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
    void applySavedDeviceSettings (DeviceEntry& entry);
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
    // The device table (read by the settings store at shutdown).
    int deviceCount = 0;
    DeviceEntry devices[maxDevices];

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
    int findDeviceIndex (const char* name) const;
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

    std::unique_ptr<juce::Label> headerLabels[8];

    bool medianetInitialised = false;
    StartupPhase startup = StartupPhase::notStarted;
    int64_t managerDeadline = 0;   // wall clock, microseconds
    bool managerConnectedOnce = false;
    int64_t discoveryEnd = 0;
    RequestQueue requestQueue;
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
    int foundCount = 0;
    FoundDevice foundDevices[maxFoundDevices] {};
    bool foundOverflowLogged = false;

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
