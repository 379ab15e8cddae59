// The window's strings from the controller's display forms.

#include "ui/UiText.h"

juce::String uiText (const DisplayText& text)
{
    return juce::String::fromUTF8 (text.str().data(), static_cast<int> (text.str().size()));
}

juce::String uiText (const std::string& controllerText)
{
    const std::string valid = strictUtf8 (controllerText);
    return juce::String::fromUTF8 (valid.data(), static_cast<int> (valid.size()));
}
