#pragma once

#include <memory>

class Controller;

// Runs the controller's tick on the message thread. Where the framework's
// event loop can watch the stack's sockets (Linux), the tick runs when one
// is ready, when the controller next has something due, and soon after it
// asks (a user action); elsewhere a 16 ms heartbeat ticks it (sooner while
// the controller has more to do at once).
class ControllerDriver
{
public:
    virtual ~ControllerDriver() = default;

    // Whether a dialog may run a nested modal loop while this driver runs
    // (the framework's Linux loop, once it watches sockets, is not
    // re-entrant).
    virtual bool nestedLoopsAllowed() const = 0;

    // The driver for this platform, ticking controller from now on.
    static std::unique_ptr<ControllerDriver> create (Controller& controller);

    static constexpr int heartbeatMs = 16;
};
