// The status bodies a simulated device sends, built with the message
// layer's device-side builders.
#pragma once

#include "scenario.h"

#include <cstdint>
#include <vector>

namespace quensim {

// The four status types a device answers with.
extern const uint16_t kStatusTypes[4];

// The body of one status message of the device (SRATE_STATUS,
// CLOCKING_STATUS, INTERFACE_STATUS or MANF_VERSIONS_STATUS); empty for any
// other type.
std::vector<uint8_t> build_status_body(const Device &device, uint16_t message_type);

} // namespace quensim
