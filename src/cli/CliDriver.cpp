// The driver of a command's waits: ticks the controller, and sleeps on its
// sockets until the next tick is due, the deadline, or a stop signal.

#include "cli/CliDriver.h"

#include "aud/aud_sockets.h"
#include "cli/CliPlatform.h"
#include "controller/Controller.h"
#include "controller/ControllerHost.h"

#include <algorithm>

namespace
{
constexpr int64_t usPerSecond = 1000000;
}

SocketDriver::SocketDriver (Controller& c, ControllerHost& h)
    : controller (c),
      host (h),
      waitSet (new aud_socket_set {})
{
    controller.setEventDriven (true);
    controller.onTickWanted = [this] { tickWanted = true; };
}

SocketDriver::~SocketDriver()
{
    controller.onTickWanted = nullptr;
}

bool SocketDriver::stopRequested()
{
    return ::stopRequested();
}

bool SocketDriver::runUntil (const std::function<bool()>& done, int64_t deadlineUs)
{
    for (;;)
    {
        tickWanted = false;
        const int64_t dueUs = controller.tick();
        if (done())
            return true;
        const int64_t now = host.nowUs();
        if (stopRequested() || now >= deadlineUs)
            return false;

        int64_t waitUs = std::min ({ dueUs, deadlineUs - now, longestWaitUs });
        if (tickWanted)
            waitUs = 0;
        *waitSet = controller.watchSet();
        const aud_time timeout { static_cast<int32_t> (waitUs / usPerSecond),
                                 static_cast<int32_t> (waitUs % usPerSecond) };
        // An interrupted or failed wait only means an earlier tick; the
        // tick itself reports what is wrong with a socket.
        aud_socket_set_select (waitSet.get(), &timeout, nullptr);
    }
}
