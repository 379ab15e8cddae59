// What the command-line tool prints, as text and as JSON: local times, the
// device table, watch's events, the interfaces, set's outcomes, and the
// columns that lay text out.

#include "cli/CliOutput.h"

#include "cli/CliPlatform.h"
#include "controller/DeviceEvents.h"
#include "controller/DeviceTable.h"
#include "controller/InterfaceConfig.h"
#include "controller/ControllerText.h"
#include "controller/DisplayText.h"
#include "controller/PendingChanges.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr int minutesPerDay = 24 * 60;
constexpr int64_t msPerSecond = 1000;
// Printed in the text tables wherever a value is not known.
const char* const unknownText = "-";

using ordered_json = nlohmann::ordered_json;

ordered_json textOrNull (const std::string& text)
{
    // Empty text becomes JSON null, so readers of --json output see null rather than "".
    return text.empty() ? ordered_json (nullptr) : ordered_json (text);
}

// Null gives "-", a string comes out without quotes, and anything else comes out as its JSON text:
// 48000 gives "48000" and true gives "true".
std::string orUnknown (const ordered_json& value)
{
    if (value.is_null())
        return unknownText;
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

std::string yesNo (bool known, bool on)
{
    return known ? (on ? "yes" : "no") : unknownText;
}
}

//==============================================================================
int utcOffsetMinutes (const std::tm& local, const std::tm& utc)
{
    // The two sides are at most a day apart: a different year means the
    // turn of a year between them.
    int days = local.tm_yday - utc.tm_yday;
    // At the turn of a year, local 00:30 on the first day against UTC 23:30 on the last day would
    // give a yday difference of -364; days becomes 1 instead, and 1440 + (0 - 23) * 60 + 0 = 60
    // minutes.
    if (local.tm_year != utc.tm_year)
        days = local.tm_year > utc.tm_year ? 1 : -1;
    return days * minutesPerDay + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
}

LocalTime localTime (int64_t wallMs)
{
    LocalTime t;
    // Division truncates toward zero, so -1500 ms gives seconds -1 and ms -500; the step below
    // turns that into -2 s plus 500 ms, which is the same instant.
    int64_t seconds = wallMs / msPerSecond;
    int64_t ms = wallMs % msPerSecond;
    if (ms < 0)
    {
        ms += msPerSecond;
        --seconds;
    }
    t.milliseconds = static_cast<int> (ms);
    std::tm utc {};
    // The offset is worked out only when splitTime reports success.
    if (splitTime (static_cast<std::time_t> (seconds), t.fields, utc))
        t.offsetMinutes = utcOffsetMinutes (t.fields, utc);
    return t;
}

std::string readableTime (const LocalTime& t)
{
    char text[64];
    // The layout "YYYY-MM-DD hh:mm:ss.mmm" is 23 characters for a four-digit year; the buffer
    // leaves room for longer years.
    std::snprintf (text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.fields.tm_year + 1900, t.fields.tm_mon + 1,
                   t.fields.tm_mday, t.fields.tm_hour, t.fields.tm_min, t.fields.tm_sec, t.milliseconds);
    return text;
}

std::string isoTime (const LocalTime& t)
{
    std::string text = readableTime (t);
    // Index 10 is the space between date and time in readableTime's layout, so this gives
    // "YYYY-MM-DDThh:mm:ss.mmm" for a four-digit year.
    text[10] = 'T';
    const int offset = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
    char zone[8];
    // An offset of -330 minutes gives "-05:30"; the % 100 keeps the hours to two digits so that
    // the zone always fits its 8 bytes.
    std::snprintf (zone, sizeof zone, "%c%02d:%02d", t.offsetMinutes < 0 ? '-' : '+', offset / 60 % 100, offset % 60);
    return text + zone;
}

