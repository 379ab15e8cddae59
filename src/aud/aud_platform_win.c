/* Platform start-up on Windows: Winsock 2.2, the message-receive extension
 * (fetched once through a temporary UDP socket) and the C library's random
 * generator. */
#include "aud/aud_platform.h"
#include "aud/aud_platform_win.h"
#include "aud/aud_time.h"

#include <stdlib.h>

static LPFN_WSARECVMSG g_recvmsg = NULL;

LPFN_WSARECVMSG aud_platform_win_recvmsg(void)
{
	return g_recvmsg;
}

static void fetch_recvmsg(void)
{
	SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
	if (s == INVALID_SOCKET)
	{
		return;
	}
	GUID id = WSAID_WSARECVMSG;
	LPFN_WSARECVMSG fn = NULL;
	DWORD bytes = 0;
	if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &bytes, NULL, NULL) == 0)
	{
		g_recvmsg = fn;
	}
	closesocket(s);
}

aud_error aud_platform_startup(void)
{
	WSADATA data;
	int rc = WSAStartup(MAKEWORD(2, 2), &data);
	if (rc == 0)
	{
		fetch_recvmsg();
	}
	int64_t now = 0;
	aud_time_wall_clock(&now);
	srand((unsigned int)(now / AUD_USEC_PER_SEC) ^ (unsigned int)(now % AUD_USEC_PER_SEC));
	return rc == 0 ? AUD_SUCCESS : aud_error_from_system((uint32_t)rc);
}

void aud_platform_shutdown(void)
{
	g_recvmsg = NULL;
	/* WSANOTINITIALISED (start-up had failed) is of no concern here. */
	(void)WSACleanup();
}

uint32_t aud_platform_process_id(void)
{
	return (uint32_t)GetCurrentProcessId();
}
