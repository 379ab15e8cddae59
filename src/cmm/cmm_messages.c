/* The ConMon manager's message bodies over DGCP2: the writers of the client's
 * requests and the manager's answers, and their readers. */
#include "cmm/cmm_messages.h"

#include <stdio.h>
#include <string.h>

#include "cmm/dgcp2_body_reader.h"
#include "cmm/dgcp2_body_writer.h"

/* ---- writing ---- */

static aud_error cmm_begin_body(dgcp2_message *message, uint16_t slots, uint16_t *root)
{
	if (!message)
		return AUD_ERR_INVALIDPARAMETER;
	/* The body must still be empty so that the root array is the first thing after the header;
	   every reader looks for the root at body offset 0. */
	if (dgcp2_message_get_length(message) != DGCP2_HEADER_SIZE)
		return AUD_ERR_INVALIDSTATE;
	return dgcp2_message_add_array(message, slots, root);
}

/* Appends a child made by the caller's add call and stores its offset in
 * slot index of the array at parent. */
#define CMM_LINK(err, message, parent, index, add_call)                           \
	do                                                                            \
	{                                                                             \
		uint16_t child_;                                                          \
		if (!(err))                                                               \
			(err) = (add_call);                                                   \
		if (!(err))                                                               \
			(err) = dgcp2_message_set_slot((message), (parent), (index), child_); \
	} while (0)

aud_error cmm_message_write_connect_request(dgcp2_message *message, const char *name, uint32_t pid, uint16_t flag)
{
	if (!name)
		return AUD_ERR_INVALIDPARAMETER;
	uint16_t root;
	aud_error err = cmm_begin_body(message, 3, &root);
	/* CMM_LINK skips every step after the first error, so err holds the earliest failure and
	   nothing later is written. Slots 0 and 1 hold offsets of appended children, while slot 2
	   holds the flag value itself. */
	CMM_LINK(err, message, root, 0, dgcp2_message_add_text(message, name, &child_));
	CMM_LINK(err, message, root, 1, dgcp2_message_add_uint32(message, pid, &child_));
	if (!err)
		err = dgcp2_message_set_slot(message, root, 2, flag);
	return err;
}

aud_error cmm_message_write_connect_response(dgcp2_message *message, const cmm_server_version *version)
{
	if (!version)
		return AUD_ERR_INVALIDPARAMETER;
	uint16_t root;
	aud_error err = cmm_begin_body(message, 4, &root);
	/* Major and minor widen into 16-bit slots; the reader narrows them back to 8 bits. */
	const uint16_t values[4] = {version->major, version->minor, version->patch, version->build};
	for (uint16_t i = 0; !err && i < 4; i++)
		err = dgcp2_message_set_slot(message, root, i, values[i]);
	return err;
}

static aud_error cmm_add_interface(dgcp2_message *message, const cmm_interface *entry, uint16_t *offset)
{
	uint16_t array;
	aud_error err = dgcp2_message_add_array(message, 2, &array);
	/* The name is written with at most 63 characters, the 64-code field less its terminator. */
	CMM_LINK(err, message, array, 0, dgcp2_message_add_wide_text(message, entry->name, CMM_NAME_CHARS - 1, &child_));
	CMM_LINK(err, message, array, 1, dgcp2_message_add_bytes(message, entry->mac, CMM_MAC_SIZE, &child_));
	if (!err)
		*offset = array;
	return err;
}

aud_error cmm_message_add_interface_tree(
	dgcp2_message *message, const cmm_interface_list *list, uint16_t max, uint16_t *offset)
{
	if (!message || !list)
		return AUD_ERR_INVALIDPARAMETER;
	/* The count is capped by both max and the array size: a request list of 3 entries written with
	   max 2 sends 2. */
	uint16_t n = list->count;
	if (n > max)
		n = max;
	if (n > CMM_MAX_OPTIONS)
		n = CMM_MAX_OPTIONS;
	uint16_t tree, entries;
	/* The tree is a one-slot array pointing to the entries array, so a reader reaches all entries
	   through a single offset. Each entry is appended after both arrays and then linked into its
	   slot. */
	aud_error err = dgcp2_message_add_array(message, 1, &tree);
	if (!err)
		err = dgcp2_message_add_array(message, n, &entries);
	if (!err)
		err = dgcp2_message_set_slot(message, tree, 0, entries);
	for (uint16_t i = 0; i < n; i++)
		CMM_LINK(err, message, entries, i, cmm_add_interface(message, &list->entries[i], &child_));
	if (!err && offset)
		*offset = tree;
	return err;
}

