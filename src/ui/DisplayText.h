#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// A device text (name, model, host) as shown in the table. Texts come from
// the network: valid UTF-8 is shown as it is, anything else byte by byte with
// '?' for every byte above 127.
juce::String displayText (const char* text);

// UTF-16 text of at most maxUnits units (up to its terminator) as a String;
// an unpaired surrogate shows as U+FFFD.
juce::String utf16Text (const char16_t* units, std::size_t maxUnits);
juce::String utf16Text (const uint16_t* units, std::size_t maxUnits);
