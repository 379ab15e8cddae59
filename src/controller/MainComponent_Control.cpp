// Sample-rate and clocking control: the request queue the tick drains, the
// immediate sample-rate command, the one-second wait for each response, and
// what the row controls ask for.
//
// One request is out at a time. Its wait for the response is not a loop: the
// request stays "in flight" in the queue, and the tick sends the next one
// when the response has come or the second is over. A user's action that
// comes meanwhile waits its turn in the queue (or, with no room left, is
// refused and the status area says so).

#include "ui/MainComponent.h"

#include "app/WriteLog.h"
#include "aud/aud_time.h"
#include "conmon/conmon_client.h"
#include "conmon/conmon_client_control.h"
#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"
#include "conmon/messages/conmon_vendor_id.h"
#include "controller/ControllerText.h"

#include <cinttypes>
#include <cstring>

namespace
{
constexpr std::size_t bodyBufferSize = 1448;

void controlResponse (conmon_client* client, const conmon_request* requestId, aud_error result)
{
    if (auto* self = static_cast<MainComponent*> (conmon_client_get_context (client)))
        self->handleControlResponse (requestId, result);
}

bool isSupportedRate (int rate)
{
    for (int r : MainComponent::supportedRates)
        if (r == rate)
            return true;
    return false;
}

constexpr double refusalNoticeMs = 8000;
}

void MainComponent::postRequest (int deviceIndex, int32_t requestCode, uint32_t parameter)
{
    if (requestQueue.post (deviceIndex, requestCode, parameter) != 0)
    {
        tickSoon();
    }
    else
    {
        const char* name = (deviceIndex >= 0 && deviceIndex < deviceCount) ? devices[deviceIndex].name : "?";
        WriteLog ("Request queue full: request %d for (%s) dropped", static_cast<int> (requestCode), name);
        status.notify ("refused", std::string ("Too many requests waiting: the change for ") + name + " was not sent",
                       statusNowMs(), refusalNoticeMs);
    }
}

void MainComponent::setRequestObserver (std::function<void (const ControlRequest&)> observer)
{
    requestObserver = std::move (observer);
}

int MainComponent::findDeviceIndex (const char* name)
{
    const DeviceEntry* entry = findDevice (name);
    return entry != nullptr ? entry->index : -1;
}

// Sends one control message; the queue's request in flight is marked sent
// (its one-second wait begins) or failed.
bool MainComponent::sendControlMessage (const char* deviceName, const uint8_t* body, std::size_t size)
{
    const conmon_request* requestId = nullptr;
    conmon_vendor_id vendor;
    std::memcpy (vendor.data, conmon_platform_vendor_id, sizeof (vendor.data));
    const aud_time timeout { 2, 0 };

    const aud_error err = conmon_client_send_control_message (conmonClient, &controlResponse,
                                                              &requestId, deviceName, 0xFFFF, &vendor,
                                                              body, size, &timeout);
    if (err != AUD_SUCCESS)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        WriteLog ("Error sending control message (request): %s", aud_error_get_message (err, text));
        requestQueue.sendFailed (err);
        return false;
    }

    requestQueue.sent (requestId, wallClockUs());
    return true;
}

void MainComponent::sendPendingRequests()
{
    if (conmonClient == nullptr)
        return;

    // The request waiting for its response gives up after one second.
    requestQueue.expire (wallClockUs());

    // Queued requests go out only while the client is remote-ready; direct
    // ones (sample-rate commands) whatever its state. A failed send moves on
    // to the next.
    while (const ControlRequest* next = requestQueue.beginNext (conmon_client_is_remote_ready (conmonClient)))
    {
        if (sendRequest (*next))
            return;
    }
}

