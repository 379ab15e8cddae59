// The show file: made from the table, written out, read back with every
// fault named by its place, and written to disk atomically.

#include "controller/ShowFile.h"

#include "controller/DeviceExport.h"
#include "controller/DeviceTable.h"
#include "controller/DisplayText.h"

#include "aud/aud_hex.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

using nlohmann::ordered_json;

namespace
{
// A name is held in the table's 32-byte field.
constexpr std::size_t maxNameBytes = sizeof (DeviceData {}.name) - 1;
// The number of spaces per nesting level that showText passes to jsonText.
constexpr int showIndent = 2;
const char* const hexDigits = "0123456789abcdef";

// Each byte becomes two lowercase digits, high nibble first; for example byte 0xC3 becomes "c3".
std::string hexOf (const std::string& bytes)
{
    std::string out;
    for (const unsigned char c : bytes)
    {
        out += hexDigits[c >> 4];
        out += hexDigits[c & 0x0F];
    }
    return out;
}

// An odd length is refused before any parsing. bytes is assigned only on success, so on failure it
// keeps what it held.
bool bytesOfHex (const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    std::vector<std::uint8_t> raw (hex.size() / 2);
    if (! aud_hex_read_bytes (hex.c_str(), raw.size(), raw.data()))
        return false;
    bytes.assign (raw.begin(), raw.end());
    return true;
}

// A name as the file holds it: its display form, and its bytes when they
// are not the same.
void putName (ordered_json& device, const char* key, const char* bytesKey, const std::string& name)
{
    // The bytes key is written only when the display form loses or changes something. Plain names
    // then stay readable, and readName prefers the bytes whenever they are present.
    const DisplayText shown = displayForm (name);
    device[key] = shown.str();
    if (shown.str() != name)
        device[bytesKey] = hexOf (name);
}

// Thrown inside readShow only, caught there: the place and what is wrong.
struct BadShow
{
    // A path in the document such as "/devices/2/sampleRate"; readShow puts it before the message.
    std::string place;
    std::string what;
};

[[noreturn]] void refuse (const std::string& place, const std::string& what)
{
    throw BadShow { place, what };
}

// A key written as null counts as absent, which is how the file says "not saved".
const ordered_json* field (const ordered_json& object, const char* key)
{
    const auto it = object.find (key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The bytes key takes precedence over the text key, and when it is present the text key must be
// there too. With required false, a missing name returns empty, meaning none.
std::string readName (const ordered_json& device, const std::string& at, const char* key, const char* bytesKey,
                      bool required)
{
    std::string name;
    if (const ordered_json* hex = field (device, bytesKey))
    {
        if (! hex->is_string() || ! bytesOfHex (hex->get<std::string>(), name))
            refuse (at + "/" + bytesKey, "not the bytes of a name in hex");
        if (field (device, key) == nullptr)
            refuse (at + "/" + key, "missing (beside " + std::string (bytesKey) + ")");
    }
    else if (const ordered_json* text = field (device, key))
    {
        if (! text->is_string())
            refuse (at + "/" + key, "not a text");
        name = text->get<std::string>();
    }
    else
    {
        if (required)
            refuse (at + "/" + key, "missing");
        return name;
    }
    // Faults are reported at whichever key supplied the bytes.
    const std::string place = at + "/" + (field (device, bytesKey) != nullptr ? bytesKey : key);
    // Only a required name may not be empty; an optional leader given as "" reads as none.
    if (name.empty() && required)
        refuse (place, "empty");
    // maxNameBytes is the 32-byte field less its NUL, so a 32-byte name is refused.
    if (name.size() > maxNameBytes)
        refuse (place, "longer than a device name can be (" + std::to_string (maxNameBytes) + " bytes)");
    // The table stores names NUL-terminated, so an embedded NUL would cut the name short there.
    if (name.find ('\0') != std::string::npos)
        refuse (place, "holds a NUL byte");
    return name;
}

// Absent or null gives nullopt, meaning not saved; a number such as 1 is refused rather than read
// as true.
std::optional<bool> readSwitch (const ordered_json& device, const std::string& at, const char* key)
{
    const ordered_json* value = field (device, key);
    if (value == nullptr)
        return std::nullopt;
    if (! value->is_boolean())
        refuse (at + "/" + key, "not true, false or null");
    return value->get<bool>();
}

ShowDevice readDevice (const ordered_json& d, const std::string& at)
{
    if (! d.is_object())
        refuse (at, "not a device (an object)");
    ShowDevice device;
    device.name = readName (d, at, "name", "nameBytes", true);
    device.leader = readName (d, at, "leader", "leaderBytes", false);
    if (const ordered_json* model = field (d, "model"))
    {
        if (! model->is_string())
            refuse (at + "/model", "not a text");
        // The model is stored in display form; unlike names, no bytes key is kept for it.
        device.model = displayForm (model->get<std::string>()).str();
    }
    if (const ordered_json* rate = field (d, "sampleRate"))
    {
        // A rate is what the device reports in a 32-bit field: any positive one.
        if (! rate->is_number_integer() || rate->get<int64_t>() <= 0
            || rate->get<int64_t>() > std::numeric_limits<int32_t>::max())
            refuse (at + "/sampleRate", rate->dump() + " is not a sample rate (a positive number of Hz)");
        // The range check above keeps the value within int32_t.
        device.sampleRate = static_cast<int> (rate->get<int64_t>());
    }
    device.preferredLeader = readSwitch (d, at, "preferredLeader");
    device.syncToExternal = readSwitch (d, at, "syncToExternal");
    // An absent or null offline key means the device was online when saved.
    device.offline = readSwitch (d, at, "offline").value_or (false);
    return device;
}

// "line 3, column 14" of the byte at offset (1-based, as the parser counts).
std::string lineAndColumn (const std::string& text, std::size_t offset)
{
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t k = 0; k + 1 < offset && k < text.size(); ++k)
    {
        if (text[k] == '\n')
        {
            ++line;
            column = 1;
        }
        else
        {
            ++column;
        }
    }
    return "line " + std::to_string (line) + ", column " + std::to_string (column);
}

ShowFile readDocument (const ordered_json& doc)
{
    if (! doc.is_object())
        refuse ("/", "not a show file (not a JSON object)");
    const ordered_json* format = field (doc, "format");
    // Format must match ShowFile::formatName exactly; anything else is rejected before any other
    // key is looked at.
    if (format == nullptr || ! format->is_string() || format->get<std::string>() != ShowFile::formatName)
        refuse ("/format", std::string ("not a show file (\"format\" is not \"") + ShowFile::formatName + "\")");

    ShowFile show;
    const ordered_json* version = field (doc, "version");
    // Any whole number from 1 that fits an int is accepted; it is not compared with a supported
    // version here.
    if (version == nullptr || ! version->is_number_integer() || version->get<int64_t>() < 1
        || version->get<int64_t>() > std::numeric_limits<int>::max())
        refuse ("/version", "not a format version (a whole number from 1)");
    show.version = static_cast<int> (version->get<int64_t>());
    // Both keys are optional: missing or null gives an empty string. The conditional picks the
    // member to assign by key.
    for (const char* key : { "savedAt", "savedBy" })
    {
        const ordered_json* text = field (doc, key);
        if (text != nullptr && ! text->is_string())
            refuse (std::string ("/") + key, "not a text");
        (std::strcmp (key, "savedAt") == 0
             ? show.savedAt
             : show.savedBy) = text != nullptr ? displayForm (text->get<std::string>()).str() : std::string();
    }

    const ordered_json* devices = field (doc, "devices");
    if (devices == nullptr || ! devices->is_array())
        refuse ("/devices", "missing, or not a list of devices");
    for (std::size_t k = 0; k < devices->size(); ++k)
    {
        const std::string at = "/devices/" + std::to_string (k);
        ShowDevice device = readDevice ((*devices)[k], at);
        // Each device is checked against every earlier one by deviceNameKey, and the message names
        // the earlier index, so the first of two equal names is the one kept.
        for (std::size_t j = 0; j < show.devices.size(); ++j)
            if (deviceNameKey (show.devices[j].name.c_str()) == deviceNameKey (device.name.c_str()))
                refuse (at + "/name",
                        displayForm (device.name).str() + " is named twice (also /devices/" + std::to_string (j) + ")");
        show.devices.push_back (std::move (device));
    }
    return show;
}
}

// Devices are added in the table's display order. Settings a device has not reported stay unset
// and are written as null. version keeps ShowFile's default.
ShowFile showFromTable (const DeviceTable& table, const std::string& savedAt, const std::string& savedBy)
{
    ShowFile show;
    show.savedAt = savedAt;
    show.savedBy = savedBy;
    for (const int i : table.displayOrder())
    {
        const DeviceEntry& e = table[i];
        ShowDevice d;
        d.name = e.name;
        if (e.modelReported)
            d.model = e.display.model.str();
        // Zero or less means no rate reported, so nothing is saved.
        if (e.sampleRate > 0)
            d.sampleRate = e.sampleRate;
        if (e.clockingKnown)
        {
            d.preferredLeader = e.reportedPreferred;
            d.syncToExternal = e.reportedSync;
        }
        d.leader = e.leaderName;
        d.offline = ! e.online;
        show.devices.push_back (std::move (d));
    }
    return show;
}

// Every key is written for every device, with null for what is unknown; readDocument treats null
// the same as absent.
ordered_json showJson (const ShowFile& show)
{
    ordered_json doc;
    doc["format"] = ShowFile::formatName;
    doc["version"] = show.version;
    doc["savedAt"] = show.savedAt;
    doc["savedBy"] = show.savedBy;
    doc["devices"] = ordered_json::array();
    for (const ShowDevice& d : show.devices)
    {
        ordered_json device;
        putName (device, "name", "nameBytes", d.name);
        device["model"] = d.model.empty() ? ordered_json (nullptr) : ordered_json (d.model);
        device["sampleRate"] = d.sampleRate ? ordered_json (*d.sampleRate) : ordered_json (nullptr);
        device["preferredLeader"] = d.preferredLeader ? ordered_json (*d.preferredLeader) : ordered_json (nullptr);
        device["syncToExternal"] = d.syncToExternal ? ordered_json (*d.syncToExternal) : ordered_json (nullptr);
        // No leader is written as null, which readName, with required false, reads back as an
        // empty name.
        if (d.leader.empty())
            device["leader"] = nullptr;
        else
            putName (device, "leader", "leaderBytes", d.leader);
        device["offline"] = d.offline;
        doc["devices"].push_back (std::move (device));
    }
    return doc;
}

std::string showText (const ShowFile& show)
{
    // The trailing newline ends the file with a line break.
    return jsonText (showJson (show), showIndent) + "\n";
}

// Two stages: a parse failure is placed by line and column, a content fault by its path in the
// document. show is set only when both succeed.
ShowReadResult readShow (const std::string& text)
{
    ShowReadResult result;
    ordered_json doc;
    try
    {
        doc = ordered_json::parse (text);
    }
    catch (const nlohmann::json::parse_error& e)
    {
        const std::string what = e.what();
        // The part before ": " is the parser's own prefix and is dropped; the rest is its
        // description.
        const std::size_t colon = what.find (": ");
        // The parser quotes what it read last: bytes of the file, shown by
        // their display form.
        const std::string why = displayForm (colon == std::string::npos ? what : what.substr (colon + 2)).str();
        // An offset past the end of the text means the parser ran out of input rather than meeting
        // a bad byte.
        result.error = lineAndColumn (text, e.byte) + ": "
                       + (e.byte > text.size() ? "the file ends early (" + why + ")" : "not JSON (" + why + ")");
        return result;
    }
    catch (const nlohmann::json::exception&)
    {
        // A number too large for any type the parser has (1e999).
        result.error = "not JSON (a number out of range)";
        return result;
    }
    try
    {
        result.show = readDocument (doc);
    }
    catch (const BadShow& bad)
    {
        result.error = bad.place + ": " + bad.what;
    }
    catch (const nlohmann::json::exception& e)
    {
        // Any other library exception raised while values are read is reported as not a show file.
        result.error = std::string ("not a show file (") + displayForm (e.what()).str() + ")";
    }
    return result;
}

// Binary mode keeps bytes as they are, and u8path takes the path as UTF-8. On failure text is left
// untouched.
bool readWholeFile (const std::string& path, std::string& text, std::string& error)
{
    std::ifstream in (std::filesystem::u8path (path), std::ios::binary);
    if (! in)
    {
        error = "cannot be opened";
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
    {
        error = "cannot be read";
        return false;
    }
    text = content.str();
    return true;
}

// Writes a temporary file, flushes it, syncs it to disk and closes it, then renames it over the
// target, so the target holds either its old content or the whole new text.
bool writeFileAtomically (const std::string& path, const std::string& text, std::string& error)
{
    namespace fs = std::filesystem;
    const fs::path target = fs::u8path (path);
    // Beside the target, so that the rename stays within one file system.
    std::random_device random;
    // For example ".show.json.12345.tmp", a hidden name in the same directory as the target.
    const fs::path temporary = target.parent_path()
                               / fs::u8path ("." + target.filename().u8string() + "." + std::to_string (random())
                                             + ".tmp");

#if defined(_WIN32)
    FILE* file = _wfopen (temporary.c_str(), L"wb");   // the C runtime may not know "x"; the name is random
#else
    // The "x" makes fopen fail if the name already exists, rather than overwrite it.
    FILE* file = std::fopen (temporary.c_str(), "wbx");
#endif
    if (file == nullptr)
    {
        error = std::string ("cannot be written: ") + std::strerror (errno);
        return false;
    }
    // False after a short write or a failed flush; the sync below runs only if these succeeded.
    bool written = std::fwrite (text.data(), 1, text.size(), file) == text.size() && std::fflush (file) == 0;
#if defined(_WIN32)
    written = written && _commit (_fileno (file)) == 0;
#else
    written = written && fsync (fileno (file)) == 0;
#endif
    // Saved before fclose, which may change errno, so the message names the write's failure.
    const int writeErrno = errno;
    // fclose runs even after a failed write, so the file is always closed.
    written = std::fclose (file) == 0 && written;
    std::error_code ec;
    if (! written)
    {
        error = std::string ("cannot be written: ") + std::strerror (writeErrno);
        // ec absorbs any failure to remove, so the reported error stays the write's.
        fs::remove (temporary, ec);
        return false;
    }
    fs::rename (temporary, target, ec);
    if (ec)
    {
        error = "cannot be replaced: " + ec.message();
        // error was already built from ec, so ec can be reused for the cleanup.
        fs::remove (temporary, ec);
        return false;
    }
    return true;
}
