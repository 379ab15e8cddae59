#pragma once

#include <juce_core/juce_core.h>

// A device text (name, model, host) as shown in the table. Texts come from
// the network: valid UTF-8 is shown as it is, anything else byte by byte with
// '?' for every byte above 127.
juce::String displayText (const char* text);
