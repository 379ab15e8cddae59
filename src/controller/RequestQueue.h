#pragma once

#include "controller/ControllerError.h"
#include "controller/DeviceData.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// Device requests: the controller's queries and commands to the devices,
// each waiting up to a second for its response.
// requestCode is the ConMon message type in decimal: 19 INTERFACE_REQUEST,
// 33 CLOCKING_CONTROL, 129 SRATE_CONTROL, 193 MANF_VERSIONS_REQUEST.
struct PendingRequest
{
    int32_t deviceIndex;
    int32_t requestCode;
    uint32_t parameter;
};

enum : int32_t
{
    requestInterface = 19,
    requestClocking = 33,
    requestSampleRate = 129,
    requestManfVersions = 193
};

// The parameter of a CLOCKING_CONTROL request (requestClocking): for each
// setting an upper bit saying that the request carries it and a lower bit
// with its new value.
enum : uint32_t
{
    clockingPreferredOff = 0x2,
    clockingPreferredOn = 0x3,
    clockingSyncOff = 0x8,
    clockingSyncOn = 0xC
};

// What a CLOCKING_CONTROL parameter asks for.
struct ClockingChange
{
    bool carriesPreferred = false, preferred = false;
    bool carriesSync = false, sync = false;
};
ClockingChange decodeClockingParameter (uint32_t parameter);

// A request that asks a device for its status (its answer is that status),
// not for a change: the two requests, and a CLOCKING_CONTROL or
// SRATE_CONTROL without a parameter.
bool isQuery (const PendingRequest& request);

// Where a request is in its life. queued -> sent -> answered or timedOut;
// queued -> failed when the send itself fails, sent -> failed when the link
// to the server is lost before the answer; refused when there was no room
// for it. A request's wait ends once: whatever comes for it later is not
// its answer.
enum class RequestState
{
    queued,
    sent,
    answered,
    timedOut,
    failed,
    refused
};

// One request as observers see it.
struct ControlRequest
{
    uint32_t id = 0;             // 1, 2, ... in the order posted; 0 for a refused one
    PendingRequest request {};   // deviceIndex -1: a device without a table entry (yet)
    char deviceName[32] {};      // the device it is for
    bool isSetSampleRate = false;   // a SetSampleRate command (see postSetSampleRate)
    RequestState state = RequestState::queued;
    ControllerError result;   // answered: the response's result; failed: why
};

// Two first-in first-out lines and the requests in flight:
//  - queued requests (post): the initial queries of new devices, the
//    toggles' clocking changes, the follower rule's rates; they go out only
//    while the caller says the client is ready;
//  - SetSampleRate requests (postSetSampleRate): sample-rate commands from
//    the user; they go before every queued request, whatever the client's
//    readiness (the client then refuses the send and the request fails).
// Up to maxInFlight requests wait for their responses at once, at most one
// per device, so that a device receives its requests in the order they were
// taken (a user's command is taken before every queued request). A request
// whose device has one in flight waits, and the next one of another device
// goes instead. A full line refuses a request; nothing queued is ever
// overwritten. Times are microseconds of the caller's clock.
class RequestQueue
{
public:
    // Room for the four initial requests of every device the table can
    // hold, posted before the ConMon client is ready, plus 64 for the user.
    static constexpr int capacity = 4 * maxDevices + 64;
    // SetSampleRate requests waiting.
    static constexpr int setSampleRateCapacity = 64;
    // Requests waiting for their responses at once.
    static constexpr int maxInFlight = 8;
    static constexpr int64_t responseWaitUs = 1000000;

    // Told about every change of a request's state, posting included.
    std::function<void (const ControlRequest&)> observer;

    // Appends a queued request for a device (its name: the table's, or for
    // a device without an entry yet the name to send to); its id, or 0 when
    // capacity are queued.
    uint32_t post (int32_t deviceIndex, int32_t requestCode, uint32_t parameter, const char* deviceName = nullptr);
    // Appends a SetSampleRate SRATE_CONTROL with rate for deviceName; its id, or 0
    // when setSampleRateCapacity are waiting.
    uint32_t postSetSampleRate (int32_t deviceIndex, const char* deviceName, uint32_t rate);

    // Queued requests (SetSampleRate ones not counted).
    bool isEmpty() const { return queued.empty(); }
    int size() const { return static_cast<int> (queued.size()); }
    // Everything not yet sent, SetSampleRate ones included.
    int waiting() const { return static_cast<int> (queued.size() + setSampleRates.size()); }
    // What is queued, in the order it was posted (SetSampleRate ones first).
    std::vector<ControlRequest> snapshot() const;

    // Takes the next request that may go now and makes it the one being
    // sent (state still queued): a SetSampleRate one first, a queued one only when
    // queuedAllowed; each the oldest whose device has nothing in flight.
    // nullptr when maxInFlight wait already, a request is being sent, or
    // none may go. The pointer is valid until sent or sendFailed.
    const ControlRequest* beginNext (bool queuedAllowed);
    // The request being sent went out at nowUs; handle identifies its
    // response. Or it could not be sent: it fails and is over.
    void sent (const void* handle, int64_t nowUs);
    void sendFailed (ControllerError why);

    // A response: ends the request in flight with that handle (or the one
    // being sent, whose handle is not known yet: its answer came back inside
    // the send call). false when it matches none.
    bool answered (const void* handle, ControllerError result);
    // The link to the server went before the request was answered: it
    // fails with why.
    bool lost (const void* handle, ControllerError why);
    // Ends the wait of every request in flight whose second has passed at
    // nowUs; their handles (for the client to give their slots back).
    std::vector<const void*> expire (int64_t nowUs);

    int inFlightCount() const { return static_cast<int> (flying.size()); }
    // The request that has waited longest for its response, or nullptr.
    const ControlRequest* inFlight() const { return flying.empty() ? nullptr : &flying.front().request; }
    // When that one stops waiting (valid while inFlight()); the earliest
    // deadline of all.
    int64_t deadlineUs() const { return flying.empty() ? 0 : flying.front().deadline; }

private:
    struct Flying
    {
        ControlRequest request;
        const void* handle = nullptr;
        int64_t deadline = 0;
    };

    void notify (const ControlRequest& r) const;
    bool busy (const char* deviceName) const;
    template<typename Line>
    bool takeFrom (Line& line);
    void end (std::size_t index, RequestState state, ControllerError result);

    std::deque<ControlRequest> queued;
    std::deque<ControlRequest> setSampleRates;
    uint32_t lastId = 0;

    // In flight, oldest first (so the earliest deadline is the first).
    std::vector<Flying> flying;
    bool sending = false;   // begun, not yet sent: the last of flying, handle unknown
};
