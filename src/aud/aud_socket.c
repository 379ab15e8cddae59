/* UDP socket operations, written once over the platform's socket calls
 * (aud_socket_platform.h). */
#include "aud/aud_socket.h"
#include "aud/aud_interface.h"
#include "aud/aud_socket_platform.h"

#include <limits.h>
#include <string.h>

/* An address handed to the system: IPv4 only. */
static aud_error check_address(const aud_sockaddr *addr)
{
	/* NULL gives INVALIDPARAMETER. An empty address (family 0) gives AFNOSUPPORT, the same as any
	   non-IPv4 family. */
	if (!addr)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	return addr->in.sin_family == AF_INET ? AUD_SUCCESS : AUD_ERR_AFNOSUPPORT;
}

aud_error aud_socket_open_udp(aud_socket *sock, int family)
{
	/* Requiring AUD_SOCKET_INVALID keeps an open handle from being overwritten and leaked. */
	if (!sock || *sock != AUD_SOCKET_INVALID)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	return aud_socket_platform_open_udp(family, sock);
}

aud_error aud_socket_connect(aud_socket sock, const aud_sockaddr *addr)
{
	if (!aud_socket_is_valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_error e = check_address(addr);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	/* The size passed is that of sockaddr_in, not the len field. */
	if (connect(sock, (const struct sockaddr *)&addr->in, sizeof addr->in) != 0)
	{
		return aud_socket_platform_last_error();
	}
	return aud_socket_platform_connected(sock);
}

aud_error aud_socket_open_and_connect(aud_socket *sock, const aud_sockaddr *addr)
{
	aud_error e = check_address(addr);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	/* check_address has just shown the family to be AF_INET, so this asks for an IPv4 socket. */
	e = aud_socket_open_udp(sock, addr->in.sin_family);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	e = aud_socket_connect(*sock, addr);
	if (e != AUD_SUCCESS)
	{
		/* Closing also resets *sock to invalid, so a failed call leaves nothing open. The connect
		   error is returned, not the close result. */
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
	/* The handle is reset even when the platform close fails, so a repeated close never reaches
	   the system with a stale handle. */
	aud_error e = aud_socket_platform_close(*sock);
	*sock = AUD_SOCKET_INVALID;
	return e;
}

aud_error aud_socket_set_blocking(aud_socket sock, bool blocking)
{
	if (!aud_socket_is_valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* The platform call takes the opposite sense: true means non-blocking. */
	return aud_socket_platform_set_nonblocking(sock, !blocking);
}

aud_error aud_socket_bind(aud_socket sock, const aud_sockaddr *addr)
{
	if (!aud_socket_is_valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_error e = check_address(addr);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	if (bind(sock, (const struct sockaddr *)&addr->in, sizeof addr->in) != 0)
	{
		return aud_socket_platform_last_error();
	}
	return AUD_SUCCESS;
}

/* Keeps an IPv4 address the system reported; anything else leaves out empty. */
static void copy_from(aud_sockaddr *out, const struct sockaddr_storage *ss, aud_socklen len)
{
	memset(out, 0, sizeof *out);
	/* The reported length must cover a whole sockaddr_in. A shorter or non-IPv4 address leaves out
	   all zero, which is the empty address. */
	if (ss->ss_family == AF_INET && len >= (aud_socklen)sizeof out->in)
	{
		memcpy(&out->in, ss, sizeof out->in);
		out->len = (uint8_t)sizeof out->in;
	}
}

aud_error aud_socket_get_local_address(aud_socket sock, aud_sockaddr *out)
{
	if (!aud_socket_is_valid(sock) || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	struct sockaddr_storage ss;
	aud_socklen len = sizeof ss;
	memset(&ss, 0, sizeof ss);
	if (getsockname(sock, (struct sockaddr *)&ss, &len) != 0)
	{
		return aud_socket_platform_last_error();
	}
	/* Checked before copy_from, so a non-IPv4 local address is an error instead of a success with
	   an empty out. */
	if (ss.ss_family != AF_INET)
	{
		return AUD_ERR_AFNOSUPPORT;
	}
	copy_from(out, &ss, len);
	return AUD_SUCCESS;
}

static aud_error set_option(aud_socket sock, int level, int name, const void *value, aud_socklen len)
{
	if (!aud_socket_is_valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* The cast matches Winsock's setsockopt, which takes a char pointer. On POSIX it converts back
	   to const void pointer. */
	if (setsockopt(sock, level, name, (const char *)value, len) != 0)
	{
		return aud_socket_platform_last_error();
	}
	return AUD_SUCCESS;
}

static struct in_addr interface_address(const aud_interface *iface)
{
	struct in_addr a;
	/* The interface address is already in network order, and INADDR_ANY is converted to match. A
	   NULL interface or one with an empty address selects any interface. */
	a.s_addr = iface && aud_sockaddr_is_set(&iface->address) ? iface->address.in.sin_addr.s_addr : htonl(INADDR_ANY);
	return a;
}

static aud_error membership(aud_socket sock, const aud_sockaddr *group, const aud_interface *iface, int option)
{
	if (!aud_socket_is_valid(sock) || !aud_sockaddr_is_multicast(group))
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
	/* The handle is not checked here; set_option checks it before setsockopt. */
	return set_option(sock, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
}

/* A switch option: a 32-bit 0 or 1 on both platforms (an int here, a DWORD
 * on Windows). */
static aud_error set_flag(aud_socket sock, int level, int name, bool on)
{
	int32_t value = on ? 1 : 0;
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

aud_error aud_socket_set_receive_buffer(aud_socket sock, uint32_t bytes)
{
	/* Values above INT32_MAX would turn negative as int32_t, and 0 is refused as well. */
	if (bytes == 0 || bytes > INT32_MAX)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	int32_t value = (int32_t)bytes;
	return set_option(sock, SOL_SOCKET, SO_RCVBUF, &value, sizeof value);
}

aud_error aud_socket_get_receive_buffer(aud_socket sock, uint32_t *out_bytes)
{
	if (!out_bytes)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	*out_bytes = 0;
	if (!aud_socket_is_valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	int32_t value = 0;
	aud_socklen len = sizeof value;
	if (getsockopt(sock, SOL_SOCKET, SO_RCVBUF, (char *)&value, &len) != 0)
	{
		return aud_socket_platform_last_error();
	}
	*out_bytes = value > 0 ? (uint32_t)value : 0;
	return AUD_SUCCESS;
}

aud_error aud_socket_readable(aud_socket sock, bool *out_readable)
{
	if (!out_readable)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	*out_readable = false;
	if (!aud_socket_is_valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	return aud_socket_platform_readable(sock, out_readable);
}

/* Checks the arguments of a transfer and clears *len on a bad one. */
static aud_error check_transfer(aud_socket sock, const void *data, size_t *len)
{
	if (!len)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* NULL data is allowed with a zero length, so an empty datagram can be sent or received. */
	if (!aud_socket_is_valid(sock) || (!data && *len > 0))
	{
		*len = 0;
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* Winsock counts in int; no datagram comes near it anyway. */
	if (*len > (size_t)INT_MAX)
	{
		*len = 0;
		return AUD_ERR_MSGSIZE;
	}
	return AUD_SUCCESS;
}

static aud_error send_to(aud_socket sock, const void *data, size_t *len, const struct sockaddr_in *to)
{
	size_t sent = 0;
	aud_error e = aud_socket_platform_send(sock, data, *len, to, &sent);
	*len = e == AUD_SUCCESS ? sent : 0;
	return e;
}

aud_error aud_socket_send(aud_socket sock, const void *data, size_t *len)
{
	aud_error e = check_transfer(sock, data, len);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	return send_to(sock, data, len, NULL);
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
		/* len is tested again because check_transfer may have failed on a NULL len, which it left
		   untouched. */
		if (len)
		{
			*len = 0;
		}
		return e;
	}
	return send_to(sock, data, len, &to->in);
}

/* A receive came back: a datagram (maybe cut to the buffer, MSGSIZE) or not. */
static bool got_datagram(aud_error e)
{
	return e == AUD_SUCCESS || e == AUD_ERR_MSGSIZE;
}

aud_error aud_socket_recv(aud_socket sock, void *data, size_t *len)
{
	return aud_socket_recvfrom(sock, data, len, NULL);
}

aud_error aud_socket_recvfrom(aud_socket sock, void *data, size_t *len, aud_sockaddr *from)
{
	aud_error e = check_transfer(sock, data, len);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	struct sockaddr_storage ss;
	aud_socklen sslen = sizeof ss;
	memset(&ss, 0, sizeof ss);
	size_t received = 0;
	/* The address buffer is passed only when the caller wants the source; the platform call gets
	   NULL otherwise. */
	e = aud_socket_platform_recv(sock, data, *len, from ? &ss : NULL, &sslen, NULL, &received);
	*len = got_datagram(e) ? received : 0;
	if (got_datagram(e) && from)
	{
		copy_from(from, &ss, sslen);
	}
	return e;
}

aud_error aud_socket_recv_pktinfo(
	aud_socket sock, void *data, size_t *len, aud_sockaddr *from, aud_sockaddr *to, uint32_t *ifindex)
{
	aud_error e = check_transfer(sock, data, len);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	struct sockaddr_storage ss;
	aud_socklen sslen = sizeof ss;
	aud_socket_packet_info info;
	memset(&ss, 0, sizeof ss);
	memset(&info, 0, sizeof info);
	size_t received = 0;
	e = aud_socket_platform_recv(sock, data, *len, &ss, &sslen, &info, &received);
	if (!got_datagram(e))
	{
		*len = 0;
		return e;
	}
	*len = received;
	if (from)
	{
		copy_from(from, &ss, sslen);
	}
	if (to)
	{
		/* to is cleared first, so it stays empty when the datagram carries no packet information. */
		memset(to, 0, sizeof *to);
	}
	if (ifindex)
	{
		*ifindex = info.present ? info.ifindex : 0;
	}
	if (to && info.present)
	{
		aud_sockaddr local;
		/* Packet information holds no port, so the socket's own local port is used. It costs one
		   getsockname per datagram and gives port 0 if that lookup fails. */
		uint16_t port = aud_socket_get_local_address(sock, &local) == AUD_SUCCESS ? aud_sockaddr_get_port(&local) : 0;
		/* The destination arrives in network order, while set_ipv4 takes host order, hence ntohl. */
		aud_sockaddr_set_ipv4(to, ntohl(info.destination.s_addr), port);
	}
	return e;
}