aud_error cmm_message_write_set_config_request(dgcp2_message *message, const cmm_config_request *request)
{
	/* With the interfaces flag set, a list is required; without that flag, slot 1 is left unlinked
	   and any list is ignored. */
	if (!request || (request->flags & CMM_CONFIG_FLAG_INTERFACES && !request->interfaces))
		return AUD_ERR_INVALIDPARAMETER;
	uint16_t root;
	aud_error err = cmm_begin_body(message, 3, &root);
	if (!err)
		err = dgcp2_message_set_slot(message, root, 0, request->flags);
	if (request->flags & CMM_CONFIG_FLAG_INTERFACES)
		CMM_LINK(err, message, root, 1,
			cmm_message_add_interface_tree(message, request->interfaces, CMM_MAX_CONFIG_INTERFACES, &child_));
	/* Slot 2 carries the lock as 0 or 1, and only when the lock flag is set. */
	if (!err && request->flags & CMM_CONFIG_FLAG_LOCK)
	{
		fprintf(stderr, "writing lock value %d\n", request->lock ? 1 : 0);
		err = dgcp2_message_set_slot(message, root, 2, request->lock ? 1 : 0);
	}
	return err;
}

aud_error cmm_message_write_options(dgcp2_message *message, const cmm_interface_list *options)
{
	if (!message || !options)
		return AUD_ERR_INVALIDPARAMETER;
	if (dgcp2_message_get_length(message) != DGCP2_HEADER_SIZE)
		return AUD_ERR_INVALIDSTATE;
	return cmm_message_add_interface_tree(message, options, CMM_MAX_OPTIONS, NULL);
}

static aud_error cmm_add_process(dgcp2_message *message, const cmm_process *process, uint16_t *offset)
{
	uint16_t array;
	aud_error err = dgcp2_message_add_array(message, 3, &array);
	CMM_LINK(err, message, array, 0, dgcp2_message_add_text(message, process->name, &child_));
	CMM_LINK(err, message, array, 1, dgcp2_message_add_uint32(message, process->pid, &child_));
	if (!err)
		err = dgcp2_message_set_slot(message, array, 2, process->flag ? 1 : 0);
	if (!err)
		*offset = array;
	return err;
}

aud_error cmm_message_write_system_state(dgcp2_message *message, const cmm_system_state *state)
{
	if (!state)
		return AUD_ERR_INVALIDPARAMETER;
	uint16_t root, processes;
	/* Processes beyond CMM_MAX_PROCESSES are not written, even when process_count is larger. */
	uint16_t n = state->process_count < CMM_MAX_PROCESSES ? state->process_count : CMM_MAX_PROCESSES;
	aud_error err = cmm_begin_body(message, 5, &root);
	if (!err)
		err = dgcp2_message_set_slot(message, root, 0, state->status);
	CMM_LINK(err, message, root, 1, dgcp2_message_add_text(message, state->device_name, &child_));
	/* Current and pending are written with up to CMM_MAX_OPTIONS entries, but the reader keeps
	   only CMM_MAX_CONFIG_INTERFACES of each. */
	CMM_LINK(err, message, root, 2, cmm_message_add_interface_tree(message, &state->current, CMM_MAX_OPTIONS, &child_));
	/* Slot 3 is linked only when pending has entries; the reader skips the slot when it holds no
	   offset. */
	if (state->pending.count)
		CMM_LINK(
			err, message, root, 3, cmm_message_add_interface_tree(message, &state->pending, CMM_MAX_OPTIONS, &child_));
	if (!err)
		err = dgcp2_message_add_array(message, n, &processes);
	if (!err)
		err = dgcp2_message_set_slot(message, root, 4, processes);
	for (uint16_t i = 0; i < n; i++)
		CMM_LINK(err, message, processes, i, cmm_add_process(message, &state->processes[i], &child_));
	return err;
}

/* ---- reading ---- */

/* The array at offset with at least min slots (else NODATA). */
static aud_error cmm_read_array(const dgcp2_body *body, uint16_t offset, uint16_t min, dgcp2_array *out)
{
	aud_error err = dgcp2_body_read_array(body, offset, out);
	/* The minimum is checked once here, so callers can read their fixed slots without further
	   bounds checks; a shorter array gives NODATA. */
	if (!err && out->count < min)
		err = AUD_ERR_NODATA;
	return err;
}

