// The controller's skeleton: the tick, the one-time start-up of the
// media-network stack, socket polling, the status line, and the teardown.
//
// The start-up runs in phases that the tick advances: the manager client is
// connected in the first tick; later ticks look whether the manager has
// answered (or its time is up), then start browsing and the ConMon client,
// then, one second later, turn the devices found into rows, a slice of
// them a tick.

#include "controller/Controller.h"

#include "aud/aud_time.h"
#include "aud/dr_devices.h"
#include "aud/medianet_env.h"
#include "browse/db_browse.h"
#include "browse/medianet_dnssd.h"
#include "cmm/cmm_client.h"
#include "controller/ControllerHost.h"
#include "controller/DnssdNotice.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

namespace
{
// How long a tick may go on polling while a request waits for its response
// (so that a queue of quick answers does not take a tick each), and how
// long a tick driven by ready sockets keeps the thread before handing it
// back. Real time: it is the thread's time, whatever clock the host gives.
constexpr auto tickWork = std::chrono::milliseconds (4);

// The status area mentions a request that has waited this long for its
// response, and the control server once the client has been without a
// connection this long (connecting normally takes milliseconds).
constexpr int64_t slowRequestUs = 250000;
constexpr int64_t controlServerGraceUs = 1000000;
constexpr int64_t usPerSecond = 1000000;
// A polling pass's select waits this long when nothing wakes the tick
// (ticked by a heartbeat).
constexpr int32_t heartbeatSelectUs = 500;
// A driver asks again at the latest after this long.
constexpr int64_t longestSleepUs = 60 * usPerSecond;
// Browsing: both DNS-SD service types, and sockets for two browses and 16
// resolves at a time.
constexpr uint32_t browseTypes = 5;
constexpr unsigned int browseSockets = 18;

const char* const managerWaitText = "Waiting for the configuration manager\xE2\x80\xA6";
const char* const managerRetryText = "The configuration manager does not answer; retrying";
const char* const managerGoneText = "The configuration manager has gone; interfaces cannot be chosen until it is back";
const char* const discoveryText = "Discovering devices\xE2\x80\xA6";
const char* const controlServerText = "Not connected to the control server; retrying";
const char* const discoveryLostText = "Device discovery (DNS-SD) is not running; retrying";

void deviceFound (db_browse* browse, const db_browse_event* event, db_change change)
{
    if (auto* self = static_cast<Controller*> (db_browse_get_context (browse)))
        self->handleDeviceFound (event, static_cast<int> (change));
}

void browseServiceChanged (db_browse* browse, db_browse_service_state state)
{
    if (auto* self = static_cast<Controller*> (db_browse_get_context (browse)))
        self->handleDiscoveryService (state == DB_BROWSE_SERVICE_AVAILABLE);
}

int64_t toUs (const aud_time& t)
{
    return static_cast<int64_t> (t.tv_sec) * usPerSecond + t.tv_usec;
}
}

Controller::Controller (ControllerHost& h) : Controller (h, Options {})
{
}

Controller::Controller (ControllerHost& h, Options o)
    : host (h),
      options (o),
      deviceEvents (table, h),
      clockHealth (table, deviceEvents, h),
      changes (table, h),
      requests (h, table, status),
      deviceRegistry (h, table, changes, requests),
      bulk (table, h, status, [this] (BulkSetting setting, int device, int value) { applyOne (setting, device, value); }),
      restore (table, h, status, [this] (const RestoreStep& step) { applyStep (step); }),
      interfaceConfig (h, status)
{
    requests.queue().observer = [this] (const ControlRequest& r)
    {
        changes.requestStateChanged (r);
        deviceEvents.requestStateChanged (r);
        deviceRegistry.requestStateChanged (r);
        if (requestObserver)
            requestObserver (r);
    };
    requests.onStatusMessage =
        [this] (conmon_client* client, const conmon_message_head* head, const uint8_t* body, std::size_t length)
    { deviceRegistry.handleStatusMessage (client, head, body, length); };
    requests.onWork = [this] { tickSoon(); };
    bulk.onWork = [this] { tickSoon(); };
    restore.onWork = [this] { tickSoon(); };
    deviceRegistry.onLeaderRateNotFollowed = [this] (int leader, const std::string& why)
    { deviceEvents.add (DeviceEvent::Kind::rateNotFollowed, leader, why); };
    deviceRegistry.mayGiveUpEntry = [this] (int index) { return ! bulk.involves (index) && ! restore.involves (index); };
}

