#pragma once

#include <nlohmann/json.hpp>

#include <string>

class DeviceTable;
struct DeviceEntry;
struct HealthReport;

// The device table written out for people and programs: the window's export
// and the command-line tool print the same.
//
// JSON (the command-line tool's `list --json`): an array of the devices in
// the table's display order, each
//   {"name": "FOH-Console", "host": "foh-console-7001", "model": "FX-64 Console",
//    "address": "192.0.2.101", "clockSource": "network", "role": "leader",
//    "preferredLeader": true, "syncToExternal": false, "sampleRate": 48000,
//    "leader": null, "online": true}
// host is the first label of the advertised host name. What the device has
// not reported yet is null (host, model, address, clockSource; role while it
// has not said, "offline" while it is gone),
// sampleRate 0 and the two switches false; leader is the name chosen in the
// "Device clock leader" column, or null.
//
// The JSON gives the texts as faithfully as JSON can (control characters
// escaped by JSON, bytes that are not UTF-8 as U+FFFD when written); the CSV
// and the command-line tool's text give their display forms.
enum class DeviceTextForm
{
    faithful,
    display
};
nlohmann::ordered_json deviceJson (const DeviceEntry& entry, DeviceTextForm form = DeviceTextForm::faithful);
nlohmann::ordered_json devicesJson (const DeviceTable& table);
// How `list --json` lays the devices out (jsonText's indent).
constexpr int devicesJsonIndent = 2;

// The clock health as the command-line tool's `health --json` gives it:
//   {"ok": false, "summary": "...",
//    "findings": [{"kind": "severalLeaders", "severity": "problem",
//                  "devices": ["FOH-Console", "Monitor-Desk-06"], "text": "..."}, ...]}
// ok is true when no finding is a problem.
nlohmann::ordered_json healthJson (const HealthReport& report, const DeviceTable& table);

// JSON as text, on one line (indent -1) or laid out; texts that are not
// UTF-8 (a device name off the network) get U+FFFD for their bad bytes
// rather than failing.
std::string jsonText (const nlohmann::ordered_json& value, int indent = -1);

// CSV: a header line of the JSON's keys, then one line a device in the same
// order, with the texts' display forms (RFC 4180: CRLF line ends, fields
// with a comma, quote or line break in quotes; a text a spreadsheet would
// run as a formula, beginning with =, +, -, @, tab or CR, quoted after a
// leading apostrophe); null is an empty field.
std::string devicesCsv (const DeviceTable& table);
