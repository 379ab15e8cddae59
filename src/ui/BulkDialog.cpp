#include "ui/BulkDialog.h"

#include "controller/DeviceRequests.h"

namespace
{
const juce::Colour background (0xff323e44);

juce::String devicesText (int n)
{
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
    return "Set sync to external for " + devicesText (n);
}

BulkDialog::BulkDialog (BulkSetting s, int deviceCount) : setting (s)
{
    const char* what = setting == BulkSetting::sampleRate        ? "Sample rate"
                     : setting == BulkSetting::preferredLeader ? "Preferred leader"
                                                               : "Sync to external";
    prompt.setText (juce::String (what) + " for " + devicesText (deviceCount) + ":", juce::dontSendNotification);
    prompt.setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    prompt.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (prompt);

    if (setting == BulkSetting::sampleRate)
        for (int rate : DeviceRequests::supportedRates)
            choice.addItem (juce::String (rate), rate);
    else
    {
        choice.addItem ("On", onItemId);
        choice.addItem ("Off", offItemId);
    }
    choice.setTextWhenNothingSelected ("Choose\xe2\x80\xa6");
    choice.onChange = [this] { setButton.setEnabled (choice.getSelectedId() != 0); };
    addAndMakeVisible (choice);

    setButton.setEnabled (false);
    setButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    setButton.onClick = [this]
    {
        const int id = choice.getSelectedId();
        if (id == 0)
            return;
        const int value = setting == BulkSetting::sampleRate ? id : id == onItemId ? 1 : 0;
        auto chosen = onChosen;
        close();
        if (chosen)
            chosen (setting, value);
    };
    addAndMakeVisible (setButton);

    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    cancelButton.onClick = [this] { close(); };
    addAndMakeVisible (cancelButton);

    setSize (360, 110);
}

void BulkDialog::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void BulkDialog::resized()
{
    prompt.setBounds (10, 10, getWidth() - 20, 24);
    choice.setBounds (14, 40, 160, 24);
    cancelButton.setBounds (getWidth() - 10 - 80, 76, 80, 24);
    setButton.setBounds (cancelButton.getX() - 10 - 80, 76, 80, 24);
}

// The choice takes the keys as soon as the dialog is on screen: the arrows
// pick a value, Return sets it.
void BulkDialog::parentHierarchyChanged()
{
    if (focusGiven || getParentComponent() == nullptr)
        return;
    focusGiven = true;
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<BulkDialog> (this)]
    {
        if (self != nullptr)
            self->choice.grabKeyboardFocus();
    });
}

void BulkDialog::close()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}
