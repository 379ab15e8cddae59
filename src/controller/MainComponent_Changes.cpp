// Changes asked of a device (a sample rate, a clocking switch) stay pending
// until the device's status confirms them: the control shows the change,
// dimmed. A request that is refused, cannot be sent, gets no response or an
// error, or no confirmation within confirmWaitMs of the request going out,
// puts the control back to what the device last reported and says why.

#include "ui/MainComponent.h"

#include "app/WriteLog.h"
#include "aud/aud_error.h"

#include <limits>
#include <utility>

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

bool MainComponent::putBack (DeviceEntry& e, Cell cell, int wanted, const juce::String& why)
{
    const auto& pending = pendingOf (e, cell);
    if (e.row == nullptr || ! pending.active || pending.wanted != wanted)
        return false;
    endChange (e, cell, why);
    return true;
}

void MainComponent::requestStateChanged (const ControlRequest& r)
{
    const RequestState state = r.state;
    if (state == RequestState::answered && r.result == AUD_SUCCESS)
        return;   // accepted: the status confirms it

    const int index = r.request.deviceIndex;
    if (index < 0 || index >= deviceCount)
        return;
    DeviceEntry& e = devices[index];

    // The changes the request carries (a query carries none).
    std::pair<Cell, int> carried[2];
    int n = 0;
    const uint32_t p = r.request.parameter;
    if (r.request.requestCode == requestSampleRate && p != 0)
        carried[n++] = { Cell::rate, static_cast<int> (p) };
    if (r.request.requestCode == requestClocking)
    {
        if ((p & 3u) != 0)
            carried[n++] = { Cell::preferredLeader, (p & 3u) == 3u ? 1 : 0 };
        if ((p & 12u) != 0)
            carried[n++] = { Cell::syncToExternal, (p & 12u) != 8u ? 1 : 0 };
    }

    // The error's text ("invalid data"), or its full message for a code
    // without one.
    juce::String reason;
    if (state == RequestState::answered || state == RequestState::failed)
    {
        char text[AUD_ERROR_MESSAGE_SIZE];
        const char* known = aud_error_get_text (r.result);
        reason = known != nullptr ? known : aud_error_get_message (r.result, text);
    }

    for (int i = 0; i < n; ++i)
    {
        const auto [cell, wanted] = carried[i];
        auto& pending = pendingOf (e, cell);
        if (state == RequestState::queued || state == RequestState::sent)
        {
            // The device can confirm only what it has received: the clock
            // stops while the request waits its turn and starts when it goes
            // out.
            if (pending.active && pending.wanted == wanted)
                pending.deadlineMs = state == RequestState::queued ? std::numeric_limits<double>::infinity()
                                                                   : juce::Time::getMillisecondCounterHiRes() + confirmWaitMs;
            continue;
        }

        const juce::String what = describe (cell, wanted);
        juce::String why;
        switch (state)
        {
            case RequestState::answered: why = "The device refused " + what + ": " + reason; break;
            case RequestState::failed: why = "Could not send " + what + ": " + reason; break;
            case RequestState::refused: why = "Too many requests waiting: " + what + " was not sent"; break;
            case RequestState::timedOut: why = "The device did not answer the request for " + what + " within 1 second"; break;
            case RequestState::queued:
            case RequestState::sent: break;
        }
        if (putBack (e, cell, wanted, why) && state == RequestState::timedOut)
            WriteLog ("No response from (%s) to the request for %s within 1 second", e.name, what.toRawUTF8());
    }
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
