#pragma once

#include "aud/aud_error.h"
#include "controller/RequestQueue.h"

#include <cstddef>
#include <cstdint>
#include <functional>

struct medianet_env;
struct conmon_client;
struct conmon_client_event;
struct conmon_message_head;
struct conmon_request;
class ControllerHost;
class DeviceTable;
class StatusBoard;

// The controller's side of the ConMon client: the client itself, the
// registrations and the global status subscription made whenever it becomes
// ready, and the device requests: several wait for their responses at once
// (see RequestQueue), each up to a second. A user's action goes before the
// queued requests (with no room left it is refused and the status area says
// so).
class DeviceRequests
{
public:
    DeviceRequests (ControllerHost& host, DeviceTable& table, StatusBoard& status);
    ~DeviceRequests();

    // Creates the client on the environment (port 0: the server's default
    // port), installs the callbacks and starts its automatic connection;
    // registers and subscribes at once if it is ready already. Failures are
    // logged; false when there is no client.
    bool createClient (medianet_env* environment, uint16_t serverPort, const char* clientName);
    // Deletes the client (it says goodbye to the server).
    void deleteClient();

    conmon_client* client() const noexcept { return conmonClient; }
    bool connected() const;
    bool remoteReady() const;
    // The global status subscription has been accepted on the current
    // connection.
    bool subscribed() const { return statusSubscribed && remoteReady(); }

    // Status messages of every registered channel go here.
    std::function<void (conmon_client*, const conmon_message_head*, const uint8_t*, std::size_t)> onStatusMessage;
    // Asks for a tick soon (a request was posted).
    std::function<void()> onWork;

    // Monitoring.
    void registerLocalMonitoring();
    void registerExternalMonitoring();
    void subscribeToStatus();
    void handleReadyChanged (const conmon_client_event* event);
    void handleSubscribeGlobalResponse (const conmon_request* requestId, aud_error result);
    void registrationFailed (aud_error result);

    // Requests.
    RequestQueue& queue() noexcept { return requestQueue; }
    const RequestQueue& queue() const noexcept { return requestQueue; }
    // Queues a query (the device answers with the status asked for) for a
    // device of the table; its id, 0 when refused.
    uint32_t postQuery (int deviceIndex, int32_t requestCode);
    // The same for a device that has no entry yet.
    uint32_t postQueryTo (const char* deviceName, int32_t requestCode);
    // Queues a command (a CLOCKING_CONTROL or SRATE_CONTROL with a non-zero
    // parameter) for a device of the table; its id, 0 when refused.
    uint32_t postCommand (int deviceIndex, int32_t requestCode, uint32_t parameter);
    // Sends an SRATE_CONTROL to the device before every queued request, as
    // soon as the device has no other request in flight; its id, 0 when it
    // cannot be sent at all.
    uint32_t SetSampleRate (const char* deviceName, int rate);
    // Ends the waits of requests that have had their second, then sends
    // what may go.
    void sendPendingRequests();
    void handleControlResponse (const conmon_request* requestId, aud_error result);
    // An answer to a request whose wait was over (the client gave its slot
    // back then): logged and dropped.
    void handleLateResponse (const char* deviceName, aud_error result);

private:
    uint32_t post (int deviceIndex, const char* name, int32_t requestCode, uint32_t parameter);
    bool sendControlMessage (const char* deviceName, const uint8_t* body, std::size_t size);
    bool sendRequest (const ControlRequest& request);
    std::size_t buildQueuedBody (const PendingRequest& request, const char* name, uint8_t* body, std::size_t capacity);
    int findDeviceIndex (const char* name) const;

    ControllerHost& host;
    DeviceTable& table;
    StatusBoard& status;
    conmon_client* conmonClient = nullptr;
    const int useGlobalSubscription = 1;
    const conmon_request* globalSubscriptionRequest = nullptr;
    bool statusSubscribed = false;
    RequestQueue requestQueue;
};
