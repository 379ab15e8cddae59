// The ConMon client: its creation, the monitoring registrations and the
// status subscription, and the device requests it sends and their answers.

#include "controller/DeviceRequests.h"

#include "aud/medianet_env.h"
#include "conmon/conmon_client.h"
#include "conmon/conmon_client_control.h"
#include "conmon/messages/conmon_channel_type.h"
#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"
#include "conmon/messages/conmon_vendor_id.h"
#include "controller/ControllerHost.h"
#include "controller/ControllerText.h"
#include "controller/DeviceTable.h"
#include "controller/StatusBoard.h"

#include <cinttypes>
#include <cstring>

namespace
{
constexpr std::size_t bodyBufferSize = 1448;
// How long the server may take to relay the device's answer; the
// controller's own wait (RequestQueue::responseWaitUs) is shorter.
const aud_time serverResponseTimeout { 2, 0 };
// The first word of a control message's ConMon head.
constexpr uint16_t controlFirstWord = 0xFFFF;
constexpr double refusalNoticeMs = 8000;
// Request slots of the ConMon client kept free of device requests, for the
// registrations and the subscription that a new connection makes.
constexpr unsigned int reservedSlots = 2;
// Event flags of the ConMon client: local and remote readiness changed.
constexpr uint32_t localReadyChanged = 0x10;
constexpr uint32_t remoteReadyChanged = 0x20;

DeviceRequests* owner (conmon_client* client)
{
    return static_cast<DeviceRequests*> (conmon_client_get_context (client));
}

void controlResponse (conmon_client* client, const conmon_request* requestId, aud_error result)
{
    if (auto* self = owner (client))
        self->handleControlResponse (requestId, result);
}

void clientEvent (const conmon_client_event* event)
{
    if (auto* self = owner (conmon_client_event_get_client (event)))
        self->handleReadyChanged (event);
}

void statusMessage (conmon_client* client, uint16_t, uint16_t, const conmon_message_head* head, const uint8_t* body,
                    size_t bodyLength)
{
    if (auto* self = owner (client); self != nullptr && self->onStatusMessage)
        self->onStatusMessage (client, head, body, bodyLength);
}

void registrationResponse (conmon_client* client, const conmon_request*, aud_error result)
{
    auto* self = owner (client);
    if (result != AUD_SUCCESS && self != nullptr)
        self->registrationFailed (result);
}

void lateResponse (conmon_client* client, uint16_t, const char* deviceName, aud_error result)
{
    if (auto* self = owner (client))
        self->handleLateResponse (deviceName, result);
}

void subscribeGlobalResponse (conmon_client* client, const conmon_request* requestId, aud_error result)
{
    if (auto* self = owner (client))
        self->handleSubscribeGlobalResponse (requestId, result);
}

// Only the global subscription is used: there are no per-device records to
// follow.
void subscriptionsChanged (conmon_client*, unsigned int, const conmon_subscription* const*)
{
}

// Nothing reads the connection state through this callback; the controller
// asks the client when it needs it.
void connectionStateChanged (conmon_client*)
{
}
}

DeviceRequests::DeviceRequests (ControllerHost& h, DeviceTable& t, StatusBoard& s) : host (h), table (t), status (s)
{
}

DeviceRequests::~DeviceRequests()
{
    deleteClient();
}

bool DeviceRequests::createClient (medianet_env* environment, uint16_t serverPort, const char* clientName)
{
    conmon_client_config* config = conmon_client_config_new (clientName);
    if (config == nullptr)
        host.logf ("conmon failed to initialise client: NO_MEMORY");
    else if (serverPort != 0)
        conmon_client_config_set_server_port (config, serverPort);
    const aud_error err = conmon_client_new (environment, config, &conmonClient);
    if (err != AUD_SUCCESS)
    {
        conmonClient = nullptr;
        host.logf ("conmon failed to initialise client");
    }
    conmon_client_config_delete (config);
    if (conmonClient == nullptr)
        return false;

    conmon_client_set_context (conmonClient, this);
    conmon_client_set_event_callback (conmonClient, &clientEvent);
    conmon_client_set_subscriptions_changed_callback (conmonClient, &subscriptionsChanged);
    conmon_client_set_medianet_device_name_changed_callback (
        conmonClient,
        [] (conmon_client* client)
        {
            const char* name = conmon_client_get_medianet_device_name (client);
            if (auto* self = owner (client))
                self->host.logf ("Media-network device name changed to '%s'", name != nullptr ? name : "(null)");
        });
    conmon_client_set_dns_domain_name_changed_callback (
        conmonClient,
        [] (conmon_client* client)
        {
            const char* name = conmon_client_get_dns_domain_name (client);
            if (auto* self = owner (client))
                self->host.logf ("DNS domain name changed to '%s'", name != nullptr ? name : "(null)");
        });
    conmon_client_set_connection_state_callback (conmonClient, &connectionStateChanged);
    conmon_client_set_late_response_callback (conmonClient, &lateResponse);

    if (conmon_client_auto_connect (conmonClient) != AUD_SUCCESS)
        host.logf ("conmon_client_auto_connect failed!");

    if (conmon_client_is_local_ready (conmonClient))
        registerLocalMonitoring();
    if (conmon_client_is_remote_ready (conmonClient))
    {
        registerExternalMonitoring();
        subscribeToStatus();
    }
    return true;
}

