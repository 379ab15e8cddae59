#pragma once

#include <string>
#include <vector>

class DeviceTable;
struct DeviceEntry;
struct HealthReport;

// The device table written out for people and programs: the window's export
// and the command-line tool print the same.
//
// JSON (the command-line tool's `list --json`):
//   {"devices": [
//    {"name": "FOH-Console", "host": "foh-console-7001", "model": "FX-64 Console",
//     "address": "192.0.2.101", "clockSource": "network", "role": "leader",
//     "preferredLeader": true, "syncToExternal": false, "sampleRate": 48000,
//     "leader": null, "online": true},
//    ...
//   ]}
// one device a line, in the table's display order. role is "leader",
// "follower", "offline", or null while the device has not said; sampleRate
// is 0 while unknown; leader is the name chosen in the "Device clock leader"
// column, or null. Texts the devices sent that are not UTF-8 are written
// with U+FFFD in place of the bytes that are not.
//
// CSV: a header line of the same keys, then one line a device (RFC 4180:
// CRLF line ends, fields with a comma, quote or line break in quotes); null
// is an empty field.
std::string devicesJson (const DeviceTable& table);
std::string devicesCsv (const DeviceTable& table);

// The clock health as the command-line tool's `health --json` prints it:
//   {"ok": false, "summary": "...",
//    "findings": [{"kind": "severalLeaders", "severity": "problem",
//                  "devices": ["FOH-Console", "Monitor-Desk-06"], "text": "..."}, ...]}
// ok is true when no finding is a problem.
std::string healthJson (const HealthReport& report, const DeviceTable& table);

// Whether a device matches what the user typed in the search field: every
// word of it (separated by blanks) is found, without regard to ASCII case,
// in the device's name, model, primary address or host name. Empty text
// matches every device.
bool deviceMatchesSearch (const DeviceEntry& entry, const std::string& text);

// Text from the network made valid UTF-8: every byte that does not belong
// to a well-formed character becomes U+FFFD.
std::string validUtf8 (const std::string& text);
