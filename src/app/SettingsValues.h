#pragma once

#include "controller/SavedDevice.h"

#include <cstddef>
#include <cstdint>

// Pure helpers of the settings store (no JUCE), kept apart so that they can be
// unit-tested and fuzzed.

// Copies text into a 32-byte field. A text of 32 bytes or more is cut to at
// most 31 bytes, at a UTF-8 character boundary, so the field always ends with a
// NUL and never holds half a character. nullptr gives an empty text.
void copySettingText (char (&field)[32], const char* text);

// Reads a manufacturer tag written as hexadecimal digits: digits 0-9, a-f, A-F
// are taken in order as one unsigned 64-bit number, first digit most
// significant (only the last 16 digits count); any other character is skipped.
// The number's eight bytes, most significant first, are the tag. An empty text
// or nullptr gives eight zero bytes.
void parseManufacturerTag (const char* text, uint8_t (&tag)[8]);

// Writes a tag as 16 lower-case hexadecimal digits, first byte first, plus NUL.
void formatManufacturerTag (const uint8_t (&tag)[8], char (&text)[17]);

// The number of saved devices to read for a stored "NumMedianetDevices":
// below 0 reads none, above maxSavedDevices reads the first maxSavedDevices.
int clampSavedDeviceCount (int storedCount);