Controller::~Controller()
{
    if (deviceRegistry.devicesTurnedAway() > 0 || deviceRegistry.entriesGivenUp() > 0)
        host.logf ("Device table full during this run: %d devices turned away, %d entries given to devices that report",
                   deviceRegistry.devicesTurnedAway(), deviceRegistry.entriesGivenUp());
    // In this order: the manager client, the ConMon client (it says goodbye
    // to the server), the routing devices, browsing, the environment.
    interfaceConfig.stop();
    requests.deleteClient();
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
}

void Controller::setRequestObserver (std::function<void (const ControlRequest&)> observer)
{
    requestObserver = std::move (observer);
}

double Controller::nowMs()
{
    return host.nowMs();
}

void Controller::tickSoon()
{
    if (onTickWanted)
        onTickWanted();
}

int64_t Controller::tick()
{
    if (! medianetInitialised)
        initialiseMedianet();

    exchangeWithStack();

    int64_t now = host.nowUs();
    advanceStartup (now);
    const bool started = startup == StartupPhase::finished;
    interfaceConfig.advance (now, started);
    if (started && interfaceConfig.needsChoice() && onInterfacesChoiceWanted)
        onInterfacesChoiceWanted();

    // The stored leaders shown since the last tick take effect, the next
    // devices of a change for many are asked, and a request released by the
    // steps above goes out now.
    deviceRegistry.deliverLeaderChoices();
    bulk.advance();
    restore.advance();
    deviceRegistry.askAgainForMissingStatus (now);
    requests.sendPendingRequests();
    now = host.nowUs();
    changes.expire (now);
    clockHealth.update (now);
    updateStatus (now);
    return std::max<int64_t> (0, nextDueUs (now) - now);
}

// Requests and the stack's sockets. An answer often comes within a few
// milliseconds: ticked by a heartbeat, the tick goes on polling for a few
// milliseconds while requests wait, and sends the next ones as answers come.
// Driven by its sockets, it is woken when an answer arrives, and goes on only
// while answers keep coming. The sockets are read before any request is
// given up: after a tick that came late (the process was not scheduled), an
// answer that arrived in time waits in the socket and must count.
void Controller::exchangeWithStack()
{
    const auto until = std::chrono::steady_clock::now() + tickWork;
    for (;;)
    {
        const int before = requests.queue().inFlightCount();
        pollSockets();
        const bool answered = requests.queue().inFlightCount() < before;
        requests.sendPendingRequests();
        if (requests.queue().inFlightCount() == 0 || std::chrono::steady_clock::now() >= until || (driven && ! answered))
            break;
    }
}

bool Controller::pollSockets()
{
    if (sockets == nullptr)
        return false;

    const auto startedAt = std::chrono::steady_clock::now();
    for (;;)
    {
        aud_socket_set_clear (&socketSet);
        if (aud_sockets_fill (sockets, &socketSet, nullptr) != AUD_SUCCESS)
            return false;
        if (socketSet.count == 0)
            return true;

        // Woken by the sockets themselves, there is nothing to wait for;
        // ticked by a heartbeat, a short wait catches what is on its way.
        const aud_time timeout { 0, driven ? 0 : heartbeatSelectUs };
        int ready = 0;
        bool again = false;
        const aud_error selectError = aud_socket_set_select (&socketSet, &timeout, &ready);
        if (selectError != AUD_SUCCESS)
        {
            const char* name = aud_error_get_name (selectError);
            host.logf ("Error processing sockets: %s (%d)", name != nullptr ? name : "?", static_cast<int> (selectError));
        }
        else
        {
            again = ready > 0;
        }

        const aud_error processError = aud_sockets_process (sockets, &socketSet);
        if (processError != AUD_SUCCESS)
        {
            const char* name = aud_error_get_name (processError);
            host.logf ("Error: %s (%d)", name != nullptr ? name : "?", static_cast<int> (processError));
        }

        // Driven by its sockets, a tick hands the thread back after a few
        // milliseconds even while sockets stay ready: the driver calls again
        // for what is still ready, after the window's own events.
        if (! again || (driven && std::chrono::steady_clock::now() - startedAt >= tickWork))
            return true;
    }
}

