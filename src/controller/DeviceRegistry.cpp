// How devices enter the table (browsing, status messages, the discovery
// window's close), each status message applied, the leaders and the
// follower rule, and the queries asked again when their status is lost.

#include "controller/DeviceRegistry.h"

#include "aud/aud_socket.h"
#include "browse/db_node.h"
#include "browse/db_tree.h"
#include "conmon/conmon_client.h"
#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_interface_status.h"
#include "conmon/messages/conmon_manf_versions.h"
#include "conmon/messages/conmon_message_head.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"
#include "controller/ControllerHost.h"
#include "controller/ControllerText.h"
#include "controller/DeviceRequests.h"
#include "controller/DeviceTable.h"
#include "controller/PendingChanges.h"
#include "controller/StatusBodyCheck.h"

#include <algorithm>
#include <cstring>
#include <limits>

static_assert (maxSavedDevices == maxDevices, "a run must read back every device it saved");

namespace
{
// Names refused while the table is full are remembered (to count each once)
// up to this many; later ones are refused uncounted.
constexpr std::size_t maxRejectedNamesKept = 4096;
// CLOCKING_STATUS: the device offers sync to an external clock.
constexpr uint16_t externalSyncAvailable = 3;
// What a new device is asked, in this order.
constexpr int32_t initialQueries[] = { requestManfVersions, requestInterface, requestClocking, requestSampleRate };
// Status messages kept during the discovery window for devices without an
// entry yet: the latest of each kind of every device the table can hold.
constexpr std::size_t maxHeldStatuses = 4 * maxDevices;

// The status a query asks for (0 for a request that is no query).
uint16_t statusAskedBy (const PendingRequest& r)
{
    if (! isQuery (r))
        return 0;
    switch (r.requestCode)
    {
        case requestManfVersions: return MANF_VERSIONS_STATUS;
        case requestInterface: return INTERFACE_STATUS;
        case requestClocking: return CLOCKING_STATUS;
        case requestSampleRate: return SRATE_STATUS;
        default: return 0;
    }
}

const char* statusName (uint16_t type)
{
    switch (type)
    {
        case MANF_VERSIONS_STATUS: return "MANF_VERSIONS_STATUS";
        case INTERFACE_STATUS: return "INTERFACE_STATUS";
        case CLOCKING_STATUS: return "CLOCKING_STATUS";
        case SRATE_STATUS: return "SRATE_STATUS";
        default: return "status";
    }
}
}

DeviceRegistry::DeviceRegistry (ControllerHost& h, DeviceTable& t, PendingChanges& c, DeviceRequests& r)
    : host (h),
      table (t),
      changes (c),
      requests (r)
{
}

DeviceEntry* DeviceRegistry::findOrAddDevice (const char* rawName)
{
    return findOrAddDevice (rawName, true);
}

DeviceEntry* DeviceRegistry::findOrAddDevice (const char* rawName, bool askInitialQueries)
{
    if (rawName == nullptr)
        return nullptr;

    char name[sizeof (DeviceData::name)];
    copyDeviceText (name, sizeof (name), rawName);

    if (DeviceEntry* known = table.find (name))
        return known;

    if (table.size() >= maxDevices)
    {
        logRejectedDevice (name);
        return nullptr;
    }

    host.logf ("Adding new device (%s)", name);
    DeviceEntry* entry = table.add (name);
    applySavedDeviceSettings (*entry);
    // Counted before its requests are posted, so that a request the full
    // queue refuses is logged with the device's name.
    if (askInitialQueries)
        postInitialRequests (entry->index);
    rebuildLeaderCombos();
    return entry;
}

void DeviceRegistry::postInitialRequests (int index)
{
    for (int32_t code : initialQueries)
        requests.postQuery (index, code);
}

// One line for the first device turned away; the others are counted (an
// advertiser of hundreds of throwaway names must not fill the log).
void DeviceRegistry::logRejectedDevice (const char* name)
{
    if (rejectedDevices.size() >= maxRejectedNamesKept || ! rejectedDevices.insert (deviceNameKey (name)).second)
        return;
    if (turnedAway++ == 0)
        host.logf ("Device table full (%d devices): (%s) ignored; devices that never report a status make room for "
                   "devices that do, further ones are counted, not logged",
                   table.size(), name);
}

