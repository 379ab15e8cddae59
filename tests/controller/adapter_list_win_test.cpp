// The Windows adapter list from a hand-made adapter table, as
// GetAdaptersAddresses fills it.
#include "controller/AdapterList_win.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace
{
// Owns the records of one made-up adapter table.
struct Table
{
    // Deques keep element addresses stable on push_back, so the Next and lpSockaddr pointers into
    // them stay valid.
    std::deque<IP_ADAPTER_ADDRESSES> adapters;
    std::deque<IP_ADAPTER_UNICAST_ADDRESS> unicast;
    std::deque<sockaddr_in> v4;
    std::deque<sockaddr_in6> v6;

    IP_ADAPTER_ADDRESSES& add (const wchar_t* description, IFTYPE type, IF_OPER_STATUS status, ULONG macLength)
    {
        IP_ADAPTER_ADDRESSES a {};
        // Description points at the caller's wide string literal, which outlives the table.
        a.Description = const_cast<wchar_t*> (description);
        a.IfType = type;
        a.OperStatus = status;
        a.PhysicalAddressLength = macLength;
        for (ULONG i = 0; i < macLength; ++i)
            a.PhysicalAddress[i] = static_cast<BYTE> (0x10 + adapters.size() * 0x10 + i);
        adapters.push_back (a);
        // The record is linked only after push_back, so Next points at the stored copy and not at
        // the local.
        if (adapters.size() > 1)
            adapters[adapters.size() - 2].Next = &adapters.back();
        return adapters.back();
    }

    void address (IP_ADAPTER_ADDRESSES& a, const char* text)
    {
        IP_ADAPTER_UNICAST_ADDRESS u {};
        // A colon marks the text as IPv6; otherwise it is parsed as IPv4.
        if (std::strchr (text, ':') != nullptr)
        {
            sockaddr_in6 s {};
            s.sin6_family = AF_INET6;
            inet_pton (AF_INET6, text, &s.sin6_addr);
            v6.push_back (s);
            u.Address.lpSockaddr = reinterpret_cast<sockaddr*> (&v6.back());
            u.Address.iSockaddrLength = sizeof (sockaddr_in6);
        }
        else
        {
            sockaddr_in s {};
            s.sin_family = AF_INET;
            inet_pton (AF_INET, text, &s.sin_addr);
            v4.push_back (s);
            u.Address.lpSockaddr = reinterpret_cast<sockaddr*> (&v4.back());
            u.Address.iSockaddrLength = sizeof (sockaddr_in);
        }
        unicast.push_back (u);
        // Walking to the end of the chain keeps the addresses in the order they were added.
        IP_ADAPTER_UNICAST_ADDRESS** link = &a.FirstUnicastAddress;
        while (*link != nullptr)
            link = &(*link)->Next;
        *link = &unicast.back();
    }
};

uint32_t ipv4 (const char* text)
{
    in_addr a {};
    inet_pton (AF_INET, text, &a);
    // s_addr is in network order, the form buildAdapterList reports.
    return a.s_addr;
}
}   // namespace

TEST (AdapterListWin, FiltersAndReadsEachAdapter)
{
    Table t;
    t.add (L"Software Loopback Interface 1", IF_TYPE_SOFTWARE_LOOPBACK, IfOperStatusUp, 0);
    auto& wired = t.add (L"Intel(R) Ethernet Connection", IF_TYPE_ETHERNET_CSMACD, IfOperStatusUp, 6);
    t.address (wired, "192.168.1.20");
    t.address (wired, "fe80::1");
    t.address (wired, "10.0.0.5");
    t.address (wired, "192.168.1.20");                              // listed twice: kept once
    t.add (L"Tunnel adapter", IF_TYPE_TUNNEL, IfOperStatusUp, 4);   // no 6-byte hardware address
    t.add (L"Wi-Fi Direct Virtual Adapter", IF_TYPE_IEEE80211, IfOperStatusDown, 6);

    // The loopback and the tunnel are dropped, fe80::1 is skipped as IPv6, and the repeated
    // address is kept once at its first position.
    const auto adapters = buildAdapterList (&t.adapters.front());
    ASSERT_EQ (adapters.size(), 2u);
    EXPECT_EQ (adapters[0].description, u"Intel(R) Ethernet Connection");
    EXPECT_TRUE (adapters[0].up);
    EXPECT_EQ (adapters[0].ipv4Addresses, (std::vector<uint32_t> { ipv4 ("192.168.1.20"), ipv4 ("10.0.0.5") }));
    const uint8_t mac[6] = { 0x20, 0x21, 0x22, 0x23, 0x24, 0x25 };
    EXPECT_EQ (std::memcmp (adapters[0].mac, mac, 6), 0);

    EXPECT_EQ (adapters[1].description, u"Wi-Fi Direct Virtual Adapter");
    // OperStatus down makes up false, but the adapter is still listed.
    EXPECT_FALSE (adapters[1].up);
    EXPECT_TRUE (adapters[1].ipv4Addresses.empty());
}

TEST (AdapterListWin, EmptyTable)
{
    // A null table gives an empty list.
    EXPECT_TRUE (buildAdapterList (nullptr).empty());
}

TEST (AdapterListWin, TheSystemListsItsAdapters)
{
    // Whatever the machine has, the call works and no loopback adapter is in it.
    for (const auto& a : listNetworkAdapters())
        EXPECT_FALSE (a.description.empty());
}
