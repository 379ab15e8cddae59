// The show file: written from the table and read back (names that are not
// UTF-8 included), every way a file can be bad refused with its place, the
// differences with a table in words, and the atomic write.

#include "controller/DeviceTable.h"
#include "controller/ShowDiff.h"
#include "controller/ShowFile.h"
#include "controller/ShowRestore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// A complete show file with two devices: the first has a model and no leader, the second a null
// model, a leader naming the first and offline set, so one text carries both the present and the
// null form of the optional fields. Most of the bad-file cases below are this text with one piece
// changed.
const char* const goodFile = R"({
  "format": "quendariset-show",
  "version": 1,
  "savedAt": "2026-12-14T16:02:11.250+00:00",
  "savedBy": "quendariset-cli 1.0.0",
  "devices": [
    {"name": "Stagebox-A", "model": "SB-16 Stagebox", "sampleRate": 48000,
     "preferredLeader": true, "syncToExternal": false, "leader": null, "offline": false},
    {"name": "Recorder", "model": null, "sampleRate": 44100, "preferredLeader": false,
     "syncToExternal": false, "leader": "Stagebox-A", "offline": true}
  ]
})";

// goodFile with one text replaced.
std::string goodWith (const std::string& from, const std::string& to)
{
    std::string text = goodFile;
    // Only the first occurrence is replaced, so each from text must appear in goodFile exactly as
    // written. A missing one fails the calling test here before replace is reached.
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    return text.replace (at, from.size(), to);
}

// Unlike a bare table.add, as used for Silent below, the entry gets a rate and reported preferred
// and sync values with clockingKnown set. These are the values the save and the comparison work
// from.
DeviceEntry& addDevice (DeviceTable& table, const char* name, int rate, bool preferred, bool sync)
{
    DeviceEntry& e = *table.add (name);
    e.sampleRate = rate;
    e.clockingKnown = true;
    e.reportedPreferred = preferred;
    e.reportedSync = sync;
    return e;
}
}

TEST (ShowFile, AGoodFileReadsAndFieldsItDoesNotKnowAreIgnored)
{
    // Version 3 with an unknown nested object must read exactly like the original, while version 0
    // or a version given as a string is refused in the next test.
    const std::string newer = goodWith ("\"version\": 1,", "\"version\": 3, \"venue\": {\"hall\": 2},");
    for (const std::string& text : { std::string (goodFile), newer })
    {
        const ShowReadResult read = readShow (text);
        ASSERT_TRUE (read.show.has_value()) << read.error;
        const ShowFile& show = *read.show;
        EXPECT_EQ (show.savedBy, "quendariset-cli 1.0.0");
        ASSERT_EQ (show.devices.size(), 2u);
        EXPECT_EQ (show.devices[0].name, "Stagebox-A");
        EXPECT_EQ (show.devices[0].model, "SB-16 Stagebox");
        EXPECT_EQ (show.devices[0].sampleRate, 48000);
        EXPECT_EQ (show.devices[0].preferredLeader, true);
        // A null leader and a null model come back as empty strings, not as missing values.
        EXPECT_EQ (show.devices[0].leader, "");
        EXPECT_EQ (show.devices[1].leader, "Stagebox-A");
        EXPECT_EQ (show.devices[1].model, "");
        EXPECT_TRUE (show.devices[1].offline);
    }
}

