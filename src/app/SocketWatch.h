#pragma once

#include <juce_events/juce_events.h>

#include "aud/aud_sockets.h"

#include <functional>
#include <map>
#include <memory>

// Has the framework's event loop watch the media-network stack's sockets, so
// that the controller runs as soon as one is ready instead of looking every
// 16 ms. Available where the framework's loop can watch file descriptors
// (Linux); elsewhere the main window's heartbeat polls.
class SocketWatch
{
public:
#if JUCE_LINUX
    static constexpr bool available = true;
#else
    static constexpr bool available = false;
#endif

    // onReady runs on the message thread whenever a watched socket is ready.
    explicit SocketWatch (std::function<void()> onReady);
    ~SocketWatch();

    // Watches exactly the sockets of set: reading, writing and exception
    // kinds (a socket in several kinds is watched once for all of them).
    // Sockets no longer in the set are let go.
    void update (const aud_socket_set& set);
    void clear();

    // Descriptors watched now, with the poll events watched for.
    const std::map<int, short>& watched() const noexcept
    {
        return fds;
    }

private:
    void add (int fd, short events);
    void remove (int fd);

    // The callbacks given to the loop reach onReady only while this object
    // lives (the loop may still hold a copy for the round it is in).
    std::shared_ptr<std::function<void()>> target;
    std::map<int, short> fds;

    JUCE_DECLARE_NON_COPYABLE (SocketWatch)
};