static uint16_t cmm_slot(const dgcp2_array *array, uint16_t index)
{
	/* The value starts at 0 and the call's result is not checked, so an unread slot gives 0, the
	   same as an absent child. */
	uint16_t value = 0;
	dgcp2_array_get_slot(array, index, &value);
	return value;
}

aud_error cmm_message_read_connect_request(
	const dgcp2_body *body, char *name, size_t name_size, uint32_t *pid, uint16_t *flag)
{
	if (!body || !name || !name_size || !pid || !flag)
		return AUD_ERR_INVALIDPARAMETER;
	/* The outputs are cleared first, so a body that cannot be read leaves empty fields rather than
	   the caller's old values. */
	name[0] = 0;
	*pid = 0;
	*flag = 0;
	dgcp2_array root;
	aud_error err = cmm_read_array(body, 0, 3, &root);
	if (err)
		return err;
	/* A zero offset means no name: it stays empty. Otherwise the text is cut to name_size bytes. */
	uint16_t at = cmm_slot(&root, 0);
	if (at && (err = dgcp2_body_read_text(body, at, name, name_size)))
		return err;
	at = cmm_slot(&root, 1);
	if (at && (err = dgcp2_body_read_uint32(body, at, pid)))
		return err;
	*flag = cmm_slot(&root, 2);
	return AUD_SUCCESS;
}

aud_error cmm_message_read_connect_response(const dgcp2_body *body, cmm_server_version *version)
{
	if (!body || !version)
		return AUD_ERR_INVALIDPARAMETER;
	memset(version, 0, sizeof *version);
	dgcp2_array root;
	aud_error err = cmm_read_array(body, 0, 4, &root);
	if (err)
		return err;
	/* Slots are 16-bit, and the casts keep only the low byte for major and minor. */
	version->major = (uint8_t)cmm_slot(&root, 0);
	version->minor = (uint8_t)cmm_slot(&root, 1);
	version->patch = cmm_slot(&root, 2);
	version->build = cmm_slot(&root, 3);
	return AUD_SUCCESS;
}

static aud_error cmm_read_interface(const dgcp2_body *body, uint16_t offset, cmm_interface *entry)
{
	/* The entry is zeroed before reading, so an absent child (offset 0) becomes an unset entry and
	   a failed read leaves no stale bytes. */
	memset(entry, 0, sizeof *entry);
	if (!offset)
		return AUD_SUCCESS;
	dgcp2_array array;
	aud_error err = cmm_read_array(body, offset, 2, &array);
	if (err)
		return err;
	uint16_t at = cmm_slot(&array, 0);
	if (at && (err = dgcp2_body_read_wide_text(body, at, entry->name, CMM_NAME_CHARS)))
		return err;
	at = cmm_slot(&array, 1);
	if (at && (err = dgcp2_body_read_bytes(body, at, entry->mac, CMM_MAC_SIZE)))
		return err;
	return AUD_SUCCESS;
}

aud_error cmm_message_read_interface_tree(
	const dgcp2_body *body, uint16_t offset, cmm_interface_list *list, uint16_t max)
{
	if (!body || !list)
		return AUD_ERR_INVALIDPARAMETER;
	/* The list is zeroed up front, so unused entries stay zero for byte-for-byte comparison, and
	   every failure below returns an empty list. */
	memset(list, 0, sizeof *list);
	if (max > CMM_MAX_OPTIONS)
		max = CMM_MAX_OPTIONS;
	dgcp2_array tree, entries;
	aud_error err = cmm_read_array(body, offset, 1, &tree);
	if (err)
		return err;
	uint16_t at = cmm_slot(&tree, 0);
	/* A tree without an entries array is an error (NODATA), unlike absent children elsewhere,
	   which are simply left empty. */
	if (!at)
		return AUD_ERR_NODATA;
	if ((err = dgcp2_body_read_array(body, at, &entries)))
		return err;
	/* Entries beyond max are ignored, and a zero entry offset still counts, adding an unset entry.
	   For example, three entries read with max 2 give a count of 2. */
	for (uint16_t i = 0; i < entries.count && list->count < max; i++)
	{
		if ((err = cmm_read_interface(body, cmm_slot(&entries, i), &list->entries[list->count])))
		{
			/* One bad entry empties the whole list, so a list is either read in full or left
			   empty. */
			memset(list, 0, sizeof *list);
			return err;
		}
		list->count++;
	}
	return AUD_SUCCESS;
}

