#pragma once

// Shown when the computer has no DNS-SD service (on Windows a separate
// install): browsing cannot run, while the devices still appear, one by one,
// as the ConMon server reports their status.
inline constexpr const char* dnssdMissingNotice =
    "Device discovery (DNS-SD) is not installed on this computer: devices appear only as the ConMon server reports them";
