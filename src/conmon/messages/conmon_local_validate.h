/* Validation of a received local message, applied before anything else looks
 * at it. */
#ifndef CONMON_LOCAL_VALIDATE_H
#define CONMON_LOCAL_VALIDATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result of a message that passes validation. */
#define CONMON_LOCAL_MESSAGE_VALID 0

/* Checks msg (the length bytes received) and returns a status value
 * (conmon_local_status.h): 0 when valid, else the reason:
 *  1. fewer than 10 bytes: "Invalid size";
 *  2. version not 0x1xxx: "Invalid version";
 *  3. length field not equal to length: "Invalid size";
 *  4. status (masked with 0x0FFF) 3 or above: valid, body not examined;
 *  5. otherwise the rule of the opcode for a request, response or event
 *     (unknown opcodes: "Not Supported").
 * Never reads outside the length bytes: a text field counts as terminated
 * only when a NUL lies both within its 32 bytes and within the message (a
 * Connect request that ends inside its name before the NUL is "Invalid
 * size"). A ConMon message carried in a valid message may still announce a
 * length below 24; the readers of the carrying messages refuse that.
 * Subscribe and Unsubscribe requests are accepted from 15 bytes (13 below
 * version 0x1100), the length of a request for all devices (empty name).
 * A NULL msg gives "Invalid size". */
uint16_t conmon_local_message_validate(const void *msg, size_t length);

#ifdef __cplusplus
}
#endif

#endif
