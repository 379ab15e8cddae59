/* The ConMon manager's system state: the names of its status values and
 * the accessors of its parts. */
#include "cmm/cmm_system_state.h"

#include <stddef.h>

const char *cmm_system_status_name(uint16_t status)
{
	switch (status)
	{
	case CMM_SYSTEM_STATUS_UNKNOWN: return "Unknown";
	case CMM_SYSTEM_STATUS_READY: return "Ready";
	case CMM_SYSTEM_STATUS_CHANGING: return "Changing";
	case CMM_SYSTEM_STATUS_INVALID_CONFIG: return "Invalid Config";
	case CMM_SYSTEM_STATUS_OPTIONS_CHANGED: return "Options Changed";
	default: return "???";
	}
}

uint16_t cmm_system_state_get_status(const cmm_system_state *state)
{
	return state ? state->status : CMM_SYSTEM_STATUS_UNKNOWN;
}

const char *cmm_system_state_get_device_name(const cmm_system_state *state)
{
	return state ? state->device_name : NULL;
}

const cmm_interface_list *cmm_system_state_get_current_config(const cmm_system_state *state)
{
	/* Status Unknown is 0, so an all-zero state reports no current configuration instead of an
	   empty list. */
	if (!state || state->status == CMM_SYSTEM_STATUS_UNKNOWN)
		return NULL;
	return &state->current;
}

const cmm_interface_list *cmm_system_state_get_pending_config(const cmm_system_state *state)
{
	if (!state || state->status != CMM_SYSTEM_STATUS_CHANGING || state->pending.count == 0)
		return NULL;
	return &state->pending;
}

uint16_t cmm_system_state_get_process_count(const cmm_system_state *state)
{
	return state ? state->process_count : 0;
}

const cmm_process *cmm_system_state_get_process(const cmm_system_state *state, uint16_t index)
{
	/* Both the stored count and CMM_MAX_PROCESSES are checked, so a count above 16 still cannot
	   index past processes[15]. */
	if (!state || index >= state->process_count || index >= CMM_MAX_PROCESSES)
		return NULL;
	return &state->processes[index];
}
