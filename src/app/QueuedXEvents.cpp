// Dispatching the X events that an Xlib call queued behind the framework.

#include "app/QueuedXEvents.h"

// This file alone sees the framework's X11 window system.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

void dispatchQueuedXEvents()
{
#if JUCE_LINUX
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return;
    ::Display* display = windowSystem->getDisplay();
    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x11->xEventsQueued (display, QueuedAlready);
    }
    // The framework's own handler of the display connection takes every
    // queued event, as when the socket is readable.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
#endif
}
