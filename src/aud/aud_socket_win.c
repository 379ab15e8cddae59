/* The socket layer's system calls on Winsock 2.2 (see aud_socket_platform.h). */
#include "aud/aud_socket_platform.h"
#include "aud/aud_platform_win.h"

#include <mswsock.h>
#include <string.h>

aud_error aud_socket_platform_last_error(void)
{
	return aud_error_from_system((uint32_t)WSAGetLastError());
}

/* Whether an ICMP port-unreachable from the peer ends the next receive with
 * WSAECONNRESET. */
static aud_error set_connreset_reporting(aud_socket sock, bool on)
{
	BOOL value = on ? TRUE : FALSE;
	DWORD bytes = 0;
	if (WSAIoctl(sock, SIO_UDP_CONNRESET, &value, sizeof value, NULL, 0, &bytes, NULL, NULL) != 0)
	{
		return aud_socket_platform_last_error();
	}
	return AUD_SUCCESS;
}

aud_error aud_socket_platform_open_udp(int family, aud_socket *out)
{
	SOCKET s = WSASocketW(family, SOCK_DGRAM, 0, NULL, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
	if (s == INVALID_SOCKET)
	{
		return aud_socket_platform_last_error();
	}
	/* Unconnected, a UDP socket must not fail its receives because some
	 * earlier datagram was refused. */
	aud_error e = set_connreset_reporting(s, false);
	if (e != AUD_SUCCESS)
	{
		closesocket(s);
		return e;
	}
	*out = s;
	return AUD_SUCCESS;
}

aud_error aud_socket_platform_connected(aud_socket sock)
{
	/* Connected, a refusal by the peer is news: the next receive says so. */
	return set_connreset_reporting(sock, true);
}

aud_error aud_socket_platform_close(aud_socket sock)
{
	return closesocket(sock) == 0 ? AUD_SUCCESS : aud_socket_platform_last_error();
}

aud_error aud_socket_platform_set_nonblocking(aud_socket sock, bool nonblocking)
{
	u_long value = nonblocking ? 1 : 0;
	return ioctlsocket(sock, FIONBIO, &value) == 0 ? AUD_SUCCESS : aud_socket_platform_last_error();
}

aud_error aud_socket_platform_readable(aud_socket sock, bool *out_readable)
{
	fd_set r;
	FD_ZERO(&r);
	FD_SET(sock, &r);
	struct timeval now = {0, 0};
	int rc = select(0, &r, NULL, NULL, &now);
	if (rc == SOCKET_ERROR)
	{
		return aud_socket_platform_last_error();
	}
	*out_readable = rc > 0;
	return AUD_SUCCESS;
}

aud_error aud_socket_platform_send(
	aud_socket sock, const void *data, size_t len, const struct sockaddr_in *to, size_t *out_sent)
{
	int n = to ? sendto(sock, (const char *)data, (int)len, 0, (const struct sockaddr *)to, sizeof *to)
			   : send(sock, (const char *)data, (int)len, 0);
	if (n == SOCKET_ERROR)
	{
		return aud_socket_platform_last_error();
	}
	*out_sent = (size_t)n;
	return AUD_SUCCESS;
}

/* A datagram longer than the buffer fills it and ends the call with
 * WSAEMSGSIZE; the rest is lost. */
static aud_error received(int err, size_t size, size_t *out_received)
{
	if (err == WSAEMSGSIZE)
	{
		*out_received = size;
		return AUD_ERR_MSGSIZE;
	}
	return aud_error_from_system((uint32_t)err);
}

/* The packet information among a received message's control data. */
static void read_packet_info(WSAMSG *msg, aud_socket_packet_info *info)
{
	for (WSACMSGHDR *c = WSA_CMSG_FIRSTHDR(msg); c; c = WSA_CMSG_NXTHDR(msg, c))
	{
		if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
			c->cmsg_len >= WSA_CMSG_LEN(sizeof(IN_PKTINFO)))
		{
			IN_PKTINFO pktinfo;
			memcpy(&pktinfo, WSA_CMSG_DATA(c), sizeof pktinfo);
			info->present = true;
			info->destination = pktinfo.ipi_addr;
			info->ifindex = (uint32_t)pktinfo.ipi_ifindex;
			return;
		}
	}
}

/* With packet information: through the message-receive extension fetched at
 * start-up. */
static aud_error recv_message(aud_socket sock, void *data, size_t size, struct sockaddr_storage *from,
	aud_socklen *from_len, aud_socket_packet_info *info, size_t *out_received)
{
	LPFN_WSARECVMSG recvmsg_fn = aud_platform_win_recvmsg();
	if (!recvmsg_fn)
	{
		return AUD_ERR_NOTINITIALISED;
	}
	union
	{
		WSACMSGHDR align;
		char buf[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
	} control;
	WSABUF buffer;
	WSAMSG msg;
	DWORD n = 0;
	memset(&msg, 0, sizeof msg);
	memset(&control, 0, sizeof control);
	buffer.buf = (char *)data;
	buffer.len = (ULONG)size;
	msg.name = (struct sockaddr *)from;
	msg.namelen = from ? *from_len : 0;
	msg.lpBuffers = &buffer;
	msg.dwBufferCount = 1;
	msg.Control.buf = control.buf;
	msg.Control.len = sizeof control.buf;

	int rc = recvmsg_fn(sock, &msg, &n, NULL, NULL);
	int err = rc == SOCKET_ERROR ? WSAGetLastError() : 0;
	if (rc == SOCKET_ERROR && err != WSAEMSGSIZE)
	{
		return aud_error_from_system((uint32_t)err);
	}
	if (from)
	{
		*from_len = msg.namelen;
	}
	read_packet_info(&msg, info);
	if (rc == SOCKET_ERROR)
	{
		return received(err, size, out_received);
	}
	*out_received = (size_t)n;
	return AUD_SUCCESS;
}

aud_error aud_socket_platform_recv(aud_socket sock, void *data, size_t size, struct sockaddr_storage *from,
	aud_socklen *from_len, aud_socket_packet_info *info, size_t *out_received)
{
	if (info)
	{
		return recv_message(sock, data, size, from, from_len, info, out_received);
	}
	int n = from ? recvfrom(sock, (char *)data, (int)size, 0, (struct sockaddr *)from, from_len)
				 : recv(sock, (char *)data, (int)size, 0);
	if (n == SOCKET_ERROR)
	{
		return received(WSAGetLastError(), size, out_received);
	}
	*out_received = (size_t)n;
	return AUD_SUCCESS;
}

aud_error aud_socket_platform_resolver_error(int rc, int saved_errno)
{
	/* getaddrinfo's results on Windows are Winsock error numbers. */
	(void)saved_errno;
	return aud_error_from_system((uint32_t)rc);
}
