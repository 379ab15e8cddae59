// The maker's tag, the supported rates and the follower rule.

#include "controller/DeviceData.h"
#include "controller/ControllerText.h"

#include <cstring>

const uint8_t quenManufacturerTag[8] = { 'Q', 'u', 'e', 'n', 0, 0, 0, 0 };

void clearDeviceData (DeviceData& d)
{
    // Value-initialising zeroes every array and sets sampleRate to 0.
    d = DeviceData {};
}

bool isQuenDevice (const DeviceData& d)
{
    // All eight bytes are compared, so the trailing zero bytes must match too.
    return std::memcmp (d.manufacturerId, quenManufacturerTag, sizeof (quenManufacturerTag)) == 0;
}

bool isSupportedSampleRate (int64_t rate)
{
    for (int r : supportedSampleRates)
        if (r == rate)
            return true;
    return false;
}

std::vector<int> followersToChange (const DeviceData* const* devices, int count, int leaderIndex)
{
    std::vector<int> changed;
    // A null list or a leader index outside 0 .. count - 1 gives no followers.
    if (devices == nullptr || leaderIndex < 0 || leaderIndex >= count)
        return changed;

    const DeviceData& leader = *devices[leaderIndex];
    const int64_t rate = leader.sampleRate;

    for (int i = 0; i < count; ++i)
    {
        if (i == leaderIndex)
            continue;

        const DeviceData& f = *devices[i];
        if (! isQuenDevice (f))
            continue;
        if (! deviceNamesEqual (f.leaderName, leader.name))
            continue;
        // For example, with a leader at 96000, a follower at 48000 is listed, while one at 96000
        // or 0 is not. A leader at an unsupported rate lists no one.
        if (! isSupportedSampleRate (rate) || f.sampleRate == 0 || f.sampleRate == rate)
            continue;

        changed.push_back (i);
    }
    return changed;
}
