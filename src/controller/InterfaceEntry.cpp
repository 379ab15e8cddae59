// Interface texts (UTF-16 fields) copied and read, the entries matched with
// the computer's adapters, and MAC and IPv4 addresses written out.

#include "controller/InterfaceEntry.h"

#include "controller/ControllerText.h"

#include <cstdio>
#include <cstring>

// Copies until fieldUnits - 1 units, srcLength units (when not negative) or a zero unit, whichever
// comes first, then zero-fills the whole rest of the field; e.g. fieldUnits 4 with "abcdef" stores
// "abc" and a 0. A null src leaves the field all zeros.
void copyInterfaceText (char16_t* dst, std::size_t fieldUnits, const char16_t* src, long srcLength)
{
    if (dst == nullptr || fieldUnits == 0)
        return;

    std::size_t n = 0;
    if (src != nullptr)
        while (n < fieldUnits - 1 && (srcLength < 0 || static_cast<long> (n) < srcLength) && src[n] != 0)
        {
            dst[n] = src[n];
            ++n;
        }
    for (; n < fieldUnits; ++n)
        dst[n] = 0;
}

// Stops at the first zero or at fieldUnits, so an unterminated field is never read past its size.
std::u16string interfaceText (const char16_t* field, std::size_t fieldUnits)
{
    std::size_t n = 0;
    while (n < fieldUnits && field[n] != 0)
        ++n;
    return std::u16string (field, n);
}

void refreshInterfaceEntries (InterfaceEntry* entries, int count, const std::vector<NetworkAdapter>& adapters)
{
    for (int i = 0; i < count; ++i)
    {
        InterfaceEntry& e = entries[i];
        // Each adapter with the same MAC overwrites the entry in turn, so the last match's values
        // stay; an entry without a match keeps its old ones.
        for (const auto& a : adapters)
        {
            if (std::memcmp (a.mac, e.macAddress, 6) != 0)
                continue;

            // An adapter with no IPv4 address leaves the entry's earlier address, which the check
            // below then tests.
            if (! a.ipv4Addresses.empty())
                std::memcpy (e.ipv4Address, &a.ipv4Addresses.front(), 4);

            e.connected = a.up;
            uint32_t addr;
            std::memcpy (&addr, e.ipv4Address, 4);
            // An all-zero or all-ones address counts as not connected even when the adapter is up.
            if (addr == 0 || addr == 0xffffffffu)
                e.connected = false;

            copyInterfaceText (e.description, interfaceTextUnits, a.description.c_str(),
                               static_cast<long> (a.description.size()));
        }
    }
}

std::string formatMacAddress (const uint8_t mac[6])
{
    // Six two-digit pairs, five dashes and the terminator make 18.
    char text[18];
    std::snprintf (text, sizeof (text), "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::string formatIpv4 (const uint8_t address[4])
{
    char text[16];
    std::snprintf (text, sizeof (text), "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return text;
}

std::string formatInterfaceAddress (const uint8_t address[4], bool connected)
{
    std::string s = formatIpv4 (address);
    if (! connected)
        s += " (Not connected)";
    return s;
}

DisplayText interfaceDisplayText (const char16_t* field, std::size_t fieldUnits)
{
    return displayForm (utf16ToUtf8 (field, fieldUnits));
}
