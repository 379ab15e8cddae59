// Device names compared and copied the way the media network treats them,
// and the UTF-8 helpers the fixed text fields need.

#include "controller/ControllerText.h"

#include <cstdio>
#include <cstring>

char lowerAscii (char c)
{
    // Only the bytes A to Z change, so every byte of a UTF-8 multi-byte character (0x80 and above)
    // passes through as it is, and non-ASCII letters must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

std::string lowerAsciiText (const char* text)
{
    // A null text gives an empty string rather than failing.
    std::string lowered (text != nullptr ? text : "");
    for (auto& c : lowered)
        c = lowerAscii (c);
    return lowered;
}

bool deviceNamesEqual (const char* a, const char* b)
{
    // Two null names also compare unequal.
    if (a == nullptr || b == nullptr)
        return false;

    for (;; ++a, ++b)
    {
        // The mismatch test comes before the terminator test, so both texts must end at the same
        // place: "Mic-A" and "mic-a" are equal, while "Mic" and "Mic2" fail where '\0' meets '2'.
        if (lowerAscii (*a) != lowerAscii (*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

bool copyDeviceTextBounded (char* dst, std::size_t dstSize, const char* src, std::size_t srcMax)
{
    if (dst == nullptr || dstSize == 0)
        return false;

    // The source length is counted up to its NUL or srcMax bytes, whichever comes first; a null
    // source keeps it at 0 and so gives an empty field.
    std::size_t len = 0;
    if (src != nullptr)
        while (len < srcMax && src[len] != '\0')
            ++len;

    // dstSize is at least 1 here, so dstSize - 1 cannot wrap. For example, a 32-byte field and a
    // 40-byte source set cut and keep 31 bytes.
    const bool cut = len > dstSize - 1;
    if (cut)
        len = dstSize - 1;
    // With len 0 the source may be null, so memcpy is not reached with it.
    if (len > 0)
        std::memcpy (dst, src, len);
    // Every byte after the text is zeroed, not just one terminator, so the whole field has a fixed
    // content.
    std::memset (dst + len, 0, dstSize - len);
    return cut;
}

bool copyDeviceText (char* dst, std::size_t dstSize, const char* src)
{
    // The largest size_t as srcMax leaves the NUL as the only end of the source.
    return copyDeviceTextBounded (dst, dstSize, src, static_cast<std::size_t> (-1));
}

bool copyTextWholeCharacters (char* dst, std::size_t dstSize, const char* src)
{
    const bool cut = copyDeviceText (dst, dstSize, src);
    // After the byte-wise cut, a partial last character is dropped. For example, with an 8-byte
    // field and a source "abcdef" followed by C3 A9, the field holds "abcdef" plus C3;
    // utf8PrefixLength gives 6, so the terminator moves onto the C3.
    if (cut)
        dst[utf8PrefixLength (dst, std::strlen (dst))] = '\0';
    return cut;
}

std::size_t utf8PrefixLength (const char* text, std::size_t length)
{
    if (length == 0)
        return 0;

    // Walk back over continuation bytes (10xxxxxx) to the lead byte of the
    // last character and check whether that character is complete.
    std::size_t lead = length;
    std::size_t continuation = 0;
    // The walk stops after four continuation bytes, the most a character can carry.
    while (lead > 0 && continuation < 4)
    {
        const unsigned char c = (unsigned char) text[lead - 1];
        if ((c & 0xC0) != 0x80)
            break;
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return length;   // only continuation bytes: not UTF-8, leave it alone

    const unsigned char c = (unsigned char) text[lead - 1];
    std::size_t needed;
    // The lead byte's high bits give how many continuation bytes the character needs: 0 for ASCII,
    // then 1, 2 or 3.
    if (c < 0x80)
        needed = 0;
    else if ((c & 0xE0) == 0xC0)
        needed = 1;
    else if ((c & 0xF0) == 0xE0)
        needed = 2;
    else if ((c & 0xF8) == 0xF0)
        needed = 3;
    else
        return length;   // not a lead byte: invalid UTF-8, cut nothing more

    // A complete character is kept, as are surplus continuation bytes. For example, E2 82 (a
    // three-byte character cut after two bytes) has lead 1, continuation 1 and needs 2, so the
    // result is 0.
    if (continuation >= needed)
        return length;
    return lead - 1;   // the last character is incomplete: drop it
}

void appendUtf8 (std::string& out, uint32_t c)
{
    // The code point's range picks a 1- to 4-byte form; for example, U+00E9 becomes C3 A9.
    if (c < 0x80)
    {
        out += static_cast<char> (c);
    }
    else if (c < 0x800)
    {
        out += static_cast<char> (0xC0 | (c >> 6));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char> (0xE0 | (c >> 12));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char> (0xF0 | (c >> 18));
        out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
}

namespace
{
template<typename Unit>
std::string decodeUtf16 (const Unit* units, std::size_t maxUnits)
{
    std::string out;
    if (units == nullptr)
        return out;
    for (std::size_t i = 0; i < maxUnits && units[i] != 0; ++i)
    {
        const auto u = static_cast<uint32_t> (units[i]);
        // A high surrogate is paired only when the next unit lies within maxUnits; a terminator
        // there fails the low-surrogate range test.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < maxUnits)
        {
            const auto low = static_cast<uint32_t> (units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                appendUtf8 (out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // The loop's own increment then steps past the low unit already used.
                ++i;
                continue;
            }
        }
        // A surrogate of either half that did not pair becomes U+FFFD.
        appendUtf8 (out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}
}

std::string utf16ToUtf8 (const char16_t* units, std::size_t maxUnits)
{
    return decodeUtf16 (units, maxUnits);
}

std::string utf16ToUtf8 (const uint16_t* units, std::size_t maxUnits)
{
    return decodeUtf16 (units, maxUnits);
}

std::string formatMessage (std::size_t size, const char* format, std::va_list args)
{
    std::string text (size, '\0');
    // vsnprintf writes at most size - 1 bytes plus a NUL and returns the length the whole text
    // would have had. When that length is size or more, the kept text is cut back by
    // utf8PrefixLength; for example, size 1024 and n 1500 keep at most 1023 bytes.
    const int n = std::vsnprintf (text.data(), size, format, args);
    // A negative result means vsnprintf failed, so the text is empty.
    if (n < 0)
        return {};
    // A cut text ends before the character it would split.
    text.resize (static_cast<std::size_t> (n) < size ? static_cast<std::size_t> (n)
                                                     : utf8PrefixLength (text.data(), size - 1));
    return text;
}
