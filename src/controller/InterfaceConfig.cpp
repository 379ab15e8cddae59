// The ConMon manager's client: its interface list and system status, and
// the user's interface change until the manager has applied it.

#include "controller/InterfaceConfig.h"

#include "aud/medianet_env.h"
#include "cmm/cmm_client.h"
#include "controller/ControllerHost.h"
#include "controller/ControllerText.h"
#include "controller/StatusBoard.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Converts seconds to the microsecond clock; the two notice durations are in milliseconds for
// statusBoard.
constexpr int64_t usPerSecond = 1000000;
constexpr double noticeMs = 8000;
constexpr double changeNoticeMs = 10000;

// Manager names are fixed arrays of CMM_NAME_CHARS UTF-16 units.
std::string utf8 (const uint16_t* name)
{
    return utf16ToUtf8 (name, CMM_NAME_CHARS);
}

const char* connectionStateName (int state)
{
    switch (state)
    {
        case CMM_CLIENT_STATE_INITIALISED: return "INITIALISED";
        case CMM_CLIENT_STATE_CONNECTING: return "CONNECTING";
        case CMM_CLIENT_STATE_CONNECTED: return "CONNECTED";
        default: return "?";
    }
}

// Bridges the C callback: the context set in start leads back to this object, and a null context
// drops the event.
void cmmEvent (cmm_client* client, const cmm_client_event* event)
{
    if (auto* self = static_cast<InterfaceConfig*> (cmm_client_get_context (client)))
        self->handleCmmEvent (client, event);
}
}

InterfaceConfig::InterfaceConfig (ControllerHost& h, StatusBoard& s) : host (h), statusBoard (s)
{
}

InterfaceConfig::~InterfaceConfig()
{
    // stop returns early once managerClient is null, so destroying after an explicit stop does
    // nothing more.
    stop();
}

void InterfaceConfig::tell()
{
    listeners.call ([] (Listener& l) { l.interfacesChanged(); });
}

const char* InterfaceConfig::systemStatusName() const
{
    return cmm_system_status_name (lastSystemStatus);
}

bool InterfaceConfig::managerReady() const
{
    // Ready means connected and holding both the options list and the system state; a connected
    // client still missing either is not ready.
    return managerClient != nullptr && cmm_client_get_connection_state (managerClient) == CMM_CLIENT_STATE_CONNECTED
           && cmm_client_get_options (managerClient) != nullptr
           && cmm_client_get_system_state (managerClient) != nullptr;
}

bool InterfaceConfig::needsChoice() const
{
    // The user is asked to choose only when the configuration is invalid, no change is in flight
    // and the manager can take a request.
    return lastSystemStatus == statusInvalidConfig && ! change.active && managerReady();
}

bool InterfaceConfig::choiceWaitsForManager() const
{
    // The other side of needsChoice: the configuration is invalid but the manager is not ready.
    // retryAllowed is set only by a start that succeeded.
    return retryAllowed && lastSystemStatus == statusInvalidConfig && ! managerReady();
}

void InterfaceConfig::logInterface (const cmm_interface* entry)
{
    const uint8_t* m = cmm_interface_get_mac (entry);
    // The MAC is read as six bytes.
    host.logf ("%s (%02x:%02x:%02x:%02x:%02x:%02x)", utf8 (cmm_interface_get_name (entry)).c_str(), m[0], m[1], m[2],
               m[3], m[4], m[5]);
}

// Each failing step logs and returns false before retryAllowed is set, so connectAgain never
// reconnects a client that did not start. A created client stays in managerClient until stop.
bool InterfaceConfig::start (medianet_env* environment, uint16_t serverPort, const char* clientName)
{
    char text[AUD_ERROR_MESSAGE_SIZE];
    managerClient = cmm_client_new (environment);
    if (managerClient == nullptr)
    {
        host.logf ("Error creating cmm client: NO_MEMORY");
        return false;
    }
    aud_error err = cmm_client_set_server_port (managerClient, serverPort);
    if (err != AUD_SUCCESS)
    {
        host.logf ("Error setting client's server port: %s", aud_error_get_message (err, text));
        return false;
    }
    err = cmm_client_init (managerClient, clientName);
    if (err != AUD_SUCCESS)
    {
        host.logf ("Error initialising client: %s", aud_error_get_message (err, text));
        return false;
    }
    // The context and callback are set before connecting so the first events reach this object.
    cmm_client_set_context (managerClient, this);
    cmm_client_set_event_callback (managerClient, &cmmEvent);
    err = cmm_client_connect (managerClient);
    if (err != AUD_SUCCESS)
    {
        host.logf ("Error connecting client: %s", aud_error_get_message (err, text));
        return false;
    }
    retryAllowed = true;
    return true;
}