// After a tick: the sockets to watch as they are now, and when the stack's
// next timer is due or one of the controller's time limits ends, whichever
// comes first.
int64_t Controller::nextDueUs (int64_t now)
{
    aud_time stackWait { static_cast<int32_t> (longestSleepUs / usPerSecond), 0 };
    aud_socket_set_clear (&watched);
    if (sockets == nullptr || aud_sockets_fill (sockets, &watched, &stackWait) != AUD_SUCCESS)
        aud_socket_set_clear (&watched);

    int64_t due = now + std::min (longestSleepUs, std::max<int64_t> (0, toUs (stackWait)));
    auto dueAt = [&due] (int64_t at) { due = std::min (due, at); };

    if (startup == StartupPhase::notStarted)
        dueAt (now);
    else if (startup == StartupPhase::waitingForManager)
        dueAt (managerDeadlineUs);
    else if (startup == StartupPhase::discovering)
        dueAt (discoveryEndUs);
    else if (startup == StartupPhase::addingRows)
        dueAt (now);

    if (const ControlRequest* current = requests.queue().inFlight();
        current != nullptr && current->state == RequestState::sent)
    {
        dueAt (requests.queue().deadlineUs());
        if (! status.has ("requests", host.nowMs()))   // when the status area mentions it
            dueAt (requests.queue().deadlineUs() - RequestQueue::responseWaitUs + slowRequestUs);
    }
    dueAt (interfaceConfig.nextDueUs());
    dueAt (changes.nextDeadlineUs());
    dueAt (deviceRegistry.nextStatusCheckUs());
    if (deviceRegistry.leaderChoicesWaiting() || bulk.hasWork() || restore.hasWork())
        dueAt (now);
    dueAt (std::max (now, clockHealth.nextDueUs()));
    if (controlServerLostUs >= 0 && ! status.has ("control-server", host.nowMs()))
        dueAt (controlServerLostUs + controlServerGraceUs);
    return due;
}

bool Controller::initialiseMedianet()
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
        host.logf ("Error initialising conmon client library: %s", aud_error_get_message (err, text));
        return false;
    }
    sockets = medianet_env_get_sockets (environment);
    aud_socket_set_clear (&socketSet);

    // 2. The ConMon manager client.
    if (! interfaceConfig.start (environment, options.managerPort, options.clientName))
        return false;

    // Wait for "CONNECTED" and both records, but not for ever: a manager
    // that does not answer must not keep the devices from the table. The
    // tick connects it again later.
    managerDeadlineUs = host.nowUs() + managerWaitSeconds * usPerSecond;
    startup = StartupPhase::waitingForManager;
    status.set ("manager", managerWaitText, host.nowMs());
    return true;
}

// The start-up's waits, one look per tick.
void Controller::advanceStartup (int64_t now)
{
    if (startup == StartupPhase::waitingForManager)
    {
        // The manager is waited for until it is "CONNECTED" and holds both
        // records; a connection that drops again, or the time limit, ends
        // the wait without it.
        cmm_client* manager = interfaceConfig.client();
        const bool connected = cmm_client_get_connection_state (manager) == CMM_CLIENT_STATE_CONNECTED;
        managerConnectedOnce = managerConnectedOnce || connected;
        const bool ready = interfaceConfig.managerReady();
        if (! ready && options.waitForManager && now < managerDeadlineUs && ! (managerConnectedOnce && ! connected))
            return;

        if (ready || ! options.waitForManager)
        {
            status.clear ("manager");
        }
        else
        {
            host.logf ("ConMon manager did not answer within %d seconds; going on without it", managerWaitSeconds);
            interfaceConfig.retryLater (now);
            status.set ("manager", managerRetryText, host.nowMs());
        }

        startup = StartupPhase::finished;
        if (! startBrowsing())
            return;
        discoveryEndUs = host.nowUs() + discoveryWindowUs;
        startup = StartupPhase::discovering;
        status.set ("discovery", discoveryText, host.nowMs());
        // The ConMon client starts connecting with the discovery second, so
        // that the devices found are asked while it lasts.
        requests.createClient (environment, options.conmonPort, options.clientName);
        return;
    }

    if (startup == StartupPhase::discovering && now >= discoveryEndUs)
    {
        startup = StartupPhase::addingRows;
        deviceRegistry.closeDiscoveryWindow();
    }

    // The devices found, a slice a tick; the status area speaks of the
    // discovery until every row is in.
    if (startup == StartupPhase::addingRows && ! deviceRegistry.addDiscoveredRows (DeviceRegistry::rowSliceUs))
    {
        startup = StartupPhase::finished;
        status.clear ("discovery");
    }
}

