// The settings store's pure helpers.

#include "app/SettingsValues.h"

#include "app/LogLine.h"

#include <cstring>

void copySettingText (char (&field)[32], const char* text)
{
    // Zero-filling first leaves every byte after the text as NUL, including the last one.
    std::memset (field, 0, sizeof field);
    if (text == nullptr)
        return;

    size_t length = std::strlen (text);
    // For example, a 40-byte text is cut to the longest prefix of at most 31 bytes that ends on a
    // character boundary.
    if (length > sizeof field - 1)
        length = utf8PrefixLength (text, sizeof field - 1);
    std::memcpy (field, text, length);
}

void parseManufacturerTag (const char* text, uint8_t (&tag)[8])
{
    uint64_t value = 0;
    if (text != nullptr)
    {
        for (const char* p = text; *p != '\0'; ++p)
        {
            const char c = *p;
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = (unsigned) (c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = (unsigned) (c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = (unsigned) (c - 'A' + 10);
            else
                continue;
            // "00:1A" skips the ':' and gives the value 0x1A.
            value = (value << 4) | digit;   // older digits shift out: the last 16 count
        }
    }

    // Stores the lowest byte last, so for 0x1A, tag[7] is 0x1A and every other byte is 0.
    for (int i = 7; i >= 0; --i)
    {
        tag[i] = (uint8_t) (value & 0xFF);
        value >>= 8;
    }
}

void formatManufacturerTag (const uint8_t (&tag)[8], char (&text)[17])
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i)
    {
        // High nibble first: byte 0x1A becomes "1a".
        text[2 * i] = digits[tag[i] >> 4];
        text[2 * i + 1] = digits[tag[i] & 0x0F];
    }
    text[16] = '\0';
}

int clampSavedDeviceCount (int storedCount)
{
    if (storedCount < 0)
        return 0;
    if (storedCount > maxSavedDevices)
        return maxSavedDevices;
    return storedCount;
}
