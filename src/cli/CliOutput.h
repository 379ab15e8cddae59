#pragma once

#include "controller/DeviceExport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class DeviceTable;
class InterfaceConfig;
struct DeviceEntry;
struct DeviceEvent;

// What the command-line tool prints: the device table, the events, the
// interfaces, as aligned text or as JSON, and the times they carry.

// A moment as the computer's clock shows it.
struct LocalTime
{
    std::tm fields {};   // local calendar fields
    int milliseconds = 0;
    int offsetMinutes = 0;   // local time minus UTC
};

LocalTime localTime (int64_t wallMs);
// Local minus UTC, in minutes, from the same moment split both ways.
int utcOffsetMinutes (const std::tm& local, const std::tm& utc);
// "2025-12-13T17:40:01.123+01:00"
std::string isoTime (const LocalTime& t);
// "2025-12-13 17:40:01.123"
std::string readableTime (const LocalTime& t);

// The devices as list --json gives them (deviceJson, devicesJson) and JSON
// as text (jsonText) are the controller's (controller/DeviceExport.h), so
// that the window's export writes the same.

// The table as aligned text with a header line ("-" for what is not known).
std::string devicesText (const DeviceTable& table);

// One event of watch: time, event, device, from, to, text (null where an
// event has none).
nlohmann::ordered_json eventJson (const DeviceEvent& event, const LocalTime& when);
// "2025-12-13 17:40:01.123  FOH-Console sample rate: 48000 → 96000"
std::string eventText (const DeviceEvent& event, const LocalTime& when);

// The manager's interfaces as listed by interfaces (the adapters' details
// must have been refreshed first).
nlohmann::ordered_json interfacesJson (const InterfaceConfig& config);
std::string interfacesText (const InterfaceConfig& config);

// Lays rows out in columns two spaces apart, each as wide as its widest
// cell (counted in terminal columns: wide characters take two, combining
// marks none); no space after the last. Every cell is shown in its display
// form, so no control character reaches the terminal.
std::string alignColumns (const std::vector<std::vector<std::string>>& rows);
