// The computer's network adapters on Windows: GetAdaptersAddresses().

#include "controller/AdapterList_win.h"

#include <cstring>
#include <memory>

namespace
{
using GetAdaptersAddressesFn = ULONG (WINAPI*) (ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);

// The IP helper's GetAdaptersAddresses from iphlpapi.dll in the system
// folder, looked up once; null when it cannot be had.
GetAdaptersAddressesFn getAdaptersAddresses()
{
    // The static local is initialised once, and the module handle is never freed, so fn stays
    // callable. A failed lookup is cached as null and not retried.
    static const GetAdaptersAddressesFn fn = []() -> GetAdaptersAddressesFn
    {
        // LOAD_LIBRARY_SEARCH_SYSTEM32 limits the search to the system folder.
        HMODULE module = ::LoadLibraryExW (L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr)
            return nullptr;
        // GetProcAddress returns FARPROC, so the result is cast to a plain function pointer before
        // the final cast. A missing export gives null.
        return reinterpret_cast<GetAdaptersAddressesFn> (
            reinterpret_cast<void (*)()> (::GetProcAddress (module, "GetAdaptersAddresses")));
    }();
    return fn;
}

// Each wchar_t becomes one char16_t. Since wchar_t is 16 bits on Windows, the UTF-16 text is
// unchanged; a null pointer gives an empty string.
std::u16string toU16 (const wchar_t* text)
{
    std::u16string out;
    for (; text != nullptr && *text != 0; ++text)
        out.push_back (static_cast<char16_t> (*text));
    return out;
}
}   // namespace

std::vector<NetworkAdapter> buildAdapterList (const IP_ADAPTER_ADDRESSES* table)
{
    std::vector<NetworkAdapter> adapters;
    for (const IP_ADAPTER_ADDRESSES* a = table; a != nullptr; a = a->Next)
    {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->PhysicalAddressLength < 6)
            continue;

        NetworkAdapter adapter;
        adapter.description = toU16 (a->Description);
        adapter.up = a->OperStatus == IfOperStatusUp;
        // Only the first 6 bytes of the physical address are copied; the filter above guarantees
        // at least that many.
        std::memcpy (adapter.mac, a->PhysicalAddress, 6);
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next)
        {
            const SOCKET_ADDRESS& sa = u->Address;
            // Entries that are not IPv4, or are too short to hold a sockaddr_in, are skipped
            // before the cast.
            if (sa.lpSockaddr == nullptr || sa.lpSockaddr->sa_family != AF_INET
                || sa.iSockaddrLength < static_cast<INT> (sizeof (sockaddr_in)))
                continue;
            const uint32_t address = reinterpret_cast<const sockaddr_in*> (sa.lpSockaddr)->sin_addr.s_addr;
            // Each address is stored once, in table order.
            bool seen = false;
            for (uint32_t known : adapter.ipv4Addresses)
                seen = seen || known == address;
            if (! seen)
                adapter.ipv4Addresses.push_back (address);
        }
        adapters.push_back (std::move (adapter));
    }
    return adapters;
}

std::vector<NetworkAdapter> listNetworkAdapters()
{
    const auto fn = getAdaptersAddresses();
    if (fn == nullptr)
        return {};

    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // 16 KiB is only the first guess; an overflow replaces it with the size the call reports.
    ULONG size = 16 * 1024;
    // The table can grow between two calls: a few tries at the size asked for.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // nothrow new makes an allocation failure return an empty list rather than throw.
        std::unique_ptr<unsigned char[]> buffer (new (std::nothrow) unsigned char[size]);
        if (buffer == nullptr)
            return {};
        auto* table = reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.get());
        // On ERROR_BUFFER_OVERFLOW the call writes the size it needs into size, and the next
        // attempt allocates that. The table points into buffer, so it is built into copies before
        // buffer is freed.
        const ULONG rc = fn (AF_UNSPEC, flags, nullptr, table, &size);
        if (rc == NO_ERROR)
            return buildAdapterList (table);
        if (rc != ERROR_BUFFER_OVERFLOW)
            return {};
    }
    // Three overflows in a row give up with an empty list.
    return {};
}
