#pragma once

// The list of listeners a model tells of its changes.

#include <algorithm>
#include <vector>

// Each listener is held once, in the order added. A listener may remove
// itself, or another, while being told: one removed is not told any more,
// not even later in the same call. One added while being told hears from the
// next call on.
template<typename Listener>
class Listeners
{
public:
    void add (Listener* listener)
    {
        if (listener != nullptr && ! contains (listener))
            list.push_back (listener);
    }

    void remove (Listener* listener) { list.erase (std::remove (list.begin(), list.end(), listener), list.end()); }

    bool contains (const Listener* listener) const
    {
        return std::find (list.begin(), list.end(), listener) != list.end();
    }

    // Calls call (listener) for each listener.
    template<typename Call>
    void call (Call&& call) const
    {
        const auto current = list;
        for (Listener* listener : current)
            if (contains (listener))
                call (*listener);
    }

private:
    std::vector<Listener*> list;
};
