/*
 * Builds the JSON form of the device table. deviceJson turns one DeviceEntry's fixed-size
 * character fields and reported settings into an object, tableJson gathers those objects in the
 * table's display order, and tableJsonText serialises the array. Every character field is read
 * with strnlen bounded by its array size, so a field that fills its whole array without a
 * terminator stops at the array's end.
 */
#include "controller/TableJson.h"

#include "controller/DeviceTable.h"
#include "controller/InterfaceEntry.h"

#include <cstring>
#include <string>

namespace
{
const char* roleName (const DeviceEntry& e)
{
    // Offline takes precedence over any role still recorded for the device.
    if (! e.online)
        return "offline";
    switch (e.role)
    {
        case ClockRole::leader: return "leader";
        case ClockRole::follower: return "follower";
        case ClockRole::unknown: break;
    }
    // Reached for ClockRole::unknown and for any value outside the listed cases.
    return "unknown";
}

// "stagebox-a-0a11.local." -> "stagebox-a-0a11"
std::string firstLabel (const char* hostName)
{
    const std::string host (hostName, strnlen (hostName, sizeof (DeviceData::targetName)));
    // A name without a dot is kept whole, since find then returns npos.
    return host.substr (0, host.find ('.'));
}
}

nlohmann::json deviceJson (const DeviceEntry& e)
{
    nlohmann::json d;
    d["name"] = std::string (e.name, strnlen (e.name, sizeof (e.name)));
    d["host"] = firstLabel (e.targetName);
    d["model"] = std::string (e.modelName, strnlen (e.modelName, sizeof (e.modelName)));
    d["address"] = e.addressKnown ? nlohmann::json (formatIpv4 (e.primaryAddress)) : nlohmann::json();
    // Derived from the same flag as syncToExternal, so the two keys always agree.
    d["clockSource"] = e.reportedSync ? "external" : "network";
    d["role"] = roleName (e);
    d["preferredLeader"] = e.reportedPreferred;
    d["syncToExternal"] = e.reportedSync;
    d["sampleRate"] = e.reportedRate;
    d["leader"] = e.leaderName[0] != '\0'
                    ? nlohmann::json (std::string (e.leaderName, strnlen (e.leaderName, sizeof (e.leaderName))))
                    : nlohmann::json();
    d["online"] = e.online;
    return d;
}

nlohmann::json tableJson (const DeviceTable& table)
{
    nlohmann::json devices = nlohmann::json::array();
    for (int i : table.displayOrder())
        devices.push_back (deviceJson (table[i]));
    return devices;
}

std::string tableJsonText (const DeviceTable& table)
{
    // Indent -1 gives one line with no newlines, and false keeps non-ASCII characters as UTF-8
    // instead of escapes.
    return tableJson (table).dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
