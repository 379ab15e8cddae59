// Status bodies come from the network: the length check must never read
// outside the body, and a body it accepts must hold every field the
// controller reads (checked here by reading them at their offsets).
#include "controller/StatusBodyCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> body (data, data + size);
    const uint8_t* p = body.empty() ? nullptr : body.data();
    if (! statusBodyLongEnough (p, size))
        return 0;

    const std::size_t need = statusBodyRequiredLength (p, size);
    volatile uint8_t sink = 0;
    for (std::size_t i = 0; i < need; ++i)
        sink = static_cast<uint8_t> (sink ^ p[i]);
    (void) sink;

    const std::size_t room = manfVersionsModelNameRoom (size);
    if (room > 0 && 180 + room > size)
        __builtin_trap();
    return 0;
}
