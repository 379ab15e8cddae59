#pragma once

#include "controller/AdapterList.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <iphlpapi.h>

// The work of listNetworkAdapters on Windows, on an adapter table as
// GetAdaptersAddresses fills it (a linked list, may be null). Adapters keep
// the table's order; software-loopback adapters and adapters whose hardware
// address is shorter than 6 bytes are left out; of the unicast addresses only
// IPv4 ones count, each once, in the table's order. The description is the
// adapter's own, up is an operational status of "up".
std::vector<NetworkAdapter> buildAdapterList (const IP_ADAPTER_ADDRESSES* table);