//==============================================================================
std::string devicesText (const DeviceTable& table)
{
    std::vector<std::vector<std::string>> rows;
    rows.push_back ({ "NAME", "HOST", "MODEL", "ADDRESS", "CLOCK", "ROLE", "PREFERRED", "SYNC", "RATE", "LEADER" });
    // Rows follow the table's display order, under the header row; alignColumns pads the columns
    // afterwards.
    for (int i : table.displayOrder())
    {
        const DeviceEntry& e = table[i];
        // The JSON form supplies the fields that may be unknown; orUnknown turns each null into
        // "-".
        const ordered_json d = deviceJson (e, DeviceTextForm::display);
        // PREFERRED and SYNC show "-" until the device's clocking is known, and a sample rate of 0
        // shows as "-".
        rows.push_back ({ e.display.name.str(), orUnknown (d["host"]), orUnknown (d["model"]), orUnknown (d["address"]),
                          orUnknown (d["clockSource"]), orUnknown (d["role"]),
                          yesNo (e.clockingKnown, e.reportedPreferred), yesNo (e.clockingKnown, e.reportedSync),
                          e.sampleRate != 0 ? std::to_string (e.sampleRate) : unknownText, orUnknown (d["leader"]) });
    }
    return alignColumns (rows);
}

//==============================================================================
ordered_json eventJson (const DeviceEvent& event, const LocalTime& when)
{
    ordered_json e;
    // The time carries its UTC offset; empty device, from and to names become null.
    e["time"] = isoTime (when);
    e["event"] = DeviceEvent::kindName (event.kind);
    e["device"] = textOrNull (event.deviceName);
    e["from"] = textOrNull (event.from);
    e["to"] = textOrNull (event.to);
    e["text"] = event.text;
    return e;
}

std::string eventText (const DeviceEvent& event, const LocalTime& when)
{
    // The readable local time, two spaces, then the event text in the same form as the log lines.
    return readableTime (when) + "  " + logLineForm (event.text.c_str()).str();
}

//==============================================================================
ordered_json interfacesJson (const InterfaceConfig& config)
{
    ordered_json list = ordered_json::array();
    auto nameOf = [&config] (int index)
    {
        // Null for an index outside the list, such as a negative primaryIndex when none is chosen.
        return index >= 0 && index < config.count() ? ordered_json (utf16ToUtf8 (config[index].name, interfaceTextUnits))
                                                    : ordered_json (nullptr);
    };
    for (int i = 0; i < config.count(); ++i)
    {
        const InterfaceEntry& entry = config[i];
        const std::string description = utf16ToUtf8 (entry.description, interfaceTextUnits);
        ordered_json item;
        item["name"] = utf16ToUtf8 (entry.name, interfaceTextUnits);
        item["mac"] = formatMacAddress (entry.macAddress);
        // No adapter of this computer has the interface's MAC address:
        // nothing is known of it here.
        item["description"] = textOrNull (description);
        item["address"] = description.empty() ? ordered_json (nullptr) : ordered_json (formatIpv4 (entry.ipv4Address));
        item["connected"] = entry.connected;
        // Each entry is marked from the config's primary and secondary indices.
        item["primary"] = i == config.primaryIndex();
        item["secondary"] = i == config.secondaryIndex();
        list.push_back (item);
    }
    ordered_json all;
    all["status"] = config.systemStatusName();
    all["primary"] = nameOf (config.primaryIndex());
    all["secondary"] = nameOf (config.secondaryIndex());
    all["interfaces"] = list;
    return all;
}

std::string interfacesText (const InterfaceConfig& config)
{
    std::vector<std::vector<std::string>> rows;
    rows.push_back ({ "NAME", "MAC", "DESCRIPTION", "ADDRESS", "USE" });
    for (int i = 0; i < config.count(); ++i)
    {
        const InterfaceEntry& entry = config[i];
        const std::string description = interfaceDisplayText (entry.description).str();
        rows.push_back ({ interfaceDisplayText (entry.name).str(), formatMacAddress (entry.macAddress),
                          description.empty() ? unknownText : description,
                          description.empty() ? unknownText : formatInterfaceAddress (entry.ipv4Address, entry.connected),
                          i == config.primaryIndex()     ? "primary"
                          : i == config.secondaryIndex() ? "secondary"
                                                         : "" });
    }
    std::string text = alignColumns (rows);
    // The table is still printed, followed by a hint to choose interfaces.
    if (config.systemStatus() == InterfaceConfig::statusInvalidConfig)
        text += "The configuration manager reports \"Invalid Config\": choose the interfaces (interfaces set).\n";
    return text;
}