void DeviceRequests::deleteClient()
{
    if (conmonClient != nullptr)
    {
        conmon_client_delete (conmonClient);
        conmonClient = nullptr;
    }
}

bool DeviceRequests::connected() const
{
    return conmonClient != nullptr && conmon_client_get_connection_state (conmonClient) == CONMON_CONNECTION_CONNECTED;
}

bool DeviceRequests::remoteReady() const
{
    return conmonClient != nullptr && conmon_client_is_remote_ready (conmonClient);
}

//==============================================================================
void DeviceRequests::registerLocalMonitoring()
{
    const uint16_t types[] = { CONMON_CHANNEL_TYPE_STATUS, CONMON_CHANNEL_TYPE_BROADCAST, CONMON_CHANNEL_TYPE_LOCAL };
    for (uint16_t type : types)
    {
        const aud_error err = conmon_client_register_monitoring_messages (conmonClient, &registrationResponse, nullptr,
                                                                          type, CONMON_SOURCE_LOCAL, &statusMessage);
        if (err != AUD_SUCCESS)
        {
            char text[AUD_ERROR_MESSAGE_SIZE];
            host.logf ("conmon_client_register_monitoring_messages failed: %s (%d)", aud_error_get_message (err, text),
                       static_cast<int> (err));
        }
    }
}

void DeviceRequests::registerExternalMonitoring()
{
    char text[AUD_ERROR_MESSAGE_SIZE];
    aud_error err = conmon_client_register_monitoring_messages (
        conmonClient, &registrationResponse, nullptr, CONMON_CHANNEL_TYPE_STATUS, CONMON_SOURCE_REMOTE, &statusMessage);
    if (err != AUD_SUCCESS)
        host.logf ("failed to register external monitoring channel (status): %s (%d)",
                   aud_error_get_message (err, text), static_cast<int> (err));

    err = conmon_client_register_monitoring_messages (conmonClient, &registrationResponse, nullptr,
                                                      CONMON_CHANNEL_TYPE_BROADCAST, CONMON_SOURCE_REMOTE,
                                                      &statusMessage);
    if (err != AUD_SUCCESS)
        host.logf ("failed to register external monitoring channel (rx broadcast): %s (%d)",
                   aud_error_get_message (err, text), static_cast<int> (err));
}

void DeviceRequests::subscribeToStatus()
{
    if (useGlobalSubscription == 0)
        return;

    // A new subscription: the old one (if any) belonged to an earlier connection.
    statusSubscribed = false;
    const aud_error err = conmon_client_subscribe_global (conmonClient, &subscribeGlobalResponse,
                                                          &globalSubscriptionRequest, CONMON_CHANNEL_TYPE_STATUS);
    if (err != AUD_SUCCESS)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        host.logf ("conmon_client_subscribe_global failed: %s (%d)", aud_error_get_message (err, text),
                   static_cast<int> (err));
    }
}

void DeviceRequests::handleReadyChanged (const conmon_client_event* event)
{
    auto* client = conmon_client_event_get_client (event);
    const uint32_t eventFlags = conmon_client_event_get_flags (event);

    if ((eventFlags & localReadyChanged) != 0 && conmon_client_is_local_ready (client))
        registerLocalMonitoring();
    if ((eventFlags & remoteReadyChanged) != 0 && conmon_client_is_remote_ready (client))
    {
        registerExternalMonitoring();
        subscribeToStatus();
    }
    // Queued requests may go now.
    if (onWork)
        onWork();
}

