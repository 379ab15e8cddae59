#pragma once

#include <memory>
#include <string>

class SnapshotBox;

// serve's HTTP side: answers GET (and HEAD) of /metrics, /health, /devices
// and / from the snapshot last published in the box, on threads of its own
// that never touch the controller. Anything else gets 400, 404 or 405.
// Connections, request sizes and the time a client may take are bounded
// (see ServeHttp.cpp).
class ServeHttp
{
public:
    explicit ServeHttp (const SnapshotBox& box);
    ~ServeHttp();   // stops

    // Binds address:port (port 0: any free port) and starts answering;
    // false, with the reason in error, when it cannot (or when this build
    // has no HTTP library).
    bool start (const std::string& address, int port, std::string& error);
    // The port bound (after start).
    int port() const;
    // Stops answering, lets the requests under way end and joins the threads.
    void stop();

    ServeHttp (const ServeHttp&) = delete;
    ServeHttp& operator= (const ServeHttp&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
