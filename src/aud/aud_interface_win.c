/* Interface facts on Windows: the IPv4 adapter table of the IP helper
 * (GetAdaptersAddresses), the interface-table row for a second reading of
 * the link speed (GetIfEntry), and each adapter's network-connection entry
 * in the registry for its kind of hardware. */
#include "aud/aud_interface_platform.h"
#include "aud/aud_socket.h"

#include <iphlpapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The first try; a larger table is asked for once, at the size the system
 * names. */
#define FIRST_TABLE_SIZE 448

#define CONNECTION_KEY \
	"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\%s\\Connection"

/* Wide text as UTF-8 in a field of size bytes, cut at a character boundary. */
static void narrow(char *out, size_t size, const wchar_t *in)
{
	out[0] = '\0';
	int need = in && in[0] ? WideCharToMultiByte(CP_UTF8, 0, in, -1, NULL, 0, NULL, NULL) : 0;
	char *buf = need > 0 ? malloc((size_t)need) : NULL;
	if (!buf || WideCharToMultiByte(CP_UTF8, 0, in, -1, buf, need, NULL, NULL) <= 0)
	{
		free(buf);
		return;
	}
	size_t len = strlen(buf);
	if (len >= size)
	{
		len = size - 1;
		/* Step back over the continuation bytes of a cut character. */
		while (len > 0 && ((unsigned char)buf[len] & 0xC0) == 0x80)
		{
			len--;
		}
	}
	memcpy(out, buf, len);
	out[len] = '\0';
	free(buf);
}

static bool ipv4_of(const SOCKET_ADDRESS *sa, uint32_t *out)
{
	if (!sa || !sa->lpSockaddr || sa->lpSockaddr->sa_family != AF_INET ||
		sa->iSockaddrLength < (INT)sizeof(struct sockaddr_in))
	{
		return false;
	}
	const struct sockaddr_in *in = (const struct sockaddr_in *)sa->lpSockaddr;
	*out = ntohl(in->sin_addr.s_addr);
	return true;
}

static void read_registry(const char *adapter, aud_interface_registry *reg)
{
	memset(reg, 0, sizeof *reg);
	char path[512];
	int n = snprintf(path, sizeof path, CONNECTION_KEY, adapter);
	if (n < 0 || (size_t)n >= sizeof path)
	{
		reg->open_status = ERROR_INVALID_NAME;
		return;
	}
	HKEY key;
	LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
	reg->open_status = (uint32_t)rc;
	if (rc != ERROR_SUCCESS)
	{
		return;
	}
	DWORD value = 0, size = sizeof value;
	rc = RegGetValueW(key, NULL, L"MediaSubType", RRF_RT_REG_DWORD, NULL, &value, &size);
	reg->media_subtype_status = (uint32_t)rc;
	reg->media_subtype = rc == ERROR_SUCCESS ? value : 0;

	wchar_t id[sizeof reg->pnp_instance_id];
	DWORD type = 0;
	size = sizeof id - sizeof id[0];
	memset(id, 0, sizeof id);
	rc = RegQueryValueExW(key, L"PnpInstanceId", NULL, &type, (LPBYTE)id, &size);
	reg->pnp_status = (uint32_t)rc;
	reg->pnp_type = type;
	if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
	{
		/* Stored text need not end in a terminator. */
		id[size / sizeof id[0]] = L'\0';
		narrow(reg->pnp_instance_id, sizeof reg->pnp_instance_id, id);
	}
	RegCloseKey(key);
}

