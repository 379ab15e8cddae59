#pragma once

#include "controller/DeviceEntry.h"
#include "controller/Listeners.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The device table: every device seen since the start, each in its own
// allocation (a reference to an entry stays valid while later entries are
// added; entries are never removed or reordered; only when the table is full
// may an entry be given to another device, in place), with the order the
// rows are shown in and listeners that hear of every change. Names are the key,
// compared as the media network compares them (ASCII letters without case).
class DeviceTable
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A new entry (its index is the former size).
        virtual void deviceAdded (const DeviceEntry&) {}
        // Anything of the entry changed.
        virtual void deviceChanged (const DeviceEntry&) {}
        // The entry (same index) now holds another device: a full table
        // gave the place of one that never reported to one that does.
        virtual void deviceReplaced (const DeviceEntry& entry) { deviceChanged (entry); }
        // The display order may have changed (a sort key changed).
        virtual void orderChanged() {}
        // The many adds marked by beginManyAdds are all in (the discovery
        // window's close, over several ticks): a view that held its layout
        // while addingMany() lays out now, rather than after each slice.
        virtual void manyAddsEnded() {}
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    int size() const noexcept { return static_cast<int> (entries.size()); }
    DeviceEntry& operator[] (int i) { return *entries[static_cast<std::size_t> (i)]; }
    const DeviceEntry& operator[] (int i) const { return *entries[static_cast<std::size_t> (i)]; }
    bool contains (int i) const noexcept { return i >= 0 && i < size(); }

    // The entry with that name (table comparison; the name is cut to the
    // field's 31 characters first), or nullptr.
    DeviceEntry* find (const char* name);
    const DeviceEntry* find (const char* name) const;

    // Appends an entry for name (cut to 31 characters) and tells the
    // listeners; nullptr when maxDevices are held. The caller checks that
    // the name is not held yet.
    DeviceEntry* add (const char* name);

    // Gives the entry to the device called name (cut to 31 characters), as
    // new, at the same index, and tells the listeners. The caller checks
    // that the name is not held yet.
    void replace (DeviceEntry& entry, const char* name);

    // Tells the listeners that the entry changed.
    void changed (const DeviceEntry& entry);

    // Sets the entry's host name (cut to its field) and its place in the
    // display order: its sort key from its name and host name (see
    // tableSortKey). Tells the listeners when the order changed.
    void setHostName (DeviceEntry& entry, const char* hostName);

    // Sets the model name the device reported (cut to its field).
    void setModel (DeviceEntry& entry, const char* model);

    // Entry indexes in display order: by sort key (byte-wise), equal keys in
    // index order.
    std::vector<int> displayOrder() const;

    // Marks the beginning and the end of many adds; the end is told to the
    // listeners (once: a second begin or end is ignored).
    void beginManyAdds();
    void endManyAdds();
    bool addingMany() const noexcept { return manyAdds; }

private:
    std::vector<std::unique_ptr<DeviceEntry>> entries;
    std::unordered_map<std::string, int> indexByKey;   // name in lower case -> index
    Listeners<Listener> listeners;
    bool manyAdds = false;
};

// The key the table compares names by: the name cut to the name field
// (31 characters), its ASCII letters in lower case.
std::string deviceNameKey (const char* name);

// Whether a device matches what the user typed in the search field: every
// word of it (separated by blanks) is found, without regard to ASCII case,
// in the device's name, model, primary address or host name. Empty text
// matches every device.
bool deviceMatchesSearch (const DeviceEntry& entry, const std::string& text);
