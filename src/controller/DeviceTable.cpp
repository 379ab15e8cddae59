// The device table: entries by name, their display forms, the order of the
// rows, and the listeners told of every change.

#include "controller/DeviceTable.h"

#include "controller/ControllerText.h"
#include "controller/FoundDevices.h"
#include "controller/InterfaceEntry.h"

#include <algorithm>
#include <cstring>

namespace
{
// Tries the needle at each start position of the haystack and lowers only the haystack's
// characters, so the needle must already be lower case. An empty needle matches at position 0,
// even in an empty haystack.
bool containsIgnoringCase (const std::string& haystack, const std::string& lowerNeedle)
{
    for (std::size_t start = 0; start + lowerNeedle.size() <= haystack.size(); ++start)
    {
        std::size_t k = 0;
        while (k < lowerNeedle.size() && lowerAscii (haystack[start + k]) == lowerNeedle[k])
            ++k;
        if (k == lowerNeedle.size())
            return true;
    }
    return false;
}
}

// The name is copied into a buffer the size of the name field before it is lowered. This gives a
// name longer than the field the same key as its cut form, so find, add and replace agree on which
// names collide.
std::string deviceNameKey (const char* name)
{
    char cut[sizeof (DeviceData::name)];
    copyDeviceText (cut, sizeof (cut), name);
    return lowerAsciiText (cut);
}

DeviceEntry* DeviceTable::find (const char* rawName)
{
    // The non-const find reuses the const lookup, and the cast returns the same entry the table
    // owns.
    return const_cast<DeviceEntry*> (static_cast<const DeviceTable&> (*this).find (rawName));
}

const DeviceEntry* DeviceTable::find (const char* rawName) const
{
    if (rawName == nullptr)
        return nullptr;
    const auto it = indexByKey.find (deviceNameKey (rawName));
    // The map holds an index into entries, and each entry sits in its own allocation, so the index
    // keeps pointing at the same entry as more are appended.
    return it != indexByKey.end() ? entries[static_cast<std::size_t> (it->second)].get() : nullptr;
}

void DeviceTable::beginManyAdds()
{
    manyAdds = true;
}

void DeviceTable::endManyAdds()
{
    // Without a beginManyAdds still open, nothing is told, so a second end does nothing.
    if (! manyAdds)
        return;
    manyAdds = false;
    listeners.call ([] (Listener& l) { l.manyAddsEnded(); });
}

DeviceEntry* DeviceTable::add (const char* rawName)
{
    // Fails without telling any listener when the name is null or maxDevices entries are already
    // held.
    if (rawName == nullptr || size() >= maxDevices)
        return nullptr;

    auto entry = std::make_unique<DeviceEntry>();
    // The new index is the size before push_back, so entries[index] is this entry afterwards. The
    // sort key is built without a host name, so it starts as the bare name until setHostName runs.
    entry->index = size();
    copyDeviceText (entry->name, sizeof (entry->name), rawName);
    entry->display.name = displayForm (entry->name, sizeof (entry->name));
    tableSortKey (entry->sortKey, entry->name, nullptr);
    // operator[] overwrites any earlier mapping for the same key, which is why the caller must
    // check that the name is not held yet.
    indexByKey[deviceNameKey (entry->name)] = entry->index;
    entries.push_back (std::move (entry));

    // The reference is taken after the move: the local unique_ptr is empty now, and the vector
    // owns the entry.
    DeviceEntry& added = *entries.back();
    listeners.call ([&added] (Listener& l) { l.deviceAdded (added); });
    return &added;
}

void DeviceTable::replace (DeviceEntry& entry, const char* rawName)
{
    const int index = entry.index;
    // The old key has to be erased before the entry is reset, while entry.name still holds the old
    // name.
    indexByKey.erase (deviceNameKey (entry.name));
    // Resetting to a default entry drops everything learned about the previous device; the index
    // is restored next because the row stays the same.
    entry = DeviceEntry();
    entry.index = index;
    copyDeviceText (entry.name, sizeof (entry.name), rawName);
    entry.display.name = displayForm (entry.name, sizeof (entry.name));
    tableSortKey (entry.sortKey, entry.name, nullptr);
    indexByKey[deviceNameKey (entry.name)] = index;

    listeners.call ([&entry] (Listener& l) { l.deviceReplaced (entry); });
    // The name changed, so the sort key changed too; orderChanged therefore always follows
    // deviceReplaced.
    listeners.call ([] (Listener& l) { l.orderChanged(); });
}

void DeviceTable::changed (const DeviceEntry& entry)
{
    listeners.call ([&entry] (Listener& l) { l.deviceChanged (entry); });
}

void DeviceTable::setHostName (DeviceEntry& entry, const char* hostName)
{
    copyTextWholeCharacters (entry.targetName, sizeof (entry.targetName), hostName);
    entry.display.host = displayForm (entry.targetName, sizeof (entry.targetName));
    char key[sizeof (entry.sortKey)];
    tableSortKey (key, entry.name, entry.targetName);
    // Only a changed key notifies. For example, a first host name without the prefix gives a key
    // equal to the bare name that add already stored, so no orderChanged is sent.
    if (std::strcmp (key, entry.sortKey) == 0)
        return;
    std::memcpy (entry.sortKey, key, sizeof (key));
    listeners.call ([] (Listener& l) { l.orderChanged(); });
}

void DeviceTable::setModel (DeviceEntry& entry, const char* model)
{
    copyTextWholeCharacters (entry.modelName, sizeof (entry.modelName), model);
    // Tells no listener, and the sort key does not depend on the model.
    entry.display.model = displayForm (entry.modelName, sizeof (entry.modelName));
}

std::vector<int> DeviceTable::displayOrder() const
{
    // Starting from 0..n-1 lets stable_sort keep index order among equal keys.
    std::vector<int> order (entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int> (i);
    std::stable_sort (order.begin(), order.end(),
                      [this] (int a, int b) { return std::strcmp ((*this)[a].sortKey, (*this)[b].sortKey) < 0; });
    return order;
}

bool deviceMatchesSearch (const DeviceEntry& e, const std::string& text)
{
    // The model counts only when reported and the address only when known; otherwise the field is
    // an empty string, which no non-empty word can match.
    const std::string fields[] = {
        e.name,
        e.modelReported ? e.modelName : "",
        e.addressKnown ? formatIpv4 (e.primaryAddress) : "",
        e.targetName,
    };
    std::size_t start = 0;
    // Splits on spaces and tabs, and each word must appear in some field. For example, "mic 10.0"
    // matches a device named "Mic-3" whose formatted address contains "10.0". Text made only of
    // blanks yields no word and returns true.
    while (start < text.size())
    {
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
            ++start;
        std::size_t end = start;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        if (end > start)
        {
            const std::string word = lowerAsciiText (text.substr (start, end - start).c_str());
            bool found = false;
            for (const auto& field : fields)
                found = found || containsIgnoringCase (field, word);
            if (! found)
                return false;
        }
        start = end;
    }
    return true;
}
