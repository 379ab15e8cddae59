// HTTP as raw bytes on a new loopback connection (POSIX), for serve's
// tests: malformed requests reach the server as they are.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

struct Reply
{
    int status = 0;
    std::string head;   // the status line and the headers
    std::string body;
};

// Sends the bytes on a new connection and reads one answer: its head, and
// as much body as its Content-Length says (none after HEAD), or until the
// server closes the connection.
inline Reply httpExchange (int port, const std::string& request)
{
    Reply r;
    const int s = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons (static_cast<uint16_t> (port));
    to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (s < 0 || connect (s, reinterpret_cast<sockaddr*> (&to), sizeof to) != 0)
    {
        if (s >= 0)
            close (s);
        return r;
    }
    send (s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buffer[4096];
    const bool headOnly = request.rfind ("HEAD ", 0) == 0;
    for (ssize_t n; (n = recv (s, buffer, sizeof buffer, 0)) > 0;)
    {
        all.append (buffer, static_cast<std::size_t> (n));
        const std::size_t headEnd = all.find ("\r\n\r\n");
        if (headEnd == std::string::npos)
            continue;
        const std::size_t length = all.find ("\r\nContent-Length: ");
        const std::size_t bodyLength = length != std::string::npos && length < headEnd
                                           ? std::stoul (all.substr (length + 18))
                                           : 0;
        if (headOnly || all.size() >= headEnd + 4 + bodyLength)
            break;
    }
    close (s);
    const std::size_t end = all.find ("\r\n\r\n");
    r.head = all.substr (0, end);
    r.body = end == std::string::npos ? std::string() : all.substr (end + 4);
    if (all.rfind ("HTTP/1.1 ", 0) == 0)
        r.status = std::stoi (all.substr (9, 3));
    return r;
}

inline std::string get (const std::string& method, const std::string& path)
{
    return method + " " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
}
