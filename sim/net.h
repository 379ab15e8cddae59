// The platform's address functions the simulator uses: inet_pton,
// inet_ntop, if_nametoindex and the byte-order helpers.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// The adapter headers bring the COM headers, which define "interface" as a
// macro; here it is an ordinary word.
#undef interface
#else
#include <arpa/inet.h>
#include <net/if.h>
#endif
