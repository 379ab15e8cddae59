#pragma once

#include "controller/DeviceData.h"

#include <cstdint>

// Device requests waiting for the ConMon client to become remote-ready.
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

// A ring that really holds capacity requests: a separate count tells a
// full ring from an empty one, so the write index never overruns unread
// requests. A request that finds the ring full is refused.
class RequestQueue
{
public:
    // Room for the four initial requests of every device the table can
    // hold, posted before the ConMon client is ready, plus 64 for the user.
    static constexpr int capacity = 4 * maxDevices + 64;

    // Appends a request; false (nothing stored) when capacity are pending.
    bool post (int32_t deviceIndex, int32_t requestCode, uint32_t parameter);

    // Takes the oldest request; false when none is pending.
    bool take (PendingRequest& out);

    bool isEmpty() const { return count == 0; }
    int size() const { return count; }

private:
    PendingRequest slots[capacity] {};
    int head = 0;   // next slot to write
    int tail = 0;   // next slot to read
    int count = 0;
};
