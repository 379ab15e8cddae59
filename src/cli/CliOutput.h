#pragma once

// What the command-line tool prints: the device table, the events, the
// interfaces and the outcomes of set, as aligned text or as JSON, and the
// times they carry.

#include "controller/DeviceEntry.h"
#include "controller/DeviceExport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class DeviceTable;
class InterfaceConfig;
struct DeviceEvent;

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

// One change set asked of a device, and how it ended.
struct SetChange
{
    SetChange (const char* s, Cell c, int w) : setting (s), cell (c), wanted (w) {}

    const char* setting;   // its key in set --json
    Cell cell;
    int wanted;
    bool confirmed = false;
    std::string why;   // what the device did instead, when not confirmed
};

// One device of set: the changes asked of it, or why nothing was.
struct SetOutcome
{
    const DeviceEntry* device;
    // --leader: whether it was given, and the leader (nullptr: none).
    bool leaderGiven;
    const DeviceEntry* leader;
    std::string problem;   // why nothing was asked; "" when it was
    std::vector<SetChange> changes;

    // Asked, and every change confirmed.
    bool confirmed() const;
};

// One object a device for set --json: device, leader (with --leader),
// changes, the reason nothing was asked (where so), confirmed.
nlohmann::ordered_json setOutcomeJson (const SetOutcome& outcome);
// The lines of set for what a device confirmed ("" when nothing was asked).
std::string setOutcomeText (const SetOutcome& outcome);
// What set says on standard error: each device not asked, and each change
// not confirmed, with why.
std::vector<std::string> setFailures (const std::vector<SetOutcome>& outcomes);

// Lays rows out in columns two spaces apart, each as wide as its widest
// cell (counted in terminal columns: wide characters take two, combining
// marks none); no space after the last. Every cell is shown in its display
// form, so no control character reaches the terminal.
std::string alignColumns (const std::vector<std::vector<std::string>>& rows);