// Browsing and the routing devices; false when browsing cannot be created.
bool Controller::startBrowsing()
{
    if (! options.browse)
        return true;

    aud_error err = db_browse_new (environment, browseTypes, &browse);
    if (err != AUD_SUCCESS)
    {
        browse = nullptr;
        host.logf ("db_browse_new failed");
        return false;
    }
    if (db_browse_set_max_sockets (browse, browseSockets) != AUD_SUCCESS)
        host.logf ("Error db_browse_set_max_sockets ");
    db_browse_set_context (browse, this);
    db_browse_set_node_callback (browse, &deviceFound);
    db_browse_set_service_callback (browse, &browseServiceChanged);

    if (dr_devices_new_medianet (environment, &routingDevices) != AUD_SUCCESS)
    {
        routingDevices = nullptr;
        host.logf ("Error dr_devices_new_medianet");
    }
    else
    {
        dr_devices_set_context (routingDevices, this);
    }

    db_browse_config browseConfig;
    db_browse_config_init (&browseConfig);
    if (db_browse_start_config (browse, &browseConfig) != AUD_SUCCESS)
        host.logf ("Error db_browse_start_config");
    if (! medianet_dnssd_available())
    {
        host.logf ("%s", dnssdMissingNotice);
        status.show ("dnssd", dnssdMissingNotice);
    }
    else if (db_browse_is_started (browse) && db_browse_get_service_state (browse) == DB_BROWSE_SERVICE_LOST)
    {
        // Not running at the start: browsing begins once it is.
        discoveryServiceLost = true;
        status.set ("dnssd", discoveryLostText, host.nowMs());
    }
    return true;
}

bool Controller::browsing() const
{
    return browse != nullptr && medianet_dnssd_available() && db_browse_is_started (browse) && ! discoveryServiceLost;
}

// The DNS-SD service went away or came back. Browsing tries again by
// itself; meanwhile the rows stay as they are.
void Controller::handleDiscoveryService (bool available)
{
    if (available == ! discoveryServiceLost)
        return;
    discoveryServiceLost = ! available;
    if (available)
    {
        host.logf ("Device discovery (DNS-SD) is running again");
        status.clear ("dnssd");
    }
    else
    {
        host.logf ("Device discovery (DNS-SD) stopped; retrying");
        status.set ("dnssd", discoveryLostText, host.nowMs());
    }
}

void Controller::handleDeviceFound (const db_browse_event* event, int change)
{
    deviceRegistry.handleDeviceFound (event, change);
}

