// The dialog asking for the value to set on many devices.

#include "ui/BulkDialog.h"

#include "controller/DeviceRequests.h"
#include "ui/LookAndFeel_Quen.h"

namespace
{
juce::String devicesText (int n)
{
    // Singular only for exactly 1, so 0 gives "0 devices".
    return juce::String (n) + (n == 1 ? " device" : " devices");
}
}

juce::String BulkDialog::title (BulkSetting setting, int n)
{
    switch (setting)
    {
        case BulkSetting::sampleRate: return "Set rate for " + devicesText (n);
        case BulkSetting::preferredLeader: return "Set preferred leader for " + devicesText (n);
        case BulkSetting::syncToExternal: break;
    }
    // syncToExternal, and any value outside the listed cases, ends up here.
    return "Set sync to external for " + devicesText (n);
}

BulkDialog::BulkDialog (BulkSetting s, int deviceCount) : setting (s)
{
    const char* what = setting == BulkSetting::sampleRate        ? "Sample rate"
                       : setting == BulkSetting::preferredLeader ? "Preferred leader"
                                                                 : "Sync to external";
    prompt.setText (juce::String (what) + " for " + devicesText (deviceCount) + ":", juce::dontSendNotification);
    prompt.setFont (quen::LookAndFeel_Quen::labelFont());
    prompt.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (prompt);

    // Each rate item's id is the rate itself, so the selected id is the value to send without a
    // lookup.
    if (setting == BulkSetting::sampleRate)
        for (int rate : supportedSampleRates)
            choice.addItem (juce::String (rate), rate);
    else
    {
        choice.addItem ("On", onItemId);
        choice.addItem ("Off", offItemId);
    }
    choice.setTextWhenNothingSelected (juce::String::fromUTF8 ("Choose\xe2\x80\xa6"));
    // getSelectedId is 0 while nothing is selected, which keeps Set disabled until a value is
    // picked.
    choice.onChange = [this] { setButton.setEnabled (choice.getSelectedId() != 0); };
    addAndMakeVisible (choice);

    setButton.setEnabled (false);
    setButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    setButton.onClick = [this]
    {
        const int id = choice.getSelectedId();
        // With no selection nothing is sent, whatever path reached the click.
        if (id == 0)
            return;
        // For a rate the id is the value; for a switch On maps to 1 and Off to 0.
        const int value = setting == BulkSetting::sampleRate ? id : id == onItemId ? 1 : 0;
        // Copied before close, because closing the window may delete this dialog and its onChosen
        // with it.
        auto chosen = onChosen;
        close();
        if (chosen)
            chosen (setting, value);
    };
    addAndMakeVisible (setButton);

    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    cancelButton.onClick = [this] { close(); };
    addAndMakeVisible (cancelButton);

    // Focus on the dialog itself lets keyPressed receive Return and the arrows before the combo
    // box can.
    setWantsKeyboardFocus (true);
    setSize (360, 110);
}

bool BulkDialog::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        // With nothing selected, Down picks the first item and Up the last. Otherwise the index
        // moves by one and stops at either end: Down on the last of six items stays at index 5.
        const int last = choice.getNumItems() - 1;
        const int at = choice.getSelectedItemIndex();
        const int next = at < 0 ? (code == juce::KeyPress::downKey ? 0 : last)
                                : juce::jlimit (0, last, at + (code == juce::KeyPress::downKey ? 1 : -1));
        // The synchronous notification runs choice.onChange at once, so Set is enabled before any
        // Return that follows.
        choice.setSelectedItemIndex (next, juce::sendNotificationSync);
        return true;
    }
    if (code == juce::KeyPress::returnKey)
    {
        // Return takes the same path as a click on Set, including the nothing-chosen check.
        setButton.triggerClick();
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    return false;
}

void BulkDialog::paint (juce::Graphics& g)
{
    g.fillAll (findColour (quen::LookAndFeel_Quen::panelColourId));
}

void BulkDialog::resized()
{
    // The prompt across the top, the choice under it (set in a little), the
    // two buttons at the bottom right.
    constexpr int margin = 10, lineHeight = 24;
    constexpr int choiceX = 14, choiceY = 40, choiceWidth = 160;
    constexpr int buttonsY = 76, buttonWidth = 80;
    prompt.setBounds (margin, margin, getWidth() - 2 * margin, lineHeight);
    choice.setBounds (choiceX, choiceY, choiceWidth, lineHeight);
    cancelButton.setBounds (getWidth() - margin - buttonWidth, buttonsY, buttonWidth, lineHeight);
    // Set is placed relative to Cancel, so Cancel must be positioned first.
    setButton.setBounds (cancelButton.getX() - margin - buttonWidth, buttonsY, buttonWidth, lineHeight);
}

// The dialog takes the keys as soon as it is on screen.
void BulkDialog::parentHierarchyChanged()
{
    // Runs only once, the first time the dialog gains a parent.
    if (focusGiven || getParentComponent() == nullptr)
        return;
    focusGiven = true;
    // Deferred to a later turn of the message loop; the SafePointer makes the call do nothing if
    // the dialog has been deleted meanwhile.
    juce::MessageManager::callAsync (
        [self = juce::Component::SafePointer<BulkDialog> (this)]
        {
            if (self != nullptr)
                self->grabKeyboardFocus();
        });
}

void BulkDialog::close()
{
    // Ends the enclosing DialogWindow's modal state with result 0; outside a DialogWindow nothing
    // happens.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}
