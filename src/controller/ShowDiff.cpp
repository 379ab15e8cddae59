// A show file compared with the network, and the differences in words.

#include "controller/ShowDiff.h"

#include "controller/ControllerText.h"
#include "controller/DeviceTable.h"
#include "controller/DisplayText.h"
#include "controller/ShowFile.h"

#include <algorithm>
#include <unordered_set>

using nlohmann::ordered_json;

// Leader is left to fall out of the switch to the final return, so it and any value outside the
// listed cases give "leader"; the function never returns null.
const char* showSettingKey (ShowSetting setting)
{
    switch (setting)
    {
        case ShowSetting::preferredLeader: return "preferredLeader";
        case ShowSetting::sampleRate: return "sampleRate";
        case ShowSetting::syncToExternal: return "syncToExternal";
        case ShowSetting::leader: break;
    }
    return "leader";
}

namespace
{
// As in showSettingKey: notInFile, and any value outside the listed cases, falls out of the switch
// and gives "notInFile".
const char* kindKey (ShowDifferenceKind kind)
{
    switch (kind)
    {
        case ShowDifferenceKind::setting: return "setting";
        case ShowDifferenceKind::offline: return "offline";
        case ShowDifferenceKind::missingFromNetwork: return "missingFromNetwork";
        case ShowDifferenceKind::notInFile: break;
    }
    return "notInFile";
}

// An empty name means no leader and is shown as "none", so a device without a chosen leader reads
// "device clock leader none".
std::string shownName (const std::string& name)
{
    return name.empty() ? std::string ("none") : displayForm (name).str();
}

// A rate is printed as its number (48000 gives "48000"); every other setting is a switch, where
// any nonzero value gives "on" and 0 gives "off".
std::string valueText (ShowSetting setting, int value)
{
    if (setting == ShowSetting::sampleRate)
        return std::to_string (value);
    return value != 0 ? "on" : "off";
}

// The kind stays at its default, setting. Switches pass now and saved as 0 or 1, and the leader
// passes 0, 0 and then fills in both names.
ShowDifference settingDifference (const DeviceEntry& e, ShowSetting setting, int now, int saved)
{
    ShowDifference d;
    d.name = e.name;
    d.device = e.index;
    d.setting = setting;
    d.now = now;
    d.saved = saved;
    return d;
}
}

// Walks the file in its own order and records in inFile every table entry a file device matched. A
// second pass over the table then reports the entries nobody matched.
std::vector<ShowDifference> diffShow (const ShowFile& show, const DeviceTable& table)
{
    std::vector<ShowDifference> out;
    std::unordered_set<int> inFile;
    for (const ShowDevice& saved : show.devices)
    {
        const DeviceEntry* e = table.find (saved.name.c_str());
        // The table does not find this name: device stays -1, so devicesDiffering skips it and
        // countDevicesDiffering counts it on its own.
        if (e == nullptr)
        {
            ShowDifference d;
            d.kind = ShowDifferenceKind::missingFromNetwork;
            d.name = saved.name;
            out.push_back (d);
            continue;
        }
        inFile.insert (e->index);
        // Settings are compared only while the device is online. Its index is already in inFile,
        // so it is never also reported as notInFile.
        if (! e->online)
        {
            if (! saved.offline)
            {
                ShowDifference d;
                d.kind = ShowDifferenceKind::offline;
                d.name = e->name;
                d.device = e->index;
                out.push_back (d);
            }
            continue;
        }
        // In the order a restore puts them back.
        if (saved.preferredLeader && e->clockingKnown && *saved.preferredLeader != e->reportedPreferred)
            out.push_back (settingDifference (*e, ShowSetting::preferredLeader, e->reportedPreferred ? 1 : 0,
                                              *saved.preferredLeader ? 1 : 0));
        // Compared only when the file holds a rate and the device has reported a positive one:
        // saved 48000 against a reported 44100 gives now 44100, saved 48000.
        if (saved.sampleRate && e->sampleRate > 0 && *saved.sampleRate != e->sampleRate)
            out.push_back (settingDifference (*e, ShowSetting::sampleRate, e->sampleRate, *saved.sampleRate));
        if (saved.syncToExternal && e->clockingKnown && *saved.syncToExternal != e->reportedSync)
            out.push_back (settingDifference (*e, ShowSetting::syncToExternal, e->reportedSync ? 1 : 0,
                                              *saved.syncToExternal ? 1 : 0));
        // Both sides empty counts as equal without asking deviceNamesEqual; a leader "A" now with
        // none saved gives leaderNow "A" and leaderSaved "".
        const bool bothNone = e->leaderName[0] == '\0' && saved.leader.empty();
        if (! bothNone && ! deviceNamesEqual (e->leaderName, saved.leader.c_str()))
        {
            ShowDifference d = settingDifference (*e, ShowSetting::leader, 0, 0);
            d.leaderNow = e->leaderName;
            d.leaderSaved = saved.leader;
            out.push_back (d);
        }
    }
    // Runs after every file device has been seen, so each unmatched table device is added once, in
    // the table's display order.
    for (const int i : table.displayOrder())
        if (inFile.count (i) == 0)
        {
            ShowDifference d;
            d.kind = ShowDifferenceKind::notInFile;
            d.name = table[i].name;
            d.device = i;
            out.push_back (d);
        }
    return out;
}

