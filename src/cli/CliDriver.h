#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

class Controller;
class ControllerHost;
struct aud_socket_set;

// Runs the controller for a command: ticks it until what the command waits
// for has come, its time is up, or the user asks the program to stop.
class CliDriver
{
public:
    static constexpr int64_t noDeadline = std::numeric_limits<int64_t>::max();

    virtual ~CliDriver() = default;

    // Ticks until done() (looked at after every tick) is true, then returns
    // true; false once the host's clock reaches deadlineUs or a stop is
    // asked.
    virtual bool runUntil (const std::function<bool()>& done, int64_t deadlineUs) = 0;
    virtual bool stopRequested() = 0;
};

// The program's driver: between ticks it waits on the stack's sockets
// (Controller::watchSet) until one is ready, the time the tick returned has
// come, or the controller asks for a tick; never longer than longestWaitUs,
// so that a command's own conditions (a quiet period, a stop asked on
// Windows, where a console event does not end the wait) are looked at soon.
class SocketDriver : public CliDriver
{
public:
    static constexpr int64_t longestWaitUs = 100000;

    SocketDriver (Controller& controller, ControllerHost& host);
    ~SocketDriver() override;

    bool runUntil (const std::function<bool()>& done, int64_t deadlineUs) override;
    bool stopRequested() override;

private:
    Controller& controller;
    ControllerHost& host;
    bool tickWanted = false;
    std::unique_ptr<aud_socket_set> waitSet;   // 24 KiB: not on the stack
};
