// Sample-rate and clocking control: the request queue the tick drains, the
// immediate sample-rate command, the one-second wait for each response, and
// what the row controls ask for.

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
}

void MainComponent::postRequest (int deviceIndex, int32_t requestCode, uint32_t parameter)
{
    if (! requestQueue.post (deviceIndex, requestCode, parameter))
    {
        const char* name = (deviceIndex >= 0 && deviceIndex < deviceCount) ? devices[deviceIndex].name : "?";
        WriteLog ("Request queue full: request %d for (%s) dropped", static_cast<int> (requestCode), name);
    }
}

bool MainComponent::sendControlMessage (const char* deviceName, const uint8_t* body, std::size_t size)
{
    responsePending = true;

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
        responsePending = false;
        return false;
    }

    aud_time deadline {}, now {}, oneSecond { 1, 0 };
    aud_time_now (&now);
    aud_time_add (&deadline, &now, &oneSecond);
    while (aud_time_cmp (&now, &deadline) < 0)
    {
        pollSockets();
        aud_time_now (&now);
        if (! responsePending)
            break;
    }
    return true;
}

void MainComponent::sendPendingRequests()
{
    if (conmonClient == nullptr || ! conmon_client_is_remote_ready (conmonClient))
        return;

    PendingRequest request {};
    while (requestQueue.take (request))
    {
        if (request.deviceIndex < 0 || request.deviceIndex >= deviceCount)
            continue;

        // Copied: a status handled during the wait may add rows, but never
        // moves or removes an entry; the copy just keeps the text stable.
        char name[sizeof (devices[0].name)];
        std::memcpy (name, devices[request.deviceIndex].name, sizeof (name));

        uint8_t body[bodyBufferSize];
        std::memset (body, 0, sizeof (body));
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
                continue;
        }

        sendControlMessage (name, body, size);

        // The wait may have lost the client's readiness (connection lost):
        // keep the rest queued for when it is ready again.
        if (conmonClient == nullptr || ! conmon_client_is_remote_ready (conmonClient))
            return;
    }
}

bool MainComponent::SetSampleRate (const char* deviceName, int rate)
{
    WriteLog ("SetSampleRate: Sending SRATE_CONTROL %d to (%s)", rate, deviceName != nullptr ? deviceName : "");

    // Without a client (its creation failed) there is nobody to send through.
    if (conmonClient == nullptr)
        return false;

    char name[32];
    copyDeviceText (name, sizeof (name), deviceName);

    uint8_t body[bodyBufferSize];
    std::memset (body, 0, sizeof (body));
    srate_control_body_init (body, sizeof (body), 0);
    if (isSupportedRate (rate))
        srate_control_body_set_rate (body, sizeof (body), static_cast<uint32_t> (rate));

    return sendControlMessage (name, body, SRATE_CONTROL_BODY_SIZE);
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
    responsePending = false;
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
