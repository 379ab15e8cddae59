/* Identity of one ConMon endpoint: an 8-byte device id (opaque octets,
 * compared as a whole) and a 16-bit process id. */
#ifndef CONMON_INSTANCE_ID_H
#define CONMON_INSTANCE_ID_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONMON_DEVICE_ID_SIZE 8

typedef struct conmon_device_id
{
	uint8_t data[CONMON_DEVICE_ID_SIZE];
} conmon_device_id;

/* No padding: 10 bytes, so two ids may also be compared bytewise. */
typedef struct conmon_instance_id
{
	conmon_device_id device_id;
	uint16_t process_id;
} conmon_instance_id;

/* 1 when both device ids are equal, else 0 (0 when either is NULL). */
int conmon_device_id_equal(const conmon_device_id *a, const conmon_device_id *b);

/* 1 when device id and process id are both equal, else 0 (0 when either is
 * NULL). */
int conmon_instance_id_equal(const conmon_instance_id *a, const conmon_instance_id *b);

#ifdef __cplusplus
}
#endif

#endif