void aud_interface_win_facts(const IP_ADAPTER_ADDRESSES_LH *a, bool with_gateway, aud_interface_facts *f)
{
	memset(f, 0, sizeof *f);
	narrow(f->name, sizeof f->name, a->FriendlyName);
	snprintf(f->system_name, sizeof f->system_name, "%s", a->AdapterName ? a->AdapterName : "");
	f->index = a->IfIndex;

	if (aud_interface_windows_type_decides(a->IfType))
	{
		f->media = aud_interface_windows_media(a->IfType, NULL);
	}
	else
	{
		aud_interface_registry reg;
		read_registry(f->system_name, &reg);
		f->media = aud_interface_windows_media(a->IfType, &reg);
	}

	size_t mac_len = a->PhysicalAddressLength < sizeof f->mac ? a->PhysicalAddressLength : sizeof f->mac;
	memcpy(f->mac, a->PhysicalAddress, mac_len);

	if (a->FirstUnicastAddress)
	{
		f->has_address = ipv4_of(&a->FirstUnicastAddress->Address, &f->address);
	}
	if (a->FirstPrefix)
	{
		f->has_prefix = true;
		f->prefix_length = a->FirstPrefix->PrefixLength;
	}
	if (with_gateway && a->FirstGatewayAddress)
	{
		f->has_gateway = ipv4_of(&a->FirstGatewayAddress->Address, &f->gateway);
	}
	if (a->FirstDnsServerAddress)
	{
		f->has_dns = ipv4_of(&a->FirstDnsServerAddress->Address, &f->dns_server);
	}
	narrow(f->dns_suffix, sizeof f->dns_suffix, a->DnsSuffix);

	f->oper_up = a->OperStatus == IfOperStatusUp;
	f->loopback_flag = a->IfType == AUD_IF_TYPE_SOFTWARE_LOOPBACK;
	f->no_multicast_flag = (a->Flags & IP_ADAPTER_NO_MULTICAST) != 0;
	f->tx_speed_bps = a->TransmitLinkSpeed;
	f->rx_speed_bps = a->ReceiveLinkSpeed;

	/* The interface table's speed is wanted only when the adapter's own
	 * speeds give none. */
	if (f->oper_up && (f->tx_speed_bps != f->rx_speed_bps || f->tx_speed_bps < 1000000u))
	{
		MIB_IFROW row;
		memset(&row, 0, sizeof row);
		row.dwIndex = a->IfIndex;
		DWORD rc = GetIfEntry(&row);
		f->if_speed_ok = rc == NO_ERROR;
		f->if_speed_bps = f->if_speed_ok ? row.dwSpeed : 0;
		f->if_speed_error = f->if_speed_ok ? AUD_SUCCESS : aud_error_from_system(rc);
	}
}

/* The IP helper's IPv4 adapter table, asked for again once at the size the
 * system names when the first try is too small. *out (freed with free()) is
 * NULL when there are no adapters. */
static aud_error read_adapter_table(IP_ADAPTER_ADDRESSES_LH **out)
{
	const ULONG flags =
		GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_ANYCAST;
	*out = NULL;
	ULONG size = FIRST_TABLE_SIZE;
	IP_ADAPTER_ADDRESSES_LH *table = malloc(size);
	if (!table)
	{
		return AUD_ERR_NOMEMORY;
	}
	ULONG rc = GetAdaptersAddresses(AF_INET, flags, NULL, table, &size);
	if (rc == ERROR_BUFFER_OVERFLOW)
	{
		free(table);
		table = malloc(size);
		if (!table)
		{
			return AUD_ERR_NOMEMORY;
		}
		rc = GetAdaptersAddresses(AF_INET, flags, NULL, table, &size);
	}
	if (rc == NO_ERROR)
	{
		*out = table;
		return AUD_SUCCESS;
	}
	free(table);
	return rc == ERROR_NO_DATA ? AUD_SUCCESS : aud_error_from_system(rc);
}

aud_error aud_interface_platform_collect(aud_interface_facts **out, unsigned int *out_count)
{
	if (!out || !out_count)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	*out = NULL;
	*out_count = 0;

	IP_ADAPTER_ADDRESSES_LH *table = NULL;
	aud_error e = read_adapter_table(&table);
	if (e != AUD_SUCCESS || !table)
	{
		return e;
	}
	unsigned int count = 0;
	for (const IP_ADAPTER_ADDRESSES_LH *a = table; a; a = a->Next)
	{
		count++;
	}
	aud_interface_facts *facts = calloc(count, sizeof *facts);
	if (!facts)
	{
		free(table);
		return AUD_ERR_NOMEMORY;
	}
	/* Gateways are listed from major version 6 on. */
	const bool with_gateway = (GetVersion() & 0xFF) >= 6;
	unsigned int i = 0;
	for (const IP_ADAPTER_ADDRESSES_LH *a = table; a; a = a->Next)
	{
		aud_interface_win_facts(a, with_gateway, &facts[i++]);
	}
	free(table);
	*out = facts;
	*out_count = count;
	return AUD_SUCCESS;
}
