#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

class DeviceTable;
struct ShowFile;

// What a show file holds that the network does not, device by device and
// setting by setting, against what the devices report now.
enum class ShowSetting
{
    preferredLeader,
    sampleRate,
    syncToExternal,
    leader   // the chosen device clock leader
};

enum class ShowDifferenceKind
{
    setting,              // one setting differs
    offline,              // online when saved, offline now
    missingFromNetwork,   // in the file, not in the table
    notInFile             // in the table, not in the file
};

struct ShowDifference
{
    ShowDifferenceKind kind = ShowDifferenceKind::setting;
    std::string name;   // the device's name (bytes): the table's, or the file's when it is missing
    int device = -1;    // entry index; -1 when missing from the network
    ShowSetting setting = ShowSetting::sampleRate;
    int now = 0;   // rate in Hz, or 0/1 for a switch
    int saved = 0;
    std::string leaderNow;   // for leader: names (bytes), empty for none
    std::string leaderSaved;
};

// Compares each device of the file with the device of that name (as the
// table matches names): each setting both sides know (a device that has
// not reported a setting, and a setting saved as null, are not compared);
// a device offline now that was online when saved; devices missing from
// the network; then the table's devices that the file does not hold, in
// the table's order. Devices offline both when saved and now are equal.
std::vector<ShowDifference> diffShow (const ShowFile& show, const DeviceTable& table);

// The entry indexes of the devices that differ (in the table, each once).
std::vector<int> devicesDiffering (const std::vector<ShowDifference>& differences);

// How many devices differ (the table's and those missing from it).
int countDevicesDiffering (const std::vector<ShowDifference>& differences);

// The setting's JSON name: "preferredLeader", "sampleRate", "syncToExternal", "leader".
const char* showSettingKey (ShowSetting setting);

// "sample rate 48000", "preferred leader on", "device clock leader none"
// (display forms of names).
std::string showSettingText (ShowSetting setting, int value, const std::string& leader);

// "Recorder: sample rate 44100, saved 48000", "Amp-Rack-1: offline, saved
// online", "Amp-Rack-1: not in the network", "New-Box: not in the file".
std::string differenceText (const ShowDifference& difference);

// {"device": ..., "kind": "setting" | "offline" | "missingFromNetwork" |
//  "notInFile", "setting": "sampleRate" | ..., "now": ..., "saved": ...,
//  "text": ...}; setting, now and saved only for a setting.
nlohmann::ordered_json differenceJson (const ShowDifference& difference);
