#pragma once

#include "controller/DeviceData.h"

#include <vector>

// Devices reported by browsing during the start-up discovery window, and the
// order of the table's rows.

struct FoundDevice
{
    char name[32];
    char targetName[32];   // host name as browsing reports it
    char sortKey[36];      // "zzzz" + name for the maker's own hosts
    bool asked;            // its initial queries went out before it had an entry
};

// Host names of the maker's own devices start with this; they sort last.
extern const char quenHostPrefix[];

// The key by which the table orders its rows: the name, or "zzzz" + name
// when the host name starts with quenHostPrefix (compared exactly). A device
// without a known host sorts by its name. Keys compare byte-wise (strcmp).
void tableSortKey (char (&key)[36], const char* name, const char* hostName);

// The found devices, at most one record per name (names compared as the
// table compares them), and never more than the table can hold.
class FoundDeviceList
{
public:
    static constexpr int capacity = maxDevices;

    enum class Recorded
    {
        added,
        updated,
        full
    };

    // Records a browse report. A name already held gets the new host name;
    // a new name is appended while fewer than capacity are held. Without a
    // host name both targetName and sortKey stay empty.
    Recorded record (const char* name, const char* hostName);

    // Drops the record of a device whose advert went away; false if none.
    bool forget (const char* name);

    // Marks a device's initial queries as sent; false when it was already.
    bool markAsked (const char* name);

    // Orders the records ascending by sortKey, byte-wise unsigned as strcmp
    // does; equal keys keep their order.
    void sort();

    int size() const noexcept { return static_cast<int> (records.size()); }
    const FoundDevice& operator[] (int i) const { return records[static_cast<std::size_t> (i)]; }

private:
    std::vector<FoundDevice> records;
};
