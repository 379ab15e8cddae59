// Plain UDP sockets for the tests' fake peers, the same on POSIX and on
// Windows (Winsock, started on first use), so that the peers are written
// against the system and not against the stack under test.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace test_net
{

#ifdef _WIN32
using socket_t = SOCKET;
using addr_len_t = int;
const socket_t no_socket = INVALID_SOCKET;
#else
using socket_t = int;
using addr_len_t = socklen_t;
const socket_t no_socket = -1;
#endif

// A UDP socket (no_socket on failure).
inline socket_t udp_socket()
{
#ifdef _WIN32
    static const bool started = []
    {
        WSADATA data;
        return WSAStartup (MAKEWORD (2, 2), &data) == 0;
    }();
    (void) started;
#endif
    return ::socket (AF_INET, SOCK_DGRAM, 0);
}

inline void close_socket (socket_t s)
{
#ifdef _WIN32
    ::closesocket (s);
#else
    ::close (s);
#endif
}

// Waits up to timeout_ms for the socket to have something to read.
inline bool wait_readable (socket_t s, int timeout_ms)
{
#ifdef _WIN32
    WSAPOLLFD p = { s, POLLRDNORM, 0 };
    return WSAPoll (&p, 1, timeout_ms) > 0;
#else
    pollfd p = { s, POLLIN, 0 };
    return ::poll (&p, 1, timeout_ms) > 0;
#endif
}

inline int set_option (socket_t s, int level, int name, int value)
{
    return ::setsockopt (s, level, name, reinterpret_cast<const char*> (&value), sizeof value);
}

inline long receive_from (socket_t s, void* buf, size_t size, sockaddr_in* from)
{
    addr_len_t len = sizeof *from;
    return ::recvfrom (s, static_cast<char*> (buf), static_cast<int> (size), 0, reinterpret_cast<sockaddr*> (from), &len);
}

inline long send_to (socket_t s, const void* data, size_t size, const sockaddr_in* to)
{
    return ::sendto (s, static_cast<const char*> (data), static_cast<int> (size), 0,
                     reinterpret_cast<const sockaddr*> (to), sizeof *to);
}

inline uint16_t local_port (socket_t s)
{
    sockaddr_in a = {};
    addr_len_t len = sizeof a;
    ::getsockname (s, reinterpret_cast<sockaddr*> (&a), &len);
    return ntohs (a.sin_port);
}

// Wine keeps an ICMP port-unreachable for a connected UDP socket as the
// socket's pending error without ending a receive or a select with it, as
// Windows does: tests of reactions to a refusal cannot run there.
inline bool refusals_unreported()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll && GetProcAddress (ntdll, "wine_get_version");
#else
    return false;
#endif
}

}   // namespace test_net

// Skips the running test (with the reason) where refusals are not reported.
#define SKIP_WITHOUT_UDP_REFUSALS()                                                           \
    do                                                                                        \
    {                                                                                         \
        if (test_net::refusals_unreported())                                                  \
            GTEST_SKIP() << "Wine does not report an ICMP port-unreachable on a UDP receive"; \
    } while (0)
