/* Bodies of the ConMon manager's messages over DGCP2, both ways: what the
 * client writes and the manager reads (connect, SET_CONFIG requests), and
 * what the manager writes and the client reads (connect response, options
 * and system-state events; a SET_CONFIG response carries a system state).
 *
 * Writers append the whole body to a message freshly set up with
 * dgcp2_message_init (an empty body, else INVALIDSTATE) and return the
 * writers' errors (MSGSIZE when it does not fit). Readers take any bytes; they
 * return NODATA for an array with fewer slots than the message needs and the
 * body reader's errors otherwise. A zero offset in a child slot means the
 * child is absent: its field is left empty. Texts are cut to their fields. */
#ifndef CMM_MESSAGES_H
#define CMM_MESSAGES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "cmm/cmm_config_request.h"
#include "cmm/cmm_interface_list.h"
#include "cmm/cmm_system_state.h"
#include "cmm/dgcp2_message.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMM_PROTOCOL_VERSION 0x1001u
#define CMM_DEFAULT_PORT 8850u
#define CMM_CLIENT_NAME_SIZE 64u /* 63 characters and the zero */

enum
{
	CMM_OPCODE_KEEPALIVE = 0,
	CMM_OPCODE_CONNECT = 1,
	CMM_OPCODE_DISCONNECT = 2,
	CMM_OPCODE_OPTIONS = 0x100,
	CMM_OPCODE_SYSTEM_STATE = 0x101,
	CMM_OPCODE_SET_CONFIG = 0x110
};

/* The manager's version from the connect response. */
typedef struct cmm_server_version
{
	uint8_t major;
	uint8_t minor;
	uint16_t patch;
	uint16_t build;
} cmm_server_version;

/* Connect request: array of 3: -> text name; -> uint32 process id; value
 * flag. */
aud_error cmm_message_write_connect_request(dgcp2_message *message, const char *name, uint32_t pid, uint16_t flag);
/* name_size is the size of name in bytes (at least 1). */
aud_error cmm_message_read_connect_request(
	const dgcp2_body *body, char *name, size_t name_size, uint32_t *pid, uint16_t *flag);

/* Connect response: array of 4 values (major, minor, patch, build). The
 * reader zeroes the version first, so a body it cannot read leaves zeros. */
aud_error cmm_message_write_connect_response(dgcp2_message *message, const cmm_server_version *version);
aud_error cmm_message_read_connect_response(const dgcp2_body *body, cmm_server_version *version);

/* SET_CONFIG request: array of 3: value flags; -> interface tree (flag bit 0,
 * else 0; at most 2 entries written); value lock (flag bit 1, else 0). The
 * writer prints "writing lock value %d" on standard error when it writes
 * the lock. The reader leaves interfaces empty and lock false when the flags
 * do not include them. */
aud_error cmm_message_write_set_config_request(dgcp2_message *message, const cmm_config_request *request);
aud_error cmm_message_read_set_config_request(
	const dgcp2_body *body, uint16_t *flags, cmm_interface_list *interfaces, bool *lock);

/* Options event: the interface tree at the root: array of 1: -> array of n:
 * each -> array of 2: -> wide text name; -> 6 bytes MAC. The reader keeps
 * the first CMM_MAX_OPTIONS entries; an empty root gives NODATA. */
aud_error cmm_message_write_options(dgcp2_message *message, const cmm_interface_list *options);
aud_error cmm_message_read_options(const dgcp2_body *body, cmm_interface_list *options);

/* System state (event, and the body of a SET_CONFIG response): array of 5:
 * value status; -> text device name; -> current interface tree; -> pending
 * interface tree or 0; -> array of n processes, each -> array of 3: -> text
 * name; -> uint32 process id; value flag. The writer writes the pending tree
 * only when it has entries. The reader zeroes the state first and fills the
 * fields in that order, so on an error the fields it did not reach stay
 * empty (a list that fails part way is left empty as a whole); it keeps 2
 * interfaces per configuration and 16 processes. */
aud_error cmm_message_write_system_state(dgcp2_message *message, const cmm_system_state *state);
aud_error cmm_message_read_system_state(const dgcp2_body *body, cmm_system_state *state);

/* The interface tree alone, appended at the end of the body (max entries of
 * the list at most), for writers of other layouts. */
aud_error cmm_message_add_interface_tree(
	dgcp2_message *message, const cmm_interface_list *list, uint16_t max, uint16_t *offset);
aud_error cmm_message_read_interface_tree(
	const dgcp2_body *body, uint16_t offset, cmm_interface_list *list, uint16_t max);

#ifdef __cplusplus
}
#endif

#endif