// A full table and a device that reports without an entry: the oldest entry
// that has never reported a status (nor has a change under way, nor is a
// chosen leader) is given to it. Adverts that never answer cannot lock out a
// device that does.
DeviceEntry* DeviceRegistry::giveUpSilentEntry (const char* name)
{
    if (table.size() < maxDevices)
        return nullptr;
    std::vector<bool> shownAsLeader (static_cast<std::size_t> (table.size()));
    for (int i = 0; i < table.size(); ++i)
        if (table.contains (table[i].shownLeader))
            shownAsLeader[static_cast<std::size_t> (table[i].shownLeader)] = true;

    for (int i = 0; i < table.size(); ++i)
    {
        DeviceEntry& e = table[i];
        if (e.statusReported || e.isPending (Cell::rate) || e.isPending (Cell::preferredLeader)
            || e.isPending (Cell::syncToExternal) || shownAsLeader[static_cast<std::size_t> (i)]
            || (mayGiveUpEntry && ! mayGiveUpEntry (i)))
            continue;
        if (givenUp++ == 0)
            host.logf ("Device table full (%d devices): (%s) gives its entry to (%s), which reports; later ones are "
                       "counted, not logged",
                       table.size(), e.name, name);
        rateNotFollowed.erase (i);
        table.replace (e, name);
        applySavedDeviceSettings (e);
        postInitialRequests (i);
        rebuildLeaderCombos();
        return &e;
    }
    return nullptr;
}

void DeviceRegistry::applySavedDeviceSettings (DeviceEntry& entry)
{
    // Several saved devices with the same name: the last one wins.
    for (const SavedDevice& saved : host.savedDevices())
    {
        if (! deviceNamesEqual (saved.name, entry.name))
            continue;
        std::memcpy (entry.manufacturerId, saved.manufacturerTag, sizeof (entry.manufacturerId));
        copyDeviceTextBounded (entry.leaderName, sizeof (entry.leaderName), saved.leaderName, sizeof (saved.leaderName));
    }
    table.changed (entry);
}

void DeviceRegistry::deviceAdvertised (const char* name, const char* hostName)
{
    DeviceEntry* entry = discoveryWindowIsClosed() ? findOrAddDevice (name) : table.find (name);
    if (entry == nullptr)
        return;

    if (hostName != nullptr && hostName[0] != '\0')
    {
        table.setHostName (*entry, hostName);
        table.changed (*entry);
    }
    bringBackOnline (*entry);
}

// Seen again after its advert went away: the row comes back and the device
// is asked for its state again, which may have changed meanwhile.
void DeviceRegistry::bringBackOnline (DeviceEntry& entry)
{
    if (entry.online)
        return;
    host.logf ("Device back online (%s)", entry.name);
    entry.online = true;
    table.changed (entry);
    postInitialRequests (entry.index);
}

void DeviceRegistry::deviceWithdrawn (const char* name)
{
    DeviceEntry* entry = table.find (name);
    if (entry == nullptr || ! entry->online)
        return;
    host.logf ("Device offline (%s)", entry->name);
    entry->online = false;
    table.changed (*entry);
}

void DeviceRegistry::handleDeviceFound (const db_browse_event* nodeEvent, int change)
{
    if (nodeEvent == nullptr || nodeEvent->kind != DB_EVENT_DEVICE)
        return;

    const char* name = db_node_get_name (nodeEvent->node);
    const char* hostName = db_node_get_host_name (nodeEvent->node);
    if (name == nullptr || (change != DB_CHANGE_ADDED && change != DB_CHANGE_CHANGED && change != DB_CHANGE_REMOVED))
        return;

    char exact[sizeof (DeviceData::name)];
    copyDeviceText (exact, sizeof (exact), name);
    if (change == DB_CHANGE_REMOVED)
    {
        // Still advertised under another spelling: still there.
        if (forgetSpelling (exact))
            advertGone (name);
        return;
    }
    auto& spellings = advertisedSpellings[deviceNameKey (exact)];
    if (std::find (spellings.begin(), spellings.end(), std::string (exact)) == spellings.end())
        spellings.emplace_back (exact);

    // While the close adds rows: a found device still without its row takes
    // a new host name with it when its turn comes (a change logs nothing);
    // any other report gives the device its row first, so that its lines
    // come in the order they would have had its row been there.
    if (window == Window::closing)
    {
        if (change == DB_CHANGE_CHANGED && updatePendingHost (name, hostName))
            return;
        addPendingRowNow (name);
    }

    if (change == DB_CHANGE_ADDED)
        host.logf ("Found (%s/%s)", name, hostName != nullptr ? hostName : "(null)");

    if (window == Window::open)
        recordFound (name, hostName);
    deviceAdvertised (name, hostName);
}

