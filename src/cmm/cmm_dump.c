/* The manager's records as text: an interface's name, and each record
 * written to a logger one line each. */
#include "cmm/cmm_dump.h"

#include <stdio.h>

/* The form is chosen for the whole name before any output. One character above 127 switches every
   character to four-digit codes: a name of 'e' then 0x100 gives "0065 0100", while "eth0" is
   copied as is. At most 63 characters are read, so even the hex form (63 × 5 − 1 characters and
   the zero) stays inside the buffer. */
char *cmm_interface_name_text(const cmm_interface *entry, char buf[CMM_NAME_TEXT_SIZE])
{
	/* The buffer is made empty before the null check, so a missing entry yields "" rather than
	   whatever the buffer held. */
	buf[0] = 0;
	if (!entry)
		return buf;
	const uint16_t *name = entry->name;
	bool wide = false;
	size_t len = 0;
	for (; len < CMM_NAME_CHARS - 1 && name[len]; len++)
		if (name[len] > 127)
			wide = true;
	size_t at = 0;
	for (size_t i = 0; i < len; i++)
	{
		if (wide)
			at += (size_t)snprintf(buf + at, CMM_NAME_TEXT_SIZE - at, i ? " %04x" : "%04x", name[i]);
		else
			buf[at++] = (char)name[i];
	}
	buf[at] = 0;
	return buf;
}

static bool cmm_dump_wanted(aud_logger *logger, aud_log_level level)
{
	/* A message is written only when its level is at or below the logger's gate level; without a
	   logger nothing is admitted. */
	return logger && level <= aud_logger_get_gate_level(logger);
}

void cmm_interface_list_dump(
	aud_logger *logger, aud_log_level level, const char *prefix, const cmm_interface_list *list)
{
	if (!list || !cmm_dump_wanted(logger, level))
		return;
	if (!prefix)
		prefix = "";
	char name[CMM_NAME_TEXT_SIZE];
	/* Both bounds apply, so a count larger than the array never reads past its end. */
	for (uint16_t i = 0; i < list->count && i < CMM_MAX_OPTIONS; i++)
	{
		const cmm_interface *e = &list->entries[i];
		aud_log(logger, level, "%sInterface %d: %s (%02x:%02x:%02x:%02x:%02x:%02x)\n", prefix, i,
			cmm_interface_name_text(e, name), e->mac[0], e->mac[1], e->mac[2], e->mac[3], e->mac[4], e->mac[5]);
	}
}

void cmm_system_state_dump(aud_logger *logger, aud_log_level level, const char *prefix, const cmm_system_state *state)
{
	if (!state || !cmm_dump_wanted(logger, level))
		return;
	if (!prefix)
		prefix = "";
	/* Nested lists get the prefix plus two spaces; snprintf cuts a prefix longer than 61
	   characters instead of writing past the buffer. */
	char inner[64];
	snprintf(inner, sizeof inner, "%s  ", prefix);
	aud_log(logger, level, "%sSystem status: %s\n", prefix, cmm_system_status_name(state->status));
	aud_log(logger, level, "%sDevice Name: %s\n", prefix, state->device_name);
	aud_log(logger, level, "%sCurrent config:\n", prefix);
	cmm_interface_list_dump(logger, level, inner, &state->current);
	aud_log(logger, level, "%sPending config:\n", prefix);
	cmm_interface_list_dump(logger, level, inner, &state->pending);
	aud_log(logger, level, "%sProcesses:\n", prefix);
	for (uint16_t i = 0; i < state->process_count && i < CMM_MAX_PROCESSES; i++)
	{
		const cmm_process *p = &state->processes[i];
		aud_log(logger, level, "%s  %d: %s %d %s\n", prefix, i, p->name, (int)p->pid, p->flag ? "true" : "false");
	}
}

void cmm_config_request_dump(
	aud_logger *logger, aud_log_level level, const char *prefix, const cmm_config_request *request)
{
	if (!request || !cmm_dump_wanted(logger, level))
		return;
	if (!prefix)
		prefix = "";
	if (request->flags & CMM_CONFIG_FLAG_INTERFACES)
	{
		char inner[64];
		snprintf(inner, sizeof inner, "%s  ", prefix);
		aud_log(logger, level, "%sConfig:\n", prefix);
		/* Only the interfaces flag is checked here; a null list then prints nothing below
		   "Config:", because the list dump returns on a missing list. */
		cmm_interface_list_dump(logger, level, inner, request->interfaces);
	}
	if (request->flags & CMM_CONFIG_FLAG_LOCK)
		aud_log(logger, level, "%sLock: %s\n", prefix, request->lock ? "true" : "false");
}