// Builds the body of a request and sends it; false when nothing went out.
bool MainComponent::sendRequest (const ControlRequest& r)
{
    uint8_t body[bodyBufferSize];
    std::memset (body, 0, sizeof (body));

    if (r.direct)
    {
        WriteLog ("SetSampleRate: Sending SRATE_CONTROL %d to (%s)", static_cast<int> (r.request.parameter), r.deviceName);
        srate_control_body_init (body, sizeof (body), 0);
        if (isSupportedRate (static_cast<int> (r.request.parameter)))
            srate_control_body_set_rate (body, sizeof (body), r.request.parameter);
        return sendControlMessage (r.deviceName, body, SRATE_CONTROL_BODY_SIZE);
    }

    const PendingRequest& request = r.request;
    if (request.deviceIndex < 0 || request.deviceIndex >= deviceCount)
    {
        requestQueue.sendFailed (AUD_ERR_INVALIDPARAMETER);
        return false;
    }

    // Copied: the text must stay as it is while the stack holds it.
    char name[sizeof (devices[0].name)];
    std::memcpy (name, devices[request.deviceIndex].name, sizeof (name));
    std::size_t size = 0;

    switch (request.requestCode)
    {
        case requestInterface:
            request_body_init (body, sizeof (body), INTERFACE_REQUEST, REQUEST_BODY_PARAMETER);
            size = REQUEST_BODY_SIZE;
            break;

        case requestClocking:
            clocking_control_body_init (body, sizeof (body), 0);
            if ((request.parameter & 3u) != 0)
            {
                clocking_control_body_set_preferred (body, sizeof (body), (request.parameter & 3u) == 3u ? 1 : 0);
                WriteLog ("Sending CLOCKING_CONTROL to (%s)", name);
            }
            if ((request.parameter & 12u) != 0)
            {
                clocking_control_body_set_sync_to_external (body, sizeof (body), (request.parameter & 12u) != 8u ? 1 : 0);
                WriteLog ("Sending CLOCKING_CONTROL to (%s)", name);
            }
            size = CLOCKING_CONTROL_BODY_SIZE;
            break;

        case requestSampleRate:
            srate_control_body_init (body, sizeof (body), 0);
            if (request.parameter != 0)
            {
                WriteLog ("Sending SRATE_CONTROL %d to (%s)", static_cast<int> (request.parameter), name);
                srate_control_body_set_rate (body, sizeof (body), request.parameter);
            }
            size = SRATE_CONTROL_BODY_SIZE;
            break;

        case requestManfVersions:
            request_body_init (body, sizeof (body), MANF_VERSIONS_REQUEST, REQUEST_BODY_PARAMETER);
            size = REQUEST_BODY_SIZE;
            break;

        default:
            requestQueue.sendFailed (AUD_ERR_INVALIDPARAMETER);
            return false;
    }

    return sendControlMessage (name, body, size);
}

bool MainComponent::SetSampleRate (const char* deviceName, int rate)
{
    char name[32];
    copyDeviceText (name, sizeof (name), deviceName);

    // Without a client (its creation failed) there is nobody to send through.
    if (conmonClient == nullptr)
    {
        WriteLog ("SetSampleRate: Sending SRATE_CONTROL %d to (%s)", rate, name);
        status.notify ("refused", std::string ("Not connected to the control server: the rate for ") + name
                                      + " was not sent", statusNowMs(), refusalNoticeMs);
        if (const int index = findDeviceIndex (name); index >= 0)
            putBack (devices[index], Cell::rate, rate, "Not connected to the control server: sample rate "
                                                           + juce::String (rate) + " was not sent");
        return false;
    }

    if (requestQueue.postDirect (findDeviceIndex (name), name, static_cast<uint32_t> (rate)) == 0)
    {
        WriteLog ("Request queue full: SRATE_CONTROL %d for (%s) dropped", rate, name);
        status.notify ("refused", std::string ("Too many requests waiting: the rate for ") + name + " was not sent",
                       statusNowMs(), refusalNoticeMs);
        return false;
    }

    // Out at once unless another request is waiting for its response; the
    // tick follows its wait.
    sendPendingRequests();
    tickSoon();
    return true;
}

void MainComponent::handleControlResponse (const conmon_request* requestId, aud_error result)
{
    if (result != AUD_SUCCESS)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        // The request id as a bare hexadecimal pointer value (glibc's %p
        // would add a second "0x").
        WriteLog ("Got response for request 0x%" PRIxPTR ": %s", reinterpret_cast<uintptr_t> (requestId),
                  aud_error_get_message (result, text));
    }
    requestQueue.answered (requestId, result);
}

void MainComponent::handleLeaderChosen (int row, int selected)
{
    if (row < 0 || row >= deviceCount)
        return;

    DeviceEntry& entry = devices[row];
    if (selected == noLeaderItemId)
    {
        std::memset (entry.leaderName, 0, sizeof (entry.leaderName));
        if (entry.leaderCombo != nullptr)
            entry.leaderCombo->setSelectedId (0, juce::dontSendNotification);
        return;
    }
    if (selected < 1 || selected > deviceCount)
        return;

    const DeviceEntry& leader = devices[selected - 1];
    std::memcpy (entry.leaderName, leader.name, sizeof (entry.leaderName));
    if (leader.sampleRate != 0)
    {
        expectChange (entry, Cell::rate, leader.sampleRate);
        SetSampleRate (entry.name, leader.sampleRate);
    }
}
