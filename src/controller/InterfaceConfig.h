#pragma once

#include "controller/ControllerError.h"
#include "controller/InterfaceEntry.h"
#include "controller/Listeners.h"

#include <cstdint>
#include <vector>

struct medianet_env;
struct cmm_client;
struct cmm_client_event;
struct cmm_interface_list;
class ControllerHost;
class StatusBoard;

// The computer's media-network interfaces as the ConMon manager holds them:
// the client of the manager, the interfaces it offers, the ones configured
// as primary and secondary, its system status, and the user's change of
// interfaces, followed until the manager has applied it. The manager may go
// away and come back at any time: while it is away (or not answering at
// start) the client connects again every managerRetrySeconds.
class InterfaceConfig
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The list, the configured interfaces, the system status or whether
        // the manager is there changed.
        virtual void interfacesChanged() {}
    };

    // The manager's system status that asks the user to choose interfaces.
    static constexpr uint16_t statusInvalidConfig = 3;
    // Upper bound of configureInterfaces' wait for the manager.
    static constexpr int configureWaitSeconds = 10;
    static constexpr int managerRetrySeconds = 10;

    InterfaceConfig (ControllerHost& host, StatusBoard& status);
    ~InterfaceConfig();

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // The model.
    uint16_t systemStatus() const noexcept { return lastSystemStatus; }
    // Its name ("invalid configuration", ...).
    const char* systemStatusName() const;
    int count() const noexcept { return interfaceCount; }
    const InterfaceEntry& operator[] (int i) const { return interfaceList[i]; }
    int primaryIndex() const noexcept { return primaryInterfaceIndex; }
    int secondaryIndex() const noexcept { return secondaryInterfaceIndex; }
    // The manager is connected and holds its interface list and system state.
    bool managerReady() const;
    // An interface change has been sent and the manager has not applied it yet.
    bool changePending() const noexcept { return change.active; }
    // The manager's answer to the last interface change sent: no error
    // unless it refused the change (or the request failed).
    ControllerError changeResult() const noexcept { return change.result; }
    // The manager reports an invalid configuration and nothing is being
    // applied: the user should be asked for interfaces.
    bool needsChoice() const;
    // The manager last reported an invalid configuration and has gone since:
    // the choice waits until it is back (and asks again only if it still
    // reports one).
    bool choiceWaitsForManager() const;

    // Refreshes description, address and connected state of each interface
    // from the computer's adapters with the same MAC address (the listeners
    // are not told: whoever refreshes reads them).
    void refreshFromAdapters (const std::vector<NetworkAdapter>& adapters);

    // A list given directly instead of the manager's (for tests): the
    // interfaces, and the indexes of the configured ones (-1: none).
    void replaceList (const std::vector<InterfaceEntry>& list, int primary, int secondary);

    // The user's choice (item ids: interface i is i + 1; 0 and 1000 "None"
    // mean no interface). Errors are logged.
    void configureInterfaces (int primaryId, int secondaryId);

    // Start-up: creates the client on the environment (port 0: the default
    // port), connects it; false (logged) when that fails.
    bool start (medianet_env* environment, uint16_t serverPort, const char* clientName);
    // Disconnects, closes and deletes the client.
    void stop();

    // The tick's look at the manager: follows the interface change being
    // applied and, once the start-up is over (reconnect), connects again
    // while the manager is away.
    void advance (int64_t nowUs, bool reconnect);
    // The start-up gave up waiting for the manager: the next connect goes
    // out managerRetrySeconds from now.
    void retryLater (int64_t nowUs);
    // The manager is being waited for again after having gone away or not
    // answered at start.
    bool retrying() const noexcept { return managerWaiting; }
    // When advance next has something to do; INT64_MAX for nothing.
    int64_t nextDueUs() const;

    cmm_client* client() const noexcept { return managerClient; }
    void handleCmmEvent (cmm_client* client, const cmm_client_event* event);

private:
    bool fillRequestList (cmm_interface_list* requestList, int primaryId, int secondaryId);
    void updateInterfaceList();
    void logInterface (const struct cmm_interface* entry);
    void updateConfiguredInterfaces (bool log);
    void connectAgain (int64_t nowUs);
    void advanceChange (int64_t nowUs);
    void tell();

    ControllerHost& host;
    StatusBoard& statusBoard;
    cmm_client* managerClient = nullptr;
    bool retryAllowed = false;   // the client was set up and connected once
    bool managerWaiting = false;
    bool wasReady = false;
    int64_t nextRetryUs = 0;

    uint16_t lastSystemStatus = 0;
    int interfaceCount = 0;
    int primaryInterfaceIndex = -1;
    int secondaryInterfaceIndex = -1;
    InterfaceEntry interfaceList[maxInterfaces] {};

    struct
    {
        bool active = false;
        int64_t deadlineUs = 0;
        ControllerError result;
    } change;

    Listeners<Listener> listeners;
};
