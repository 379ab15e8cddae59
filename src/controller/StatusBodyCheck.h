#pragma once

#include <cstddef>
#include <cstdint>

// Received status bodies come from the network: the ConMon layers only check
// that the message fits its datagram. Before the controller reads a field of
// a status body it checks here that the body really reaches that field.

// Smallest length a body of its type and version must have for every field
// the controller reads from it; 8 (the body head) for types it does not read.
// The body must hold at least the 8-byte head for its type and version to be
// known; call with length >= 8.
std::size_t statusBodyRequiredLength (const uint8_t* body, std::size_t length);

// True when the body has its head and every field the controller reads.
bool statusBodyLongEnough (const uint8_t* body, std::size_t length);

// Bytes of the model-name field present in a MANF_VERSIONS_STATUS body of
// this length (0 when the field is absent), at most the field's 128 bytes.
std::size_t manfVersionsModelNameRoom (std::size_t length);
