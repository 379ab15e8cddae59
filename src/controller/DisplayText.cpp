#include "controller/DisplayText.h"

#include <cstring>

juce::String displayText (const char* text)
{
    if (text == nullptr)
        return {};

    const auto length = static_cast<int> (std::strlen (text));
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

namespace
{
template <typename Unit>
juce::String decodeUtf16 (const Unit* units, std::size_t maxUnits)
{
    juce::String s;
    if (units == nullptr)
        return s;

    for (std::size_t i = 0; i < maxUnits && units[i] != 0; ++i)
    {
        const auto u = static_cast<uint32_t> (units[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < maxUnits)
        {
            const auto low = static_cast<uint32_t> (units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                s += static_cast<juce::juce_wchar> (0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        s += static_cast<juce::juce_wchar> ((u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return s;
}
}

juce::String utf16Text (const char16_t* units, std::size_t maxUnits)
{
    return decodeUtf16 (units, maxUnits);
}

juce::String utf16Text (const uint16_t* units, std::size_t maxUnits)
{
    return decodeUtf16 (units, maxUnits);
}
