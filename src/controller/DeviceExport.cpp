// The table as JSON and CSV, and the clock health as JSON.

#include "controller/DeviceExport.h"

#include "controller/ClockHealth.h"
#include "controller/DeviceTable.h"
#include "controller/InterfaceEntry.h"

using nlohmann::ordered_json;

namespace
{
const char* const replacementCharacter = "\xEF\xBF\xBD";   // U+FFFD

// The length of the well-formed UTF-8 character at s[0 .. n), or 0.
std::size_t utf8CharacterLength (const unsigned char* s, std::size_t n)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    uint32_t lowest = 0;
    if ((c & 0xE0) == 0xC0)
        length = 2, lowest = 0x80;
    else if ((c & 0xF0) == 0xE0)
        length = 3, lowest = 0x800;
    else if ((c & 0xF8) == 0xF0)
        length = 4, lowest = 0x10000;
    else
        return 0;
    if (length > n)
        return 0;
    uint32_t code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
    {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (s[k] & 0x3F);
    }
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

std::string csvField (const std::string& raw)
{
    const std::string text = validUtf8 (raw);
    if (text.find_first_of (",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string ("\"\"") : std::string (1, c);
    return out + "\"";
}

ordered_json textOrNull (const char* text)
{
    return text[0] == '\0' ? ordered_json (nullptr) : ordered_json (text);
}

// A host name's first label: "stagebox-a-0a11.local." -> "stagebox-a-0a11".
ordered_json hostLabel (const char* hostName)
{
    const std::string host (hostName);
    return host.empty() ? ordered_json (nullptr) : ordered_json (host.substr (0, host.find ('.')));
}

// A JSON value as one CSV field (null: empty).
std::string csvValue (const ordered_json& v)
{
    if (v.is_null())
        return {};
    if (v.is_string())
        return csvField (v.get<std::string>());
    return v.dump();
}

}

std::string validUtf8 (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    const auto* s = reinterpret_cast<const unsigned char*> (text.data());
    std::size_t i = 0;
    while (i < text.size())
    {
        const std::size_t length = utf8CharacterLength (s + i, text.size() - i);
        if (length == 0)
        {
            out += replacementCharacter;
            ++i;
            continue;
        }
        out.append (text, i, length);
        i += length;
    }
    return out;
}

ordered_json deviceJson (const DeviceEntry& e)
{
    const char* role = nullptr;
    if (! e.online)
        role = "offline";
    else if (e.clockingKnown && e.role == ClockRole::leader)
        role = "leader";
    else if (e.clockingKnown && e.role == ClockRole::follower)
        role = "follower";

    ordered_json d;
    d["name"] = e.name;
    d["host"] = hostLabel (e.targetName);
    d["model"] = e.modelReported ? textOrNull (e.modelName) : ordered_json (nullptr);
    d["address"] = e.addressKnown ? ordered_json (formatIpv4 (e.primaryAddress)) : ordered_json (nullptr);
    d["clockSource"] = e.clockingKnown ? ordered_json (e.reportedSync ? "external" : "network") : ordered_json (nullptr);
    d["role"] = role != nullptr ? ordered_json (role) : ordered_json (nullptr);
    d["preferredLeader"] = e.reportedPreferred;
    d["syncToExternal"] = e.reportedSync;
    d["sampleRate"] = e.reportedRate;
    d["leader"] = textOrNull (e.leaderName);
    d["online"] = e.online;
    return d;
}

ordered_json devicesJson (const DeviceTable& table)
{
    ordered_json all = ordered_json::array();
    for (int i : table.displayOrder())
        all.push_back (deviceJson (table[i]));
    return all;
}

std::string devicesCsv (const DeviceTable& table)
{
    std::string out;
    const ordered_json header = deviceJson (DeviceEntry());
    for (auto it = header.begin(); it != header.end(); ++it)
        out += (it == header.begin() ? "" : ",") + it.key();
    out += "\r\n";
    for (int i : table.displayOrder())
    {
        const ordered_json d = deviceJson (table[i]);
        for (auto it = d.begin(); it != d.end(); ++it)
            out += (it == d.begin() ? "" : ",") + csvValue (it.value());
        out += "\r\n";
    }
    return out;
}

ordered_json healthJson (const HealthReport& report, const DeviceTable& table)
{
    ordered_json findings = ordered_json::array();
    for (const auto& f : report.findings)
    {
        ordered_json devices = ordered_json::array();
        for (int d : f.devices)
            devices.push_back (table.contains (d) ? ordered_json (table[d].name) : ordered_json (nullptr));
        ordered_json finding;
        finding["kind"] = HealthFinding::kindName (f.kind);
        finding["severity"] = HealthFinding::severityName (f.severity);
        finding["devices"] = std::move (devices);
        finding["text"] = f.sentence;
        findings.push_back (std::move (finding));
    }
    ordered_json h;
    h["ok"] = ! report.hasProblem();
    h["summary"] = report.summary;
    h["findings"] = std::move (findings);
    return h;
}

std::string jsonText (const ordered_json& value, int indent)
{
    return value.dump (indent, ' ', false, ordered_json::error_handler_t::replace);
}
