/* The ConMon manager's system state: status, this computer's media-network
 * name, the current and pending interface configurations and the processes
 * using the manager. Unused bytes are kept zero so that two states compare
 * byte for byte. */
#ifndef CMM_SYSTEM_STATE_H
#define CMM_SYSTEM_STATE_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "cmm/cmm_interface_list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMM_DEVICE_NAME_SIZE 32u  /* 31 characters and the zero */
#define CMM_PROCESS_NAME_SIZE 64u /* 63 characters and the zero */
#define CMM_MAX_PROCESSES 16u

enum
{
	CMM_SYSTEM_STATUS_UNKNOWN = 0,
	CMM_SYSTEM_STATUS_READY = 1,
	CMM_SYSTEM_STATUS_CHANGING = 2,
	CMM_SYSTEM_STATUS_INVALID_CONFIG = 3,
	CMM_SYSTEM_STATUS_OPTIONS_CHANGED = 4
};

typedef struct cmm_process
{
	char name[CMM_PROCESS_NAME_SIZE];
	uint32_t pid;
	uint8_t flag; /* 0 or 1 */
} cmm_process;

typedef struct cmm_system_state
{
	uint16_t status;
	char device_name[CMM_DEVICE_NAME_SIZE];
	cmm_interface_list current;
	cmm_interface_list pending;
	uint16_t process_count;
	cmm_process processes[CMM_MAX_PROCESSES];
} cmm_system_state;

/* "Unknown", "Ready", "Changing", "Invalid Config", "Options Changed", or
 * "???" for any other value. */
const char *cmm_system_status_name(uint16_t status);

/* Status (0 "Unknown" without a state). */
uint16_t cmm_system_state_get_status(const cmm_system_state *state);

/* Device name (none without a state). */
const char *cmm_system_state_get_device_name(const cmm_system_state *state);

/* The current configuration, or none while the status is "Unknown". */
const cmm_interface_list *cmm_system_state_get_current_config(const cmm_system_state *state);

/* The pending configuration while the status is "Changing" and it holds at
 * least one entry, else none: a "Changing" state without pending
 * interfaces has nothing left to wait for. */
const cmm_interface_list *cmm_system_state_get_pending_config(const cmm_system_state *state);

uint16_t cmm_system_state_get_process_count(const cmm_system_state *state);

/* Process index, or none beyond the count. */
const cmm_process *cmm_system_state_get_process(const cmm_system_state *state, uint16_t index);

#ifdef __cplusplus
}
#endif

#endif
