// The controller's skeleton: the tick, the one-time start-up of the
// media-network stack, the collection and ordering of the devices found in
// the first second, socket polling, and the teardown.
//
// The start-up runs in phases that the tick advances: the manager client is
// connected in the first tick; later ticks look whether the manager has
// answered (or its time is up), then start browsing, then, one second later,
// turn the devices found into rows and create the ConMon client. Between two
// ticks the message loop handles the user's input and repaints.

#include "ui/MainComponent.h"

#include "app/Fonts.h"
#include "app/WriteLog.h"
#include "aud/aud_time.h"
#include "aud/dr_devices.h"
#include "aud/medianet_env.h"
#include "browse/db_browse.h"
#include "cmm/cmm_client.h"
#include "browse/db_node.h"
#include "browse/db_tree.h"
#include "browse/medianet_dnssd.h"
#include "controller/DnssdNotice.h"
#include "conmon/conmon_client.h"
#include "controller/ControllerCallbacks.h"
#include "controller/DisplayText.h"

#include <algorithm>
#include <cstring>

namespace
{
const char* const clientName = "Quendariset";

MainComponent* owner (conmon_client* client)
{
    return static_cast<MainComponent*> (conmon_client_get_context (client));
}

void deviceFound (db_browse* browse, const db_browse_event* event, db_change change)
{
    if (auto* self = static_cast<MainComponent*> (db_browse_get_context (browse)))
        self->handleDeviceFound (event, static_cast<int> (change));
}

void deviceNameChanged (conmon_client* client)
{
    const char* name = conmon_client_get_medianet_device_name (client);
    WriteLog ("Media-network device name changed to '%s'", name != nullptr ? name : "(null)");
}

void dnsDomainNameChanged (conmon_client* client)
{
    const char* name = conmon_client_get_dns_domain_name (client);
    WriteLog ("DNS domain name changed to '%s'", name != nullptr ? name : "(null)");
}

void connectionStateChanged (conmon_client* client)
{
    if (auto* self = owner (client))
        self->handleConnectionStateChanged (static_cast<int> (conmon_client_get_connection_state (client)));
}

// How long a tick may go on polling while a request waits for its response
// (so that a queue of quick answers does not take a tick each).
constexpr double tickWorkMs = 4.0;

// The status area mentions a request that has waited this long for its
// response, and the control server once the client has been without a
// connection this long (connecting normally takes milliseconds).
constexpr int64_t slowRequestUs = 250000;
constexpr double controlServerGraceMs = 1000.0;

const char* const managerWaitText = "Waiting for the configuration manager\xE2\x80\xA6";
const char* const managerRetryText = "The configuration manager does not answer; retrying";
const char* const discoveryText = "Discovering devices\xE2\x80\xA6";
const char* const controlServerText = "Not connected to the control server; retrying";
}

double MainComponent::statusNowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

int64_t MainComponent::wallClockUs()
{
    aud_time now {};
    aud_time_now (&now);
    return static_cast<int64_t> (now.tv_sec) * 1000000 + now.tv_usec;
}

MainComponent::~MainComponent()
{
    // Nothing may tick any more: the loop lets go of the sockets before the
    // stack closes them.
    stopTimer();
    tickSoonUpdater.cancelPendingUpdate();
    socketWatch.reset();
    driving = false;
    if (interfacesWindow != nullptr)
        delete interfacesWindow.getComponent();

    for (auto& header : headerLabels)
        header.reset();

    if (managerClient != nullptr)
    {
        cmm_client_disconnect (managerClient);
        cmm_client_close (managerClient);
        cmm_client_delete (managerClient);
        managerClient = nullptr;
    }
    if (conmonClient != nullptr)
    {
        conmon_client_delete (conmonClient);
        conmonClient = nullptr;
    }
    if (routingDevices != nullptr)
    {
        dr_devices_delete (routingDevices);
        routingDevices = nullptr;
    }
    if (browse != nullptr)
    {
        db_browse_delete (browse);
        browse = nullptr;
    }
    if (environment != nullptr)
    {
        medianet_env_delete (environment);
        environment = nullptr;
        sockets = nullptr;
    }

    mediumFont.reset();
    // The 16 entries and their row widgets go with the members.
}

