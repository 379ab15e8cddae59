// The devices browsing found during the discovery window, and the sort key
// of the table's rows.

#include "controller/FoundDevices.h"
#include "controller/ControllerText.h"

#include <algorithm>
#include <cstring>

const char quenHostPrefix[] = "Quen-DNT";

// Zeroing first leaves every byte after the name NUL, so strcmp sees a terminated key. The 4-byte
// prefix plus the 32-byte name field fills exactly the 36 bytes.
void tableSortKey (char (&key)[36], const char* name, const char* hostName)
{
    std::memset (key, 0, sizeof (key));
    // strncmp over the prefix's length makes this a case-sensitive starts-with test.
    if (hostName != nullptr && std::strncmp (hostName, quenHostPrefix, std::strlen (quenHostPrefix)) == 0)
    {
        std::memcpy (key, "zzzz", 4);
        copyDeviceText (key + 4, sizeof (key) - 4, name);
    }
    else
    {
        copyDeviceText (key, sizeof (key), name);
    }
}

FoundDeviceList::Recorded FoundDeviceList::record (const char* name, const char* hostName)
{
    // Value-initialised, so without a host name targetName and sortKey stay empty strings and
    // asked is false.
    FoundDevice f {};
    copyDeviceText (f.name, sizeof (f.name), name);
    if (hostName != nullptr && hostName[0] != '\0')
    {
        copyDeviceText (f.targetName, sizeof (f.targetName), hostName);
        tableSortKey (f.sortKey, f.name, hostName);
    }

    for (auto& held : records)
    {
        if (deviceNamesEqual (held.name, f.name))
        {
            // The asked flag carries over so that queries already sent are not marked unsent;
            // every other field is taken from the new report.
            f.asked = held.asked;
            held = f;
            return Recorded::updated;
        }
    }
    // The duplicate search runs first, so a name already held still updates when the list is full.
    if (size() >= capacity)
        return Recorded::full;
    records.push_back (f);
    return Recorded::added;
}

bool FoundDeviceList::forget (const char* name)
{
    char key[sizeof (FoundDevice::name)];
    // The name is cut to the field before comparing, matching the cut text that record stored.
    copyDeviceText (key, sizeof (key), name);
    const auto it = std::find_if (records.begin(), records.end(),
                                  [&] (const FoundDevice& f) { return deviceNamesEqual (f.name, key); });
    if (it == records.end())
        return false;
    records.erase (it);
    return true;
}

bool FoundDeviceList::markAsked (const char* name)
{
    // Only the first matching record is looked at; record keeps at most one per name.
    for (auto& held : records)
    {
        if (! deviceNamesEqual (held.name, name))
            continue;
        if (held.asked)
            return false;
        held.asked = true;
        return true;
    }
    return false;
}

void FoundDeviceList::sort()
{
    std::stable_sort (records.begin(), records.end(),
                      [] (const FoundDevice& a, const FoundDevice& b) { return std::strcmp (a.sortKey, b.sortKey) < 0; });
}
