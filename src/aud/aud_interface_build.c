/* Interface records from platform facts: type, netmask, link speed, the
 * packet-info index and the order of the list. */
#include "aud/aud_interface_platform.h"

#include <stdlib.h>
#include <string.h>

aud_interface_type aud_interface_classify(const aud_interface_facts *f)
{
	switch (f->media)
	{
	/* Unreadable descriptions and ordinary adapters count as wired, while a device identifier that
	   is not text gives unknown. */
	case AUD_MEDIA_LOOPBACK: return AUD_INTERFACE_TYPE_LOOPBACK;
	case AUD_MEDIA_WIRELESS: return AUD_INTERFACE_TYPE_WIRELESS;
	case AUD_MEDIA_IEEE1394: return AUD_INTERFACE_TYPE_IEEE1394;
	case AUD_MEDIA_BLUETOOTH: return AUD_INTERFACE_TYPE_BLUETOOTH;
	case AUD_MEDIA_VIRTUAL: return AUD_INTERFACE_TYPE_VIRTUAL;
	case AUD_MEDIA_NOT_TEXT: return AUD_INTERFACE_TYPE_UNKNOWN;
	case AUD_MEDIA_UNREADABLE:
	case AUD_MEDIA_OTHER:
	default: return AUD_INTERFACE_TYPE_WIRED;
	}
}

uint32_t aud_interface_prefix_to_mask(uint32_t prefix_length)
{
	if (prefix_length == 0)
	{
		return 0;
	}
	/* Shifting a 32-bit value by 32 is undefined in C, so full and longer lengths are handled
	   here. For prefix 24, 0xFFFFFFFF << 8 gives 0xFFFFFF00, which is 255.255.255.0. */
	if (prefix_length >= 32)
	{
		return 0xFFFFFFFFu;
	}
	return 0xFFFFFFFFu << (32 - prefix_length);
}

static int compare(const void *a, const void *b)
{
	const aud_interface *x = a;
	const aud_interface *y = b;
	/* Explicit comparisons avoid the wrap that subtracting unsigned fields would give. qsort is
	   not stable, so records with equal type and index may end up in either order. */
	if (x->type != y->type)
	{
		return x->type < y->type ? -1 : 1;
	}
	if (x->index != y->index)
	{
		return x->index < y->index ? -1 : 1;
	}
	return 0;
}

void aud_interface_sort(aud_interface *list, unsigned int count)
{
	if (list && count > 1)
	{
		qsort(list, count, sizeof *list, compare);
	}
}

static void copy_text(char *to, size_t size, const char *from)
{
	/* strnlen reads at most size - 1 chars, so longer text is cut short and always terminated. */
	size_t n = strnlen(from, size - 1);
	memcpy(to, from, n);
	to[n] = '\0';
}

static unsigned int clamp32(uint64_t v)
{
	return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (unsigned int)v;
}

static void fill_record(aud_logger *logger, const aud_interface_facts *f, aud_interface *r)
{
	static const char *const op = "aud_interface_list";

	/* An empty friendly name falls back to the system name. */
	copy_text(r->name, sizeof r->name, f->name[0] ? f->name : f->system_name);
	copy_text(r->system_name, sizeof r->system_name, f->system_name);
	copy_text(r->dns_suffix, sizeof r->dns_suffix, f->dns_suffix);
	r->index = f->index;
	r->type = aud_interface_classify(f);
	memcpy(r->mac, f->mac, sizeof r->mac);
	if (f->has_address)
	{
		aud_sockaddr_set_ipv4(&r->address, f->address, 0);
	}
	if (f->has_prefix)
	{
		aud_sockaddr_set_ipv4(&r->netmask, aud_interface_prefix_to_mask(f->prefix_length), 0);
	}
	if (f->has_gateway)
	{
		aud_sockaddr_set_ipv4(&r->gateway, f->gateway, 0);
	}
	if (f->has_dns)
	{
		aud_sockaddr_set_ipv4(&r->dns_server, f->dns_server, 0);
	}
	r->up = f->oper_up;
	r->loopback = f->media == AUD_MEDIA_LOOPBACK;
	r->multicast = !f->no_multicast_flag;

	/* An index above 65535 is cut to its low 16 bits; for index 65537, pktinfo_index becomes 1 and
	   the warning is logged. */
	r->pktinfo_index = (uint16_t)(f->index & 0xFFFFu);
	if (f->index != r->pktinfo_index)
	{
		aud_log(logger, AUD_LOG_WARNING,
			"%s: Possible windows interface index corruption: interface %s claims to have index %d.Setting pktinfo_index to %d.\n",
			op, r->system_name, (int)f->index, (int)r->pktinfo_index);
	}

	aud_log(logger, AUD_LOG_DEBUG, "%s: UP=%u TX=%u RX=%u\n", op, (unsigned)r->up, clamp32(f->tx_speed_bps),
		clamp32(f->rx_speed_bps));

	/* Records come from calloc, so a link that is down keeps link_speed 0, and any address the
	   facts lack stays empty. */
	if (r->up)
	{
		/* The transmit speed is used only when it equals the receive speed: 1,000,000,000 bps both
		   ways gives 1000 Mbit/s. Differing speeds or zero fall back to the second source. */
		uint64_t mbps = f->tx_speed_bps == f->rx_speed_bps ? f->tx_speed_bps / 1000000u : 0;
		if (mbps == 0)
		{
			if (f->if_speed_ok)
			{
				mbps = f->if_speed_bps / 1000000u;
			}
			else
			{
				char msg[AUD_ERROR_MESSAGE_SIZE];
				aud_log(logger, AUD_LOG_WARNING, "%s: Error using GetIfEntry to get link speed for interface %u: %s\n",
					op, (unsigned)f->index, aud_error_get_message(f->if_speed_error, msg));
			}
		}
		r->link_speed = clamp32(mbps);
	}
}

aud_error aud_interface_build_list(aud_logger *logger, const aud_interface_facts *facts, unsigned int count,
	aud_interface **out, unsigned int *out_count)
{
	if (!out || !out_count || (count && !facts))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	*out = NULL;
	*out_count = 0;
	/* No facts gives success with *out NULL and no allocation. */
	if (count == 0)
	{
		return AUD_SUCCESS;
	}
	aud_interface *list = calloc(count, sizeof *list);
	if (!list)
	{
		return AUD_ERR_NOMEMORY;
	}
	for (unsigned int i = 0; i < count; i++)
	{
		fill_record(logger, &facts[i], &list[i]);
	}
	/* Sorting happens after every record is filled, because the order depends on the classified
	   type. */
	aud_interface_sort(list, count);
	*out = list;
	*out_count = count;
	return AUD_SUCCESS;
}
