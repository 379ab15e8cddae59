#include "controller/RequestQueue.h"

#include <cstring>

ClockingChange decodeClockingParameter (uint32_t p)
{
    ClockingChange c;
    c.carriesPreferred = (p & clockingPreferredOn) != 0;
    c.preferred = (p & clockingPreferredOn) == clockingPreferredOn;
    c.carriesSync = (p & clockingSyncOn) != 0;
    c.sync = (p & clockingSyncOn) != clockingSyncOff;
    return c;
}

void RequestQueue::notify (const ControlRequest& r) const
{
    if (observer)
        observer (r);
}

uint32_t RequestQueue::post (int32_t deviceIndex, int32_t requestCode, uint32_t parameter)
{
    ControlRequest r;
    r.request = { deviceIndex, requestCode, parameter };
    if (count == capacity)
    {
        r.state = RequestState::refused;
        notify (r);
        return 0;
    }

    r.id = ++lastId;
    slots[head] = r;
    head = (head + 1) % capacity;
    ++count;
    notify (r);
    return r.id;
}

uint32_t RequestQueue::postDirect (int32_t deviceIndex, const char* deviceName, uint32_t rate)
{
    ControlRequest r;
    r.request = { deviceIndex, requestSampleRate, rate };
    r.direct = true;
    if (deviceName != nullptr)
        std::strncpy (r.deviceName, deviceName, sizeof (r.deviceName) - 1);
    if (static_cast<int> (direct.size()) == directCapacity)
    {
        r.state = RequestState::refused;
        notify (r);
        return 0;
    }

    r.id = ++lastId;
    direct.push_back (r);
    notify (r);
    return r.id;
}

bool RequestQueue::take (PendingRequest& out)
{
    if (count == 0)
        return false;

    out = slots[tail].request;
    tail = (tail + 1) % capacity;
    --count;
    return true;
}

std::vector<ControlRequest> RequestQueue::snapshot() const
{
    std::vector<ControlRequest> out (direct);
    for (int i = 0; i < count; ++i)
        out.push_back (slots[(tail + i) % capacity]);
    return out;
}

const ControlRequest* RequestQueue::beginNext (bool queuedAllowed)
{
    if (hasInFlight)
        return nullptr;

    if (! direct.empty())
    {
        current = direct.front();
        direct.erase (direct.begin());
    }
    else if (queuedAllowed && count > 0)
    {
        current = slots[tail];
        tail = (tail + 1) % capacity;
        --count;
    }
    else
    {
        return nullptr;
    }

    hasInFlight = true;
    handleKnown = false;
    currentHandle = nullptr;
    return &current;
}

void RequestQueue::sent (const void* handle, int64_t nowUs)
{
    // A response that came back inside the send call has ended it already.
    if (! hasInFlight || current.state != RequestState::queued)
        return;
    current.state = RequestState::sent;
    currentHandle = handle;
    handleKnown = true;
    deadline = nowUs + responseWaitUs;
    notify (current);
}

void RequestQueue::sendFailed (aud_error why)
{
    if (! hasInFlight)
        return;
    hasInFlight = false;
    current.state = RequestState::failed;
    current.result = why;
    notify (current);
}

bool RequestQueue::answered (const void* handle, aud_error result)
{
    // The one in flight: by its handle, or any response while its handle is
    // not known yet (it came back inside the send call).
    if (! hasInFlight || (handleKnown && handle != currentHandle))
        return false;
    hasInFlight = false;
    current.state = RequestState::answered;
    current.result = result;
    notify (current);
    return true;
}

bool RequestQueue::lost (const void* handle, aud_error why)
{
    if (! hasInFlight || (handleKnown && handle != currentHandle))
        return false;
    hasInFlight = false;
    current.state = RequestState::failed;
    current.result = why;
    notify (current);
    return true;
}

const void* RequestQueue::expire (int64_t nowUs)
{
    if (! hasInFlight || current.state != RequestState::sent || nowUs < deadline)
        return nullptr;

    hasInFlight = false;
    current.state = RequestState::timedOut;
    notify (current);
    return currentHandle;
}