TEST (ShowFile, ABadFileIsRefusedWithItsPlace)
{
    const std::string good = goodFile;
    struct Case
    {
        std::string text;
        std::string error;   // the start of the message
    };
    const std::vector<Case> cases = {
        { "hello", "line 1, column 1: not JSON" },
        { good.substr (0, good.find ("\"Recorder\"") + 4), "line 9, column 18: the file ends early" },
        { "", "line 1, column 1: the file ends early" },
        { "{\"format\": \"quendariset-show\", \"version\": 1e999}", "not JSON (a number out of range)" },
        { "[1, 2]", "/: not a show file" },
        { goodWith ("quendariset-show", "quendariset-table"), "/format: not a show file" },
        { goodWith ("\"version\": 1", "\"version\": 0"), "/version: not a format version" },
        { goodWith ("\"version\": 1", "\"version\": \"1\""), "/version: not a format version" },
        { goodWith ("\"devices\": [", "\"devices\": 7, \"x\": ["), "/devices: missing, or not a list" },
        { goodWith ("\"devices\": [", "\"devices\": [3, "), "/devices/0: not a device" },
        { goodWith ("\"name\": \"Stagebox-A\", ", ""), "/devices/0/name: missing" },
        { goodWith ("\"Stagebox-A\", \"model\"", "\"\", \"model\""), "/devices/0/name: empty" },
        { goodWith ("\"Stagebox-A\", \"model\"", "\"Stagebox-A-with-a-name-far-too-long\", \"model\""),
          "/devices/0/name: longer than a device name can be (31 bytes)" },
        { goodWith ("\"Stagebox-A\", \"model\"", "\"Stage\\u0000box\", \"model\""), "/devices/0/name: holds a NUL byte" },
        { goodWith ("\"Stagebox-A\", \"model\"", "\"Stagebox-A\", \"nameBytes\": \"5x\", \"model\""),
          "/devices/0/nameBytes: not the bytes of a name in hex" },
        { goodWith ("\"sampleRate\": 44100", "\"sampleRate\": -44100"),
          "/devices/1/sampleRate: -44100 is not a sample rate" },
        { goodWith ("\"sampleRate\": 44100", "\"sampleRate\": 1099511627776"),
          "/devices/1/sampleRate: 1099511627776 is not a sample rate" },
        { goodWith ("\"sampleRate\": 44100", "\"sampleRate\": \"44.1 kHz\""), "/devices/1/sampleRate:" },
        { goodWith ("\"sampleRate\": 44100", "\"sampleRate\": 44100.5"), "/devices/1/sampleRate:" },
        { goodWith ("\"preferredLeader\": false", "\"preferredLeader\": \"no\""),
          "/devices/1/preferredLeader: not true, false or null" },
        { goodWith ("\"offline\": true", "\"offline\": 1"), "/devices/1/offline: not true, false or null" },
        { goodWith ("\"leader\": \"Stagebox-A\"", "\"leader\": 12"), "/devices/1/leader: not a text" },
        { goodWith ("\"name\": \"Recorder\"", "\"name\": \"STAGEBOX-a\""),
          "/devices/1/name: STAGEBOX-a is named twice (also /devices/0)" },
    };
    for (const auto& c : cases)
    {
        const ShowReadResult read = readShow (c.text);
        EXPECT_FALSE (read.show.has_value()) << c.error;
        // substr of a message shorter than the expected prefix returns the whole message, so a
        // short error fails the comparison instead of throwing.
        EXPECT_EQ (read.error.substr (0, c.error.size()), c.error) << c.text;
    }
}

TEST (ShowFile, TheTableIsSavedAsReportedAndANameThatIsNotUtf8ComesBackByteForByte)
{
    DeviceTable table;
    // The name's bytes are not valid UTF-8 and include a control byte, so it cannot be written
    // into the JSON as it stands.
    DeviceEntry& odd = addDevice (table, "Caf\xE9\x1B[2J", 48000, false, false);
    DeviceEntry& recorder = addDevice (table, "Recorder", 44100, false, true);
    // Copies the whole fixed-size name field, terminator included, so the recorder's leader is the
    // odd name byte for byte.
    std::memcpy (recorder.leaderName, odd.name, sizeof odd.name);
    // A change still pending is not what the device reports.
    recorder.pendingOf (Cell::rate).active = true;
    recorder.pendingOf (Cell::rate).wanted = 96000;
    // Silent has no reported rate or clocking and is offline. The file must keep these as absent,
    // not as zero or false.
    DeviceEntry& silent = *table.add ("Silent");
    silent.online = false;

    const ShowFile saved = showFromTable (table, "2026-12-14T16:02:11.250+00:00", "test 1.0");
    const std::string text = showText (saved);
    // The text is valid UTF-8 throughout, the odd name shown by its display
    // form and kept by its bytes.
    EXPECT_NE (text.find ("\"name\": \"Caf\xEF\xBF\xBD\\\\x1b[2J\""), std::string::npos) << text;
    // The 8 name bytes are written as 16 lowercase hex digits, for the device's own name and for
    // the recorder's leader alike. The name read back equals the original although the display
    // form has lost bytes.
    EXPECT_NE (text.find ("\"nameBytes\": \"436166e91b5b324a\""), std::string::npos) << text;
    EXPECT_NE (text.find ("\"leaderBytes\": \"436166e91b5b324a\""), std::string::npos) << text;
    // Neither the pending 96000 nor anything else holding those digits may appear. The recorder's
    // saved rate is the reported 44100.
    EXPECT_EQ (text.find ("96000"), std::string::npos);

    const ShowReadResult read = readShow (text);
    ASSERT_TRUE (read.show.has_value()) << read.error;
    ASSERT_EQ (read.show->devices.size(), 3u);
    // Each device read is placed by the table index its name looks up, so the checks do not depend
    // on the order the file lists devices in.
    const ShowDevice* back[3] = {};
    for (const auto& d : read.show->devices)
        back[table.find (d.name.c_str())->index] = &d;
    ASSERT_TRUE (back[0] != nullptr && back[1] != nullptr && back[2] != nullptr);
    EXPECT_EQ (back[0]->name, std::string (odd.name));
    EXPECT_EQ (back[1]->leader, std::string (odd.name));
    EXPECT_EQ (back[1]->sampleRate, 44100);
    EXPECT_EQ (back[1]->syncToExternal, true);
    EXPECT_TRUE (back[2]->offline);
    EXPECT_FALSE (back[2]->sampleRate.has_value());
    EXPECT_FALSE (back[2]->preferredLeader.has_value());

    // Read back against the same table: nothing differs.
    EXPECT_TRUE (diffShow (*read.show, table).empty());
}