void MainComponent::timerCallback()
{
    if (! medianetInitialised)
        initialiseMedianet();

    exchangeWithStack();

    advanceStartup();
    if (startup == StartupPhase::finished)
    {
        if (managerRetryAllowed)
            connectManager();
        if (systemStatus == 3 && ! interfaceChange.active)
            openInterfacesDialogLater();
    }
    advanceInterfaceChange();

    // A request released by the steps above goes out now.
    sendPendingRequests();
    updateStatus();

    if (driving)
        scheduleNextTick();
}

// Requests and the stack's sockets, one request at a time. A response
// usually comes within a millisecond: ticked by the heartbeat, the tick goes
// on polling for a few milliseconds while a request waits for it, and sends
// the next one as soon as it is there. Driving itself, it is woken when the
// response arrives, and goes on only while answers keep coming.
void MainComponent::exchangeWithStack()
{
    const double until = statusNowMs() + tickWorkMs;
    sendPendingRequests();
    for (;;)
    {
        const ControlRequest* before = requestQueue.inFlight();
        const uint32_t waitingFor = before != nullptr ? before->id : 0;
        pollSockets();
        const bool answered = waitingFor != 0 && requestQueue.inFlight() == nullptr;
        sendPendingRequests();
        if (requestQueue.inFlight() == nullptr || statusNowMs() >= until || (driving && ! answered))
            break;
    }
}

void MainComponent::startDriving()
{
    if (! drivesItself || driving)
        return;
    driving = true;
    // A ready socket asks for a tick like a user action does: one tick, in
    // turn with the window's own messages, however many sockets are ready.
    socketWatch = std::make_unique<SocketWatch> ([this] { tickSoon(); });
    tickSoonUpdater.tick = [this] { timerCallback(); };
    tickSoon();
}

void MainComponent::tickSoon()
{
    if (driving)
        tickSoonUpdater.triggerAsyncUpdate();
}

// After a tick: the loop watches the stack's sockets as they are now, and
// this component's timer fires when the stack's next timer is due or one of
// the controller's time limits ends, whichever comes first.
void MainComponent::scheduleNextTick()
{
    aud_time stackDue { 60, 0 };
    aud_socket_set_clear (&watchSet);
    if (sockets != nullptr && aud_sockets_fill (sockets, &watchSet, &stackDue) == AUD_SUCCESS)
        socketWatch->update (watchSet);
    else
        socketWatch->clear();

    const int64_t nowUs = wallClockUs();
    int64_t delayUs = static_cast<int64_t> (stackDue.tv_sec) * 1000000 + stackDue.tv_usec;
    auto dueAt = [&delayUs, nowUs] (int64_t atUs) { delayUs = std::min (delayUs, atUs - nowUs); };

    if (startup == StartupPhase::notStarted)
        delayUs = 0;
    else if (startup == StartupPhase::waitingForManager)
        dueAt (managerDeadline);
    else if (startup == StartupPhase::discovering)
        dueAt (discoveryEnd);

    if (const ControlRequest* current = requestQueue.inFlight(); current != nullptr && current->state == RequestState::sent)
    {
        dueAt (requestQueue.deadlineUs());
        if (! status.has ("requests", statusNowMs()))   // when the status area mentions it
            dueAt (requestQueue.deadlineUs() - RequestQueue::responseWaitUs + slowRequestUs);
    }
    if (interfaceChange.active)
        dueAt (interfaceChange.deadline);

    // Time limits on the steady clock.
    const double nowMs = statusNowMs();
    auto dueAtMs = [&delayUs, nowMs] (double atMs) { delayUs = std::min (delayUs, static_cast<int64_t> ((atMs - nowMs) * 1000.0)); };
    if (startup == StartupPhase::finished && managerRetryAllowed && ! managerReady())
        dueAtMs (nextManagerRetryMs);
    if (controlServerLostMs >= 0 && ! status.has ("control-server", nowMs))
        dueAtMs (controlServerLostMs + controlServerGraceMs);

    // Whole milliseconds, rounded up so that what is due is due then.
    const int delayMs = static_cast<int> (std::clamp<int64_t> ((delayUs + 999) / 1000, 1, 60000));
    startTimer (delayMs);
}

