/* Writes the manager's records to a logger, one line each, every line
 * starting with prefix. Nothing is written when the logger's gate level
 * does not admit level. */
#ifndef CMM_DUMP_H
#define CMM_DUMP_H

#include <stddef.h>

#include "aud/aud_log.h"
#include "cmm/cmm_config_request.h"
#include "cmm/cmm_interface_list.h"
#include "cmm/cmm_system_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest printable form of a name: 63 codes of four digits and a space. */
#define CMM_NAME_TEXT_SIZE (CMM_NAME_CHARS * 5)

/* The name as 8-bit text when every character is at most 127, else as the
 * characters' codes in four hexadecimal digits separated by spaces. */
char *cmm_interface_name_text(const cmm_interface *entry, char buf[CMM_NAME_TEXT_SIZE]);

/* "%sInterface %d: %s (%02x:%02x:%02x:%02x:%02x:%02x)" per entry. */
void cmm_interface_list_dump(
	aud_logger *logger, aud_log_level level, const char *prefix, const cmm_interface_list *list);

/* Status, device name, current and pending configurations, processes. */
void cmm_system_state_dump(aud_logger *logger, aud_log_level level, const char *prefix, const cmm_system_state *state);

/* "%sConfig:" with the list (flag bit 0), "%sLock: %s" (flag bit 1). */
void cmm_config_request_dump(
	aud_logger *logger, aud_log_level level, const char *prefix, const cmm_config_request *request);

#ifdef __cplusplus
}
#endif

#endif
