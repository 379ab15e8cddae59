/*
 * Turns bytes from outside into text that can be shown, checks and repairs UTF-8, and counts
 * terminal columns. A single strict decoder, decodeOne, is driven by walkUtf8, and each public
 * function supplies its own visitor. displayForm swaps bad sequences for U+FFFD and escapes
 * control characters, strictUtf8 only swaps bad sequences, isStrictUtf8 only records that a bad
 * one was seen, and displayWidth adds up columns using the two range tables. Because all four
 * share one decoder, they agree on which bytes are invalid.
 */
#include "controller/DisplayText.h"

#include "controller/ControllerText.h"

#include <cstring>

namespace
{
constexpr uint32_t replacementCharacter = 0xFFFD;
constexpr uint32_t invalidSequence = 0xFFFFFFFF;

struct Decoded
{
    uint32_t codePoint;   // invalidSequence for a bad or cut sequence
    std::size_t length;   // bytes taken: the character, or the bad sequence's longest valid start
};

bool isContinuation (unsigned char c)
{
    // Continuation bytes have the bit pattern 10xxxxxx.
    return (c & 0xC0) == 0x80;
}

// One character of text[0 .. length), length > 0, strictly: the second
// byte's range rules out overlong forms, surrogates and code points above
// U+10FFFF, as the Unicode standard's table of well-formed sequences does.
Decoded decodeOne (const unsigned char* text, std::size_t length)
{
    const unsigned char lead = text[0];
    // ASCII passes as one byte, control characters included; isControl deals with those later.
    if (lead < 0x80)
        return { lead, 1 };

    std::size_t count;
    unsigned char low = 0x80, high = 0xBF;   // the second byte's range
    uint32_t codePoint;
    // Leads C0, C1 and F5..FF fall to the else branch and return as a one-byte bad sequence.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        count = 2;
        codePoint = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        count = 3;
        codePoint = lead & 0x0F;
        // Example: E0 80 80 fails at its second byte because 80 is below A0, which refuses the
        // overlong three-byte form.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        count = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    else
    {
        return { invalidSequence, 1 };
    }

    // Each continuation byte adds six bits. Worked example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    for (std::size_t i = 1; i < count; ++i)
    {
        // A sequence cut off by the end of the buffer consumes only the i bytes that are present.
        if (i >= length)
            return { invalidSequence, i };
        const unsigned char c = text[i];
        const bool fits = i == 1 ? (c >= low && c <= high) : isContinuation (c);
        // The byte that does not fit is not consumed, because the length i stops before it. It is
        // decoded afresh as the next lead, so C3 41 gives one U+FFFD and then 'A'.
        if (! fits)
            return { invalidSequence, i };
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    return { codePoint, count };
}

bool isControl (uint32_t c)
{
    // Tests code points, not bytes, so a well-formed two-byte C1 character such as C2 85 is caught
    // after decoding.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

void appendEscape (std::string& out, uint32_t c)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    // Two hex digits are enough because every value isControl accepts is at most 0x9F. For
    // example, 0x1B becomes "\x1b".
    out += hex[(c >> 4) & 0xF];
    out += hex[c & 0xF];
}

// Walks text[0 .. length), handing each character (or U+FFFD for each bad
// sequence) and the bytes it came from to visit.
template<typename Visit>
void walkUtf8 (const char* text, std::size_t length, Visit&& visit)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    std::size_t i = 0;
    while (i < length)
    {
        const auto d = decodeOne (bytes + i, length - i);
        visit (d.codePoint, text + i, d.length);
        // decodeOne returns a length of at least 1 whenever length > 0, so each step advances and
        // the loop ends.
        i += d.length;
    }
}

struct Range
{
    uint32_t first, last;
};

template<std::size_t n>
bool inRanges (const Range (&ranges)[n], uint32_t c)
{
    // A linear scan over a short table.
    for (const auto& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// Combining marks and zero-width characters: no column of their own.
constexpr Range zeroWidth[] = {
    { 0x0300, 0x036F }, { 0x0483, 0x0489 }, { 0x0591, 0x05BD }, { 0x0610, 0x061A }, { 0x064B, 0x065F },
    { 0x0E31, 0x0E31 }, { 0x0E34, 0x0E3A }, { 0x0E47, 0x0E4E }, { 0x1AB0, 0x1AFF }, { 0x1DC0, 0x1DFF },
    { 0x200B, 0x200F }, { 0x202A, 0x202E }, { 0x2060, 0x2064 }, { 0x20D0, 0x20FF }, { 0xFE00, 0xFE0F },
    { 0xFE20, 0xFE2F }, { 0xFEFF, 0xFEFF },
};

// East Asian wide and full-width characters, and the emoji blocks: two
// columns.
constexpr Range doubleWidth[] = {
    { 0x1100, 0x115F }, { 0x2E80, 0x303E },   { 0x3041, 0x33FF },   { 0x3400, 0x4DBF },   { 0x4E00, 0x9FFF },
    { 0xA000, 0xA4CF }, { 0xAC00, 0xD7A3 },   { 0xF900, 0xFAFF },   { 0xFE30, 0xFE4F },   { 0xFF00, 0xFF60 },
    { 0xFFE0, 0xFFE6 }, { 0x1F300, 0x1F64F }, { 0x1F900, 0x1F9FF }, { 0x20000, 0x2FFFD }, { 0x30000, 0x3FFFD },
};
}

DisplayText displayForm (const char* bytes, std::size_t maxBytes)
{
    DisplayText shown;
    if (bytes == nullptr)
        return shown;

    std::size_t length = 0;
    // Stops at the first NUL or at maxBytes, so a fixed field without a terminator is still
    // bounded. The one-argument overload passes the largest size_t and relies on the NUL.
    while (length < maxBytes && bytes[length] != '\0')
        ++length;

    auto& out = shown.text;
    out.reserve (length);
    walkUtf8 (bytes, length,
              [&out] (uint32_t c, const char* from, std::size_t n)
              {
                  if (c == invalidSequence)
                      appendUtf8 (out, replacementCharacter);
                  else if (isControl (c))
                      appendEscape (out, c);
                  else
                      out.append (from, n);
              });
    return shown;
}

DisplayText logLineForm (const char* message)
{
    if (message == nullptr)
        return {};
    std::size_t length = std::strlen (message);
    // Only trailing CR and LF are dropped; an inner break is escaped by displayForm. For example,
    // "a\nb\r\n" becomes "a\x0ab".
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r'))
        --length;
    return displayForm (message, length);
}

bool isStrictUtf8 (const char* text, std::size_t length)
{
    bool valid = true;
    walkUtf8 (text, length,
              [&valid] (uint32_t c, const char*, std::size_t)
              {
                  if (c == invalidSequence)
                      valid = false;
              });
    return valid;
}

std::string strictUtf8 (const std::string& text)
{
    // When the text is already valid it is returned as a copy after one walk; only invalid text is
    // walked a second time.
    if (isStrictUtf8 (text.data(), text.size()))
        return text;

    std::string out;
    out.reserve (text.size());
    walkUtf8 (text.data(), text.size(),
              [&out] (uint32_t c, const char* from, std::size_t n)
              {
                  if (c == invalidSequence)
                      appendUtf8 (out, replacementCharacter);
                  else
                      out.append (from, n);
              });
    return out;
}

std::size_t displayWidth (const std::string& text)
{
    std::size_t width = 0;
    walkUtf8 (text.data(), text.size(),
              [&width] (uint32_t c, const char*, std::size_t)
              {
                  if (c == invalidSequence)
                      width += 1;
                  else if (isControl (c) || inRanges (zeroWidth, c))
                      return;
                  else
                      width += inRanges (doubleWidth, c) ? 2 : 1;
              });
    return width;
}