bool MainComponent::pollSockets()
{
    if (sockets == nullptr)
        return false;

    const double startMs = statusNowMs();
    for (;;)
    {
        aud_socket_set_clear (&socketSet);
        if (aud_sockets_fill (sockets, &socketSet, nullptr) != AUD_SUCCESS)
            return false;
        if (socketSet.count == 0)
            return true;

        // Woken by the sockets themselves, there is nothing to wait for;
        // ticked by the heartbeat, a short wait catches what is on its way.
        const aud_time timeout { 0, driving ? 0 : 500 };
        int ready = 0;
        bool again = false;
        const aud_error selectError = aud_socket_set_select (&socketSet, &timeout, &ready);
        if (selectError != AUD_SUCCESS)
        {
            const char* name = aud_error_get_name (selectError);
            WriteLog ("Error processing sockets: %s (%d)", name != nullptr ? name : "?", static_cast<int> (selectError));
        }
        else
        {
            again = ready > 0;
        }

        const aud_error processError = aud_sockets_process (sockets, &socketSet);
        if (processError != AUD_SUCCESS)
        {
            const char* name = aud_error_get_name (processError);
            WriteLog ("Error: %s (%d)", name != nullptr ? name : "?", static_cast<int> (processError));
        }

        // Driving itself, a tick hands the thread back to the event loop
        // after a few milliseconds even while sockets stay ready (a burst of
        // DNS-SD answers, each handled with blocking calls into the DNS-SD
        // library): the loop calls again for what is still ready, after the
        // window's own events.
        if (! again || (driving && statusNowMs() - startMs >= tickWorkMs))
            return true;
    }
}

bool MainComponent::managerReady() const
{
    return managerClient != nullptr
        && cmm_client_get_connection_state (managerClient) == 2
        && cmm_client_get_options (managerClient) != nullptr
        && cmm_client_get_system_state (managerClient) != nullptr;
}

// Called from the tick while the manager has not answered (or has gone
// away): once it holds its records the wait is over; otherwise a new connect
// goes out every managerRetrySeconds.
void MainComponent::connectManager()
{
    if (managerClient == nullptr)
        return;

    if (managerReady())
    {
        if (managerWaiting)
            WriteLog ("ConMon manager connected");
        managerWaiting = false;
        return;
    }

    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    if (nowMs < nextManagerRetryMs)
        return;
    nextManagerRetryMs = nowMs + managerRetrySeconds * 1000.0;

    if (cmm_client_get_connection_state (managerClient) != 0 || cmm_client_request_pending (managerClient))
        return;

    managerWaiting = true;
    const aud_error err = cmm_client_connect (managerClient);
    if (err != AUD_SUCCESS)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        WriteLog ("Error connecting client: %s", aud_error_get_message (err, text));
    }
}

bool MainComponent::initialiseMedianet()
{
    char text[AUD_ERROR_MESSAGE_SIZE];
    medianetInitialised = true;
    // Whatever fails below ends the start-up for good.
    startup = StartupPhase::finished;

    // 1. The environment.
    medianet_env_config* envConfig = medianet_env_config_new();
    aud_error err = AUD_ERR_NOMEMORY;
    if (envConfig != nullptr)
        err = medianet_env_new (envConfig, &environment);
    medianet_env_config_delete (envConfig);
    if (err != AUD_SUCCESS)
    {
        environment = nullptr;
        WriteLog ("Error initialising conmon client library: %s", aud_error_get_message (err, text));
        return false;
    }
    sockets = medianet_env_get_sockets (environment);
    aud_socket_set_clear (&socketSet);

    // 2. The ConMon manager client.
    managerClient = cmm_client_new (environment);
    if (managerClient == nullptr)
    {
        WriteLog ("Error creating cmm client: NO_MEMORY");
        return false;
    }
    err = cmm_client_set_server_port (managerClient, 0);
    if (err != AUD_SUCCESS)
    {
        WriteLog ("Error setting client's server port: %s", aud_error_get_message (err, text));
        return false;
    }
    err = cmm_client_init (managerClient, clientName);
    if (err != AUD_SUCCESS)
    {
        WriteLog ("Error initialising client: %s", aud_error_get_message (err, text));
        return false;
    }
    cmm_client_set_context (managerClient, this);
    cmm_client_set_event_callback (managerClient, &cmmClientEvent);
    err = cmm_client_connect (managerClient);
    if (err != AUD_SUCCESS)
    {
        WriteLog ("Error connecting client: %s", aud_error_get_message (err, text));
        return false;
    }
    managerRetryAllowed = true;

    // Wait for "CONNECTED" and both records, but not for ever: a manager
    // that does not answer must not keep the devices from the table. The
    // tick connects it again later.
    managerDeadline = wallClockUs() + managerWaitSeconds * int64_t { 1000000 };
    startup = StartupPhase::waitingForManager;
    status.set ("manager", managerWaitText, statusNowMs());
    return true;
}

