#pragma once

#include "controller/DisplayText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int maxInterfaces = 16;
constexpr int interfaceTextUnits = 64;   // UTF-16 units, terminator included

// One network interface the ConMon manager reported. name and macAddress come
// from the manager; description, ipv4Address and connected are filled by the
// Interfaces dialog from the system's adapter list.
struct InterfaceEntry
{
    char16_t name[interfaceTextUnits];
    char16_t description[interfaceTextUnits];
    uint8_t ipv4Address[4];   // network byte order
    uint8_t macAddress[6];
    bool connected;
};

// One network adapter of this computer.
struct NetworkAdapter
{
    std::u16string description;
    bool up = false;
    std::vector<uint32_t> ipv4Addresses;   // network byte order, distinct, in system order
    uint8_t mac[6] {};
};

// Copies a UTF-16 text into a field of fieldUnits units, cut to fieldUnits - 1
// units and always terminated. srcLength < 0 means "up to its terminator".
void copyInterfaceText (char16_t* dst, std::size_t fieldUnits, const char16_t* src, long srcLength = -1);

std::u16string interfaceText (const char16_t* field, std::size_t fieldUnits = interfaceTextUnits);

// What the window shows of an interface's name or description (texts from
// the manager and the system): their display form.
DisplayText interfaceDisplayText (const char16_t* field, std::size_t fieldUnits = interfaceTextUnits);

// Refreshes description, address and connected state of each entry from the
// adapters with the same MAC address (every matching adapter, in list order).
void refreshInterfaceEntries (InterfaceEntry* entries, int count, const std::vector<NetworkAdapter>& adapters);

// "00-1d-c1-0a-0b-ff"
std::string formatMacAddress (const uint8_t mac[6]);

// An IPv4 address (network byte order) in dotted decimal.
std::string formatIpv4 (const uint8_t address[4]);

// Dotted decimal, followed by " (Not connected)" when not connected.
std::string formatInterfaceAddress (const uint8_t address[4], bool connected);
