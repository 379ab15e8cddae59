#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// Device names are compared the way the media network treats them: same
// length, ASCII letters compared without case. A missing name equals nothing.
bool deviceNamesEqual (const char* a, const char* b);

// The same comparison's pieces: a character, and a whole text, with ASCII
// letters in lower case (what device names and search words are keyed by).
char lowerAscii (char c);
std::string lowerAsciiText (const char* text);

// Copies src into a fixed text field of dstSize bytes, cutting it to
// dstSize - 1 characters; the field is always NUL-terminated. A missing
// source gives an empty text. Returns true when the text had to be cut.
bool copyDeviceText (char* dst, std::size_t dstSize, const char* src);

// Same, for texts that are not keys (models, host names): a cut never
// splits a UTF-8 character. (A name keeps the device's own byte-wise cut,
// so that it stays equal to what the device and the server call it.)
bool copyTextWholeCharacters (char* dst, std::size_t dstSize, const char* src);

// Same, for a source that is not necessarily NUL-terminated: at most
// srcMax bytes of src are looked at.
bool copyDeviceTextBounded (char* dst, std::size_t dstSize, const char* src, std::size_t srcMax);

// Length of the longest prefix of text[0 .. length) that does not end inside
// a UTF-8 multi-byte character.
std::size_t utf8PrefixLength (const char* text, std::size_t length);

// A printf-style message as one line's text of at most size - 1 bytes
// (size > 0), for the log writers: a message cut to that size ends before a
// character it would split, and a format error gives an empty text.
std::string formatMessage (std::size_t size, const char* format, std::va_list args);

// Appends a code point (at most U+10FFFF, no surrogate) as UTF-8.
void appendUtf8 (std::string& out, uint32_t codePoint);

// UTF-16 text of at most maxUnits units (up to its terminator) as UTF-8; an
// unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8 (const char16_t* units, std::size_t maxUnits);
std::string utf16ToUtf8 (const uint16_t* units, std::size_t maxUnits);