// True when the name is advertised under no spelling any more.
bool DeviceRegistry::forgetSpelling (const char* exact)
{
    const auto it = advertisedSpellings.find (deviceNameKey (exact));
    if (it == advertisedSpellings.end())
        return true;
    auto& spellings = it->second;
    spellings.erase (std::remove (spellings.begin(), spellings.end(), std::string (exact)), spellings.end());
    if (! spellings.empty())
        return false;
    advertisedSpellings.erase (it);
    return true;
}

// The device's last advert went away.
void DeviceRegistry::advertGone (const char* name)
{
    // Room again for a later report.
    if (foundDevices.forget (name))
        foundOverflowLogged = false;
    addPendingRowNow (name);
    deviceWithdrawn (name);
}

// A device browsing found during the discovery window: recorded for its row,
// and asked at once, so that its answers are there when the window closes.
void DeviceRegistry::recordFound (const char* name, const char* hostName)
{
    const auto recorded = foundDevices.record (name, hostName);
    if (recorded == FoundDeviceList::Recorded::full && ! foundOverflowLogged)
    {
        foundOverflowLogged = true;
        host.logf ("Found-device list full (%d devices): (%s) and later reports not recorded", foundDevices.size(), name);
    }
    if (recorded != FoundDeviceList::Recorded::full && foundDevices.markAsked (name))
        for (int32_t code : initialQueries)
            requests.postQueryTo (name, code);
}

void DeviceRegistry::closeDiscoveryWindow()
{
    if (window != Window::open)
        return;
    window = Window::closing;
    table.beginManyAdds();
    foundDevices.sort();
    for (int i = 0; i < foundDevices.size(); ++i)
        rowsToAdd.push_back (foundDevices[i]);
    nextHeldDevice = 0;
    endCloseWhenDone();
}

// A slice of the close, bounded like the tick's socket work: the rows take
// a fraction of a millisecond each, hundreds of them far longer than a
// frame.
bool DeviceRegistry::addDiscoveredRows (int64_t budgetUs)
{
    const int64_t untilUs = host.nowUs() + budgetUs;
    while (window == Window::closing)
    {
        addNextDiscoveredRow();
        if (host.nowUs() >= untilUs)
            break;
    }
    return window == Window::closing;
}

// The next row of the close: the found devices in their sorted order, then
// those known only from what they reported, in the order of their first
// status.
void DeviceRegistry::addNextDiscoveredRow()
{
    if (! rowsToAdd.empty())
    {
        const FoundDevice found = rowsToAdd.front();
        rowsToAdd.pop_front();
        addFoundRow (found);
    }
    else if (nextHeldDevice < heldDevices.size())
    {
        applyHeldStatuses (nextHeldDevice++);
    }
    endCloseWhenDone();
}

void DeviceRegistry::endCloseWhenDone()
{
    while (nextHeldDevice < heldDevices.size() && heldDevices[nextHeldDevice].statuses.empty())
        ++nextHeldDevice;
    if (window != Window::closing || ! rowsToAdd.empty() || nextHeldDevice < heldDevices.size())
        return;
    window = Window::closed;
    table.endManyAdds();
    heldDevices.clear();
    heldIndex.clear();
    heldCount = 0;
    nextHeldDevice = 0;
}

void DeviceRegistry::addFoundRow (const FoundDevice& found)
{
    findOrAddDevice (found.name, ! found.asked);
    deviceAdvertised (found.name, found.targetName);
    // What it reported meanwhile, in the order it came.
    applyHeldStatuses (heldIndexOf (found.name));
}

