#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

class DeviceTable;

// A show file: the clocking of a whole network as the devices reported it
// at one moment (a sound check), to compare the network with later and to
// put back. JSON:
//   {"format": "quendariset-show", "version": 1,
//    "savedAt": "2026-12-14T16:02:11.250+00:00", "savedBy": "quendariset-cli 1.0.0",
//    "devices": [{"name": "Recorder", "model": "R-128 Multitrack", "sampleRate": 48000,
//                 "preferredLeader": false, "syncToExternal": false,
//                 "leader": "Stagebox-A", "offline": false}, ...]}
// A device's name is its key, matched as the table matches names. Names are
// written as their display form; a name whose bytes differ from its display
// form (not UTF-8, or with control characters) also has "nameBytes", its
// bytes in hex, which is then the key ("leaderBytes" likewise for leader).
// What a device had not reported is null; leader is null for none.
struct ShowDevice
{
    std::string name;                // the key: the device's own bytes
    std::string model;               // display form; empty when not reported
    std::optional<int> sampleRate;   // Hz
    std::optional<bool> preferredLeader;
    std::optional<bool> syncToExternal;
    std::string leader;   // the chosen device clock leader's name (bytes); empty: none
    bool offline = false;
};

struct ShowFile
{
    static constexpr const char* formatName = "quendariset-show";
    static constexpr int formatVersion = 1;

    int version = formatVersion;
    std::string savedAt;   // ISO 8601, local time with its offset
    std::string savedBy;   // the program and its version
    std::vector<ShowDevice> devices;
};

// The table as the devices report it (never a change still pending), in its
// display order.
ShowFile showFromTable (const DeviceTable& table, const std::string& savedAt, const std::string& savedBy);

nlohmann::ordered_json showJson (const ShowFile& show);
// The file's text: the JSON laid out, with a final line break.
std::string showText (const ShowFile& show);

// A show file read back, or why it cannot be: the message names the place,
// "line 3, column 14" for text that is not JSON (or ends early), the JSON
// pointer of the value otherwise ("/devices/2/sampleRate: ...").
struct ShowReadResult
{
    std::optional<ShowFile> show;
    std::string error;
};

// Fields it does not know are ignored, so that a newer file still reads.
ShowReadResult readShow (const std::string& text);

// The whole file, or why not (empty error: read).
bool readWholeFile (const std::string& path, std::string& text, std::string& error);

// Writes text to path so that the file is either the old one or the whole
// new one, never part of it: a temporary file in the same folder, flushed
// to the disk, then renamed over path.
bool writeFileAtomically (const std::string& path, const std::string& text, std::string& error);
