#pragma once

#include <nlohmann/json.hpp>

#include <string>

class DeviceTable;
struct DeviceEntry;

// The device table as the command-line tool's `list --json` prints it: one
// object per device, with the keys "name", "host" (the first label of the
// advertised host name; "" when not advertised), "model", "address" (the
// primary IPv4 address; null until reported), "clockSource" ("network" or
// "external"), "role" ("leader", "follower", "unknown" before the first
// clocking status, "offline" while gone), "preferredLeader",
// "syncToExternal", "sampleRate" (what the device last reported; 0 when not
// yet), "leader" (the chosen clock leader; null for "None") and "online".
// Values are those the device reported, not changes still awaited.
nlohmann::json deviceJson (const DeviceEntry& entry);

// Every device of the table, in display order.
nlohmann::json tableJson (const DeviceTable& table);

// The same as text (names that are not valid UTF-8 get U+FFFD in their
// place: a device's name comes from the network).
std::string tableJsonText (const DeviceTable& table);
