// The request queue: the two lines of requests waiting, the requests in
// flight and the end of each one's wait.

#include "controller/RequestQueue.h"

#include <cstring>

#include "controller/ControllerText.h"

// carriesPreferred and carriesSync tell whether the request touches that setting at all; preferred
// and sync give the value it asks for.
ClockingChange decodeClockingParameter (uint32_t p)
{
    ClockingChange c;
    c.carriesPreferred = (p & clockingPreferredOn) != 0;
    c.preferred = (p & clockingPreferredOn) == clockingPreferredOn;
    c.carriesSync = (p & clockingSyncOn) != 0;
    c.sync = (p & clockingSyncOn) != clockingSyncOff;
    return c;
}

// Queries change nothing: interface and version requests always count, and clocking and
// sample-rate requests count when the parameter is 0. carriedBy relies on this to find no changes
// in them.
bool isQuery (const PendingRequest& r)
{
    switch (r.requestCode)
    {
        case requestInterface:
        case requestManfVersions: return true;
        case requestClocking:
        case requestSampleRate: return r.parameter == 0;
        default: return false;
    }
}

void RequestQueue::notify (const ControlRequest& r) const
{
    // The observer is optional; without one, state changes go unreported.
    if (observer)
        observer (r);
}

uint32_t RequestQueue::post (int32_t deviceIndex, int32_t requestCode, uint32_t parameter, const char* deviceName)
{
    ControlRequest r;
    r.request = { deviceIndex, requestCode, parameter };
    if (deviceName != nullptr)
        copyDeviceText (r.deviceName, sizeof (r.deviceName), deviceName);
    // With the line full the request is refused with id 0. The observer is still told, so a
    // pending change can be put back, and the caller gets 0.
    if (static_cast<int> (queued.size()) == capacity)
    {
        r.state = RequestState::refused;
        notify (r);
        return 0;
    }

    // Ids start at 1 so that 0 can mean none. One counter serves both lines, so an id is unique
    // across them.
    r.id = ++lastId;
    queued.push_back (r);
    notify (r);
    return r.id;
}

// Set-sample-rate requests have their own line and capacity, and beginNext takes from this line
// before the other one.
uint32_t RequestQueue::postSetSampleRate (int32_t deviceIndex, const char* deviceName, uint32_t rate)
{
    ControlRequest r;
    r.request = { deviceIndex, requestSampleRate, rate };
    r.isSetSampleRate = true;
    if (deviceName != nullptr)
        copyDeviceText (r.deviceName, sizeof (r.deviceName), deviceName);
    if (static_cast<int> (setSampleRates.size()) == setSampleRateCapacity)
    {
        r.state = RequestState::refused;
        notify (r);
        return 0;
    }

    r.id = ++lastId;
    setSampleRates.push_back (r);
    notify (r);
    return r.id;
}

std::vector<ControlRequest> RequestQueue::snapshot() const
{
    // The snapshot lists requests in the order beginNext takes them: sample rates first.
    std::vector<ControlRequest> out (setSampleRates.begin(), setSampleRates.end());
    out.insert (out.end(), queued.begin(), queued.end());
    return out;
}

bool RequestQueue::busy (const char* deviceName) const
{
    // A device counts as busy while any request to its name is in flight, whether sent or still
    // being sent.
    for (const auto& f : flying)
        if (deviceNamesEqual (f.request.deviceName, deviceName))
            return true;
    return false;
}

// Moves the oldest request of line whose device is free into flight.
template<typename Line>
bool RequestQueue::takeFrom (Line& line)
{
    // Oldest first; busy devices are skipped, so one slow device does not hold up the others.
    for (auto it = line.begin(); it != line.end(); ++it)
    {
        if (busy (it->deviceName))
            continue;
        // The handle stays null and the deadline 0 until sent fills them in.
        flying.push_back ({ *it, nullptr, 0 });
        line.erase (it);
        return true;
    }
    return false;
}

const ControlRequest* RequestQueue::beginNext (bool queuedAllowed)
{
    // Only one send runs at a time. With queuedAllowed false, only the sample-rate line is
    // considered.
    if (sending || inFlightCount() >= maxInFlight)
        return nullptr;
    if (! takeFrom (setSampleRates) && ! (queuedAllowed && takeFrom (queued)))
        return nullptr;
    sending = true;
    return &flying.back().request;
}

void RequestQueue::sent (const void* handle, int64_t nowUs)
{
    // A response that came back inside the send call has ended it already.
    if (! sending)
        return;
    sending = false;
    // The request being sent is the last in flying, because beginNext appended it and sending
    // blocks another from being taken.
    Flying& f = flying.back();
    f.request.state = RequestState::sent;
    f.handle = handle;
    // Sent in the order they were taken: the first in flight has the
    // earliest deadline.
    f.deadline = nowUs + responseWaitUs;
    notify (f.request);
}

void RequestQueue::sendFailed (ControllerError why)
{
    if (! sending)
        return;
    sending = false;
    // A failed send leaves flight at once, freeing its device for the next request.
    end (flying.size() - 1, RequestState::failed, why);
}

void RequestQueue::end (std::size_t index, RequestState state, ControllerError result)
{
    // The request is copied before it is erased, so the notification still carries it after it
    // leaves flying.
    ControlRequest r = flying[index].request;
    flying.erase (flying.begin() + static_cast<std::ptrdiff_t> (index));
    r.state = state;
    r.result = result;
    notify (r);
}

bool RequestQueue::answered (const void* handle, ControllerError result)
{
    // While sending, the last entry has no handle yet and is excluded from the search.
    const std::size_t sentCount = flying.size() - (sending ? 1 : 0);
    for (std::size_t i = 0; i < sentCount; ++i)
    {
        if (flying[i].handle != handle)
            continue;
        end (i, RequestState::answered, result);
        return true;
    }
    // The one being sent: its answer came back inside the send call.
    if (sending)
    {
        sending = false;
        end (flying.size() - 1, RequestState::answered, result);
        return true;
    }
    return false;
}

bool RequestQueue::lost (const void* handle, ControllerError why)
{
    const std::size_t sentCount = flying.size() - (sending ? 1 : 0);
    for (std::size_t i = 0; i < sentCount; ++i)
    {
        if (flying[i].handle != handle)
            continue;
        end (i, RequestState::failed, why);
        return true;
    }
    // False means no sent request has this handle, so the caller can tell that nothing ended.
    return false;
}

std::vector<const void*> RequestQueue::expire (int64_t nowUs)
{
    std::vector<const void*> handles;
    for (std::size_t i = 0; i < flying.size();)
    {
        const Flying& f = flying[i];
        // The request still being sent is skipped by the state check. After an end, i stays put
        // because the erase shifts the next entry into place.
        if (f.request.state != RequestState::sent || nowUs < f.deadline)
        {
            ++i;
            continue;
        }
        // Handles of timed-out requests are returned to the caller, who still holds whatever they
        // refer to.
        handles.push_back (f.handle);
        end (i, RequestState::timedOut, ControllerError());
    }
    return handles;
}
