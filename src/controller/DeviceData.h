#pragma once

#include <cstdint>
#include <vector>

// The device table's limit. Entries are never removed during a run (a device
// that leaves keeps its row, offline), so this counts every device seen since
// the start. Leader-combo item ids are index + 1 and must stay below the
// "None" item's 1000.
constexpr int maxDevices = 512;

// The sample rates the controls offer and the only ones ever asked of a
// device (a leader reporting another rate is not followed).
constexpr int supportedSampleRates[6] = { 44100, 48000, 88200, 96000, 176400, 192000 };
bool isSupportedSampleRate (int64_t rate);

// "Quen" and four zero bytes: the manufacturer id of the maker's own
// devices, which follow their leader's sample rate by themselves.
extern const uint8_t quenManufacturerTag[8];

// What the controller knows about one device: what it reported, and the
// leader chosen for it (DeviceEntry extends it with the table's own state:
// display forms, what is pending; the row widgets are the window's).
struct DeviceData
{
    char name[32];         // key of the device table
    char targetName[32];   // host name from browsing; empty if none
    char modelName[32];
    uint8_t manufacturerId[8];
    uint8_t primaryAddress[4];   // network byte order
    int64_t sampleRate;          // Hz, as last reported; 0 = not known yet (a device may report any 32-bit rate)
    char leaderName[32];         // device whose rate this one follows; empty = none
};

// Clears every field.
void clearDeviceData (DeviceData& d);

bool isQuenDevice (const DeviceData& d);

// The rule for the maker's devices after leader L reported rate r: every
// other device of the maker whose leader is L and whose known, non-zero rate
// differs from r takes r, provided r is a supported rate. Returns their
// indexes (in index order); the caller asks each for r.
std::vector<int> followersToChange (const DeviceData* const* devices, int count, int leaderIndex);