// The start-up's waits, one look per tick.
void MainComponent::advanceStartup()
{
    if (startup == StartupPhase::waitingForManager)
    {
        // The manager is waited for until it is "CONNECTED" and holds both
        // records; a connection that drops again, or the time limit, ends
        // the wait without it.
        const bool connected = cmm_client_get_connection_state (managerClient) == 2;
        managerConnectedOnce = managerConnectedOnce || connected;
        const bool ready = managerReady();
        if (! ready && wallClockUs() < managerDeadline && ! (managerConnectedOnce && ! connected))
            return;

        if (ready)
        {
            status.clear ("manager");
        }
        else
        {
            WriteLog ("ConMon manager did not answer within %d seconds; going on without it", managerWaitSeconds);
            managerWaiting = true;
            nextManagerRetryMs = juce::Time::getMillisecondCounterHiRes() + managerRetrySeconds * 1000.0;
            status.set ("manager", managerRetryText, statusNowMs());
        }

        startup = StartupPhase::finished;
        if (! startBrowsing())
            return;
        discoveryEnd = wallClockUs() + 1000000;
        startup = StartupPhase::discovering;
        status.set ("discovery", discoveryText, statusNowMs());
        return;
    }

    if (startup == StartupPhase::discovering && wallClockUs() >= discoveryEnd)
    {
        startup = StartupPhase::finished;
        status.clear ("discovery");
        finishDiscovery();
    }
}

// Browsing and the routing devices; false when browsing cannot be created.
bool MainComponent::startBrowsing()
{
    aud_error err = db_browse_new (environment, 5, &browse);
    if (err != AUD_SUCCESS)
    {
        browse = nullptr;
        WriteLog ("db_browse_new failed");
        return false;
    }
    if (db_browse_set_max_sockets (browse, 18) != AUD_SUCCESS)
        WriteLog ("Error db_browse_set_max_sockets ");
    db_browse_set_context (browse, this);
    db_browse_set_node_callback (browse, &deviceFound);

    if (dr_devices_new_medianet (environment, &routingDevices) != AUD_SUCCESS)
    {
        routingDevices = nullptr;
        WriteLog ("Error dr_devices_new_medianet");
    }
    else
    {
        dr_devices_set_context (routingDevices, this);
    }

    db_browse_config browseConfig;
    db_browse_config_init (&browseConfig);
    if (db_browse_start_config (browse, &browseConfig) != AUD_SUCCESS)
        WriteLog ("Error db_browse_start_config");
    if (! medianet_dnssd_available())
    {
        WriteLog ("%s", dnssdMissingNotice);
        status.show ("dnssd", dnssdMissingNotice);
    }
    return true;
}

// The end of the discovery second: the devices found become rows, in their
// sorted order, then the ConMon client starts connecting by itself. From now
// on browsing adds its devices as it reports them.
void MainComponent::finishDiscovery()
{
    discoveryWindowClosed = true;
    foundDevices.sort();
    for (int i = 0; i < foundDevices.size(); ++i)
        deviceAdvertised (foundDevices[i].name, foundDevices[i].targetName);

    conmon_client_config* config = conmon_client_config_new (clientName);
    if (config == nullptr)
        WriteLog ("conmon failed to initialise client: NO_MEMORY");
    const aud_error err = conmon_client_new (environment, config, &conmonClient);
    if (err != AUD_SUCCESS)
    {
        conmonClient = nullptr;
        WriteLog ("conmon failed to initialise client");
    }
    conmon_client_config_delete (config);

    if (conmonClient != nullptr)
    {
        conmon_client_set_context (conmonClient, this);
        conmon_client_set_event_callback (conmonClient, &conmonClientEvent);
        conmon_client_set_subscriptions_changed_callback (conmonClient, &conmonSubscriptionsChanged);
        conmon_client_set_medianet_device_name_changed_callback (conmonClient, &deviceNameChanged);
        conmon_client_set_dns_domain_name_changed_callback (conmonClient, &dnsDomainNameChanged);
        conmon_client_set_connection_state_callback (conmonClient, &connectionStateChanged);

        if (conmon_client_auto_connect (conmonClient) != AUD_SUCCESS)
            WriteLog ("conmon_client_auto_connect failed!");

        if (conmon_client_is_local_ready (conmonClient))
            registerLocalMonitoring();
        if (conmon_client_is_remote_ready (conmonClient))
        {
            registerExternalMonitoring();
            subscribeToStatus();
        }
    }
}

