#pragma once

#include "aud/aud_error.h"
#include "controller/DeviceData.h"

#include <cstdint>
#include <functional>
#include <vector>

// Device requests, sent one at a time: the next goes out when the one before
// has its response or has waited one second for it.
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
    uint32_t id = 0;              // 1, 2, ... in the order posted; 0 for a refused one
    PendingRequest request {};    // deviceIndex -1: a device without a table entry
    char deviceName[32] {};       // direct requests: the device they are for
    bool direct = false;          // a sample-rate command (see postDirect)
    RequestState state = RequestState::queued;
    aud_error result = AUD_SUCCESS;   // answered: the response's result; failed: why
};

// Two first-in first-out lines and the one request in flight:
//  - queued requests (post): the initial queries of new devices, the
//    toggles' clocking changes, the follower rule's rates; they go out only
//    while the caller says the client is ready;
//  - direct requests (postDirect): sample-rate commands from the user; they
//    go before every queued request, whatever the client's readiness (the
//    client then refuses the send and the request fails).
// A separate count tells a full line from an empty one, so nothing queued is
// ever overwritten; a request that finds its line full is refused.
// Times are microseconds of the caller's clock.
class RequestQueue
{
public:
    // Room for the four initial requests of every device the table can
    // hold, posted before the ConMon client is ready, plus 64 for the user.
    static constexpr int capacity = 4 * maxDevices + 64;
    // Direct requests waiting, and timed-out requests remembered.
    static constexpr int directCapacity = 64;
    static constexpr int64_t responseWaitUs = 1000000;

    // Told about every change of a request's state, posting included.
    std::function<void (const ControlRequest&)> observer;

    // Appends a queued request; its id, or 0 when capacity are queued.
    uint32_t post (int32_t deviceIndex, int32_t requestCode, uint32_t parameter);
    // Appends a direct SRATE_CONTROL with rate for deviceName; its id, or 0
    // when directCapacity are waiting.
    uint32_t postDirect (int32_t deviceIndex, const char* deviceName, uint32_t rate);

    // Takes the oldest queued request without sending it; false when none.
    bool take (PendingRequest& out);

    // Queued requests (direct ones not counted).
    bool isEmpty() const { return count == 0; }
    int size() const { return count; }
    // Everything not yet sent, direct ones included.
    int waiting() const { return count + static_cast<int> (direct.size()); }
    // What is queued, in the order it will be sent (direct ones first).
    std::vector<ControlRequest> snapshot() const;

    // Makes the next request the one in flight and returns it (state still
    // queued): a direct one first, a queued one only when queuedAllowed.
    // nullptr while a request is in flight or when none may go.
    const ControlRequest* beginNext (bool queuedAllowed);
    // The request in flight went out at nowUs; handle identifies its
    // response. Or it could not be sent: it fails and nothing is in flight.
    void sent (const void* handle, int64_t nowUs);
    void sendFailed (aud_error why);

    // A response. It ends the request in flight if it is that request's;
    // false when it matches none.
    bool answered (const void* handle, aud_error result);
    // The link to the server went before the request in flight was
    // answered: it fails with why.
    bool lost (const void* handle, aud_error why);
    // Ends the wait of the request in flight once its second has passed at
    // nowUs: its handle (for the client to give its slot back), or nullptr
    // when nothing timed out.
    const void* expire (int64_t nowUs);

    const ControlRequest* inFlight() const { return hasInFlight ? &current : nullptr; }
    // When the request in flight stops waiting (valid while inFlight()).
    int64_t deadlineUs() const { return deadline; }

private:
    void notify (const ControlRequest& r) const;

    ControlRequest slots[capacity] {};
    int head = 0;   // next slot to write
    int tail = 0;   // next slot to read
    int count = 0;
    std::vector<ControlRequest> direct;
    uint32_t lastId = 0;

    ControlRequest current;
    bool hasInFlight = false;
    bool handleKnown = false;
    const void* currentHandle = nullptr;
    int64_t deadline = 0;
};
