#pragma once

// Devices reported by browsing during the start-up discovery window, and the
// order in which they become table rows.

constexpr int maxFoundDevices = 16;

struct FoundDevice
{
    char name[32];
    char targetName[32];   // host name as browsing reports it
    char sortKey[36];      // "zzzz" + name for the maker's own hosts
};

// Host names of the maker's own devices start with this; they sort last.
extern const char quenHostPrefix[];

// Records one browse report at foundDevices[foundCount] and increments
// foundCount. Returns false and records nothing when all slots are used.
// Without a host name both targetName and sortKey stay empty.
bool recordFoundDevice (FoundDevice* foundDevices, int& foundCount,
                        const char* name, const char* hostName);

// Orders the records ascending by sortKey, byte-wise unsigned as strcmp does:
// a bubble sort of count - 1 passes that swaps only strictly greater pairs,
// so equal keys keep their order.
void sortFoundDevices (FoundDevice* foundDevices, int count);
