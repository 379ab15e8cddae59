// Changes asked of a device (a sample rate, a clocking switch) stay pending
// until the device's status confirms them: the control shows the change,
// dimmed. A refusal, or no confirmation within confirmWaitMs, puts the
// control back to what the device last reported and says why.

#include "ui/MainComponent.h"

#include "app/WriteLog.h"

namespace
{
constexpr float pendingAlpha = 0.5f;
constexpr int expiryCheckMs = 100;

juce::String describe (MainComponent::Cell cell, int value)
{
    switch (cell)
    {
        case MainComponent::Cell::rate: return "sample rate " + juce::String (value);
        case MainComponent::Cell::preferredLeader: return juce::String ("preferred leader ") + (value != 0 ? "on" : "off");
        case MainComponent::Cell::syncToExternal: return juce::String ("sync to external ") + (value != 0 ? "on" : "off");
    }
    return {};
}

int reported (const DeviceEntry& e, MainComponent::Cell cell)
{
    switch (cell)
    {
        case MainComponent::Cell::rate: return e.reportedRate;
        case MainComponent::Cell::preferredLeader: return e.reportedPreferred ? 1 : 0;
        case MainComponent::Cell::syncToExternal: return e.reportedSync ? 1 : 0;
    }
    return 0;
}
}

DeviceEntry::PendingChange& MainComponent::pendingOf (DeviceEntry& e, Cell cell)
{
    switch (cell)
    {
        case Cell::rate: return e.pendingRate;
        case Cell::preferredLeader: return e.pendingPreferred;
        case Cell::syncToExternal: break;
    }
    return e.pendingSync;
}

juce::Component& MainComponent::controlOf (DeviceEntry& e, Cell cell)
{
    switch (cell)
    {
        case Cell::rate: return *e.sampleRateCombo;
        case Cell::preferredLeader: return *e.preferredLeaderToggle;
        case Cell::syncToExternal: break;
    }
    return *e.syncToExternalToggle;
}

void MainComponent::showValue (DeviceEntry& e, Cell cell, int value, bool pending)
{
    if (e.row == nullptr)
        return;
    if (cell == Cell::rate)
        showSampleRate (e, value);
    else
        static_cast<juce::Button&> (controlOf (e, cell)).setToggleState (value != 0, juce::dontSendNotification);
    controlOf (e, cell).setAlpha (pending ? pendingAlpha : 1.0f);
}

void MainComponent::expectChange (DeviceEntry& e, Cell cell, int wanted)
{
    if (e.row == nullptr)
        return;
    auto& pending = pendingOf (e, cell);
    auto& tooltip = dynamic_cast<juce::SettableTooltipClient&> (controlOf (e, cell));
    // Asking for what the device reports already leaves nothing to confirm.
    if (wanted == reported (e, cell))
    {
        pending.active = false;
        showValue (e, cell, wanted, false);
        tooltip.setTooltip ({});
        return;
    }
    pending.active = true;
    pending.wanted = wanted;
    pending.deadlineMs = juce::Time::getMillisecondCounterHiRes() + confirmWaitMs;
    showValue (e, cell, wanted, true);
    tooltip.setTooltip ("Waiting for the device to confirm " + describe (cell, wanted));
    if (! pendingExpiry.isTimerRunning())
        pendingExpiry.startTimer (expiryCheckMs);
}

void MainComponent::endChange (DeviceEntry& e, Cell cell, const juce::String& why)
{
    pendingOf (e, cell).active = false;
    // A follower's rate is recorded when it is asked for; without the
    // device's confirmation the record goes back to what it reported.
    if (cell == Cell::rate)
        e.sampleRate = e.reportedRate;
    showValue (e, cell, reported (e, cell), false);
    dynamic_cast<juce::SettableTooltipClient&> (controlOf (e, cell)).setTooltip (why);
}

void MainComponent::refuseChange (DeviceEntry& e, Cell cell, const juce::String& reason)
{
    const auto& pending = pendingOf (e, cell);
    if (! pending.active)
        return;
    endChange (e, cell, "The device refused " + describe (cell, pending.wanted) + ": " + reason);
}

void MainComponent::reportValue (DeviceEntry& e, Cell cell, int value)
{
    switch (cell)
    {
        case Cell::rate: e.reportedRate = value; break;
        case Cell::preferredLeader: e.reportedPreferred = value != 0; break;
        case Cell::syncToExternal: e.reportedSync = value != 0; break;
    }

    auto& pending = pendingOf (e, cell);
    if (pending.active && pending.wanted != value)
        return;   // still waiting: the change shows
    if (pending.active)
        dynamic_cast<juce::SettableTooltipClient&> (controlOf (e, cell)).setTooltip ({});
    pending.active = false;
    showValue (e, cell, value, false);
}

void MainComponent::expirePendingChanges (double nowMs)
{
    bool anyLeft = false;
    for (int i = 0; i < deviceCount; ++i)
    {
        DeviceEntry& e = devices[i];
        for (Cell cell : { Cell::rate, Cell::preferredLeader, Cell::syncToExternal })
        {
            const auto& pending = pendingOf (e, cell);
            if (! pending.active)
                continue;
            if (nowMs < pending.deadlineMs)
            {
                anyLeft = true;
                continue;
            }
            const juce::String what = describe (cell, pending.wanted);
            WriteLog ("No confirmation of %s from (%s) within 2 seconds", what.toRawUTF8(), e.name);
            endChange (e, cell, "The device did not confirm " + what + " within 2 seconds");
        }
    }
    if (! anyLeft)
        pendingExpiry.stopTimer();
}