TEST (ShowFile, TheDifferencesAreNamedDeviceByDeviceAndSettingBySetting)
{
    DeviceTable table;
    addDevice (table, "Stagebox-A", 48000, true, false);
    addDevice (table, "recorder", 48000, false, false);   // names match as the table matches them
    addDevice (table, "New-Box", 48000, false, false);
    // With offline false the recorder's saved state matches the table, so only its settings
    // differ.
    const ShowReadResult read = readShow (goodWith ("\"offline\": true", "\"offline\": false"));
    ASSERT_TRUE (read.show.has_value()) << read.error;
    ShowFile show = *read.show;
    // Stagebox-A now differs in two settings. Amp-Rack-1 exists only in the file and New-Box only
    // in the table.
    show.devices[0].preferredLeader = false;
    show.devices[0].syncToExternal = true;
    show.devices.push_back ({ "Amp-Rack-1", "", 96000, false, false, "", false });

    const auto differences = diffShow (show, table);
    std::vector<std::string> texts;
    for (const auto& d : differences)
        texts.push_back (differenceText (d));
    // Differences come in file order, device by device, with each text giving the network's value
    // first and the saved one second. Devices found only in the table come last.
    EXPECT_EQ (texts, (std::vector<std::string> { "Stagebox-A: preferred leader on, saved off",
                                                  "Stagebox-A: sync to external off, saved on",
                                                  "recorder: sample rate 48000, saved 44100",
                                                  "recorder: device clock leader none, saved Stagebox-A",
                                                  "Amp-Rack-1: not in the network", "New-Box: not in the file" }));
    // Six differences but four devices: Stagebox-A and recorder each differ twice and are counted
    // once.
    EXPECT_EQ (countDevicesDiffering (differences), 4);
    // differences[2] is the recorder's rate line. now and saved are JSON numbers, and the text
    // field repeats differenceText.
    EXPECT_EQ (differenceJson (differences[2]).dump(),
               R"({"device":"recorder","kind":"setting","setting":"sampleRate","now":48000,"saved":44100,)"
               R"("text":"recorder: sample rate 48000, saved 44100"})");

    // The restore: preferred leaders, then the leader's rate before its
    // follower's, then the rest; nothing for a device not in the file.
    show.devices[0].sampleRate = 96000;
    std::vector<std::string> plan;
    for (const auto& s : planRestore (show, diffShow (show, table)))
        plan.push_back (restoreStepText (s));
    // The preferred-leader change comes first. Amp-Rack-1 has nothing to send to and only yields a
    // step saying so. Stagebox-A's rate then precedes recorder's, because recorder's saved leader
    // is Stagebox-A. Sync and the leader choice follow, and New-Box, absent from the file, gets no
    // step.
    EXPECT_EQ (plan, (std::vector<std::string> { "Stagebox-A: preferred leader off", "Amp-Rack-1: not in the network",
                                                 "Stagebox-A: sample rate 96000", "recorder: sample rate 44100",
                                                 "Stagebox-A: sync to external on",
                                                 "recorder: device clock leader Stagebox-A" }));

    // Offline now, online when saved.
    table[0].online = false;
    // Once the table's entry is offline, the offline line is the first difference listed for that
    // device.
    EXPECT_EQ (differenceText (diffShow (show, table)[0]), "Stagebox-A: offline, saved online");
}

TEST (ShowFile, WritingReplacesTheFileWholeAndLeavesNothingElse)
{
    namespace fs = std::filesystem;
    // Runs with different gtest seeds use different folders, and remove_all clears one left by an
    // earlier run with the same seed.
    const fs::path folder = fs::temp_directory_path()
                            / ("show-file-test-" + std::to_string (::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all (folder);
    fs::create_directories (folder);
    const std::string path = (folder / "sound-check.json").u8string();
    std::string error;
    ASSERT_TRUE (writeFileAtomically (path, "old", error)) << error;
    // The second write replaces an existing file rather than creating one.
    ASSERT_TRUE (writeFileAtomically (path, goodFile, error)) << error;
    std::string text;
    ASSERT_TRUE (readWholeFile (path, text, error)) << error;
    EXPECT_EQ (text, goodFile);
    // Exactly one entry remains, so no temporary file is left beside the target.
    EXPECT_EQ (std::distance (fs::directory_iterator (folder), fs::directory_iterator()), 1);

    // A folder that is not there: refused, nothing written.
    EXPECT_FALSE (writeFileAtomically ((folder / "absent" / "x.json").u8string(), goodFile, error));
    EXPECT_NE (error.find ("cannot be written"), std::string::npos) << error;
    // Reading a file that does not exist fails.
    EXPECT_FALSE (readWholeFile ((folder / "absent.json").u8string(), text, error));
    fs::remove_all (folder);
}
