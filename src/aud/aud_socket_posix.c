/* UDP socket operations over POSIX sockets. */
#define _GNU_SOURCE
#include "aud/aud_socket.h"
#include "aud/aud_interface.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

static aud_error last_error(void)
{
	return aud_error_from_errno(errno);
}

static bool valid(aud_socket s)
{
	return s != AUD_SOCKET_INVALID && s >= 0;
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

aud_error aud_socket_open_udp(aud_socket *sock, int family)
{
	if (!sock || *sock != AUD_SOCKET_INVALID)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* An unconnected UDP socket on Linux does not report ICMP
	 * port-unreachable replies as receive errors, which is what we want
	 * until it is connected. */
	int s = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
	{
		return last_error();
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
	/* Once connected, Linux reports an ICMP port-unreachable from the peer
	 * as ECONNREFUSED on the next receive. */
	if (connect(sock, (const struct sockaddr *) &addr->in, sizeof addr->in) != 0)
	{
		return last_error();
	}
	return AUD_SUCCESS;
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
	int rc = close(*sock);
	int err = errno;
	*sock = AUD_SOCKET_INVALID;
	return rc == 0 ? AUD_SUCCESS : aud_error_from_errno(err);
}

aud_error aud_socket_set_blocking(aud_socket sock, bool blocking)
{
	if (!valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	int nonblocking = blocking ? 0 : 1;
	if (ioctl(sock, FIONBIO, &nonblocking) != 0)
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

aud_error aud_socket_get_local_address(aud_socket sock, aud_sockaddr *out)
{
	if (!valid(sock) || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	struct sockaddr_storage ss;
	socklen_t len = sizeof ss;
	if (getsockname(sock, (struct sockaddr *) &ss, &len) != 0)
	{
		return last_error();
	}
	if (ss.ss_family != AF_INET)
	{
		return AUD_ERR_AFNOSUPPORT;
	}
	memset(out, 0, sizeof *out);
	memcpy(&out->in, &ss, sizeof out->in);
	out->len = (uint8_t) sizeof out->in;
	return AUD_SUCCESS;
}

static aud_error set_option(aud_socket sock, int level, int name, const void *value, socklen_t len)
{
	if (!valid(sock))
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (setsockopt(sock, level, name, value, len) != 0)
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
	int value = on ? 1 : 0;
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
	struct pollfd p = { .fd = sock, .events = POLLIN, .revents = 0 };
	int rc = poll(&p, 1, 0);
	if (rc < 0)
	{
		return last_error();
	}
	*out_readable = rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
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
	return AUD_SUCCESS;
}

/* Result of a datagram receive of n bytes into a buffer of size bytes, n
 * being the datagram's full length (MSG_TRUNC). */
static aud_error received(ssize_t n, size_t size, size_t *len)
{
	if (n < 0)
	{
		*len = 0;
		return last_error();
	}
	if ((size_t) n > size)
	{
		*len = size;
		return AUD_ERR_MSGSIZE;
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
	ssize_t n = send(sock, data, *len, MSG_NOSIGNAL);
	if (n < 0)
	{
		*len = 0;
		return last_error();
	}
	*len = (size_t) n;
	return AUD_SUCCESS;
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
	ssize_t n = sendto(sock, data, *len, MSG_NOSIGNAL, (const struct sockaddr *) &to->in, sizeof to->in);
	if (n < 0)
	{
		*len = 0;
		return last_error();
	}
	*len = (size_t) n;
	return AUD_SUCCESS;
}

aud_error aud_socket_recv(aud_socket sock, void *data, size_t *len)
{
	aud_error e = check_transfer(sock, data, len);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	size_t size = *len;
	return received(recv(sock, data, size, MSG_TRUNC), size, len);
}

static void copy_from(aud_sockaddr *out, const struct sockaddr_storage *ss, socklen_t len)
{
	memset(out, 0, sizeof *out);
	if (ss->ss_family == AF_INET && len >= (socklen_t) sizeof out->in)
	{
		memcpy(&out->in, ss, sizeof out->in);
		out->len = (uint8_t) sizeof out->in;
	}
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
	socklen_t sslen = sizeof ss;
	memset(&ss, 0, sizeof ss);
	ssize_t n = recvfrom(sock, data, size, MSG_TRUNC, (struct sockaddr *) &ss, &sslen);
	if (n >= 0 && from)
	{
		copy_from(from, &ss, sslen);
	}
	return received(n, size, len);
}

aud_error aud_socket_recv_pktinfo(aud_socket sock, void *data, size_t *len,
	aud_sockaddr *from, aud_sockaddr *to, uint32_t *ifindex)
{
	aud_error e = check_transfer(sock, data, len);
	if (e != AUD_SUCCESS)
	{
		return e;
	}
	size_t size = *len;
	struct sockaddr_storage ss;
	union
	{
		struct cmsghdr align;
		char buf[CMSG_SPACE(sizeof(struct in_pktinfo))];
	} control;
	struct iovec iov;
	struct msghdr msg;
	memset(&ss, 0, sizeof ss);
	memset(&msg, 0, sizeof msg);
	iov.iov_base = data;
	iov.iov_len = size;
	msg.msg_name = &ss;
	msg.msg_namelen = sizeof ss;
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	msg.msg_control = control.buf;
	msg.msg_controllen = sizeof control.buf;

	ssize_t n = recvmsg(sock, &msg, MSG_TRUNC);
	if (n < 0)
	{
		return received(n, size, len);
	}
	if (from)
	{
		copy_from(from, &ss, msg.msg_namelen);
	}
	if (to)
	{
		memset(to, 0, sizeof *to);
	}
	if (ifindex)
	{
		*ifindex = 0;
	}
	for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
	{
		if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO
			&& c->cmsg_len >= CMSG_LEN(sizeof(struct in_pktinfo)))
		{
			struct in_pktinfo info;
			memcpy(&info, CMSG_DATA(c), sizeof info);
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
	return received(n, size, len);
}
