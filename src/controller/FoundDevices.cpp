#include "controller/FoundDevices.h"
#include "controller/ControllerText.h"

#include <cstring>
#include <utility>

const char quenHostPrefix[] = "Quen-DNT";

bool recordFoundDevice (FoundDevice* foundDevices, int& foundCount,
                        const char* name, const char* hostName)
{
    if (foundDevices == nullptr || foundCount < 0 || foundCount >= maxFoundDevices)
        return false;

    FoundDevice& f = foundDevices[foundCount];
    std::memset (&f, 0, sizeof (f));
    copyDeviceText (f.name, sizeof (f.name), name);

    if (hostName != nullptr && hostName[0] != '\0')
    {
        copyDeviceText (f.targetName, sizeof (f.targetName), hostName);

        if (std::strncmp (hostName, quenHostPrefix, std::strlen (quenHostPrefix)) == 0)
        {
            std::memcpy (f.sortKey, "zzzz", 4);
            copyDeviceText (f.sortKey + 4, sizeof (f.sortKey) - 4, f.name);
        }
        else
        {
            copyDeviceText (f.sortKey, sizeof (f.sortKey), f.name);
        }
    }

    ++foundCount;
    return true;
}

void sortFoundDevices (FoundDevice* foundDevices, int count)
{
    for (int pass = 0; pass < count - 1; ++pass)
        for (int i = 0; i + 1 < count; ++i)
            if (std::strcmp (foundDevices[i].sortKey, foundDevices[i + 1].sortKey) > 0)
                std::swap (foundDevices[i], foundDevices[i + 1]);
}
