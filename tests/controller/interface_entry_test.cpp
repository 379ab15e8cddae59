#include "controller/InterfaceEntry.h"

#include <gtest/gtest.h>
#include "net_compat.h"
#include <cstring>

namespace
{
InterfaceEntry entry (const char16_t* name, std::initializer_list<uint8_t> mac)
{
    InterfaceEntry e;
    std::memset (&e, 0, sizeof (e));
    copyInterfaceText (e.name, interfaceTextUnits, name);
    std::copy (mac.begin(), mac.end(), e.macAddress);
    return e;
}

NetworkAdapter adapter (const char16_t* description, bool up, std::initializer_list<const char*> addresses,
                        std::initializer_list<uint8_t> mac)
{
    NetworkAdapter a;
    a.description = description;
    a.up = up;
    for (const char* text : addresses)
        a.ipv4Addresses.push_back (inet_addr (text));
    std::copy (mac.begin(), mac.end(), a.mac);
    return a;
}
}

TEST (InterfaceEntries, RefreshFromMatchingAdapter)
{
    InterfaceEntry e[4] = {
        entry (u"eth0", { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff }),
        entry (u"eth1", { 2, 2, 2, 2, 2, 2 }),
        entry (u"eth2", { 3, 3, 3, 3, 3, 3 }),
        entry (u"gone", { 9, 9, 9, 9, 9, 9 }),
    };
    const std::vector<NetworkAdapter> adapters = {
        adapter (u"eth0 (e1000)", true, { "192.0.2.10", "192.0.2.11" }, { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff }),
        adapter (u"eth1", false, { "198.51.100.1" }, { 2, 2, 2, 2, 2, 2 }),
        adapter (u"eth2", true, {}, { 3, 3, 3, 3, 3, 3 }),
    };
    // The count of 4 covers every entry, including "gone", which has no adapter.
    refreshInterfaceEntries (e, 4, adapters);

    EXPECT_EQ (interfaceText (e[0].description), u"eth0 (e1000)");
    // Of the adapter's two addresses, only the first is kept.
    EXPECT_EQ (formatInterfaceAddress (e[0].ipv4Address, e[0].connected), "192.0.2.10");
    // The MAC is written as lowercase hex pairs joined by hyphens.
    EXPECT_EQ (formatMacAddress (e[0].macAddress), "00-1d-c1-0a-0b-ff");

    // Adapter down.
    EXPECT_EQ (formatInterfaceAddress (e[1].ipv4Address, e[1].connected), "198.51.100.1 (Not connected)");
    // Up but without an address: 0.0.0.0 is never connected.
    EXPECT_EQ (formatInterfaceAddress (e[2].ipv4Address, e[2].connected), "0.0.0.0 (Not connected)");
    // No adapter: untouched.
    EXPECT_EQ (interfaceText (e[3].description), u"");
    EXPECT_EQ (formatInterfaceAddress (e[3].ipv4Address, e[3].connected), "0.0.0.0 (Not connected)");

    // A later refresh without addresses keeps the address it had.
    refreshInterfaceEntries (e, 1, { adapter (u"eth0", true, {}, { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff }) });
    // Only e[0] is refreshed, since the count is 1; its address stays while the description is
    // replaced.
    EXPECT_EQ (formatInterfaceAddress (e[0].ipv4Address, e[0].connected), "192.0.2.10");
    EXPECT_EQ (interfaceText (e[0].description), u"eth0");

    // The broadcast address does not count as connected either.
    refreshInterfaceEntries (e, 1,
                             { adapter (u"eth0", true, { "255.255.255.255" }, { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff }) });
    EXPECT_FALSE (e[0].connected);
}

TEST (InterfaceEntries, LongDescriptionsAreCutTo63Units)
{
    InterfaceEntry e = entry (u"x", { 1, 2, 3, 4, 5, 6 });
    const std::u16string longText (100, u'd');
    refreshInterfaceEntries (&e, 1, { adapter (longText.c_str(), true, { "10.0.0.1" }, { 1, 2, 3, 4, 5, 6 }) });
    // 100 units go in and 63 are kept; unit 63 holds the terminator.
    EXPECT_EQ (interfaceText (e.description), std::u16string (63, u'd'));
    EXPECT_EQ (e.description[63], 0);
}
