/* Interface lists as the ConMon manager reports them: their entries, the
 * look-up by name or MAC, and the list of a configuration request. */
#include "cmm/cmm_interface_list.h"

#include <string.h>

uint16_t cmm_interface_list_get_count(const cmm_interface_list *list)
{
	return list ? list->count : 0;
}

const cmm_interface *cmm_interface_list_get(const cmm_interface_list *list, uint16_t index)
{
	/* The index is also bounded by CMM_MAX_OPTIONS, so a count larger than the array still cannot
	   index past it. */
	if (!list || index >= list->count || index >= CMM_MAX_OPTIONS)
		return NULL;
	return &list->entries[index];
}

static bool cmm_wide_equal(const uint16_t *a, const uint16_t *b)
{
	size_t i = 0;
	/* The loop stops at the first difference or at the end of a. The texts are equal when both
	   hold the same code there (both zero) or when all 64 codes matched. For "eth0" against
	   "eth0", i stops at 4 with both zero, giving true; against "eth01", b[4] is '1' and the
	   result is false. */
	for (; i < CMM_NAME_CHARS && a[i] && a[i] == b[i]; i++)
		;
	return i == CMM_NAME_CHARS || a[i] == b[i];
}

const cmm_interface *cmm_interface_list_find_name(const cmm_interface_list *list, const uint16_t *name)
{
	if (!list || !name)
		return NULL;
	/* The kept name is at most 63 characters; copy the searched one into the
	 * same bounded form so that neither text is read past its array. */
	uint16_t wanted[CMM_NAME_CHARS + 1];
	size_t n = 0;
	while (n < CMM_NAME_CHARS && name[n])
	{
		wanted[n] = name[n];
		n++;
	}
	wanted[n] = 0;
	/* A searched name of 64 or more characters leaves n at 64, and the n check makes it match
	   nothing, since no kept name is that long. */
	for (uint16_t i = 0; i < list->count && i < CMM_MAX_OPTIONS; i++)
		if (n < CMM_NAME_CHARS && cmm_wide_equal(list->entries[i].name, wanted))
			return &list->entries[i];
	return NULL;
}

const cmm_interface *cmm_interface_list_find_mac(const cmm_interface_list *list, const uint8_t mac[CMM_MAC_SIZE])
{
	if (!list || !mac)
		return NULL;
	for (uint16_t i = 0; i < list->count && i < CMM_MAX_OPTIONS; i++)
		if (memcmp(list->entries[i].mac, mac, CMM_MAC_SIZE) == 0)
			return &list->entries[i];
	return NULL;
}

const uint8_t *cmm_interface_get_mac(const cmm_interface *entry)
{
	return entry ? entry->mac : NULL;
}

const uint16_t *cmm_interface_get_name(const cmm_interface *entry)
{
	return entry ? entry->name : NULL;
}

bool cmm_interface_is_set(const cmm_interface *entry)
{
	if (!entry)
		return false;
	/* A static array is zero-initialised, giving an all-zero address to compare against. An entry
	   with neither a name nor an address counts as unset, which is what add_empty appends. */
	static const uint8_t zero[CMM_MAC_SIZE];
	return entry->name[0] != 0 || memcmp(entry->mac, zero, CMM_MAC_SIZE) != 0;
}

aud_error cmm_interface_list_append(cmm_interface_list *list, const cmm_interface *entry, uint16_t max)
{
	if (!list || !entry)
		return AUD_ERR_INVALIDPARAMETER;
	if (max > CMM_MAX_OPTIONS)
		max = CMM_MAX_OPTIONS;
	if (list->count >= max)
		return AUD_ERR_INVALIDPARAMETER;
	cmm_interface *dst = &list->entries[list->count];
	/* Zeroing first keeps the unused tail of the name zero, the rule that lets lists be compared
	   byte for byte. The copy stops at 63 characters, so the last code stays the terminator. */
	memset(dst, 0, sizeof *dst);
	for (size_t i = 0; i < CMM_NAME_CHARS - 1 && entry->name[i]; i++)
		dst->name[i] = entry->name[i];
	memcpy(dst->mac, entry->mac, CMM_MAC_SIZE);
	list->count++;
	return AUD_SUCCESS;
}

aud_error cmm_request_list_clear(cmm_request_list *list)
{
	if (!list)
		return AUD_ERR_INVALIDPARAMETER;
	memset(list, 0, sizeof *list);
	return AUD_SUCCESS;
}

aud_error cmm_request_list_add(
	cmm_request_list *list, const cmm_interface_list *options, const uint8_t mac[CMM_MAC_SIZE])
{
	if (!list || !options || !mac || list->count >= CMM_MAX_CONFIG_INTERFACES)
		return AUD_ERR_INVALIDPARAMETER;
	/* The appended copy comes from options, so the request carries the manager's own name for that
	   MAC rather than one the caller supplied. */
	const cmm_interface *found = cmm_interface_list_find_mac(options, mac);
	if (!found)
		return AUD_ERR_INVALIDDATA;
	return cmm_interface_list_append(list, found, CMM_MAX_CONFIG_INTERFACES);
}

aud_error cmm_request_list_add_empty(cmm_request_list *list)
{
	/* A static object is zero-initialised: an empty name and a zero MAC, so cmm_interface_is_set
	   reports it unset. */
	static const cmm_interface empty;
	return cmm_interface_list_append(list, &empty, CMM_MAX_CONFIG_INTERFACES);
}

aud_error cmm_interface_set(cmm_interface *entry, const char *name, const uint8_t mac[CMM_MAC_SIZE])
{
	if (!entry || !name)
		return AUD_ERR_INVALIDPARAMETER;
	memset(entry, 0, sizeof *entry);
	for (size_t i = 0; i < CMM_NAME_CHARS - 1 && name[i]; i++)
		entry->name[i] = (uint8_t)name[i];
	if (mac)
		memcpy(entry->mac, mac, CMM_MAC_SIZE);
	return AUD_SUCCESS;
}