bool DeviceRegistry::rowPending (const char* name) const
{
    for (const auto& f : rowsToAdd)
        if (deviceNamesEqual (f.name, name))
            return true;
    const std::size_t held = heldIndexOf (name);
    return held < heldDevices.size() && ! heldDevices[held].statuses.empty();
}

// A device the close has not reached yet gets its row now (with what it
// reported); nothing when it has one or the close is over.
void DeviceRegistry::addPendingRowNow (const char* rawName)
{
    if (window != Window::closing)
        return;
    char name[sizeof (DeviceData::name)];
    copyDeviceText (name, sizeof (name), rawName);
    const auto found = std::find_if (rowsToAdd.begin(), rowsToAdd.end(),
                                     [&name] (const FoundDevice& f) { return deviceNamesEqual (f.name, name); });
    if (found != rowsToAdd.end())
    {
        const FoundDevice device = *found;
        rowsToAdd.erase (found);
        addFoundRow (device);
    }
    else
    {
        applyHeldStatuses (heldIndexOf (name));
    }
    endCloseWhenDone();
}

// A found device still without its row: a host name browsing reports now
// is the one its row gets. False for any other device.
bool DeviceRegistry::updatePendingHost (const char* rawName, const char* hostName)
{
    char name[sizeof (DeviceData::name)];
    copyDeviceText (name, sizeof (name), rawName);
    for (auto& f : rowsToAdd)
    {
        if (! deviceNamesEqual (f.name, name))
            continue;
        // Without a host name the row would keep the one it had.
        if (hostName != nullptr && hostName[0] != '\0')
            copyDeviceText (f.targetName, sizeof (f.targetName), hostName);
        return true;
    }
    return false;
}

std::size_t DeviceRegistry::heldIndexOf (const char* name) const
{
    const auto it = heldIndex.find (deviceNameKey (name));
    return it != heldIndex.end() ? it->second : heldDevices.size();
}

void DeviceRegistry::applyHeldStatuses (std::size_t heldDevice)
{
    if (heldDevice >= heldDevices.size())
        return;
    const auto statuses = std::move (heldDevices[heldDevice].statuses);
    heldDevices[heldDevice].statuses.clear();
    heldCount -= statuses.size();
    for (const auto& h : statuses)
        applyStatus (h.name.c_str(), h.body.data(), h.body.size());
}

//==============================================================================
void DeviceRegistry::handleStatusMessage (conmon_client* client, const conmon_message_head* head, const uint8_t* body,
                                          std::size_t length)
{
    if (head == nullptr || body == nullptr)
        return;

    const char* senderName = conmon_client_get_device_name_for_instance (client, &head->source);
    if (senderName == nullptr)
        return;

    char name[sizeof (DeviceData::name)];
    copyDeviceText (name, sizeof (name), senderName);

    uint16_t type = 0;
    if (status_body_type (body, length, &type) != AUD_SUCCESS || ! statusBodyLongEnough (body, length))
    {
        host.logf ("Status message from (%s) too short (%u bytes), ignored", name, static_cast<unsigned> (length));
        return;
    }

    statusArrived (name, type);

    // Until the discovery window closes, devices get no entries: what a
    // device without one reports is kept until then.
    if (window == Window::open && table.find (name) == nullptr)
    {
        holdStatus (name, type, body, length);
        return;
    }
    // While the close adds rows, what a device still waiting for its row
    // reports joins what it reported before, to be applied after it once
    // the row is there; without room to hold it, the row comes now.
    if (window == Window::closing && rowPending (name))
    {
        if (heldCount < maxHeldStatuses)
        {
            holdStatus (name, type, body, length);
            return;
        }
        addPendingRowNow (name);
    }
    applyStatus (name, body, length);
}

