// The device registry: how devices enter the table, registration and the
// global status subscription, and how each status message updates an entry
// and its row.

#include "ui/MainComponent.h"

#include "app/QuendarisetApp.h"
#include "app/WriteLog.h"
#include "aud/aud_socket.h"
#include "conmon/conmon_client.h"
#include "conmon/conmon_client_control.h"
#include "conmon/messages/conmon_channel_type.h"
#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_interface_status.h"
#include "conmon/messages/conmon_manf_versions.h"
#include "conmon/messages/conmon_message_head.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"
#include "controller/ControllerCallbacks.h"
#include "controller/ControllerText.h"
#include "controller/DisplayText.h"
#include "controller/FoundDevices.h"
#include "controller/StatusBodyCheck.h"

#include <cstring>
#include <string>
#include <vector>

// Keeps the device table: names are reduced to a case-folded key that maps to a slot in devices,
// so adverts, withdrawals and status messages from one device all reach the same entry and row. A
// device enters through findOrAddDevice, which fills the entry, adds its row, applies saved
// settings and posts its first four requests. Monitoring registration and the global subscription
// follow the ConMon client's readiness events, and handleStatusMessage turns each status body into
// fields and cell updates. Saved settings are matched against every table entry, so the saved list
// and the table must have the same capacity.
static_assert (maxSavedDevices == maxDevices, "a run must read back every device it saved");

namespace
{
// Names refused while the table is full are remembered (to log each once)
// up to this many; later ones are refused without a line.
constexpr int maxRejectedNamesLogged = 64;

// The context is the MainComponent pointer set on the client, or null if none was set; each
// callback below does nothing without it.
MainComponent* owner (conmon_client* client)
{
    return static_cast<MainComponent*> (conmon_client_get_context (client));
}

void statusMessage (conmon_client* client, uint16_t channelType, uint16_t source,
                    const conmon_message_head* head, const uint8_t* body, size_t bodyLength)
{
    if (auto* self = owner (client))
        self->handleStatusMessage (client, channelType, source, head, body, bodyLength);
}

// A successful registration needs no action; only failures are logged, with the error's text and
// number.
void registrationResponse (conmon_client*, const conmon_request*, aud_error result)
{
    if (result != AUD_SUCCESS)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        WriteLog ("Conmon registration failure! %s (%d)", aud_error_get_message (result, text), static_cast<int> (result));
    }
}

void subscribeGlobalResponse (conmon_client* client, const conmon_request* requestId, aud_error result)
{
    if (auto* self = owner (client))
        self->handleSubscribeGlobalResponse (requestId, result);
}
}

// The ConMon client's event callback (installed at start-up).
void conmonClientEvent (const conmon_client_event* event)
{
    // Routes the client's readiness flags to handleReadyChanged on the owning component.
    if (auto* self = owner (conmon_client_event_get_client (event)))
        self->handleReadyChanged (event);
}

// Only the global subscription is used: there are no per-device records to
// follow.
void conmonSubscriptionsChanged (conmon_client*, unsigned int, const conmon_subscription* const*)
{
}