// What the status area says about the services and the requests.
void Controller::updateStatus (int64_t now)
{
    const double nowMs = host.nowMs();

    // The manager's retries, after the start-up gave up on it or when it
    // went away later.
    if (startup == StartupPhase::finished)
    {
        if (interfaceConfig.choiceWaitsForManager())
            status.set ("manager", managerGoneText, nowMs);
        else if (interfaceConfig.retrying())
            status.set ("manager", managerRetryText, nowMs);
        else
            status.clear ("manager");
    }

    // The control server: said once the client has been without a
    // connection for a second (connecting normally takes milliseconds).
    if (requests.client() == nullptr || requests.connected())
    {
        controlServerLostUs = -1;
        status.clear ("control-server");
    }
    else
    {
        if (controlServerLostUs < 0)
            controlServerLostUs = now;
        if (now - controlServerLostUs >= controlServerGraceUs)
        {
            std::string text = controlServerText;
            if (const int n = requests.queue().waiting(); n > 0)
                text += " (" + std::to_string (n) + (n == 1 ? " request" : " requests") + " waiting)";
            status.set ("control-server", text, nowMs);
        }
    }

    // The requests: said when one has waited a quarter of a second for its
    // response, and until the queue is empty.
    const ControlRequest* current = requests.queue().inFlight();
    const bool slow = current != nullptr && current->state == RequestState::sent
                      && now - (requests.queue().deadlineUs() - RequestQueue::responseWaitUs) >= slowRequestUs;
    if (current == nullptr)
    {
        status.clear ("requests");
    }
    else if (slow || status.has ("requests", nowMs))
    {
        const std::string name = current->isSetSampleRate
                                     ? displayForm (current->deviceName, sizeof (current->deviceName)).str()
                                 : table.contains (current->request.deviceIndex)
                                     ? table[current->request.deviceIndex].display.name.str()
                                     : "?";
        std::string text = "Waiting for " + name + " to answer";
        if (const int n = requests.queue().waiting(); n > 0)
            text += " (" + std::to_string (n) + (n == 1 ? " more request" : " more requests") + " queued)";
        text += "\xE2\x80\xA6";
        status.set ("requests", text, nowMs);
    }
}

//==============================================================================
void Controller::setSampleRate (int index, int rate)
{
    if (! table.contains (index) || rate <= 0)
        return;
    deviceRegistry.setSampleRate (table[index], rate);
    tickSoon();
}

void Controller::setPreferredLeader (int index, bool on)
{
    if (! table.contains (index))
        return;
    changes.expect (table[index], Cell::preferredLeader, on ? 1 : 0);
    requests.postCommand (index, requestClocking, on ? clockingPreferredOn : clockingPreferredOff);
}

void Controller::setSyncToExternal (int index, bool on)
{
    if (! table.contains (index))
        return;
    changes.expect (table[index], Cell::syncToExternal, on ? 1 : 0);
    requests.postCommand (index, requestClocking, on ? clockingSyncOn : clockingSyncOff);
}

void Controller::chooseLeader (int index, int leaderIndex)
{
    deviceRegistry.chooseLeader (index, leaderIndex);
    tickSoon();
}

bool Controller::startBulkChange (BulkSetting setting, int value, const std::vector<int>& devices)
{
    const bool started = bulk.start (setting, value, devices);
    tickSoon();
    return started;
}

void Controller::applyOne (BulkSetting setting, int device, int value)
{
    switch (setting)
    {
        case BulkSetting::sampleRate: setSampleRate (device, value); break;
        case BulkSetting::preferredLeader: setPreferredLeader (device, value != 0); break;
        case BulkSetting::syncToExternal: setSyncToExternal (device, value != 0); break;
    }
}

bool Controller::startShowRestore (std::vector<RestoreStep> steps, const std::string& source)
{
    const bool started = restore.start (std::move (steps), source);
    tickSoon();
    return started;
}

void Controller::compareWithShow (std::shared_ptr<const ShowFile> show, const std::string& source)
{
    clockHealth.compareWithShow (std::move (show), source);
    tickSoon();
}

void Controller::applyStep (const RestoreStep& step)
{
    switch (step.setting)
    {
        case ShowSetting::preferredLeader: setPreferredLeader (step.device, step.value != 0); break;
        case ShowSetting::sampleRate: setSampleRate (step.device, step.value); break;
        case ShowSetting::syncToExternal: setSyncToExternal (step.device, step.value != 0); break;
        case ShowSetting::leader:
        {
            const DeviceEntry* leader = step.leader.empty() ? nullptr : table.find (step.leader.c_str());
            chooseLeader (step.device, leader != nullptr ? leader->index : -1);
            break;
        }
    }
}

void Controller::configureInterfaces (int primaryId, int secondaryId)
{
    interfaceConfig.configureInterfaces (primaryId, secondaryId);
    tickSoon();
}