// During the window the latest status of each kind is enough; during the
// close every one is kept, in order.
void DeviceRegistry::holdStatus (const char* name, uint16_t type, const uint8_t* body, std::size_t length)
{
    std::size_t held = heldIndexOf (name);
    if (held < heldDevices.size() && window == Window::open)
    {
        for (auto& h : heldDevices[held].statuses)
        {
            if (h.type == type)
            {
                h.body.assign (body, body + length);
                return;
            }
        }
    }
    if (heldCount >= maxHeldStatuses)
        return;
    if (held == heldDevices.size())
    {
        heldIndex.emplace (deviceNameKey (name), held);
        heldDevices.emplace_back();
    }
    heldDevices[held].statuses.push_back ({ name, type, std::vector<uint8_t> (body, body + length) });
    ++heldCount;
}

void DeviceRegistry::applyStatus (const char* name, const uint8_t* body, std::size_t length)
{
    uint16_t type = 0;
    status_body_type (body, length, &type);
    DeviceEntry* entry = findOrAddDevice (name);
    if (entry == nullptr)
        entry = giveUpSilentEntry (name);
    if (entry == nullptr)
        return;
    entry->statusReported = true;

    bringBackOnline (*entry);

    switch (type)
    {
        case INTERFACE_STATUS: applyInterfaceStatus (*entry, name, body, length); break;
        case CLOCKING_STATUS: applyClockingStatus (*entry, name, body, length); break;
        case SRATE_STATUS: applySampleRateStatus (*entry, name, body, length); break;
        case MANF_VERSIONS_STATUS: applyManfVersionsStatus (*entry, name, body, length); break;
        default: break;
    }
}

void DeviceRegistry::applyInterfaceStatus (DeviceEntry& entry, const char* name, const uint8_t* body, std::size_t length)
{
    host.logf ("INTERFACE_STATUS received from (%s)", name);
    uint16_t count = 0;
    interface_status_count (body, length, &count);
    if (count == 0)
        return;
    const uint8_t* record = interface_status_record (body, length, 0);
    uint32_t address = 0;
    if (record == nullptr || interface_record_address (record, &address) != AUD_SUCCESS)
        return;
    std::memcpy (entry.primaryAddress, &address, sizeof (entry.primaryAddress));
    entry.addressKnown = true;
    table.changed (entry);
}

void DeviceRegistry::applyClockingStatus (DeviceEntry& entry, const char* name, const uint8_t* body, std::size_t length)
{
    host.logf ("CLOCKING_STATUS received from (%s)", name);
    uint16_t syncToExternal = 0, externalSyncState = 0;
    uint8_t preferred = 0;
    clocking_status_sync_to_external (body, length, &syncToExternal);
    clocking_status_preferred (body, length, &preferred);
    const uint8_t* clockId = clocking_status_clock_id (body, length);
    const uint8_t* leaderClockId = clocking_status_leader_clock_id (body, length);
    clocking_status_external_sync_state (body, length, &externalSyncState);

    // Bodies without clock identities leave the role as it was.
    if (clockId != nullptr && leaderClockId != nullptr)
        entry.role = std::memcmp (clockId, leaderClockId, CLOCKING_CLOCK_ID_SIZE) == 0 ? ClockRole::leader
                                                                                       : ClockRole::follower;
    entry.syncSwitchAvailable = externalSyncState == externalSyncAvailable;
    changes.report (entry, Cell::preferredLeader, preferred != 0 ? 1 : 0);
    changes.report (entry, Cell::syncToExternal, syncToExternal != 0 ? 1 : 0);
    // Known once the whole status is in: the first one's values are no
    // changes (events), whatever order they are taken in.
    if (! entry.clockingKnown)
    {
        entry.clockingKnown = true;
        table.changed (entry);
    }
}

void DeviceRegistry::applySampleRateStatus (DeviceEntry& entry, const char* name, const uint8_t* body, std::size_t length)
{
    host.logf ("SRATE_STATUS received from (%s)", name);
    uint32_t rate = 0;
    srate_status_rate (body, length, &rate);
    changes.report (entry, Cell::rate, rate);
    selectStoredLeader (entry);
    followLeaderRate (entry.index);
}

void DeviceRegistry::applyManfVersionsStatus (DeviceEntry& entry, const char* name, const uint8_t* body,
                                              std::size_t length)
{
    host.logf ("MANF_VERSIONS_STATUS received from (%s)", name);
    // A body without a model name leaves the one we have.
    if (const char* model = manf_versions_model_name (body, length))
        table.setModel (entry, model);
    if (const uint8_t* id = manf_versions_manufacturer_id (body, length))
        std::memcpy (entry.manufacturerId, id, sizeof (entry.manufacturerId));
    entry.modelReported = true;
    table.changed (entry);
}

