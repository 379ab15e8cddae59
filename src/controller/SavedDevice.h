#pragma once

#include <cstdint>

// A device remembered from an earlier run (settings keys "MedianetDevice%d",
// "MedianetMfgID%d", "MedianetLeader%d"). The application reads up to
// maxSavedDevices of them from its settings; the controller applies them to a
// device that enters the table with a saved name.
struct SavedDevice
{
    char name[32] = {};   // NUL-terminated, at most 31 bytes
    uint8_t manufacturerTag[8] = {};
    char leaderName[32] = {};   // NUL-terminated, at most 31 bytes
};

// As many as the device table holds (maxDevices in controller/DeviceData.h;
// the registry checks that the two agree): a run saves every device of its
// table, and the next run reads them all back.
constexpr int maxSavedDevices = 512;