//==============================================================================
namespace
{
// A rate as a number, a switch as true or false.
ordered_json changeValue (const SetChange& c)
{
    // A rate comes out as its number; any other setting comes out as true when its wanted value is
    // nonzero.
    if (c.cell == Cell::rate)
        return c.wanted;
    return c.wanted != 0;
}
}

bool SetOutcome::confirmed() const
{
    // A problem, or any unconfirmed change, makes the outcome unconfirmed; no problem and no
    // changes counts as confirmed.
    if (! problem.empty())
        return false;
    for (const auto& c : changes)
        if (! c.confirmed)
            return false;
    return true;
}

ordered_json setOutcomeJson (const SetOutcome& outcome)
{
    ordered_json result;
    result["device"] = outcome.device->name;
    // The leader key appears only when --leader was given; null there means none.
    if (outcome.leaderGiven)
        result["leader"] = outcome.leader != nullptr ? ordered_json (outcome.leader->name) : ordered_json (nullptr);
    result["changes"] = ordered_json::array();
    for (const auto& c : outcome.changes)
    {
        ordered_json item;
        item["setting"] = c.setting;
        item["value"] = changeValue (c);
        item["confirmed"] = c.confirmed;
        item["reason"] = textOrNull (c.why);
        result["changes"].push_back (item);
    }
    if (! outcome.problem.empty())
        result["reason"] = outcome.problem;
    result["confirmed"] = outcome.confirmed();
    return result;
}

std::string setOutcomeText (const SetOutcome& outcome)
{
    // A device with a problem prints nothing here; its problem appears among setFailures' lines
    // instead.
    if (! outcome.problem.empty())
        return {};
    const std::string& name = outcome.device->display.name.str();
    std::string text;
    if (outcome.leaderGiven)
        text += name + ": leader " + (outcome.leader != nullptr ? outcome.leader->display.name.str() : "none") + "\n";
    // Only confirmed changes are printed; unconfirmed ones appear among setFailures' lines with
    // their reason.
    for (const auto& c : outcome.changes)
        if (c.confirmed)
            text += name + ": " + PendingChanges::describe (c.cell, c.wanted) + " confirmed\n";
    return text;
}

std::vector<std::string> setFailures (const std::vector<SetOutcome>& outcomes)
{
    std::vector<std::string> lines;
    // Each outcome contributes its problem first, then one line per unconfirmed change, prefixed
    // with the device's name.
    for (const auto& o : outcomes)
    {
        if (! o.problem.empty())
            lines.push_back (o.problem);
        for (const auto& c : o.changes)
            if (! c.confirmed)
                lines.push_back (o.device->display.name.str() + ": " + c.why);
    }
    return lines;
}

//==============================================================================
std::string alignColumns (const std::vector<std::vector<std::string>>& rows)
{
    // Every cell in its display form (a cell made of display forms comes
    // out as it went in): whatever a device calls itself, it reaches the
    // terminal as text, never as a control sequence.
    std::vector<std::vector<std::string>> cells;
    // widths grows to the longest row; rows may differ in length.
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
    {
        cells.emplace_back();
        for (std::size_t c = 0; c < row.size(); ++c)
        {
            cells.back().push_back (displayForm (row[c]).str());
            if (widths.size() <= c)
                widths.push_back (0);
            // Widths are measured with displayWidth rather than byte length, so text with
            // multi-byte characters still lines up.
            widths[c] = std::max (widths[c], displayWidth (cells.back().back()));
        }
    }

    std::string out;
    for (const auto& row : cells)
    {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
        {
            line += row[c];
            if (c + 1 < row.size())
                line += std::string (widths[c] - displayWidth (row[c]) + 2, ' ');
        }
        // An empty last cell leaves spaces behind.
        line.erase (line.find_last_not_of (' ') + 1);
        out += line + "\n";
    }
    return out;
}