void DeviceRequests::registrationFailed (aud_error result)
{
    char text[AUD_ERROR_MESSAGE_SIZE];
    host.logf ("Conmon registration failure! %s (%d)", aud_error_get_message (result, text), static_cast<int> (result));
}

void DeviceRequests::handleSubscribeGlobalResponse (const conmon_request* requestId, aud_error result)
{
    if (requestId != nullptr && requestId == globalSubscriptionRequest)
    {
        if (result != AUD_SUCCESS)
            host.logf ("failed to subscribe to all devices");
        statusSubscribed = result == AUD_SUCCESS;
        globalSubscriptionRequest = nullptr;
    }
    else
    {
        host.logf ("unexpected subscription response");
    }
}

//==============================================================================
uint32_t DeviceRequests::postQuery (int deviceIndex, int32_t requestCode)
{
    return postCommand (deviceIndex, requestCode, 0);
}

uint32_t DeviceRequests::postQueryTo (const char* deviceName, int32_t requestCode)
{
    return post (-1, deviceName, requestCode, 0);
}

uint32_t DeviceRequests::postCommand (int deviceIndex, int32_t requestCode, uint32_t parameter)
{
    return post (deviceIndex, table.contains (deviceIndex) ? table[deviceIndex].name : "?", requestCode, parameter);
}

uint32_t DeviceRequests::post (int deviceIndex, const char* name, int32_t requestCode, uint32_t parameter)
{
    const uint32_t id = requestQueue.post (deviceIndex, requestCode, parameter, name);
    if (id != 0)
    {
        if (onWork)
            onWork();
        return id;
    }
    host.logf ("Request queue full: request %d for (%s) dropped", static_cast<int> (requestCode), name);
    status.notify ("refused", "Too many requests waiting: the change for " + displayForm (name).str() + " was not sent",
                   host.nowMs(), refusalNoticeMs);
    return 0;
}

int DeviceRequests::findDeviceIndex (const char* name) const
{
    const DeviceEntry* entry = table.find (name);
    return entry != nullptr ? entry->index : -1;
}

// Sends one control message; the queue's request in flight is marked sent
// (its one-second wait begins) or failed.
bool DeviceRequests::sendControlMessage (const char* deviceName, const uint8_t* body, std::size_t size)
{
    const conmon_request* requestId = nullptr;
    conmon_vendor_id vendor;
    std::memcpy (vendor.data, conmon_platform_vendor_id, sizeof (vendor.data));

    const aud_error err = conmon_client_send_control_message (conmonClient, &controlResponse, &requestId, deviceName,
                                                              controlFirstWord, &vendor, body, size,
                                                              &serverResponseTimeout);
    if (err != AUD_SUCCESS)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        host.logf ("Error sending control message (request): %s", aud_error_get_message (err, text));
        requestQueue.sendFailed (ControllerError (err));
        return false;
    }

    requestQueue.sent (requestId, host.nowUs());
    return true;
}

void DeviceRequests::sendPendingRequests()
{
    if (conmonClient == nullptr)
        return;

    // A request waiting for its response gives up after one second, and
    // the client gives its slot back: an answer that comes later is not
    // this request's (the client reports it as late).
    for (const void* timedOut : requestQueue.expire (host.nowUs()))
        conmon_client_abandon_request (conmonClient, static_cast<const conmon_request*> (timedOut));

    // Queued requests go out only while the client is remote-ready; SetSampleRate
    // ones (sample-rate commands) whatever its state. As many go as the
    // queue lets wait at once, while the client has slots to spare.
    while (conmon_client_get_free_request_count (conmonClient) > reservedSlots)
    {
        const ControlRequest* next = requestQueue.beginNext (conmon_client_is_remote_ready (conmonClient));
        if (next == nullptr)
            return;
        sendRequest (*next);
    }
}

// Builds the body of a request and sends it; false when nothing went out.
bool DeviceRequests::sendRequest (const ControlRequest& r)
{
    uint8_t body[bodyBufferSize];
    std::memset (body, 0, sizeof (body));

    // Copied: the request is the queue's, and the text must stay as it is
    // while the stack holds it.
    char name[sizeof (DeviceData::name)];
    std::memcpy (name, r.deviceName, sizeof (name));

    if (r.isSetSampleRate)
    {
        host.logf ("SetSampleRate: Sending SRATE_CONTROL %d to (%s)", static_cast<int> (r.request.parameter), name);
        srate_control_body_init (body, sizeof (body), 0);
        if (isSupportedSampleRate (r.request.parameter))
            srate_control_body_set_rate (body, sizeof (body), r.request.parameter);
        return sendControlMessage (name, body, SRATE_CONTROL_BODY_SIZE);
    }

    const std::size_t size = name[0] != '\0' ? buildQueuedBody (r.request, name, body, sizeof (body)) : 0;
    if (size == 0)
    {
        requestQueue.sendFailed (ControllerError (AUD_ERR_INVALIDPARAMETER));
        return false;
    }
    return sendControlMessage (name, body, size);
}

