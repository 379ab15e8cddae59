/* UDP socket operations over Winsock 2.2. */
#include "aud/aud_socket.h"
#include "aud/aud_interface.h"
#include "aud/aud_platform_win.h"

#include <limits.h>
#include <mswsock.h>
#include <string.h>

static aud_error last_error(void)
{
	return aud_error_from_system((uint32_t) WSAGetLastError());
}

static bool valid(aud_socket s)
{
	return s != AUD_SOCKET_INVALID;
}

/* An address handed to the system: IPv4 only. */
static aud_error check_address(const aud_sockaddr *addr)
{
	if (!addr)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	return addr->in.sin_family == AF_INET ? AUD_SUCCESS : AUD_ERR_AFNOSUPPORT;
}

/* Whether an ICMP port-unreachable from the peer ends the next receive with
 * WSAECONNRESET. */
static aud_error set_connreset_reporting(aud_socket sock, bool on)
{
	BOOL value = on ? TRUE : FALSE;
	DWORD bytes = 0;
	if (WSAIoctl(sock, SIO_UDP_CONNRESET, &value, sizeof value, NULL, 0, &bytes, NULL, NULL) != 0)
	{
		return last_error();
	}
	return AUD_SUCCESS;
}

aud_error aud_socket_open_udp(aud_socket *sock, int family)
{
	if (!sock || *sock != AUD_SOCKET_INVALID)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	SOCKET s = WSASocketW(family, SOCK_DGRAM, 0, NULL, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
	if (s == INVALID_SOCKET)
	{
		return last_error();
	}
	/* Unconnected, a UDP socket must not fail its receives because some
	 * earlier datagram was refused. */
	aud_error e = set_connreset_reporting(s, false);
	if (e != AUD_SUCCESS)
	{
		closesocket(s);
		return e;
	}
	*sock = s;
	return AUD_SUCCESS;
}

aud_error aud_socket_connect(aud_socket sock, const aud_sockaddr *addr)
{
	if (!valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_error e = check_address(addr);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	if (connect(sock, (const struct sockaddr *) &addr->in, sizeof addr->in) != 0)
	{
		return last_error();
	}
	/* Connected, a refusal by the peer is news: the next receive says so. */
	return set_connreset_reporting(sock, true);
}

aud_error aud_socket_open_and_connect(aud_socket *sock, const aud_sockaddr *addr)
{
	aud_error e = check_address(addr);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	e = aud_socket_open_udp(sock, addr->in.sin_family);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	e = aud_socket_connect(*sock, addr);
	if (e != AUD_SUCCESS)
	{
		aud_socket_close(sock);
	}
	return e;
}

aud_error aud_socket_close(aud_socket *sock)
{
	if (!sock)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (*sock == AUD_SOCKET_INVALID)
	{
		return AUD_SUCCESS;
	}
	int rc = closesocket(*sock);
	aud_error e = rc == 0 ? AUD_SUCCESS : last_error();
	*sock = AUD_SOCKET_INVALID;
	return e;
}

aud_error aud_socket_set_blocking(aud_socket sock, bool blocking)
{
	if (!valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	u_long nonblocking = blocking ? 0 : 1;
	if (ioctlsocket(sock, FIONBIO, &nonblocking) != 0)
	{
		return last_error();
	}
	return AUD_SUCCESS;
}

aud_error aud_socket_bind(aud_socket sock, const aud_sockaddr *addr)
{
	if (!valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_error e = check_address(addr);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	if (bind(sock, (const struct sockaddr *) &addr->in, sizeof addr->in) != 0)
	{
		return last_error();
	}
	return AUD_SUCCESS;
}

static void copy_from(aud_sockaddr *out, const struct sockaddr_storage *ss, int len)
{
	memset(out, 0, sizeof *out);
	if (ss->ss_family == AF_INET && len >= (int) sizeof out->in)
	{
		memcpy(&out->in, ss, sizeof out->in);
		out->len = (uint8_t) sizeof out->in;
	}
}

aud_error aud_socket_get_local_address(aud_socket sock, aud_sockaddr *out)
{
	if (!valid(sock) || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	struct sockaddr_storage ss;
	int len = sizeof ss;
	memset(&ss, 0, sizeof ss);
	if (getsockname(sock, (struct sockaddr *) &ss, &len) != 0)
	{
		return last_error();
	}
	if (ss.ss_family != AF_INET)
	{
		return AUD_ERR_AFNOSUPPORT;
	}
	copy_from(out, &ss, len);
	return AUD_SUCCESS;
}

static aud_error set_option(aud_socket sock, int level, int name, const void *value, int len)
{
	if (!valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (setsockopt(sock, level, name, (const char *) value, len) != 0)
	{
		return last_error();
	}
	return AUD_SUCCESS;
}

static struct in_addr interface_address(const aud_interface *iface)
{
	struct in_addr a;
	a.s_addr = iface && aud_sockaddr_is_set(&iface->address) ? iface->address.in.sin_addr.s_addr : htonl(INADDR_ANY);
	return a;
}

static aud_error membership(aud_socket sock, const aud_sockaddr *group, const aud_interface *iface, int option)
{
	if (!valid(sock) || !aud_sockaddr_is_multicast(group))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	struct ip_mreq mreq;
	memset(&mreq, 0, sizeof mreq);
	mreq.imr_multiaddr = group->in.sin_addr;
	mreq.imr_interface = interface_address(iface);
	return set_option(sock, IPPROTO_IP, option, &mreq, sizeof mreq);
}

aud_error aud_socket_join_multicast(aud_socket sock, const aud_sockaddr *group, const aud_interface *iface)
{
	return membership(sock, group, iface, IP_ADD_MEMBERSHIP);
}

aud_error aud_socket_leave_multicast(aud_socket sock, const aud_sockaddr *group, const aud_interface *iface)
{
	return membership(sock, group, iface, IP_DROP_MEMBERSHIP);
}

aud_error aud_socket_set_multicast_interface(aud_socket sock, const aud_interface *iface)
{
	struct in_addr a = interface_address(iface);
	return set_option(sock, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
}

static aud_error set_flag(aud_socket sock, int level, int name, bool on)
{
	DWORD value = on ? 1 : 0;
	return set_option(sock, level, name, &value, sizeof value);
}

aud_error aud_socket_set_multicast_loopback(aud_socket sock, bool on)
{
	return set_flag(sock, IPPROTO_IP, IP_MULTICAST_LOOP, on);
}

aud_error aud_socket_set_packet_info(aud_socket sock, bool on)
{
	return set_flag(sock, IPPROTO_IP, IP_PKTINFO, on);
}

aud_error aud_socket_set_reuse_address(aud_socket sock, bool on)
{
	return set_flag(sock, SOL_SOCKET, SO_REUSEADDR, on);
}

aud_error aud_socket_readable(aud_socket sock, bool *out_readable)
{
	if (!out_readable)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	*out_readable = false;
	if (!valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	fd_set r;
	FD_ZERO(&r);
	FD_SET(sock, &r);
	struct timeval now = { 0, 0 };
	int rc = select(0, &r, NULL, NULL, &now);
	if (rc == SOCKET_ERROR)
	{
		return last_error();
	}
	*out_readable = rc > 0;
	return AUD_SUCCESS;
}

/* Checks the arguments of a transfer and clears *len on a bad one. */
static aud_error check_transfer(aud_socket sock, const void *data, size_t *len)
{
	if (!len)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (!valid(sock) || (!data && *len > 0))
	{
		*len = 0;
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* Winsock counts in int. */
	if (*len > (size_t) INT_MAX)
	{
		*len = 0;
		return AUD_ERR_MSGSIZE;
	}
	return AUD_SUCCESS;
}

/* Result of a datagram receive into a buffer of size bytes: n bytes, or
 * SOCKET_ERROR with err. A datagram longer than the buffer fills it and is
 * reported as WSAEMSGSIZE; the rest is lost. */
static aud_error received(int n, int err, size_t size, size_t *len)
{
	if (n == SOCKET_ERROR)
	{
		if (err == WSAEMSGSIZE)
		{
			*len = size;
			return AUD_ERR_MSGSIZE;
		}
		*len = 0;
		return aud_error_from_system((uint32_t) err);
	}
	*len = (size_t) n;
	return AUD_SUCCESS;
}

static aud_error sent(int n, size_t *len)
{
	if (n == SOCKET_ERROR)
	{
		*len = 0;
		return last_error();
	}
	*len = (size_t) n;
	return AUD_SUCCESS;
}

aud_error aud_socket_send(aud_socket sock, const void *data, size_t *len)
{
	aud_error e = check_transfer(sock, data, len);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	return sent(send(sock, (const char *) data, (int) *len, 0), len);
}

aud_error aud_socket_sendto(aud_socket sock, const void *data, size_t *len, const aud_sockaddr *to)
{
	aud_error e = check_transfer(sock, data, len);
	if (e == AUD_SUCCESS)
	{
		e = check_address(to);
	}
	if (e != AUD_SUCCESS)
	{
		if (len)
		{
			*len = 0;
		}
		return e;
	}
	return sent(sendto(sock, (const char *) data, (int) *len, 0, (const struct sockaddr *) &to->in, sizeof to->in),
		len);
}

aud_error aud_socket_recv(aud_socket sock, void *data, size_t *len)
{
	aud_error e = check_transfer(sock, data, len);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	size_t size = *len;
	int n = recv(sock, (char *) data, (int) size, 0);
	return received(n, n == SOCKET_ERROR ? WSAGetLastError() : 0, size, len);
}

aud_error aud_socket_recvfrom(aud_socket sock, void *data, size_t *len, aud_sockaddr *from)
{
	aud_error e = check_transfer(sock, data, len);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	size_t size = *len;
	struct sockaddr_storage ss;
	int sslen = sizeof ss;
	memset(&ss, 0, sizeof ss);
	int n = recvfrom(sock, (char *) data, (int) size, 0, (struct sockaddr *) &ss, &sslen);
	int err = n == SOCKET_ERROR ? WSAGetLastError() : 0;
	if (from && (n != SOCKET_ERROR || err == WSAEMSGSIZE))
	{
		copy_from(from, &ss, sslen);
	}
	return received(n, err, size, len);
}

aud_error aud_socket_recv_pktinfo(aud_socket sock, void *data, size_t *len,
	aud_sockaddr *from, aud_sockaddr *to, uint32_t *ifindex)
{
	aud_error e = check_transfer(sock, data, len);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	LPFN_WSARECVMSG recvmsg_fn = aud_platform_win_recvmsg();
	if (!recvmsg_fn)
	{
		*len = 0;
		return AUD_ERR_NOTINITIALISED;
	}
	size_t size = *len;
	struct sockaddr_storage ss;
	union
	{
		WSACMSGHDR align;
		char buf[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
	} control;
	WSABUF buffer;
	WSAMSG msg;
	DWORD n = 0;
	memset(&ss, 0, sizeof ss);
	memset(&msg, 0, sizeof msg);
	memset(&control, 0, sizeof control);
	buffer.buf = (char *) data;
	buffer.len = (ULONG) size;
	msg.name = (struct sockaddr *) &ss;
	msg.namelen = sizeof ss;
	msg.lpBuffers = &buffer;
	msg.dwBufferCount = 1;
	msg.Control.buf = control.buf;
	msg.Control.len = sizeof control.buf;

	int rc = recvmsg_fn(sock, &msg, &n, NULL, NULL);
	int err = rc == SOCKET_ERROR ? WSAGetLastError() : 0;
	if (rc == SOCKET_ERROR && err != WSAEMSGSIZE)
	{
		return received(SOCKET_ERROR, err, size, len);
	}
	if (from)
	{
		copy_from(from, &ss, msg.namelen);
	}
	if (to)
	{
		memset(to, 0, sizeof *to);
	}
	if (ifindex)
	{
		*ifindex = 0;
	}
	for (WSACMSGHDR *c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c))
	{
		if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO
			&& c->cmsg_len >= WSA_CMSG_LEN(sizeof(IN_PKTINFO)))
		{
			IN_PKTINFO info;
			memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
			if (to)
			{
				aud_sockaddr local;
				uint16_t port = aud_socket_get_local_address(sock, &local) == AUD_SUCCESS
					? aud_sockaddr_get_port(&local) : 0;
				aud_sockaddr_set_ipv4(to, ntohl(info.ipi_addr.s_addr), port);
			}
			if (ifindex)
			{
				*ifindex = (uint32_t) info.ipi_ifindex;
			}
			break;
		}
	}
	return received(rc == SOCKET_ERROR ? SOCKET_ERROR : (int) n, err, size, len);
}
