// What runs the controller's tick on the message thread.

#include "app/ControllerDriver.h"

#include "app/SocketWatch.h"
#include "controller/Controller.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace
{
// Ticks every heartbeatMs, whatever is due; a millisecond after a tick
// that has more to do at once (the rows of the discovery window's close, a
// slice a tick). A timer, not a posted message: the window's paints, which
// come only when no message waits, still get their turn in between.
class HeartbeatDriver : public ControllerDriver, private juce::Timer
{
public:
    explicit HeartbeatDriver (Controller& c) : controller (c)
    {
        controller.setEventDriven (false);
        startTimer (heartbeatMs);
    }
    ~HeartbeatDriver() override { stopTimer(); }

    bool nestedLoopsAllowed() const override { return true; }

private:
    void timerCallback() override
    {
        const int64_t delayUs = controller.tick();
        const int nextMs = delayUs == 0 ? soonMs : heartbeatMs;
        if (nextMs != getTimerInterval())
            startTimer (nextMs);
    }

    static constexpr int soonMs = 1;

    Controller& controller;
};

// Ticks when a watched socket is ready, when the tick's own next time comes,
// and soon after the controller asks: one tick at a time, in turn with the
// window's own messages, however many sockets are ready.
class EventLoopDriver : public ControllerDriver, private juce::Timer, private juce::AsyncUpdater
{
public:
    explicit EventLoopDriver (Controller& c) : controller (c), watch ([this] { triggerAsyncUpdate(); })
    {
        controller.setEventDriven (true);
        controller.onTickWanted = [this] { triggerAsyncUpdate(); };
        triggerAsyncUpdate();
    }

    ~EventLoopDriver() override
    {
        // Nothing may tick any more: the loop lets go of the sockets before
        // the stack closes them.
        controller.onTickWanted = nullptr;
        stopTimer();
        cancelPendingUpdate();
        watch.clear();
    }

    bool nestedLoopsAllowed() const override { return false; }

private:
    void handleAsyncUpdate() override { tick(); }
    void timerCallback() override { tick(); }

    void tick()
    {
        const int64_t delayUs = controller.tick();
        watch.update (controller.watchSet());
        // Whole milliseconds, rounded up so that what is due is due then.
        startTimer (static_cast<int> (std::clamp<int64_t> ((delayUs + 999) / 1000, 1, maxDelayMs)));
    }

    static constexpr int64_t maxDelayMs = 60000;

    Controller& controller;
    SocketWatch watch;
};
}

std::unique_ptr<ControllerDriver> ControllerDriver::create (Controller& controller)
{
    if (SocketWatch::available)
        return std::make_unique<EventLoopDriver> (controller);
    return std::make_unique<HeartbeatDriver> (controller);
}