void DeviceRegistry::followLeaderRate (int leaderIndex)
{
    const DeviceEntry& leader = table[leaderIndex];
    if (leader.sampleRate != 0 && ! isSupportedSampleRate (leader.sampleRate))
    {
        std::vector<int> followers;
        for (int i = 0; i < table.size(); ++i)
            if (i != leaderIndex && isQuenDevice (table[i]) && deviceNamesEqual (table[i].leaderName, leader.name))
                followers.push_back (i);
        if (! followers.empty())
            leaderRateNotFollowed (leader, followers);
        return;
    }
    rateNotFollowed.erase (leaderIndex);

    std::vector<const DeviceData*> data (static_cast<std::size_t> (table.size()));
    for (int i = 0; i < table.size(); ++i)
        data[static_cast<std::size_t> (i)] = &table[i];
    const int rate = static_cast<int> (leader.sampleRate);   // a supported rate
    for (int f : followersToChange (data.data(), table.size(), leaderIndex))
    {
        DeviceEntry& follower = table[f];
        // Asked for it already: the answer is on its way.
        if (follower.isPending (Cell::rate) && follower.pendingOf (Cell::rate).wanted == rate)
            continue;
        host.logf ("SampleRateChanged %d to (%s)", rate, follower.name);
        changes.expect (follower, Cell::rate, rate);
        requests.postCommand (f, requestSampleRate, static_cast<uint32_t> (rate));
    }
}

void DeviceRegistry::leaderRateNotFollowed (const DeviceEntry& leader, const std::vector<int>& followers)
{
    if (const auto it = rateNotFollowed.find (leader.index);
        it != rateNotFollowed.end() && it->second == leader.sampleRate)
        return;
    rateNotFollowed[leader.index] = leader.sampleRate;

    const std::string rate = std::to_string (leader.sampleRate);
    host.logf ("Leader rate not followed: (%s) reports %s Hz, not a supported sample rate; nothing sent to its %d %s",
               leader.name, rate.c_str(), static_cast<int> (followers.size()),
               followers.size() == 1 ? "follower" : "followers");
    if (onLeaderRateNotFollowed)
        onLeaderRateNotFollowed (leader.index, leader.display.name.str() + " reports " + rate
                                                   + " Hz, not a supported sample rate: its followers keep their rate");
}

//==============================================================================
void DeviceRegistry::setSampleRate (DeviceEntry& entry, int rate)
{
    changes.expect (entry, Cell::rate, rate);
    if (requests.SetSampleRate (entry.name, rate) == 0 && requests.client() == nullptr)
        changes.putBackUnsent (entry, Cell::rate, rate,
                               "Not connected to the control server: sample rate " + std::to_string (rate)
                                   + " was not sent");
}

void DeviceRegistry::chooseLeader (int index, int leaderIndex)
{
    if (! table.contains (index))
        return;

    DeviceEntry& entry = table[index];
    if (leaderIndex < 0)
    {
        std::memset (entry.leaderName, 0, sizeof (entry.leaderName));
        entry.shownLeader = -1;
        table.changed (entry);
        return;
    }
    if (! table.contains (leaderIndex) || leaderIndex == index)
        return;

    const DeviceEntry& leader = table[leaderIndex];
    std::memcpy (entry.leaderName, leader.name, sizeof (entry.leaderName));
    entry.shownLeader = leaderIndex;
    table.changed (entry);
    if (leader.sampleRate == 0)
        return;
    if (isSupportedSampleRate (leader.sampleRate))
        setSampleRate (entry, static_cast<int> (leader.sampleRate));
    else
        leaderRateNotFollowed (leader, { index });
}

void DeviceRegistry::rebuildLeaderCombos()
{
    for (int j = 0; j < table.size(); ++j)
    {
        DeviceEntry& e = table[j];
        if (e.leaderName[0] == '\0')
            continue;
        const int shown = e.shownLeader;
        if (table.contains (shown) && std::strcmp (table[shown].name, e.leaderName) == 0)
            continue;
        selectStoredLeader (e);
    }
}

