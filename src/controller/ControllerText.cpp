#include "controller/ControllerText.h"

#include <cstring>

namespace
{
char lowerAscii (char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}
}

bool deviceNamesEqual (const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return false;

    for (;; ++a, ++b)
    {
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

    std::size_t len = 0;
    if (src != nullptr)
        while (len < srcMax && src[len] != '\0')
            ++len;

    const bool cut = len > dstSize - 1;
    if (cut)
        len = dstSize - 1;
    if (len > 0)
        std::memcpy (dst, src, len);
    std::memset (dst + len, 0, dstSize - len);
    return cut;
}

bool copyDeviceText (char* dst, std::size_t dstSize, const char* src)
{
    return copyDeviceTextBounded (dst, dstSize, src, static_cast<std::size_t> (-1));
}
