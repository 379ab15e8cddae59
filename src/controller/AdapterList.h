#pragma once

#include "controller/InterfaceEntry.h"

#include <string>
#include <vector>

struct ifaddrs;

// The computer's network adapters, as the Interfaces dialog matches them with
// the manager's interfaces: from getifaddrs() and /sys/class/net. An empty
// list when the system will not tell.
std::vector<NetworkAdapter> listNetworkAdapters();

// The work of listNetworkAdapters on a given address list and sysfs folder
// (normally "/sys/class/net"). Adapters appear in the order of their first
// entry in the list. Loopback adapters and adapters without a hardware
// address of at least 6 bytes are left out. The description is the adapter's
// name, followed by its driver in parentheses when sysfs names one. The up
// state follows the stack's interface list (aud_interface_platform_oper_up):
// sysfs' operstate "up", or IFF_UP and IFF_RUNNING together where operstate
// says "unknown" (virtual and tunnel devices) or cannot be read.
std::vector<NetworkAdapter> buildAdapterList (const struct ifaddrs* list, const std::string& sysNetRoot);