// Keeps first-appearance order. The linear find keeps each index once, and entries with device -1
// (missing from the network) are skipped.
std::vector<int> devicesDiffering (const std::vector<ShowDifference>& differences)
{
    std::vector<int> out;
    for (const auto& d : differences)
        if (d.device >= 0 && std::find (out.begin(), out.end(), d.device) == out.end())
            out.push_back (d.device);
    return out;
}

// A table device counts once however many of its settings differ, and each missing device counts
// once: one device with two differences plus two missing ones gives 1 + 2 = 3.
int countDevicesDiffering (const std::vector<ShowDifference>& differences)
{
    int missing = 0;
    for (const auto& d : differences)
        missing += d.kind == ShowDifferenceKind::missingFromNetwork ? 1 : 0;
    return static_cast<int> (devicesDiffering (differences).size()) + missing;
}

// The value is used for switches and the rate; for the leader it is ignored and the name is shown
// instead.
std::string showSettingText (ShowSetting setting, int value, const std::string& leader)
{
    switch (setting)
    {
        case ShowSetting::preferredLeader: return "preferred leader " + valueText (setting, value);
        case ShowSetting::sampleRate: return "sample rate " + valueText (setting, value);
        case ShowSetting::syncToExternal: return "sync to external " + valueText (setting, value);
        case ShowSetting::leader: break;
    }
    return "device clock leader " + shownName (leader);
}

std::string differenceText (const ShowDifference& d)
{
    const std::string name = displayForm (d.name).str();
    switch (d.kind)
    {
        case ShowDifferenceKind::offline: return name + ": offline, saved online";
        case ShowDifferenceKind::missingFromNetwork: return name + ": not in the network";
        case ShowDifferenceKind::notInFile: return name + ": not in the file";
        case ShowDifferenceKind::setting: break;
    }
    // The leader compares names, so both sides are shown through shownName rather than valueText.
    if (d.setting == ShowSetting::leader)
        return name + ": " + showSettingText (d.setting, 0, d.leaderNow) + ", saved " + shownName (d.leaderSaved);
    // An empty leader is passed because for the other settings showSettingText reads only the
    // value.
    return name + ": " + showSettingText (d.setting, d.now, {}) + ", saved " + valueText (d.setting, d.saved);
}

// ordered_json keeps insertion order, so keys come out as device, kind, then setting, now and
// saved when present, and text last.
ordered_json differenceJson (const ShowDifference& d)
{
    ordered_json out;
    out["device"] = displayForm (d.name).str();
    out["kind"] = kindKey (d.kind);
    if (d.kind == ShowDifferenceKind::setting)
    {
        out["setting"] = showSettingKey (d.setting);
        // The type depends on the setting: a leader name in display form or null for none, a rate
        // as an integer, and a switch as a boolean.
        auto value = [&d] (int v, const std::string& leader)
        {
            if (d.setting == ShowSetting::leader)
                return leader.empty() ? ordered_json (nullptr) : ordered_json (displayForm (leader).str());
            if (d.setting == ShowSetting::sampleRate)
                return ordered_json (v);
            return ordered_json (v != 0);
        };
        out["now"] = value (d.now, d.leaderNow);
        out["saved"] = value (d.saved, d.leaderSaved);
    }
    out["text"] = differenceText (d);
    return out;
}
