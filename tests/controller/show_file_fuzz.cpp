// Show files come from the user's disk, and may have been edited or cut:
// reading one never fails otherwise than with a message, and what it
// accepts holds names that fit the table and writes out to a file that
// reads back the same.
#include "controller/ShowFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const ShowReadResult read = readShow (std::string (reinterpret_cast<const char*> (data), size));
    if (! read.show)
    {
        if (read.error.empty())
            __builtin_trap();
        return 0;
    }
    for (const ShowDevice& d : read.show->devices)
        if (d.name.empty() || d.name.size() > 31 || d.leader.size() > 31)
            __builtin_trap();
    const ShowReadResult again = readShow (showText (*read.show));
    if (! again.show || again.show->devices.size() != read.show->devices.size())
        __builtin_trap();
    for (std::size_t k = 0; k < again.show->devices.size(); ++k)
        if (again.show->devices[k].name != read.show->devices[k].name
            || again.show->devices[k].leader != read.show->devices[k].leader
            || again.show->devices[k].sampleRate != read.show->devices[k].sampleRate)
            __builtin_trap();
    return 0;
}
