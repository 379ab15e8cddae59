// Repaints under Wine.

#include "app/WineRepaint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace
{
// Wine's ntdll exports wine_get_version; Windows' does not.
bool detectWine()
{
    // GetModuleHandleW only looks up a module that is already loaded and never loads one, so the
    // answer rests on the export lookup alone.
    const HMODULE ntdll = ::GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

class RepaintPump final : private juce::Timer
{
public:
    RepaintPump() { startTimerHz (30); }
    ~RepaintPump() override { stopTimer(); }

private:
    void timerCallback() override
    {
        // The index counts down from the last peer to 0.
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();
    }
};

// Holds at most one pump; null while repaints are off.
std::unique_ptr<RepaintPump> pump;
}   // namespace

bool runningUnderWine()
{
    // The static is initialised once, so detection runs on the first call only.
    static const bool wine = detectWine();
    return wine;
}

void startWineRepaints()
{
    // A second start keeps the existing pump, so only one timer ever runs.
    if (pump == nullptr && runningUnderWine())
        pump = std::make_unique<RepaintPump>();
}

void stopWineRepaints()
{
    // Resetting a null pointer does nothing, so a stop without a start is harmless.
    pump.reset();
}
