/*
 * Converts device texts into juce::String. Narrow texts are kept as UTF-8 when valid and converted
 * byte by byte otherwise, and UTF-16 texts go through utf16ToUtf8 first.
 */
#include "ui/DisplayText.h"

#include "controller/ControllerText.h"

#include <cstring>

juce::String displayText (const char* text)
{
    if (text == nullptr)
        return {};

    const auto length = static_cast<int> (std::strlen (text));
    // Validity is checked over the whole length, so a single bad byte sends the entire text down
    // the byte-wise path.
    if (juce::CharPointer_UTF8::isValidString (text, length))
        return juce::String (juce::CharPointer_UTF8 (text));

    juce::String s;
    for (int i = 0; i < length; ++i)
    {
        const auto c = static_cast<unsigned char> (text[i]);
        s += c < 0x80 ? static_cast<juce::juce_wchar> (c) : static_cast<juce::juce_wchar> ('?');
    }
    return s;
}

juce::String utf16Text (const char16_t* units, std::size_t maxUnits)
{
    return juce::String::fromUTF8 (utf16ToUtf8 (units, maxUnits).c_str());
}

juce::String utf16Text (const uint16_t* units, std::size_t maxUnits)
{
    return juce::String::fromUTF8 (utf16ToUtf8 (units, maxUnits).c_str());
}