void InterfaceConfig::stop()
{
    if (managerClient == nullptr)
        return;
    cmm_client_disconnect (managerClient);
    cmm_client_close (managerClient);
    cmm_client_delete (managerClient);
    managerClient = nullptr;
}

void InterfaceConfig::handleCmmEvent (cmm_client* client, const cmm_client_event* event)
{
    // Each flag is handled on its own, in this order, and listeners are told once at the end, even
    // when no flag is set.
    if (event == nullptr)
        return;
    const uint32_t eventFlags = event->flags;

    if ((eventFlags & CMM_CLIENT_EVENT_CONNECTION_STATE_CHANGED) != 0)
        host.logf ("Client connection state is now %s",
                   connectionStateName (static_cast<int> (cmm_client_get_connection_state (client))));

    if ((eventFlags & CMM_CLIENT_EVENT_OPTIONS_CHANGED) != 0)
    {
        host.logf ("Interfaces:");
        // The options are handled before the system state, so when both flags arrive together the
        // state branch matches against the new list.
        updateInterfaceList();
    }

    if ((eventFlags & CMM_CLIENT_EVENT_SYSTEM_STATE_CHANGED) != 0)
    {
        if (const cmm_system_state* state = cmm_client_get_system_state (client))
        {
            lastSystemStatus = cmm_system_state_get_status (state);
            host.logf ("System status: %s (%04x)", cmm_system_status_name (lastSystemStatus),
                       static_cast<unsigned> (lastSystemStatus));
            const char* deviceName = cmm_system_state_get_device_name (state);
            host.logf ("Media-network device name: %s", deviceName != nullptr ? deviceName : "");
            // Passing true also logs the current and pending configuration.
            updateConfiguredInterfaces (true);
        }
    }

    if ((eventFlags & CMM_CLIENT_EVENT_REQUEST_COMPLETED) != 0)
    {
        // Any completed request's result is kept while a change is active; advanceChange later
        // decides when the change is over.
        if (change.active)
            change.result = ControllerError (event->result);
        if (event->result == AUD_SUCCESS)
        {
            host.logf ("Request completed");
        }
        else
        {
            char text[AUD_ERROR_MESSAGE_SIZE];
            host.logf ("Request failed %s", aud_error_get_message (event->result, text));
        }
    }
    tell();
}

// Rebuilds interfaceList from the manager's current options list. The list
// is replaced, not appended to, so the dialog shows what the manager offers
// now; it never holds more than maxInterfaces entries. The details the
// adapters gave stay with an interface of the same MAC address.
void InterfaceConfig::updateInterfaceList()
{
    const cmm_interface_list* options = cmm_client_get_options (managerClient);

    // The old list is copied before clearing so adapter details can be carried over by MAC.
    InterfaceEntry old[maxInterfaces];
    std::memcpy (old, interfaceList, sizeof (old));
    const int oldCount = interfaceCount;
    interfaceCount = 0;
    std::memset (interfaceList, 0, sizeof (interfaceList));

    const uint16_t n = cmm_interface_list_get_count (options);
    for (uint16_t i = 0; i < n; ++i)
    {
        const cmm_interface* entry = cmm_interface_list_get (options, i);
        if (entry == nullptr)
            break;
        // Entries that are not set are logged as NONE and take no place in interfaceList.
        if (! cmm_interface_is_set (entry))
        {
            host.logf ("NONE");
            continue;
        }
        logInterface (entry);
        // Entries past maxInterfaces are still logged but not stored.
        if (interfaceCount >= maxInterfaces)
            continue;

        InterfaceEntry& e = interfaceList[interfaceCount++];
        const uint16_t* name = cmm_interface_get_name (entry);
        // Copying stops one unit short, so the zeroed last unit terminates the name.
        for (int k = 0; k < interfaceTextUnits - 1 && name != nullptr && name[k] != 0; ++k)
            e.name[k] = static_cast<char16_t> (name[k]);
        std::memcpy (e.macAddress, cmm_interface_get_mac (entry), sizeof (e.macAddress));
        // Matching by MAC means an adapter that came back under another name keeps its
        // description, IPv4 address and connected state.
        for (int k = 0; k < oldCount; ++k)
        {
            if (std::memcmp (old[k].macAddress, e.macAddress, sizeof (e.macAddress)) != 0)
                continue;
            std::memcpy (e.description, old[k].description, sizeof (e.description));
            std::memcpy (e.ipv4Address, old[k].ipv4Address, sizeof (e.ipv4Address));
            e.connected = old[k].connected;
            break;
        }
    }

    // Indexes into the old list mean nothing in the new one.
    updateConfiguredInterfaces (false);
}