// The body of a queued request, logged as it is built; its size, 0 for a
// request code that has none.
std::size_t DeviceRequests::buildQueuedBody (const PendingRequest& request, const char* name, uint8_t* body,
                                             std::size_t capacity)
{
    switch (request.requestCode)
    {
        case requestInterface:
            request_body_init (body, capacity, INTERFACE_REQUEST, REQUEST_BODY_PARAMETER);
            return REQUEST_BODY_SIZE;

        case requestClocking:
        {
            const ClockingChange change = decodeClockingParameter (request.parameter);
            clocking_control_body_init (body, capacity, 0);
            if (change.carriesPreferred)
            {
                clocking_control_body_set_preferred (body, capacity, change.preferred ? 1 : 0);
                host.logf ("Sending CLOCKING_CONTROL to (%s)", name);
            }
            if (change.carriesSync)
            {
                clocking_control_body_set_sync_to_external (body, capacity, change.sync ? 1 : 0);
                host.logf ("Sending CLOCKING_CONTROL to (%s)", name);
            }
            return CLOCKING_CONTROL_BODY_SIZE;
        }

        case requestSampleRate:
            srate_control_body_init (body, capacity, 0);
            if (request.parameter != 0)
            {
                host.logf ("Sending SRATE_CONTROL %d to (%s)", static_cast<int> (request.parameter), name);
                srate_control_body_set_rate (body, capacity, request.parameter);
            }
            return SRATE_CONTROL_BODY_SIZE;

        case requestManfVersions:
            request_body_init (body, capacity, MANF_VERSIONS_REQUEST, REQUEST_BODY_PARAMETER);
            return REQUEST_BODY_SIZE;

        default: return 0;
    }
}

uint32_t DeviceRequests::SetSampleRate (const char* deviceName, int rate)
{
    char name[sizeof (DeviceData::name)];
    copyDeviceText (name, sizeof (name), deviceName);

    // Without a client (its creation failed) there is nobody to send through.
    if (conmonClient == nullptr)
    {
        host.logf ("SetSampleRate: Sending SRATE_CONTROL %d to (%s)", rate, name);
        status.notify ("refused",
                       "Not connected to the control server: the rate for " + displayForm (name).str() + " was not sent",
                       host.nowMs(), refusalNoticeMs);
        return 0;
    }

    const uint32_t id = requestQueue.postSetSampleRate (findDeviceIndex (name), name, static_cast<uint32_t> (rate));
    if (id == 0)
    {
        host.logf ("Request queue full: SRATE_CONTROL %d for (%s) dropped", rate, name);
        status.notify ("refused", "Too many requests waiting: the rate for " + displayForm (name).str() + " was not sent",
                       host.nowMs(), refusalNoticeMs);
        return 0;
    }

    // Out at once unless another request is waiting for its response; the
    // tick follows its wait.
    sendPendingRequests();
    if (onWork)
        onWork();
    return id;
}

void DeviceRequests::handleControlResponse (const conmon_request* requestId, aud_error result)
{
    if (result != AUD_SUCCESS)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        // The request id as a bare hexadecimal pointer value (glibc's %p
        // would add a second "0x").
        host.logf ("Got response for request 0x%" PRIxPTR ": %s", reinterpret_cast<uintptr_t> (requestId),
                   aud_error_get_message (result, text));
    }
    // The link to the server went before the answer came: the request did
    // not go through.
    if (result == AUD_ERR_CONNABORTED)
        requestQueue.lost (requestId, ControllerError (result));
    else
        requestQueue.answered (requestId, ControllerError (result));
}

void DeviceRequests::handleLateResponse (const char* deviceName, aud_error result)
{
    char text[AUD_ERROR_MESSAGE_SIZE];
    host.logf ("Late response from (%s) after the request's wait was over, dropped: %s",
               deviceName != nullptr ? deviceName : "", aud_error_get_message (result, text));
}
