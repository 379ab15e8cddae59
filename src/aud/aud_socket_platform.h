/* The system calls behind the socket layer, where POSIX sockets and Winsock
 * differ. aud_socket.c, aud_sockaddr.c and aud_socket_set.c write everything
 * else once on top of them; aud_socket_posix.c and aud_socket_win.c (and the
 * two aud_socket_set files) implement them. Sockets and arguments are checked
 * by the callers. */
#ifndef AUD_SOCKET_PLATFORM_H
#define AUD_SOCKET_PLATFORM_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "aud/aud_socket.h"
#include "aud/aud_sockets.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The length type of the socket address calls. */
#ifdef _WIN32
typedef int aud_socklen;
#else
typedef socklen_t aud_socklen;
#endif

/* The calling thread's last socket error as an aud_error. */
aud_error aud_socket_platform_last_error(void);

/* A datagram socket of family that, unconnected, does not fail its receives
 * because an earlier datagram was refused. */
aud_error aud_socket_platform_open_udp(int family, aud_socket *out);

/* Called once the socket is connected: from then on a refusal by the peer
 * (ICMP port-unreachable) ends the next receive with an error. */
aud_error aud_socket_platform_connected(aud_socket sock);

aud_error aud_socket_platform_close(aud_socket sock);

aud_error aud_socket_platform_set_nonblocking(aud_socket sock, bool nonblocking);

/* Without waiting: whether a receive would find a datagram or an error. */
aud_error aud_socket_platform_readable(aud_socket sock, bool *out_readable);

/* Sends len bytes to to, or to the connected peer when to is NULL; *out_sent
 * the bytes sent. */
aud_error aud_socket_platform_send(
	aud_socket sock, const void *data, size_t len, const struct sockaddr_in *to, size_t *out_sent);

/* Packet information that came with a datagram. */
typedef struct aud_socket_packet_info
{
	bool present;
	struct in_addr destination;
	uint32_t ifindex;
} aud_socket_packet_info;

/* Receives one datagram into size bytes. from (may be NULL) receives the
 * sender and *from_len its length; info (may be NULL) the packet
 * information, which needs the message-receive call (NOTINITIALISED when the
 * platform has none). SUCCESS with *out_received its length; MSGSIZE when it
 * was longer than size (the buffer holds its start, *out_received is size,
 * from and info are filled); otherwise the error, and nothing filled. */
aud_error aud_socket_platform_recv(aud_socket sock, void *data, size_t size, struct sockaddr_storage *from,
	aud_socklen *from_len, aud_socket_packet_info *info, size_t *out_received);

/* A getaddrinfo result that is not one of the codes both platforms share
 * (saved_errno: errno just after the call). */
aud_error aud_socket_platform_resolver_error(int rc, int saved_errno);

/* Waits until a socket of set is ready or wait passes (NULL: no limit; else
 * normalised and not negative), then leaves only the ready sockets in the
 * three sets. A descriptor that is not open counts as ready for reading and
 * writing. The caller clears the set on an error. */
aud_error aud_socket_set_platform_wait(aud_socket_set *set, const aud_time *wait);

#ifdef __cplusplus
}
#endif

#endif
