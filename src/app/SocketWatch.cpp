// The framework's event loop watching the stack's sockets.

#include "app/SocketWatch.h"

#if JUCE_LINUX
#include <poll.h>
#endif

// The callback lives in a shared object, so that the loop's callbacks can hold weak references to
// it.
SocketWatch::SocketWatch (std::function<void()> onReady)
    : target (std::make_shared<std::function<void()>> (std::move (onReady)))
{
}

SocketWatch::~SocketWatch()
{
    // Unregisters every descriptor. Emptying the function afterwards also silences a callback that
    // the loop already holds, and possibly has locked, for the round it is in.
    clear();
    *target = nullptr;
}

void SocketWatch::update (const aud_socket_set& set)
{
#if JUCE_LINUX
    // Descriptor to merged poll events: a socket in both the read and the write set is watched for
    // POLLIN | POLLOUT.
    std::map<int, short> wanted;
    const struct
    {
        const aud_fd_set& kind;
        short events;
    } kinds[] = { { set.read, POLLIN }, { set.write, POLLOUT }, { set.except, POLLPRI } };
    // Reads no further than both the set's count and AUD_FD_SET_MAX; negative entries are empty
    // slots.
    for (const auto& k : kinds)
        for (uint32_t i = 0; i < k.kind.count && i < AUD_FD_SET_MAX; ++i)
            if (k.kind.fds[i] >= 0)
                wanted[static_cast<int> (k.kind.fds[i])] |= k.events;

    // A descriptor that left the set, or whose events changed, is removed here. A changed one is
    // then added back with its new events by the loop below.
    for (auto it = fds.begin(); it != fds.end();)
    {
        const auto w = wanted.find (it->first);
        if (w != wanted.end() && w->second == it->second)
        {
            ++it;
            continue;
        }
        const int fd = it->first;
        // Advances before remove erases the entry, which keeps the iterator valid.
        ++it;
        remove (fd);
    }
    for (const auto& [fd, events] : wanted)
        if (fds.find (fd) == fds.end())
            add (fd, events);
#else
    juce::ignoreUnused (set);
#endif
}

void SocketWatch::clear()
{
    while (! fds.empty())
        remove (fds.begin()->first);
}

void SocketWatch::add (int fd, short events)
{
#if JUCE_LINUX
    fds[fd] = events;
    std::weak_ptr<std::function<void()>> weak = target;
    juce::LinuxEventLoop::registerFdCallback (
        fd,
        [weak] (int)
        {
            // The lock fails once the SocketWatch is gone, so a late callback does nothing.
            if (auto callback = weak.lock())
                if (*callback)
                    (*callback)();
        },
        events);
#else
    juce::ignoreUnused (fd, events);
#endif
}

void SocketWatch::remove (int fd)
{
    fds.erase (fd);
#if JUCE_LINUX
    juce::LinuxEventLoop::unregisterFdCallback (fd);
#endif
}