void DeviceRegistry::selectStoredLeader (DeviceEntry& entry)
{
    if (entry.leaderName[0] == '\0')
        return;

    // The leader is the device of that very name (exact comparison).
    const DeviceEntry* leader = table.find (entry.leaderName);
    if (leader == nullptr || leader == &entry || std::strcmp (leader->name, entry.leaderName) != 0)
        return;
    // Applied only when what is shown changes.
    if (entry.shownLeader == leader->index)
        return;
    entry.shownLeader = leader->index;
    table.changed (entry);
    if (std::find (leaderChoices.begin(), leaderChoices.end(), entry.index) == leaderChoices.end())
        leaderChoices.push_back (entry.index);
}

void DeviceRegistry::deliverLeaderChoices()
{
    const auto rows = std::move (leaderChoices);
    leaderChoices.clear();
    for (int row : rows)
        if (table.contains (row) && table.contains (table[row].shownLeader))
            chooseLeader (row, table[row].shownLeader);
}

//==============================================================================
void DeviceRegistry::requestStateChanged (const ControlRequest& r)
{
    const uint16_t asked = statusAskedBy (r.request);
    if (asked == 0 || r.deviceName[0] == '\0')
        return;

    // A query asked again is over once it has an outcome.
    int repeats = 0;
    for (auto it = repeatedQueries.begin(); it != repeatedQueries.end(); ++it)
    {
        if (it->requestCode == r.request.requestCode && deviceNamesEqual (it->name.c_str(), r.deviceName))
        {
            if (r.state == RequestState::queued || r.state == RequestState::sent)
                return;
            repeats = it->repeats;
            repeatedQueries.erase (it);
            break;
        }
    }
    if (r.state != RequestState::answered || r.result.isError())
        return;
    for (auto& a : awaitedStatuses)
        if (a.requestCode == r.request.requestCode && deviceNamesEqual (a.name.c_str(), r.deviceName))
            return;
    awaitedStatuses.push_back ({ r.deviceName, r.request.requestCode, host.nowUs() + statusWaitUs, repeats });
}

void DeviceRegistry::statusArrived (const char* name, uint16_t type)
{
    awaitedStatuses.erase (
        std::remove_if (
            awaitedStatuses.begin(), awaitedStatuses.end(),
            [name, type] (const AwaitedStatus& a) {
                return deviceNamesEqual (a.name.c_str(), name) && statusAskedBy ({ 0, a.requestCode, 0 }) == type;
            }),
        awaitedStatuses.end());
}

void DeviceRegistry::repeatQuery (const char* name, int32_t requestCode)
{
    if (const DeviceEntry* entry = table.find (name))
        requests.postQuery (entry->index, requestCode);
    else
        requests.postQueryTo (name, requestCode);
}

void DeviceRegistry::askAgainForMissingStatus (int64_t nowUs)
{
    for (std::size_t i = 0; i < awaitedStatuses.size();)
    {
        AwaitedStatus a = awaitedStatuses[i];
        if (nowUs < a.dueUs)
        {
            ++i;
            continue;
        }
        awaitedStatuses.erase (awaitedStatuses.begin() + static_cast<std::ptrdiff_t> (i));
        const char* kind = statusName (statusAskedBy ({ 0, a.requestCode, 0 }));
        if (a.repeats >= maxQueryRepeats)
        {
            host.logf ("No %s from (%s) after its query was answered %d times; not asked again", kind, a.name.c_str(),
                       a.repeats + 1);
            continue;
        }
        host.logf ("No %s from (%s) after its query was answered; asking again", kind, a.name.c_str());
        repeatedQueries.push_back ({ a.name, a.requestCode, 0, a.repeats + 1 });
        repeatQuery (a.name.c_str(), a.requestCode);
    }
}

int64_t DeviceRegistry::nextStatusCheckUs() const
{
    int64_t next = std::numeric_limits<int64_t>::max();
    for (const auto& a : awaitedStatuses)
        next = std::min (next, a.dueUs);
    return next;
}
