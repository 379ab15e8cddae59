/* The socket layer's system calls on POSIX (see aud_socket_platform.h). */
#define _GNU_SOURCE
#include "aud/aud_socket_platform.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

aud_error aud_socket_platform_last_error(void)
{
	return aud_error_from_errno(errno);
}

aud_error aud_socket_platform_open_udp(int family, aud_socket *out)
{
	/* An unconnected UDP socket on Linux does not report ICMP
	 * port-unreachable replies as receive errors, which is what we want
	 * until it is connected. */
	int s = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
	{
		return aud_socket_platform_last_error();
	}
	*out = s;
	return AUD_SUCCESS;
}

aud_error aud_socket_platform_connected(aud_socket sock)
{
	/* Once connected, Linux reports an ICMP port-unreachable from the peer
	 * as ECONNREFUSED on the next receive by itself. */
	(void)sock;
	return AUD_SUCCESS;
}

aud_error aud_socket_platform_close(aud_socket sock)
{
	return close(sock) == 0 ? AUD_SUCCESS : aud_socket_platform_last_error();
}

aud_error aud_socket_platform_set_nonblocking(aud_socket sock, bool nonblocking)
{
	int value = nonblocking ? 1 : 0;
	return ioctl(sock, FIONBIO, &value) == 0 ? AUD_SUCCESS : aud_socket_platform_last_error();
}

aud_error aud_socket_platform_readable(aud_socket sock, bool *out_readable)
{
	struct pollfd p = {.fd = sock, .events = POLLIN, .revents = 0};
	int rc = poll(&p, 1, 0);
	if (rc < 0)
	{
		return aud_socket_platform_last_error();
	}
	*out_readable = rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
	return AUD_SUCCESS;
}

aud_error aud_socket_platform_send(
	aud_socket sock, const void *data, size_t len, const struct sockaddr_in *to, size_t *out_sent)
{
	/* Writes to a closed peer must not raise SIGPIPE. */
	ssize_t n = to ? sendto(sock, data, len, MSG_NOSIGNAL, (const struct sockaddr *)to, sizeof *to)
				   : send(sock, data, len, MSG_NOSIGNAL);
	if (n < 0)
	{
		return aud_socket_platform_last_error();
	}
	*out_sent = (size_t)n;
	return AUD_SUCCESS;
}

/* The packet information among a received message's control data. */
static void read_packet_info(struct msghdr *msg, aud_socket_packet_info *info)
{
	for (struct cmsghdr *c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(msg, c))
	{
		if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
			c->cmsg_len >= CMSG_LEN(sizeof(struct in_pktinfo)))
		{
			struct in_pktinfo pktinfo;
			memcpy(&pktinfo, CMSG_DATA(c), sizeof pktinfo);
			info->present = true;
			info->destination = pktinfo.ipi_addr;
			info->ifindex = (uint32_t)pktinfo.ipi_ifindex;
			return;
		}
	}
}

aud_error aud_socket_platform_recv(aud_socket sock, void *data, size_t size, struct sockaddr_storage *from,
	aud_socklen *from_len, aud_socket_packet_info *info, size_t *out_received)
{
	union
	{
		struct cmsghdr align;
		char buf[CMSG_SPACE(sizeof(struct in_pktinfo))];
	} control;
	struct iovec iov = {.iov_base = data, .iov_len = size};
	struct msghdr msg;
	memset(&msg, 0, sizeof msg);
	msg.msg_name = from;
	msg.msg_namelen = from ? *from_len : 0;
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	if (info)
	{
		msg.msg_control = control.buf;
		msg.msg_controllen = sizeof control.buf;
	}
	/* MSG_TRUNC: the result is the datagram's full length. */
	ssize_t n = recvmsg(sock, &msg, MSG_TRUNC);
	if (n < 0)
	{
		return aud_socket_platform_last_error();
	}
	if (from)
	{
		*from_len = msg.msg_namelen;
	}
	if (info)
	{
		read_packet_info(&msg, info);
	}
	if ((size_t)n > size)
	{
		*out_received = size;
		return AUD_ERR_MSGSIZE;
	}
	*out_received = (size_t)n;
	return AUD_SUCCESS;
}

aud_error aud_socket_platform_resolver_error(int rc, int saved_errno)
{
	return rc == EAI_SYSTEM ? aud_error_from_errno(saved_errno) : AUD_ERR_SYSTEM;
}
