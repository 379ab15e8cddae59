/* The interface list and its lookups. */
#include "aud/aud_interface.h"
#include "aud/aud_interface_platform.h"

#include <stdlib.h>

aud_error aud_interface_list_with_env(aud_logger *logger, aud_interface **out, unsigned int *out_count)
{
	if (!out || !out_count)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	*out = NULL;
	*out_count = 0;
	aud_interface_facts *facts = NULL;
	unsigned int count = 0;
	/* facts is freed at the end whether or not the collection succeeded; the built records do not
	   point into it. */
	aud_error e = aud_interface_platform_collect(&facts, &count);
	if (e == AUD_SUCCESS)
	{
		e = aud_interface_build_list(logger, facts, count, out, out_count);
	}
	free(facts);
	return e;
}

aud_error aud_interface_list(aud_interface **out, unsigned int *out_count)
{
	return aud_interface_list_with_env(NULL, out, out_count);
}

void aud_interface_list_free(aud_interface *list)
{
	free(list);
}

/* Copies the first interface of a fresh list that match accepts into out
 * (when out is given); NOTFOUND when none does. */
static aud_error find_first(int (*match)(const aud_interface *, uint32_t), uint32_t arg, aud_interface *out)
{
	aud_interface *list;
	unsigned int count;
	/* The list is built anew for each lookup, and the match is copied out by value before the list
	   is freed. */
	aud_error e = aud_interface_list(&list, &count);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	e = AUD_ERR_NOTFOUND;
	for (unsigned int i = 0; i < count; i++)
	{
		if (match(&list[i], arg))
		{
			if (out)
			{
				*out = list[i];
			}
			e = AUD_SUCCESS;
			break;
		}
	}
	aud_interface_list_free(list);
	return e;
}

static int has_index(const aud_interface *iface, uint32_t index)
{
	return iface->index == index;
}

/* The unused argument only gives this function the same signature as has_index, so find_first can
   take either one. */
static int is_loopback(const aud_interface *iface, uint32_t unused)
{
	(void)unused;
	return iface->loopback;
}

aud_error aud_interface_find_by_index(uint32_t index, aud_interface *out)
{
	return find_first(has_index, index, out);
}

aud_error aud_interface_find_loopback(aud_interface *out)
{
	if (!out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* Loopback records share one type and the list is sorted by type, then index, so this gives
	   the loopback with the lowest index. */
	return find_first(is_loopback, 0, out);
}