// Finds the configured primary and secondary interface in interfaceList by
// MAC address (the current configuration of the manager's system state).
void InterfaceConfig::updateConfiguredInterfaces (bool log)
{
    // Reset first, so a missing state or an interface not found in the list leaves -1.
    primaryInterfaceIndex = -1;
    secondaryInterfaceIndex = -1;

    const cmm_system_state* state = managerClient != nullptr ? cmm_client_get_system_state (managerClient) : nullptr;
    if (state == nullptr)
        return;

    if (log)
        host.logf ("Current config:");
    const cmm_interface_list* current = cmm_system_state_get_current_config (state);
    const uint16_t n = cmm_interface_list_get_count (current);
    for (uint16_t i = 0; i < n; ++i)
    {
        const cmm_interface* entry = cmm_interface_list_get (current, i);
        if (entry == nullptr)
            break;
        if (log)
            logInterface (entry);
        for (int k = 0; k < interfaceCount; ++k)
        {
            if (std::memcmp (interfaceList[k].macAddress, cmm_interface_get_mac (entry), 6) != 0)
                continue;
            // The position in the current configuration decides the role: the first entry is
            // primary, and every later match sets secondary, the last one winning.
            if (i == 0)
                primaryInterfaceIndex = k;
            else
                secondaryInterfaceIndex = k;
            break;
        }
    }

    if (log)
    {
        host.logf ("Pending config:");
        const cmm_interface_list* pending = cmm_system_state_get_pending_config (state);
        const uint16_t pendingCount = cmm_interface_list_get_count (pending);
        for (uint16_t i = 0; i < pendingCount; ++i)
            if (const cmm_interface* entry = cmm_interface_list_get (pending, i))
                logInterface (entry);
    }
}

void InterfaceConfig::refreshFromAdapters (const std::vector<NetworkAdapter>& adapters)
{
    // Updates interfaceList in place without telling listeners.
    refreshInterfaceEntries (interfaceList, interfaceCount, adapters);
}

void InterfaceConfig::replaceList (const std::vector<InterfaceEntry>& list, int primary, int secondary)
{
    std::memset (interfaceList, 0, sizeof (interfaceList));
    interfaceCount = 0;
    for (const auto& entry : list)
        if (interfaceCount < maxInterfaces)
            interfaceList[interfaceCount++] = entry;
    // An index at or past the new count becomes -1; for example, primary 3 with two entries gives
    // -1.
    primaryInterfaceIndex = primary < interfaceCount ? primary : -1;
    secondaryInterfaceIndex = secondary < interfaceCount ? secondary : -1;
    tell();
}

void InterfaceConfig::configureInterfaces (int primaryId, int secondaryId)
{
    // Ids are item ids that fillRequestList maps to interfaceList[id - 1], with 0 for none, so
    // both zero would send an empty configuration.
    if (primaryId == 0 && secondaryId == 0)
    {
        host.logf ("No interface selected!");
        return;
    }

    // One change at a time: the manager takes one configuration request at
    // a time, and the one sent is not applied yet.
    if (change.active)
    {
        host.logf ("Interface change still being applied; the new choice was not sent");
        statusBoard.notify ("refused", "An interface change is still being applied; the new choice was not sent",
                            host.nowMs(), noticeMs);
        return;
    }

    char text[AUD_ERROR_MESSAGE_SIZE];
    if (managerClient == nullptr)
    {
        host.logf ("Error sending config: %s\n", aud_error_get_message (AUD_ERR_INVALIDSTATE, text));
        return;
    }

    // The request list belongs to the client and is cleared and refilled on each call.
    cmm_request_list* requestList = cmm_client_get_request_list (managerClient);
    if (! fillRequestList (requestList, primaryId, secondaryId))
        return;

    cmm_config_request request {};
    request.flags = CMM_CONFIG_FLAG_INTERFACES;
    request.interfaces = requestList;
    request.lock = false;
    const aud_error err = cmm_client_set_system_config (managerClient, &request);
    if (err != AUD_SUCCESS)
    {
        host.logf ("Error sending config: %s\n", aud_error_get_message (err, text));
        return;
    }

    // The tick follows the change until the manager has applied it, but not
    // for ever.
    change.active = true;
    change.result = ControllerError();
    // For example, a wait of 20 s puts the deadline 20,000,000 µs ahead; nextDueUs reports it so
    // the tick wakes then.
    change.deadlineUs = host.nowUs() + configureWaitSeconds * usPerSecond;
    statusBoard.set ("interfaces", "Applying interface change\xE2\x80\xA6", host.nowMs());
    tell();
}

