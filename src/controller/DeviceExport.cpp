// The table as JSON and CSV, the clock health as JSON, and the search
// field's match.

#include "controller/DeviceExport.h"

#include "controller/ClockHealth.h"
#include "controller/DeviceTable.h"
#include "controller/InterfaceEntry.h"

#include <cstdio>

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

std::string jsonString (const std::string& raw)
{
    const std::string text = validUtf8 (raw);
    std::string out = "\"";
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char> (ch);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", c);
                    out += escaped;
                }
                else
                {
                    out += ch;
                }
        }
    }
    return out + "\"";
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

// A device's values as text, in key order; null ones flagged.
struct Field
{
    const char* key;
    std::string text;
    enum Kind { string, literal, null } kind;
};

std::vector<Field> fieldsOf (const DeviceEntry& e)
{
    const char* role = nullptr;
    if (! e.online)
        role = "offline";
    else if (e.clockingKnown && e.role == ClockRole::leader)
        role = "leader";
    else if (e.clockingKnown && e.role == ClockRole::follower)
        role = "follower";

    auto boolean = [] (bool b) { return std::string (b ? "true" : "false"); };
    return {
        { "name", e.name, Field::string },
        { "host", e.targetName, Field::string },
        { "model", e.modelReported ? e.modelName : "", Field::string },
        { "address", e.addressKnown ? formatIpv4 (e.primaryAddress) : "", Field::string },
        { "clockSource", e.reportedSync ? "external" : "network", Field::string },
        { "role", role != nullptr ? role : "", role != nullptr ? Field::string : Field::null },
        { "preferredLeader", boolean (e.reportedPreferred), Field::literal },
        { "syncToExternal", boolean (e.reportedSync), Field::literal },
        { "sampleRate", std::to_string (e.reportedRate), Field::literal },
        { "leader", e.leaderName, e.leaderName[0] != '\0' ? Field::string : Field::null },
        { "online", boolean (e.online), Field::literal },
    };
}

char lowerAscii (char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

bool containsIgnoringCase (const std::string& haystack, const std::string& lowerNeedle)
{
    if (lowerNeedle.size() > haystack.size())
        return false;
    for (std::size_t start = 0; start + lowerNeedle.size() <= haystack.size(); ++start)
    {
        std::size_t k = 0;
        while (k < lowerNeedle.size() && lowerAscii (haystack[start + k]) == lowerNeedle[k])
            ++k;
        if (k == lowerNeedle.size())
            return true;
    }
    return false;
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

std::string devicesJson (const DeviceTable& table)
{
    std::string out = "{\"devices\": [";
    bool first = true;
    for (int i : table.displayOrder())
    {
        out += first ? "\n " : ",\n ";
        first = false;
        out += "{";
        bool firstField = true;
        for (const auto& f : fieldsOf (table[i]))
        {
            out += firstField ? "\"" : ", \"";
            firstField = false;
            out += std::string (f.key) + "\": ";
            out += f.kind == Field::null ? std::string ("null") : f.kind == Field::literal ? f.text : jsonString (f.text);
        }
        out += "}";
    }
    return out + (first ? "]}\n" : "\n]}\n");
}

std::string devicesCsv (const DeviceTable& table)
{
    std::string out;
    DeviceEntry blank;
    bool first = true;
    for (const auto& f : fieldsOf (blank))
    {
        out += (first ? "" : ",") + std::string (f.key);
        first = false;
    }
    out += "\r\n";
    for (int i : table.displayOrder())
    {
        first = true;
        for (const auto& f : fieldsOf (table[i]))
        {
            out += (first ? "" : ",") + (f.kind == Field::null ? std::string() : csvField (f.text));
            first = false;
        }
        out += "\r\n";
    }
    return out;
}

std::string healthJson (const HealthReport& report, const DeviceTable& table)
{
    std::string out = std::string ("{\"ok\": ") + (report.hasProblem() ? "false" : "true");
    out += ", \"summary\": " + jsonString (report.summary) + ",\n \"findings\": [";
    bool first = true;
    for (const auto& f : report.findings)
    {
        out += first ? "\n  " : ",\n  ";
        first = false;
        out += std::string ("{\"kind\": \"") + HealthFinding::kindName (f.kind) + "\", \"severity\": \""
             + HealthFinding::severityName (f.severity) + "\", \"devices\": [";
        for (std::size_t k = 0; k < f.devices.size(); ++k)
            out += (k > 0 ? ", " : "") + (table.contains (f.devices[k]) ? jsonString (table[f.devices[k]].name) : "null");
        out += "], \"text\": " + jsonString (f.sentence) + "}";
    }
    return out + (first ? "]}\n" : "\n ]}\n");
}

bool deviceMatchesSearch (const DeviceEntry& e, const std::string& text)
{
    const std::string fields[] = {
        e.name,
        e.modelReported ? e.modelName : "",
        e.addressKnown ? formatIpv4 (e.primaryAddress) : "",
        e.targetName,
    };
    std::size_t start = 0;
    while (start < text.size())
    {
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
            ++start;
        std::size_t end = start;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        if (end > start)
        {
            std::string word = text.substr (start, end - start);
            for (auto& c : word)
                c = lowerAscii (c);
            bool found = false;
            for (const auto& field : fields)
                found = found || containsIgnoringCase (field, word);
            if (! found)
                return false;
        }
        start = end;
    }
    return true;
}