namespace
{
// The table's key of a name: its ASCII letters in lower case.
std::string nameKey (const char* name)
{
    // Example: "Amp-3B" becomes "amp-3b"; bytes outside A–Z, non-ASCII ones included, stay as they
    // are, so only ASCII case differences give the same key.
    std::string key (name);
    for (auto& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return key;
}
}

DeviceEntry* MainComponent::findDevice (const char* rawName)
{
    if (rawName == nullptr)
        return nullptr;
    // The raw name is first brought into a buffer of the stored name's size, so the lookup key is
    // built from the same form of the name as at insertion.
    char name[sizeof (DeviceData::name)];
    copyDeviceText (name, sizeof (name), rawName);
    const auto it = indexByName.find (nameKey (name));
    return it != indexByName.end() ? &devices[it->second] : nullptr;
}

DeviceEntry* MainComponent::findOrAddDevice (const char* rawName)
{
    if (rawName == nullptr)
        return nullptr;

    char name[sizeof (DeviceData::name)];
    copyDeviceText (name, sizeof (name), rawName);

    // findDevice copies the name once more; since it is already in the stored form, the key comes
    // out the same.
    if (DeviceEntry* known = findDevice (name))
        return known;

    // A full table refuses the device without evicting anyone; the caller sees null and drops the
    // advert or message.
    if (deviceCount >= maxDevices)
    {
        logRejectedDevice (name);
        return nullptr;
    }

    WriteLog ("Adding new device (%s)", name);
    // The index that devices.add assigns becomes the value in indexByName, the only route from a
    // name back to its entry.
    DeviceEntry& entry = devices.add();
    const int index = entry.index;
    std::memcpy (entry.name, name, sizeof (entry.name));
    tableSortKey (entry.sortKey, entry.name, nullptr);
    indexByName[nameKey (name)] = index;

    addDeviceRow();
    if (entry.nameLabel != nullptr)
        entry.nameLabel->setText (displayText (entry.name), juce::dontSendNotification);

    // Saved settings are applied before the first requests go out, so the requests start from the
    // stored manufacturer and leader values.
    applySavedDeviceSettings (entry);

    // Counted before its requests are posted, so that a request the full
    // queue refuses is logged with the device's name.
    ++deviceCount;
    postInitialRequests (index);

    // The new device can now appear as a choice of leader.
    rebuildLeaderCombos();
    return &entry;
}

void MainComponent::postInitialRequests (int index)
{
    postRequest (index, requestManfVersions, 0);
    postRequest (index, requestInterface, 0);
    postRequest (index, requestClocking, 0);
    postRequest (index, requestSampleRate, 0);
}

void MainComponent::logRejectedDevice (const char* name)
{
    // The duplicate check comes before the cap, so a name already remembered stays silent, and
    // once 64 distinct names are held any new name is refused without a log line.
    for (const auto& n : rejectedDevices)
        if (deviceNamesEqual (n.toRawUTF8(), name))
            return;
    if (rejectedDevices.size() >= maxRejectedNamesLogged)
        return;

    rejectedDevices.add (juce::String::fromUTF8 (name));
    WriteLog ("Device table full (%d devices): (%s) ignored", deviceCount, name);
}

void MainComponent::applySavedDeviceSettings (DeviceEntry& entry)
{
    auto* app = QuendarisetApp::getInstance();
    if (app == nullptr)
        return;

    // There is no break: when several saved records share the name, the last one in the list wins.
    for (const SavedDevice& saved : app->savedDevices)
    {
        if (! deviceNamesEqual (saved.name, entry.name))
            continue;
        std::memcpy (entry.manufacturerId, saved.manufacturerTag, sizeof (entry.manufacturerId));
        copyDeviceTextBounded (entry.leaderName, sizeof (entry.leaderName), saved.leaderName, sizeof (saved.leaderName));
    }
}

void MainComponent::setSortKey (DeviceEntry& entry, const char* hostName)
{
    char key[sizeof (entry.sortKey)];
    tableSortKey (key, entry.name, hostName);
    // Adverts repeat; the row layout is only rescheduled when the key actually changes.
    if (std::strcmp (key, entry.sortKey) == 0)
        return;
    std::memcpy (entry.sortKey, key, sizeof (key));
    rowLayout.triggerAsyncUpdate();
}

void MainComponent::deviceAdvertised (const char* name, const char* hostName)
{
    // Until the discovery second ends only devices already in the table are updated; after it, an
    // advert may add a device.
    DeviceEntry* entry = discoveryWindowClosed ? findOrAddDevice (name) : findDevice (name);
    if (entry == nullptr)
        return;

    // A null or empty host name leaves the target name, tooltip and sort key as they were.
    if (hostName != nullptr && hostName[0] != '\0')
    {
        copyDeviceText (entry->targetName, sizeof (entry->targetName), hostName);
        // The model name, once reported, stays the tooltip.
        if (entry->modelName[0] == '\0' && entry->nameLabel != nullptr)
            entry->nameLabel->setTooltip (displayText (entry->targetName));
        setSortKey (*entry, hostName);
    }

    // Any advert marks the device online again, whether or not its host name came with it.
    bringBackOnline (*entry);
}

// Seen again after its advert went away: the row comes back and the device
// is asked for its state again, which may have changed meanwhile.
void MainComponent::bringBackOnline (DeviceEntry& entry)
{
    if (entry.online)
        return;
    WriteLog ("Device back online (%s)", entry.name);
    setDeviceOnline (entry, true);
    postInitialRequests (entry.index);
}

void MainComponent::deviceWithdrawn (const char* name)
{
    DeviceEntry* entry = findDevice (name);
    // The entry stays in the table and in indexByName; only its online state changes, so a later
    // advert finds it again.
    if (entry == nullptr || ! entry->online)
        return;
    WriteLog ("Device offline (%s)", entry->name);
    setDeviceOnline (*entry, false);
}
//==============================================================================
void MainComponent::registerLocalMonitoring()
{
    // Each channel type is registered on its own; one failure is logged and the others are still
    // tried.
    const uint16_t types[] = { CONMON_CHANNEL_TYPE_STATUS, CONMON_CHANNEL_TYPE_BROADCAST, CONMON_CHANNEL_TYPE_LOCAL };
    for (uint16_t type : types)
    {
        const aud_error err = conmon_client_register_monitoring_messages (conmonClient, &registrationResponse,
                                                                          nullptr, type, CONMON_SOURCE_LOCAL,
                                                                          &statusMessage);
        if (err != AUD_SUCCESS)
        {
            char text[AUD_ERROR_MESSAGE_SIZE];
            WriteLog ("conmon_client_register_monitoring_messages failed: %s (%d)", aud_error_get_message (err, text), static_cast<int> (err));
        }
    }
}

void MainComponent::registerExternalMonitoring()
{
    // One message buffer serves both registrations, since each message is used before the next
    // call.
    char text[AUD_ERROR_MESSAGE_SIZE];
    aud_error err = conmon_client_register_monitoring_messages (conmonClient, &registrationResponse, nullptr,
                                                                CONMON_CHANNEL_TYPE_STATUS, CONMON_SOURCE_REMOTE,
                                                                &statusMessage);
    if (err != AUD_SUCCESS)
        WriteLog ("failed to register external monitoring channel (status): %s (%d)", aud_error_get_message (err, text), static_cast<int> (err));

    err = conmon_client_register_monitoring_messages (conmonClient, &registrationResponse, nullptr,
                                                      CONMON_CHANNEL_TYPE_BROADCAST, CONMON_SOURCE_REMOTE,
                                                      &statusMessage);
    if (err != AUD_SUCCESS)
        WriteLog ("failed to register external monitoring channel (rx broadcast): %s (%d)", aud_error_get_message (err, text), static_cast<int> (err));
}

void MainComponent::subscribeToStatus()
{
    // A zero setting turns off the global status subscription altogether.
    if (useGlobalSubscription == 0)
        return;

    // globalSubscriptionRequest receives the request's handle, which handleSubscribeGlobalResponse
    // compares to tell this response from any other.
    const aud_error err = conmon_client_subscribe_global (conmonClient, &subscribeGlobalResponse,
                                                          &globalSubscriptionRequest, CONMON_CHANNEL_TYPE_STATUS);
    if (err != AUD_SUCCESS)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        WriteLog ("conmon_client_subscribe_global failed: %s (%d)", aud_error_get_message (err, text), static_cast<int> (err));
    }
}

