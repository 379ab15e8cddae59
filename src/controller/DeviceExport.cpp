// The table as JSON and CSV, and the clock health as JSON.

#include "controller/DeviceExport.h"

#include "controller/ClockHealth.h"
#include "controller/DeviceTable.h"
#include "controller/InterfaceEntry.h"

using nlohmann::ordered_json;

namespace
{
// A text field as spreadsheet programs read it safely: one that they would
// take for a formula (it begins with =, +, -, @, a tab or a CR) gets a
// leading apostrophe and quotes; one with a comma, quote or line break
// quotes (RFC 4180).
std::string csvField (const std::string& displayed)
{
    std::string text = strictUtf8 (displayed);
    // Only the first byte is checked; for example, =SUM(A1) is written as "'=SUM(A1)" in quotes.
    const bool formula = ! text.empty() && std::string ("=+-@\t\r").find (text[0]) != std::string::npos;
    if (formula)
        text.insert (0, 1, '\'');
    // A field with no special byte is returned bare.
    if (! formula && text.find_first_of (",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string ("\"\"") : std::string (1, c);
    return out + "\"";
}

ordered_json textOrNull (const std::string& text)
{
    // An empty text is written as null.
    return text.empty() ? ordered_json (nullptr) : ordered_json (text);
}

// A host name's first label: "stagebox-a-0a11.local." -> "stagebox-a-0a11".
ordered_json hostLabel (const std::string& host)
{
    // A name without a dot is kept whole, since find returns npos.
    return host.empty() ? ordered_json (nullptr) : ordered_json (host.substr (0, host.find ('.')));
}

// A JSON value as one CSV field (null: empty).
std::string csvValue (const ordered_json& v)
{
    if (v.is_null())
        return {};
    if (v.is_string())
        return csvField (v.get<std::string>());
    // Numbers and booleans are written as their JSON text, for example 48000 or true.
    return v.dump();
}

}

ordered_json deviceJson (const DeviceEntry& e, DeviceTextForm form)
{
    const bool faithful = form == DeviceTextForm::faithful;
    // The role stays null while the device is online but has no clocking status; offline takes
    // precedence over any known role.
    const char* role = nullptr;
    if (! e.online)
        role = "offline";
    else if (e.clockingKnown && e.role == ClockRole::leader)
        role = "leader";
    else if (e.clockingKnown && e.role == ClockRole::follower)
        role = "follower";

    ordered_json d;
    // The faithful form writes the raw reported bytes; the display form writes the table's display
    // text.
    d["name"] = faithful ? std::string (e.name) : e.display.name.str();
    d["host"] = hostLabel (faithful ? std::string (e.targetName) : e.display.host.str());
    // The model is null until the device reports one, and an empty reported model is null too.
    d["model"] = e.modelReported ? textOrNull (faithful ? std::string (e.modelName) : e.display.model.str())
                                 : ordered_json (nullptr);
    // The address is null until INTERFACE_STATUS has reported it.
    d["address"] = e.addressKnown ? ordered_json (formatIpv4 (e.primaryAddress)) : ordered_json (nullptr);
    d["clockSource"] = e.clockingKnown ? ordered_json (e.reportedSync ? "external" : "network") : ordered_json (nullptr);
    d["role"] = role != nullptr ? ordered_json (role) : ordered_json (nullptr);
    // The switches and the rate are always written, as false and 0 before any status.
    d["preferredLeader"] = e.reportedPreferred;
    d["syncToExternal"] = e.reportedSync;
    d["sampleRate"] = e.sampleRate;
    d["leader"] = textOrNull (faithful ? std::string (e.leaderName)
                                       : displayForm (e.leaderName, sizeof (e.leaderName)).str());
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
    // The header comes from a blank entry. ordered_json keeps insertion order, so the column names
    // line up with each row's values, and a field added to deviceJson adds a column.
    const ordered_json header = deviceJson (DeviceEntry(), DeviceTextForm::display);
    for (auto it = header.begin(); it != header.end(); ++it)
        out += (it == header.begin() ? "" : ",") + it.key();
    // Rows end in CR LF, as RFC 4180 asks.
    out += "\r\n";
    for (int i : table.displayOrder())
    {
        const ordered_json d = deviceJson (table[i], DeviceTextForm::display);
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
    // ok is the inverse of hasProblem.
    h["ok"] = ! report.hasProblem();
    h["summary"] = report.summary;
    h["findings"] = std::move (findings);
    return h;
}

std::string jsonText (const ordered_json& value, int indent)
{
    // With ensure_ascii false, non-ASCII text is written as it is, and the replace handler writes
    // invalid UTF-8 as U+FFFD instead of throwing.
    return value.dump (indent, ' ', false, ordered_json::error_handler_t::replace);
}
