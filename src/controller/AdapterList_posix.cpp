// The computer's network adapters on Linux: getifaddrs() and
// /sys/class/net.

#include "controller/AdapterList.h"

#include "aud/aud_interface_platform.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <map>

namespace
{
// Gathers all getifaddrs entries for one name. flags is the OR over every entry; addresses are
// IPv4 in network byte order, first-seen order and without duplicates.
struct Collected
{
    std::string name;
    bool loopback = false;
    unsigned flags = 0;
    bool haveMac = false;
    uint8_t mac[6] {};
    std::vector<uint32_t> addresses;
};

// Guards the sysfs path built from the name: empty, ".", ".." or any '/' would point outside the
// adapter's own folder.
bool safeInterfaceName (const std::string& name)
{
    return ! name.empty() && name != "." && name != ".." && name.find ('/') == std::string::npos;
}

std::u16string widen (const std::string& s)
{
    std::u16string out;
    for (char c : s)
    {
        const auto byte = static_cast<unsigned char> (c);
        out.push_back (byte < 0x80 ? static_cast<char16_t> (byte) : u'?');
    }
    return out;
}

// The driver name from the device's "driver" link, or empty.
std::string driverName (const std::string& sysNetRoot, const std::string& name)
{
    const std::string link = sysNetRoot + "/" + name + "/device/driver";
    char target[PATH_MAX];
    // readlink does not NUL-terminate, so one byte is kept free for the terminator. Both an error
    // (-1) and an empty target give an empty driver name.
    const ssize_t n = readlink (link.c_str(), target, sizeof (target) - 1);
    if (n <= 0)
        return {};
    target[n] = '\0';
    // Only the last path component is kept. Example: a target of "../../bus/pci/drivers/e1000e"
    // gives "e1000e".
    const char* base = std::strrchr (target, '/');
    return base != nullptr ? base + 1 : target;
}

// Whether the adapter counts as up, by the rule of the stack's interface
// list: its sysfs operstate, or its flags where that says "unknown" or
// cannot be read.
bool adapterUp (const std::string& sysNetRoot, const std::string& name, unsigned flags)
{
    std::string state;
    bool haveState = false;
    // For an unsafe name operstate is never opened, so the decision falls to the flags alone.
    if (safeInterfaceName (name))
    {
        std::ifstream in (sysNetRoot + "/" + name + "/operstate");
        // Reads the first whitespace-delimited word. A missing or empty file leaves haveState
        // false, and nullptr is passed on.
        haveState = static_cast<bool> (in >> state);
    }
    return aud_interface_platform_oper_up (haveState ? state.c_str() : nullptr, flags);
}

// What getifaddrs() says of each adapter, its entries gathered by name.
std::vector<Collected> collectAdapters (const struct ifaddrs* list)
{
    std::vector<Collected> collected;
    // Maps each name to its slot in collected, which keeps the names in first-appearance order.
    std::map<std::string, std::size_t> byName;

    for (const struct ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next)
    {
        if (ifa->ifa_name == nullptr)
            continue;

        const std::string name (ifa->ifa_name);
        auto it = byName.find (name);
        if (it == byName.end())
        {
            it = byName.emplace (name, collected.size()).first;
            collected.push_back ({});
            collected.back().name = name;
        }
        Collected& c = collected[it->second];

        // An adapter counts as loopback if any of its entries has IFF_LOOPBACK or a loopback
        // hardware type.
        if ((ifa->ifa_flags & IFF_LOOPBACK) != 0)
            c.loopback = true;
        c.flags |= ifa->ifa_flags;

        // Entries without an address still add their flags before being skipped.
        if (ifa->ifa_addr == nullptr)
            continue;

        if (ifa->ifa_addr->sa_family == AF_PACKET)
        {
            const auto* ll = reinterpret_cast<const struct sockaddr_ll*> (ifa->ifa_addr);
            if (ll->sll_hatype == ARPHRD_LOOPBACK)
                c.loopback = true;
            // Only the first 6 bytes are kept. Shorter hardware addresses leave haveMac false, and
            // buildAdapterList drops such adapters.
            if (ll->sll_halen >= 6)
            {
                std::memcpy (c.mac, ll->sll_addr, 6);
                c.haveMac = true;
            }
        }
        else if (ifa->ifa_addr->sa_family == AF_INET)
        {
            const auto* in = reinterpret_cast<const struct sockaddr_in*> (ifa->ifa_addr);
            const uint32_t addr = in->sin_addr.s_addr;
            bool seen = false;
            // The duplicate check is linear, so an address seen on two entries is stored once.
            for (uint32_t a : c.addresses)
                seen = seen || a == addr;
            if (! seen)
                c.addresses.push_back (addr);
        }
    }
    return collected;
}
}

std::vector<NetworkAdapter> buildAdapterList (const struct ifaddrs* list, const std::string& sysNetRoot)
{
    std::vector<NetworkAdapter> adapters;
    for (const Collected& c : collectAdapters (list))
    {
        if (c.loopback || ! c.haveMac)
            continue;

        NetworkAdapter a;
        std::string description = c.name;
        // Unsafe names skip the driver lookup, so the description is then the bare name.
        if (safeInterfaceName (c.name))
        {
            const std::string driver = driverName (sysNetRoot, c.name);
            if (! driver.empty())
                description += " (" + driver + ")";
        }
        a.up = adapterUp (sysNetRoot, c.name, c.flags);
        a.description = widen (description);
        a.ipv4Addresses = c.addresses;
        std::memcpy (a.mac, c.mac, 6);
        adapters.push_back (std::move (a));
    }
    return adapters;
}

std::vector<NetworkAdapter> listNetworkAdapters()
{
    // A failing getifaddrs yields an empty list. The list can be freed right after the build
    // because every adapter holds copied strings and vectors.
    struct ifaddrs* list = nullptr;
    if (getifaddrs (&list) != 0)
        return {};
    auto adapters = buildAdapterList (list, "/sys/class/net");
    freeifaddrs (list);
    return adapters;
}
