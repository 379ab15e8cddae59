// How long a status body must be to hold the fields the controller reads.

#include "controller/StatusBodyCheck.h"

namespace
{
uint16_t be16 (const uint8_t* p)
{
    return static_cast<uint16_t> ((p[0] << 8) | p[1]);
}

constexpr std::size_t bodyHeadLength = 8;
constexpr std::size_t modelNameOffset = 180;
constexpr std::size_t modelNameField = 128;
}

std::size_t statusBodyRequiredLength (const uint8_t* body, std::size_t length)
{
    if (body == nullptr || length < bodyHeadLength)
        return bodyHeadLength;

    const uint16_t version = be16 (body);
    const uint16_t type = be16 (body + 2);

    switch (type)
    {
        case 0x0011:   // INTERFACE_STATUS: count at 8, records of 28 bytes from 12
        {
            if (length < 10)
                return 10;
            const std::size_t count = be16 (body + 8);
            return count == 0 ? 10 : 12 + 28 * count;
        }

        case 0x0020:   // CLOCKING_STATUS
        {
            std::size_t need = 15;   // syncToExternal 12..13, preferred 14
            if (version >= 0x0200)
                need = 34;   // clockId 20..25, leaderClockId 28..33
            if (version >= 0x0400)
            {
                need = 48;   // extension offset 46..47
                if (version >= 0x0705 && length >= 48)
                {
                    const std::size_t ext = be16 (body + 46);
                    if (ext != 0 && ext + 32 > need)
                        need = ext + 32;   // externalSyncState at ext + 30
                }
            }
            return need;
        }

        case 0x0080:   // SRATE_STATUS: rate at 12
            return 16;

        case 0x00C0:   // MANF_VERSIONS_STATUS: manufacturer id at 8; model name
                       // (when present) read with manfVersionsModelNameRoom
            return 16;

        default: return bodyHeadLength;
    }
}

bool statusBodyLongEnough (const uint8_t* body, std::size_t length)
{
    return body != nullptr && length >= bodyHeadLength && length >= statusBodyRequiredLength (body, length);
}

std::size_t manfVersionsModelNameRoom (std::size_t length)
{
    if (length <= modelNameOffset)
        return 0;
    const std::size_t room = length - modelNameOffset;
    return room < modelNameField ? room : modelNameField;
}
