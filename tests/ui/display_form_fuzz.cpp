// Arbitrary bytes (as a device may call itself) through the display form
// into the framework's string class and back, as the window makes its
// strings (uiText). The display form must come back byte for byte, hold no
// control character and be its own display form; a log line's form must be
// one line; the strict UTF-8 form of any text must be what the framework
// keeps as it is. The sanitizers watch the framework's string class while
// it reads them.
#include "controller/DisplayText.h"
#include "ui/UiText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void require (bool condition)
{
    if (! condition)
        std::abort();
}

bool hasControlCharacter (const juce::String& s)
{
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return true;
    }
    return false;
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    // A name as it came, cut as a 32-byte field would be and uncut.
    for (const std::size_t field : { static_cast<std::size_t> (31), bytes.size() })
    {
        const DisplayText shown = displayForm (bytes.data(), std::min (field, bytes.size()));
        require (isStrictUtf8 (shown.c_str(), shown.str().size()));
        const juce::String s = uiText (shown);
        require (s.toStdString() == shown.str());
        require (! hasControlCharacter (s));
        require (displayForm (shown.str()) == shown);
    }

    const DisplayText line = logLineForm (bytes.c_str());
    require (line.str().find_first_of ("\r\n") == std::string::npos);
    require (uiText (line).toStdString() == line.str());

    const std::string valid = strictUtf8 (bytes);
    require (isStrictUtf8 (valid.data(), valid.size()));
    require (strictUtf8 (valid) == valid);
    const juce::String s = uiText (bytes);
    require (s.toStdString() == (valid.find ('\0') == std::string::npos ? valid : valid.substr (0, valid.find ('\0'))));
    return 0;
}
