#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "aud/aud_sockets.h"
#include "controller/DeviceEntry.h"
#include "controller/FoundDevices.h"
#include "controller/InterfaceEntry.h"
#include "controller/RequestQueue.h"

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
// Everything runs on the GUI message thread, driven by the main window's
// 16 ms timer, which calls timerCallback (this component's own timer is
// never started).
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

    // Registry and status
    DeviceEntry* findOrAddDevice (const char* name);
    void applySavedDeviceSettings (DeviceEntry& entry);
    void registerLocalMonitoring();
    void registerExternalMonitoring();
    void subscribeToStatus();

    // Control
    void postRequest (int deviceIndex, int32_t requestCode, uint32_t parameter);
    const RequestQueue& pendingRequests() const noexcept { return requestQueue; }
    void sendPendingRequests();
    bool SetSampleRate (const char* deviceName, int rate);

    // Interfaces
    void showInterfacesDialog();
    void configureInterfaces (int primaryId, int secondaryId);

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
    void followLeaderRate (int leaderIndex);
    void handleLeaderChosen (int row, int selected);
    void connectManager();
    bool managerReady() const;
    void updateInterfaceList();
    void updateConfiguredInterfaces (bool log);
    void logRejectedDevice (const char* name);

    std::unique_ptr<juce::Label> headerLabels[8];

    bool medianetInitialised = false;
    RequestQueue requestQueue;
    medianet_env* environment = nullptr;
    aud_sockets* sockets = nullptr;
    db_browse* browse = nullptr;
    dr_devices* routingDevices = nullptr;
    aud_socket_set socketSet {};
    cmm_client* managerClient = nullptr;
    conmon_client* conmonClient = nullptr;
    int connectionState = 0;
    const int useGlobalSubscription = 1;
    const conmon_request* globalSubscriptionRequest = nullptr;
    bool responsePending = false;
    int foundCount = 0;
    FoundDevice foundDevices[maxFoundDevices] {};
    bool foundOverflowLogged = false;

    // Manager wait rules: the start-up gives up after managerWaitSeconds;
    // the tick then reconnects every managerRetrySeconds until it answers.
    bool managerRetryAllowed = false;   // the client was set up and connected once
    bool managerWaiting = false;
    double nextManagerRetryMs = 0;

    // Names refused because the table was full (logged once each).
    juce::StringArray rejectedDevices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