void MainComponent::handleReadyChanged (const conmon_client_event* event)
{
    auto* client = conmon_client_event_get_client (event);
    const uint32_t eventFlags = conmon_client_event_get_flags (event);

    // A flag bit alone is not enough: the client must also report that side ready before
    // registration runs.
    if ((eventFlags & 0x10u) != 0 && conmon_client_is_local_ready (client))
        registerLocalMonitoring();
    // The remote side needs both the remote registrations and the global subscription.
    if ((eventFlags & 0x20u) != 0 && conmon_client_is_remote_ready (client))
    {
        registerExternalMonitoring();
        subscribeToStatus();
    }
}

void MainComponent::handleSubscribeGlobalResponse (const conmon_request* requestId, aud_error result)
{
    if (requestId != nullptr && requestId == globalSubscriptionRequest)
    {
        if (result != AUD_SUCCESS)
            WriteLog ("failed to subscribe to all devices");
        // The handle is cleared once answered, so any later response carrying it is logged as
        // unexpected.
        globalSubscriptionRequest = nullptr;
    }
    else
    {
        WriteLog ("unexpected subscription response");
    }
}

//==============================================================================
void MainComponent::handleStatusMessage (conmon_client* client, uint16_t, uint16_t,
                                         const conmon_message_head* head, const uint8_t* body, std::size_t length)
{
    if (head == nullptr || body == nullptr)
        return;

    // A message whose source the client cannot name is dropped, because the table is keyed by
    // name.
    const char* senderName = conmon_client_get_device_name_for_instance (client, &head->source);
    if (senderName == nullptr)
        return;

    char name[sizeof (devices[0].name)];
    copyDeviceText (name, sizeof (name), senderName);

    uint16_t type = 0;
    // Type and length are checked before the sender is looked up, so a short body never adds a
    // device to the table.
    if (status_body_type (body, length, &type) != AUD_SUCCESS || ! statusBodyLongEnough (body, length))
    {
        WriteLog ("Status message from (%s) too short (%u bytes), ignored", name, static_cast<unsigned> (length));
        return;
    }

    // Unlike an advert, a status message adds its sender whatever the discovery state.
    DeviceEntry* entry = findOrAddDevice (name);
    if (entry == nullptr)
        return;
    const int index = entry->index;

    // A status message proves the device is reachable, so a device marked offline comes back and
    // is asked again for its state.
    bringBackOnline (*entry);

    switch (type)
    {
        case INTERFACE_STATUS:
        {
            WriteLog ("INTERFACE_STATUS received from (%s)", name);
            uint16_t count = 0;
            // Only the first interface record is read; a zero count or an unreadable record leaves
            // the address and its label unchanged.
            interface_status_count (body, length, &count);
            if (count == 0)
                break;
            const uint8_t* record = interface_status_record (body, length, 0);
            uint32_t address = 0;
            if (record == nullptr || interface_record_address (record, &address) != AUD_SUCCESS)
                break;
            // The address is stored as received; ntohl converts it to host order only for the text
            // form shown in the label.
            std::memcpy (entry->primaryAddress, &address, sizeof (entry->primaryAddress));
            char text[AUD_SOCKADDR_TEXT_SIZE] = {};
            aud_sockaddr dotted {};
            aud_sockaddr_set_ipv4 (&dotted, ntohl (address), 0);
            aud_sockaddr_to_text (&dotted, false, text, sizeof (text));
            entry->addressLabel->setText (text, juce::dontSendNotification);
            break;
        }

        case CLOCKING_STATUS:
        {
            WriteLog ("CLOCKING_STATUS received from (%s)", name);
            uint16_t syncToExternal = 0, externalSyncState = 0;
            uint8_t preferred = 0;
            // The results of these reads are not checked; a field that cannot be read keeps its
            // zero initial value.
            clocking_status_sync_to_external (body, length, &syncToExternal);
            clocking_status_preferred (body, length, &preferred);
            const uint8_t* clockId = clocking_status_clock_id (body, length);
            const uint8_t* leaderClockId = clocking_status_leader_clock_id (body, length);
            clocking_status_external_sync_state (body, length, &externalSyncState);

            entry->clockSourceLabel->setText (syncToExternal != 0 ? "External" : "Network", juce::dontSendNotification);
            reportValue (*entry, Cell::preferredLeader, preferred != 0 ? 1 : 0);
            reportValue (*entry, Cell::syncToExternal, syncToExternal != 0 ? 1 : 0);
            // Bodies without clock identities leave the role as it was.
            if (clockId != nullptr && leaderClockId != nullptr)
            {
                // A device whose own clock identity equals the leader's identity is shown as the
                // leader; any difference makes it a follower.
                entry->role = std::memcmp (clockId, leaderClockId, CLOCKING_CLOCK_ID_SIZE) == 0 ? "Leader" : "Follower";
                entry->multicastLabel->setText (entry->role, juce::dontSendNotification);
            }
            // The toggle is shown only for the external sync state value 3 and hidden for every
            // other value, zero included.
            entry->syncToExternalToggle->setVisible (externalSyncState == 3);
            break;
        }

        case SRATE_STATUS:
        {
            WriteLog ("SRATE_STATUS received from (%s)", name);
            uint32_t rate = 0;
            srate_status_rate (body, length, &rate);
            // The reported rate is stored before the leader is selected and followers are
            // adjusted, since both steps read sampleRate from the table.
            entry->sampleRate = static_cast<int32_t> (rate);
            reportValue (*entry, Cell::rate, static_cast<int> (rate));
            selectStoredLeader (*entry);
            // This device is treated as a possible leader: any device that follows it and differs
            // gets the leader's rate.
            followLeaderRate (index);
            break;
        }

        case MANF_VERSIONS_STATUS:
        {
            WriteLog ("MANF_VERSIONS_STATUS received from (%s)", name);
            // A body without a model name leaves the one we have.
            if (const char* model = manf_versions_model_name (body, length))
                copyDeviceText (entry->modelName, sizeof (entry->modelName), model);
            if (const uint8_t* id = manf_versions_manufacturer_id (body, length))
                std::memcpy (entry->manufacturerId, id, sizeof (entry->manufacturerId));
            // The tooltip becomes the model name even when it is still empty, which replaces a
            // tooltip set from the target name.
            entry->nameLabel->setTooltip (displayText (entry->modelName));
            break;
        }

        default:
            break;
    }
}

void MainComponent::followLeaderRate (int leaderIndex)
{
    // applyLeaderRate works on pointers to the first deviceCount entries; slots past deviceCount
    // are never passed.
    std::vector<DeviceData*> table ((std::size_t) deviceCount);
    for (int i = 0; i < deviceCount; ++i)
        table[(std::size_t) i] = &devices[i];

    for (int f : applyLeaderRate (table.data(), deviceCount, leaderIndex))
    {
        WriteLog ("SampleRateChanged %d to (%s)", static_cast<int> (devices[f].sampleRate), devices[f].name);
        // The expected rate is recorded before the request is posted, and the request carries the
        // value applyLeaderRate left in sampleRate.
        expectChange (devices[f], Cell::rate, devices[f].sampleRate);
        postRequest (f, requestSampleRate, static_cast<uint32_t> (devices[f].sampleRate));
    }
}
