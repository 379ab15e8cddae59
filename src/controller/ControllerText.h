#pragma once

#include <cstddef>

// Device names are compared the way the media network treats them: same
// length, ASCII letters compared without case. A missing name equals nothing.
bool deviceNamesEqual (const char* a, const char* b);

// Copies src into a fixed text field of dstSize bytes, cutting it to
// dstSize - 1 characters; the field is always NUL-terminated. A missing
// source gives an empty text. Returns true when the text had to be cut.
bool copyDeviceText (char* dst, std::size_t dstSize, const char* src);

// Same, for a source that is not necessarily NUL-terminated: at most
// srcMax bytes of src are looked at.
bool copyDeviceTextBounded (char* dst, std::size_t dstSize, const char* src, std::size_t srcMax);