aud_error cmm_message_read_options(const dgcp2_body *body, cmm_interface_list *options)
{
	return cmm_message_read_interface_tree(body, 0, options, CMM_MAX_OPTIONS);
}

aud_error cmm_message_read_set_config_request(
	const dgcp2_body *body, uint16_t *flags, cmm_interface_list *interfaces, bool *lock)
{
	if (!body || !flags || !interfaces || !lock)
		return AUD_ERR_INVALIDPARAMETER;
	memset(interfaces, 0, sizeof *interfaces);
	*flags = 0;
	*lock = false;
	dgcp2_array root;
	aud_error err = cmm_read_array(body, 0, 3, &root);
	if (err)
		return err;
	*flags = cmm_slot(&root, 0);
	uint16_t at = cmm_slot(&root, 1);
	/* The tree is read only when bit 0 is set and slot 1 is non-zero. Bit 0 set with a zero slot
	   leaves interfaces empty without an error. */
	if (*flags & CMM_CONFIG_FLAG_INTERFACES && at &&
		(err = cmm_message_read_interface_tree(body, at, interfaces, CMM_MAX_CONFIG_INTERFACES)))
		return err;
	if (*flags & CMM_CONFIG_FLAG_LOCK)
		*lock = cmm_slot(&root, 2) != 0;
	return AUD_SUCCESS;
}

static aud_error cmm_read_process(const dgcp2_body *body, uint16_t offset, cmm_process *process)
{
	memset(process, 0, sizeof *process);
	if (!offset)
		return AUD_SUCCESS;
	dgcp2_array array;
	aud_error err = cmm_read_array(body, offset, 3, &array);
	if (err)
		return err;
	uint16_t at = cmm_slot(&array, 0);
	if (at && (err = dgcp2_body_read_text(body, at, process->name, CMM_PROCESS_NAME_SIZE)))
		return err;
	at = cmm_slot(&array, 1);
	if (at && (err = dgcp2_body_read_uint32(body, at, &process->pid)))
		return err;
	/* Any non-zero value sets the flag. */
	process->flag = cmm_slot(&array, 2) != 0;
	return AUD_SUCCESS;
}

aud_error cmm_message_read_system_state(const dgcp2_body *body, cmm_system_state *state)
{
	if (!body || !state)
		return AUD_ERR_INVALIDPARAMETER;
	memset(state, 0, sizeof *state);
	dgcp2_array root, processes;
	aud_error err = cmm_read_array(body, 0, 5, &root);
	if (err)
		return err;
	state->status = cmm_slot(&root, 0);
	uint16_t at = cmm_slot(&root, 1);
	if (at && (err = dgcp2_body_read_text(body, at, state->device_name, CMM_DEVICE_NAME_SIZE)))
		return err;
	at = cmm_slot(&root, 2);
	/* Only CMM_MAX_CONFIG_INTERFACES entries are kept for current and pending, although the tree
	   may hold more. */
	if (at && (err = cmm_message_read_interface_tree(body, at, &state->current, CMM_MAX_CONFIG_INTERFACES)))
		return err;
	at = cmm_slot(&root, 3);
	if (at && (err = cmm_message_read_interface_tree(body, at, &state->pending, CMM_MAX_CONFIG_INTERFACES)))
		return err;
	at = cmm_slot(&root, 4);
	/* Without a processes array, the state is complete with no processes. */
	if (!at)
		return AUD_SUCCESS;
	if ((err = dgcp2_body_read_array(body, at, &processes)))
		return err;
	for (uint16_t i = 0; i < processes.count && state->process_count < CMM_MAX_PROCESSES; i++)
	{
		cmm_process *process = &state->processes[state->process_count];
		if ((err = cmm_read_process(body, cmm_slot(&processes, i), process)))
		{
			/* A failing process empties only the process list; the status, device name and both
			   configurations already read are kept. */
			memset(state->processes, 0, sizeof state->processes);
			state->process_count = 0;
			return err;
		}
		state->process_count++;
	}
	return AUD_SUCCESS;
}
