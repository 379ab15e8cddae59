// Interface configuration: what the ConMon manager reports (its interface
// list and system state), the Interfaces dialog, and sending the user's
// choice of primary and secondary interface to the manager.

#include "ui/MainComponent.h"

#include "app/WriteLog.h"
#include "aud/aud_time.h"
#include "cmm/cmm_client.h"
#include "controller/ControllerCallbacks.h"
#include "controller/DisplayText.h"
#include "ui/InterfacesDialog.h"

#include <cstring>
#include <string>

namespace
{
// The manager's names are 16-bit units; the log gets them as UTF-8 (a
// "%ls" conversion would fail on any non-ASCII character in the C locale).
std::string utf8 (const uint16_t* name)
{
    return utf16Text (name, CMM_NAME_CHARS).toStdString();
}

std::string utf8 (const char16_t* name)
{
    return utf16Text (name, interfaceTextUnits).toStdString();
}

void logInterface (const cmm_interface* entry)
{
    const uint8_t* m = cmm_interface_get_mac (entry);
    WriteLog ("%s (%02x:%02x:%02x:%02x:%02x:%02x)", utf8 (cmm_interface_get_name (entry)).c_str(),
              m[0], m[1], m[2], m[3], m[4], m[5]);
}

const char* connectionStateName (int state)
{
    switch (state)
    {
        case 0: return "INITIALISED";
        case 1: return "CONNECTING";
        case 2: return "CONNECTED";
        default: return "?";
    }
}
}

void cmmClientEvent (cmm_client* client, const cmm_client_event* event)
{
    if (auto* self = static_cast<MainComponent*> (cmm_client_get_context (client)))
        self->handleCmmEvent (client, event);
}

void MainComponent::handleCmmEvent (cmm_client* client, const cmm_client_event* event)
{
    if (event == nullptr)
        return;
    const uint32_t eventFlags = event->flags;

    if ((eventFlags & CMM_CLIENT_EVENT_CONNECTION_STATE_CHANGED) != 0)
        WriteLog ("Client connection state is now %s",
                  connectionStateName (static_cast<int> (cmm_client_get_connection_state (client))));

    if ((eventFlags & CMM_CLIENT_EVENT_OPTIONS_CHANGED) != 0)
    {
        WriteLog ("Interfaces:");
        updateInterfaceList();
    }

    if ((eventFlags & CMM_CLIENT_EVENT_SYSTEM_STATE_CHANGED) != 0)
    {
        if (const cmm_system_state* state = cmm_client_get_system_state (client))
        {
            systemStatus = cmm_system_state_get_status (state);
            WriteLog ("System status: %s (%04x)", cmm_system_status_name (systemStatus), static_cast<unsigned> (systemStatus));
            const char* deviceName = cmm_system_state_get_device_name (state);
            WriteLog ("Media-network device name: %s", deviceName != nullptr ? deviceName : "");
            updateConfiguredInterfaces (true);
        }
    }

    if ((eventFlags & CMM_CLIENT_EVENT_REQUEST_COMPLETED) != 0)
    {
        if (event->result == AUD_SUCCESS)
        {
            WriteLog ("Request completed");
        }
        else
        {
            char text[AUD_ERROR_MESSAGE_SIZE];
            WriteLog ("Request failed %s", aud_error_get_message (event->result, text));
        }
    }
}

// Rebuilds interfaceList from the manager's current options list. The list
// is replaced, not appended to, so the dialog shows what the manager offers
// now; it never holds more than maxInterfaces entries.
void MainComponent::updateInterfaceList()
{
    const cmm_interface_list* options = cmm_client_get_options (managerClient);

    interfaceCount = 0;
    std::memset (interfaceList, 0, sizeof (interfaceList));

    const uint16_t count = cmm_interface_list_get_count (options);
    for (uint16_t i = 0; i < count; ++i)
    {
        const cmm_interface* entry = cmm_interface_list_get (options, i);
        if (entry == nullptr)
            break;
        if (! cmm_interface_is_set (entry))
        {
            WriteLog ("NONE");
            continue;
        }
        logInterface (entry);
        if (interfaceCount >= maxInterfaces)
            continue;

        InterfaceEntry& e = interfaceList[interfaceCount++];
        const uint16_t* name = cmm_interface_get_name (entry);
        for (int k = 0; k < interfaceTextUnits - 1 && name != nullptr && name[k] != 0; ++k)
            e.name[k] = static_cast<char16_t> (name[k]);
        std::memcpy (e.macAddress, cmm_interface_get_mac (entry), sizeof (e.macAddress));
    }

    // Indexes into the old list mean nothing in the new one.
    updateConfiguredInterfaces (false);

    if (onInterfaceListChanged)
        onInterfaceListChanged();
}