// What the status area says about the services and the requests.
void MainComponent::updateStatus()
{
    const double now = statusNowMs();

    // The manager's retries, after the start-up gave up on it or when it
    // went away later.
    if (startup == StartupPhase::finished)
    {
        if (managerWaiting)
            status.set ("manager", managerRetryText, now);
        else
            status.clear ("manager");
    }

    // The control server: said once the client has been without a connection
    // for a second (connecting normally takes milliseconds).
    const bool connected = conmonClient != nullptr
                        && conmon_client_get_connection_state (conmonClient) == CONMON_CONNECTION_CONNECTED;
    if (conmonClient == nullptr || connected)
    {
        controlServerLostMs = -1;
        status.clear ("control-server");
    }
    else
    {
        if (controlServerLostMs < 0)
            controlServerLostMs = now;
        if (now - controlServerLostMs >= controlServerGraceMs)
        {
            std::string text = controlServerText;
            if (const int n = requestQueue.waiting(); n > 0)
                text += " (" + std::to_string (n) + (n == 1 ? " request" : " requests") + " waiting)";
            status.set ("control-server", text, now);
        }
    }

    // The requests: said when one has waited a quarter of a second for its
    // response, and until the queue is empty.
    const ControlRequest* current = requestQueue.inFlight();
    const bool slow = current != nullptr && current->state == RequestState::sent
                   && wallClockUs() - (requestQueue.deadlineUs() - RequestQueue::responseWaitUs) >= slowRequestUs;
    if (current == nullptr)
    {
        status.clear ("requests");
    }
    else if (slow || status.has ("requests", now))
    {
        const char* name = current->direct ? current->deviceName
                         : (current->request.deviceIndex >= 0 && current->request.deviceIndex < deviceCount)
                               ? devices[current->request.deviceIndex].name : "?";
        std::string text = std::string ("Waiting for ") + name + " to answer";
        if (const int n = requestQueue.waiting(); n > 0)
            text += " (" + std::to_string (n) + (n == 1 ? " more request" : " more requests") + " queued)";
        text += "\xE2\x80\xA6";
        status.set ("requests", text, now);
    }
}

//==============================================================================
void MainComponent::handleDeviceFound (const db_browse_event* nodeEvent, int change)
{
    if (nodeEvent == nullptr || nodeEvent->kind != DB_EVENT_DEVICE)
        return;

    const char* name = db_node_get_name (nodeEvent->node);
    const char* host = db_node_get_host_name (nodeEvent->node);
    if (name == nullptr)
        return;

    if (change == DB_CHANGE_REMOVED)
    {
        // Room again for a later report.
        if (foundDevices.forget (name))
            foundOverflowLogged = false;
        deviceWithdrawn (name);
        return;
    }
    if (change != DB_CHANGE_ADDED && change != DB_CHANGE_CHANGED)
        return;

    if (change == DB_CHANGE_ADDED)
        WriteLog ("Found (%s/%s)", name, host != nullptr ? host : "(null)");

    if (! discoveryWindowClosed
        && foundDevices.record (name, host) == FoundDeviceList::Recorded::full && ! foundOverflowLogged)
    {
        foundOverflowLogged = true;
        WriteLog ("Found-device list full (%d devices): (%s) and later reports not recorded", foundDevices.size(), name);
    }
    deviceAdvertised (name, host);
}
