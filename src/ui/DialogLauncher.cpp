// How the window's dialog boxes are opened, nested or on their own.

#include "ui/DialogLauncher.h"

#include "ui/LookAndFeel_Quen.h"

juce::DialogWindow* DialogLauncher::show (const juce::String& title, std::unique_ptr<juce::Component> content,
                                          juce::Component& centreAround, Loop loop) const
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = centreAround.findColour (quen::LookAndFeel_Quen::frameColourId);
    // The options take over ownership, leaving the caller's pointer empty.
    options.content.setOwned (content.release());
    options.componentToCentreAround = &centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
#if JUCE_MODAL_LOOPS_PERMITTED
    // Nested only when the launcher allows it and the caller did not pass Loop::never. runModal
    // blocks until the box closes, hence the nullptr.
    if (nestedAllowed && loop == Loop::whereAllowed)
    {
        options.runModal();
        return nullptr;
    }
#endif
    return options.launchAsync();
}
