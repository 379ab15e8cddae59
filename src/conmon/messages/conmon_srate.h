/* Sample-rate bodies.
 *
 * SRATE_CONTROL (16 bytes): body head (0x0734, 0x0081, parameter),
 *   8 u32 valid flags (bit 0: the rate is valid), 12 u32 sample rate in Hz
 *   (0 unless bit 0 is set). With no flag set it is a query.
 * SRATE_STATUS: 12 u32 the device's current sample rate in Hz. */
#ifndef CONMON_SRATE_H
#define CONMON_SRATE_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SRATE_CONTROL_BODY_SIZE 16
#define SRATE_STATUS_BODY_SIZE 16 /* as built here */
#define SRATE_CONTROL_FLAG_RATE 0x00000001u

/* Writes the whole SRATE_CONTROL body: head (0x0734, 0x0081, parameter),
 * flags 0, rate 0. INVALIDPARAMETER when body is missing or size < 16. */
aud_error srate_control_body_init(void *body, size_t size, uint32_t parameter);

/* Rate not 0: stores it and sets flag bit 0 (other flag bits kept). Rate 0
 * changes nothing. INVALIDPARAMETER when body is missing or size < 16. */
aud_error srate_control_body_set_rate(void *body, size_t size, uint32_t rate);

/* Reads an SRATE_CONTROL (device side): flags and rate. INVALIDDATA when the
 * body is shorter than 16 bytes. Either out pointer may be NULL. */
aud_error srate_control_body_read(const void *body, size_t length, uint32_t *flags, uint32_t *rate);

/* The sample rate of a received SRATE_STATUS. INVALIDDATA when the body is
 * shorter than 16 bytes. */
aud_error srate_status_rate(const void *body, size_t length, uint32_t *rate);

/* Builds a 16-byte SRATE_STATUS (device side) with the given body version.
 * INVALIDPARAMETER when body is missing or size < 16. */
aud_error srate_status_body_init(void *body, size_t size, uint16_t body_version, uint32_t rate);

#ifdef __cplusplus
}
#endif

#endif