// Finds the configured primary and secondary interface in interfaceList by
// MAC address (the current configuration of the manager's system state).
void MainComponent::updateConfiguredInterfaces (bool log)
{
    primaryInterfaceIndex = -1;
    secondaryInterfaceIndex = -1;

    const cmm_system_state* state = managerClient != nullptr ? cmm_client_get_system_state (managerClient) : nullptr;
    if (state == nullptr)
        return;

    if (log)
        WriteLog ("Current config:");
    const cmm_interface_list* current = cmm_system_state_get_current_config (state);
    const uint16_t count = cmm_interface_list_get_count (current);
    for (uint16_t i = 0; i < count; ++i)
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
            if (i == 0)
                primaryInterfaceIndex = k;
            else
                secondaryInterfaceIndex = k;
            break;
        }
    }

    if (log)
    {
        WriteLog ("Pending config:");
        const cmm_interface_list* pending = cmm_system_state_get_pending_config (state);
        const uint16_t pendingCount = cmm_interface_list_get_count (pending);
        for (uint16_t i = 0; i < pendingCount; ++i)
            if (const cmm_interface* entry = cmm_interface_list_get (pending, i))
                logInterface (entry);
    }
}

void MainComponent::configureInterfaces (int primaryId, int secondaryId)
{
    if (primaryId == 0 && secondaryId == 0)
    {
        WriteLog ("No interface selected!");
        return;
    }

    // One change at a time: the manager takes one configuration request at
    // a time, and the one sent is not applied yet.
    if (interfaceChange.active)
    {
        WriteLog ("Interface change still being applied; the new choice was not sent");
        status.notify ("refused", "An interface change is still being applied; the new choice was not sent",
                       statusNowMs(), 8000);
        return;
    }

    char text[AUD_ERROR_MESSAGE_SIZE];
    if (managerClient == nullptr)
    {
        WriteLog ("Error sending config: %s\n", aud_error_get_message (AUD_ERR_INVALIDSTATE, text));
        return;
    }

    auto chosen = [this] (int id) -> const InterfaceEntry*
    {
        return (id >= 1 && id <= interfaceCount) ? &interfaceList[id - 1] : nullptr;
    };

    const cmm_interface_list* options = cmm_client_get_options (managerClient);
    cmm_request_list* requestList = cmm_client_get_request_list (managerClient);
    cmm_request_list_clear (requestList);

    for (const InterfaceEntry* entry : { chosen (primaryId), chosen (secondaryId) })
    {
        if (entry != nullptr && entry->name[0] != 0)
        {
            uint16_t name[CMM_NAME_CHARS] = {};
            for (int i = 0; i < interfaceTextUnits - 1 && entry->name[i] != 0; ++i)
                name[i] = static_cast<uint16_t> (entry->name[i]);

            const cmm_interface* option = cmm_interface_list_find_name (options, name);
            if (option == nullptr)
            {
                WriteLog ("Unknown interface (%s)!", utf8 (entry->name).c_str());
                return;
            }
            cmm_request_list_add (requestList, options, cmm_interface_get_mac (option));
        }
        else
        {
            cmm_request_list_add_empty (requestList);
        }
    }

    cmm_config_request request {};
    request.flags = CMM_CONFIG_FLAG_INTERFACES;
    request.interfaces = requestList;
    request.lock = false;
    const aud_error err = cmm_client_set_system_config (managerClient, &request);
    if (err != AUD_SUCCESS)
    {
        WriteLog ("Error sending config: %s\n", aud_error_get_message (err, text));
        return;
    }

    // The tick follows the change until the manager has applied it, but not
    // for ever.
    interfaceChange.active = true;
    interfaceChange.deadline = wallClockUs() + configureWaitSeconds * int64_t { 1000000 };
    status.set ("interfaces", "Applying interface change\xE2\x80\xA6", statusNowMs());
}

// One look per tick at the interface change being applied: over when the
// manager has answered the request and holds no pending configuration.
void MainComponent::advanceInterfaceChange()
{
    if (! interfaceChange.active)
        return;

    bool done = managerClient == nullptr;
    if (! done && ! cmm_client_request_pending (managerClient))
    {
        const cmm_system_state* state = cmm_client_get_system_state (managerClient);
        done = state == nullptr || cmm_system_state_get_pending_config (state) == nullptr;
    }

    if (! done && wallClockUs() >= interfaceChange.deadline)
    {
        WriteLog ("Interface configuration not applied within %d seconds", configureWaitSeconds);
        status.notify ("interfaces", "The configuration manager did not apply the interface change within "
                                         + std::to_string (configureWaitSeconds) + " s",
                       statusNowMs(), 10000);
        interfaceChange.active = false;
        return;
    }
    if (done)
    {
        interfaceChange.active = false;
        status.clear ("interfaces");
    }
}

// The tick asks for the dialog while the manager reports "Invalid Config";
// it opens from the message loop, so that its modal loop never runs inside
// the tick.
void MainComponent::openInterfacesDialogLater()
{
    if (interfacesDialogOpen || dialogOpenPosted)
        return;
    dialogOpenPosted = true;
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (self == nullptr)
            return;
        self->dialogOpenPosted = false;
        if (self->systemStatus == 3 && ! self->interfaceChange.active)
            self->showInterfacesDialog();
    });
}

void MainComponent::showInterfacesDialog()
{
    if (interfacesDialogOpen)
        return;
    interfacesDialogOpen = true;

    auto content = std::make_unique<Interfaces> (*this);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Select Interface";
    options.dialogBackgroundColour = juce::Colour (0xff0d181e);
    options.content.setNonOwned (content.get());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

#if JUCE_MODAL_LOOPS_PERMITTED
    options.runModal();
#else
    // Without nested loops the dialog stays open on its own; keep the
    // content alive with the window.
    options.content.setOwned (content.release());
    options.launchAsync();
#endif
}
