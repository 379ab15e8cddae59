// Feeds arbitrary settings values (as read from a settings file) to the
// parsers of the settings store and checks their promises.
#include "app/LogLine.h"
#include "app/SettingsValues.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const char* c = text.c_str();   // stops at the first NUL, as a settings value would

    uint8_t tag[8];
    parseManufacturerTag (c, tag);
    char hex[17];
    formatManufacturerTag (tag, hex);
    uint8_t back[8];
    parseManufacturerTag (hex, back);
    if (std::memcmp (tag, back, 8) != 0)
        std::abort();

    char field[32];
    copySettingText (field, c);
    const size_t n = std::strlen (field);
    if (n > 31 || std::strncmp (field, c, n) != 0)
        std::abort();

    char line[64];
    const size_t length = formatLogLine (line, sizeof line, LogTime {}, c);
    if (length > sizeof line - 1 || line[length] != '\0')
        std::abort();

    if (size >= 4)
    {
        int count;
        std::memcpy (&count, data, sizeof count);
        const int clamped = clampSavedDeviceCount (count);
        if (clamped < 0 || clamped > maxSavedDevices)
            std::abort();
    }
    return 0;
}