// The manager's request list for the chosen interfaces (item ids), primary
// first: each by its MAC address, an empty place for "None". False, logged,
// when the manager does not know an interface of the list.
bool InterfaceConfig::fillRequestList (cmm_interface_list* requestList, int primaryId, int secondaryId)
{
    // Ids outside 1..interfaceCount, 0 included, give nullptr, which becomes an empty place.
    auto chosen = [this] (int id) -> const InterfaceEntry*
    { return (id >= 1 && id <= interfaceCount) ? &interfaceList[id - 1] : nullptr; };

    const cmm_interface_list* options = cmm_client_get_options (managerClient);
    cmm_request_list_clear (requestList);

    // There are always two places, primary first, matching the roles updateConfiguredInterfaces
    // reads back by position.
    for (const InterfaceEntry* entry : { chosen (primaryId), chosen (secondaryId) })
    {
        if (entry == nullptr || entry->name[0] == 0)
        {
            cmm_request_list_add_empty (requestList);
            continue;
        }
        // Zero-filled so the name is terminated for the lookup.
        uint16_t name[CMM_NAME_CHARS] = {};
        for (int i = 0; i < interfaceTextUnits - 1 && entry->name[i] != 0; ++i)
            name[i] = static_cast<uint16_t> (entry->name[i]);

        // The interface is looked up by name among the options, but the request carries the MAC
        // the manager reports for it.
        const cmm_interface* option = cmm_interface_list_find_name (options, name);
        if (option == nullptr)
        {
            host.logf ("Unknown interface (%s)!", utf16ToUtf8 (entry->name, interfaceTextUnits).c_str());
            // Returning false makes configureInterfaces send nothing.
            return false;
        }
        cmm_request_list_add (requestList, options, cmm_interface_get_mac (option));
    }
    return true;
}

// One look at the interface change being applied: over when the manager has
// answered the request and holds no pending configuration.
void InterfaceConfig::advanceChange (int64_t nowUs)
{
    if (! change.active)
        return;

    // A client that has gone away ends the change. Otherwise the change is done when no request is
    // outstanding and the state holds no pending configuration.
    bool done = managerClient == nullptr;
    if (! done && ! cmm_client_request_pending (managerClient))
    {
        const cmm_system_state* state = cmm_client_get_system_state (managerClient);
        done = state == nullptr || cmm_system_state_get_pending_config (state) == nullptr;
    }

    // The deadline matters only while the change is not done; it ends the change with a notice,
    // and change.result keeps the last answer stored.
    if (! done && nowUs >= change.deadlineUs)
    {
        host.logf ("Interface configuration not applied within %d seconds", configureWaitSeconds);
        statusBoard.notify ("interfaces",
                            "The configuration manager did not apply the interface change within "
                                + std::to_string (configureWaitSeconds) + " s",
                            host.nowMs(), changeNoticeMs);
        change.active = false;
        tell();
        return;
    }
    if (done)
    {
        change.active = false;
        statusBoard.clear ("interfaces");
        tell();
    }
}

void InterfaceConfig::retryLater (int64_t nowUs)
{
    managerWaiting = true;
    // Marks the manager as waited for and moves the next attempt managerRetrySeconds ahead.
    nextRetryUs = nowUs + managerRetrySeconds * usPerSecond;
}

// While the manager has not answered (or has gone away): once it holds its
// records the wait is over; otherwise a new connect goes out every
// managerRetrySeconds.
void InterfaceConfig::connectAgain (int64_t nowUs)
{
    // Does nothing before a successful start or after stop.
    if (managerClient == nullptr || ! retryAllowed)
        return;

    if (managerReady())
    {
        // The connected message is logged only at the end of a wait that was under way.
        if (managerWaiting)
            host.logf ("ConMon manager connected");
        managerWaiting = false;
        return;
    }

    if (nowUs < nextRetryUs)
        return;
    // The next slot is reserved before the state check, so a client still connecting or with a
    // request outstanding is looked at again only after another interval.
    nextRetryUs = nowUs + managerRetrySeconds * usPerSecond;

    if (cmm_client_get_connection_state (managerClient) != CMM_CLIENT_STATE_INITIALISED
        || cmm_client_request_pending (managerClient))
        return;

    // Setting managerWaiting lets the ready branch log the connection when it comes.
    managerWaiting = true;
    const aud_error err = cmm_client_connect (managerClient);
    if (err != AUD_SUCCESS)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        host.logf ("Error connecting client: %s", aud_error_get_message (err, text));
    }
}

void InterfaceConfig::advance (int64_t nowUs, bool reconnect)
{
    if (reconnect)
        connectAgain (nowUs);
    advanceChange (nowUs);
    const bool ready = managerReady();
    // Listeners hear of each change in readiness once, not on every tick.
    if (ready != wasReady)
    {
        wasReady = ready;
        tell();
    }
}

int64_t InterfaceConfig::nextDueUs() const
{
    // The maximum value means nothing is due; the change deadline and the retry time combine by
    // min, so a deadline at 5 s and a retry at 3 s give 3 s.
    int64_t due = std::numeric_limits<int64_t>::max();
    if (change.active)
        due = std::min (due, change.deadlineUs);
    if (retryAllowed && managerClient != nullptr && ! managerReady())
        due = std::min (due, nextRetryUs);
    return due;
}
