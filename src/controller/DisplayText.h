#pragma once

// The one door for text that comes from outside: device names, models, host
// names, interface names and descriptions, whatever a device, DNS-SD or a
// local service says. Such bytes are kept as they came where they are a key
// (a device is asked for by the name it calls itself); everything that shows,
// logs, exports or saves them uses their display form, made here and only
// here.

#include <cstddef>
#include <cstdint>
#include <string>

// Text fit to show: valid UTF-8 (strict: no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut sequences) with no control character (C0,
// DEL and C1 are written as a visible escape "\x1b"). Only displayForm makes
// one, so a DisplayText in hand has passed the check.
class DisplayText
{
public:
    DisplayText() = default;

    const std::string& str() const noexcept { return text; }
    const char* c_str() const noexcept { return text.c_str(); }
    bool empty() const noexcept { return text.empty(); }

    friend bool operator== (const DisplayText& a, const DisplayText& b) { return a.text == b.text; }
    friend bool operator!= (const DisplayText& a, const DisplayText& b) { return a.text != b.text; }

private:
    friend DisplayText displayForm (const char* bytes, std::size_t maxBytes);
    std::string text;
};

// The display form of the bytes up to the first NUL, or of maxBytes bytes
// when there is none among them. An invalid or cut sequence becomes U+FFFD;
// a control character its escape. Valid text without control characters
// comes out unchanged, so the form of a form is itself.
DisplayText displayForm (const char* bytes, std::size_t maxBytes);

inline DisplayText displayForm (const char* text)
{
    return displayForm (text, static_cast<std::size_t> (-1));
}

inline DisplayText displayForm (const std::string& bytes)
{
    return displayForm (bytes.data(), bytes.size());
}

// A log line's message as one line of display text: line breaks at its end
// dropped, any other control character escaped, so that whatever a device
// calls itself, one message is one line.
DisplayText logLineForm (const char* message);

// Whether text[0 .. length) is strict UTF-8 (control characters allowed):
// what the framework's string class may be given as it is.
bool isStrictUtf8 (const char* text, std::size_t length);

// The strict UTF-8 form of text: every invalid or cut sequence replaced with
// U+FFFD, everything else (line breaks included) kept. For texts the
// controller composed itself around display forms, before they reach a sink
// that needs valid UTF-8.
std::string strictUtf8 (const std::string& text);

// Columns a terminal gives the display form: wide East Asian characters take
// two, combining marks and zero-width characters none.
std::size_t displayWidth (const std::string& text);
