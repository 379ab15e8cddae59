/* UDP socket operations and IPv4 socket addresses.
 *
 * Every operation returns an aud_error: INVALIDPARAMETER for an invalid
 * handle or a missing argument, otherwise the platform's error mapped to an
 * aud_error (through aud_error_from_errno on POSIX, aud_error_from_system on
 * Windows). A connected UDP socket reports an ICMP port-unreachable from its
 * peer on the next receive, as CONNREFUSED on POSIX and CONNRESET on
 * Windows; unconnected sockets do not report it. */
#ifndef AUD_SOCKET_H
#define AUD_SOCKET_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A socket handle. Log lines print it as an int: Windows keeps its socket
 * handles within 32 bits. */
#ifdef _WIN32
typedef SOCKET aud_socket;
#define AUD_SOCKET_INVALID INVALID_SOCKET
#else
typedef int aud_socket;
#define AUD_SOCKET_INVALID (-1)
#endif

/* true for a handle that can name a socket. */
static inline bool aud_socket_is_valid(aud_socket sock)
{
#ifdef _WIN32
	return sock != INVALID_SOCKET;
#else
	return sock >= 0;
#endif
}

/* An IPv4 socket address: a length byte, then the platform address (family,
 * port in network order, address in network order). An all-zero value is the
 * "empty" address. */
typedef struct aud_sockaddr
{
	uint8_t len;
	struct sockaddr_in in;
} aud_sockaddr;

/* Text form "a.b.c.d:port" needs at most this many bytes. */
#define AUD_SOCKADDR_TEXT_SIZE 24

struct aud_interface;

/* --- addresses --- */

/* Builds an IPv4 address; address and port in host order. */
void aud_sockaddr_set_ipv4(aud_sockaddr *addr, uint32_t address, uint16_t port);

/* The address in host order (0 for an empty or non-IPv4 address). */
uint32_t aud_sockaddr_get_ipv4(const aud_sockaddr *addr);

/* Sets the port (host order): AFNOSUPPORT unless the address is IPv4. */
aud_error aud_sockaddr_set_port(aud_sockaddr *addr, uint16_t port);

/* The port in host order (0 for non-IPv4). */
uint16_t aud_sockaddr_get_port(const aud_sockaddr *addr);

/* true when the address is set (IPv4 family). */
bool aud_sockaddr_is_set(const aud_sockaddr *addr);

/* true for an IPv4 address in 224.0.0.0/4. */
bool aud_sockaddr_is_multicast(const aud_sockaddr *addr);

/* Parses dotted IPv4 text ("255.255.255.255" included) into an address with
 * port 0; INVALIDPARAMETER for anything else. */
aud_error aud_sockaddr_parse_ipv4(const char *text, aud_sockaddr *out);

/* Asks the resolver for UDP datagram addresses of family (AF_INET) for host
 * and service (either may be NULL, not both) and takes the first. Resolver
 * errors map to NOMEMORY, INVALIDPARAMETER, NOTSUPPORTED, NOTFOUND, NODATA
 * (host not found), TRYAGAIN, FAULT (no recovery), else SYSTEM. */
aud_error aud_sockaddr_resolve(int family, const char *host, const char *service, aud_sockaddr *out);

/* Writes "a.b.c.d:port" (or "a.b.c.d" when with_port is false); NOTSUPPORTED
 * for a non-IPv4 address. */
aud_error aud_sockaddr_to_text(const aud_sockaddr *addr, bool with_port, char *buf, size_t size);

/* --- sockets --- */

/* Creates a datagram socket of family (AF_INET) in *sock, which must hold
 * AUD_SOCKET_INVALID on entry (INVALIDPARAMETER otherwise). */
aud_error aud_socket_open_udp(aud_socket *sock, int family);

/* Connects the socket; from then on ICMP port-unreachable replies from the
 * peer surface as CONNREFUSED (Windows: CONNRESET) on receive. */
aud_error aud_socket_connect(aud_socket sock, const aud_sockaddr *addr);

/* Opens a UDP socket for the address's family and connects it; the socket is
 * closed again (and *sock left invalid) if connecting fails. */
aud_error aud_socket_open_and_connect(aud_socket *sock, const aud_sockaddr *addr);

/* Closes the socket and sets *sock to AUD_SOCKET_INVALID; an invalid handle
 * is accepted. */
aud_error aud_socket_close(aud_socket *sock);

/* Blocking (true) or non-blocking (false) mode. */
aud_error aud_socket_set_blocking(aud_socket sock, bool blocking);

aud_error aud_socket_bind(aud_socket sock, const aud_sockaddr *addr);
aud_error aud_socket_get_local_address(aud_socket sock, aud_sockaddr *out);

/* IPv4 group membership on the interface's address (NULL: any interface).
 * INVALIDPARAMETER for a group outside 224.0.0.0/4. */
aud_error aud_socket_join_multicast(aud_socket sock, const aud_sockaddr *group, const struct aud_interface *iface);
aud_error aud_socket_leave_multicast(aud_socket sock, const aud_sockaddr *group, const struct aud_interface *iface);

/* Outgoing multicast interface (NULL: the system's choice). */
aud_error aud_socket_set_multicast_interface(aud_socket sock, const struct aud_interface *iface);

aud_error aud_socket_set_multicast_loopback(aud_socket sock, bool on);

/* Asks for packet information (destination address, arrival interface) with
 * each datagram; needed by aud_socket_recv_pktinfo. */
aud_error aud_socket_set_packet_info(aud_socket sock, bool on);

aud_error aud_socket_set_reuse_address(aud_socket sock, bool on);

/* Asks for a receive buffer of bytes (1 to INT32_MAX; INVALIDPARAMETER
 * otherwise): datagrams that arrive while nobody reads wait there, and what
 * does not fit is dropped. The system may give more (Linux doubles it for
 * its own bookkeeping) or less (Linux caps it at net.core.rmem_max). */
aud_error aud_socket_set_receive_buffer(aud_socket sock, uint32_t bytes);

/* The receive buffer the system gave, in bytes. */
aud_error aud_socket_get_receive_buffer(aud_socket sock, uint32_t *out_bytes);

/* Looks, without waiting, whether a receive would find something (a
 * datagram, or an error to report) in *out_readable. */
aud_error aud_socket_readable(aud_socket sock, bool *out_readable);

/* Data transfer. *len is the buffer size on entry and the bytes moved on
 * return (0 on error). Nothing waiting on a non-blocking socket gives
 * TIMEDOUT. A datagram longer than the buffer fills the buffer, *len is the
 * buffer size and the result is MSGSIZE (the rest of the datagram is lost). */
aud_error aud_socket_send(aud_socket sock, const void *data, size_t *len);
aud_error aud_socket_sendto(aud_socket sock, const void *data, size_t *len, const aud_sockaddr *to);
aud_error aud_socket_recv(aud_socket sock, void *data, size_t *len);
aud_error aud_socket_recvfrom(aud_socket sock, void *data, size_t *len, aud_sockaddr *from);

/* Receives one datagram with its packet information. Each of from, to and
 * ifindex may be NULL when not wanted. to is the datagram's destination
 * address with the socket's own port; ifindex the arrival interface (the
 * packet-info index of aud_interface). Without packet information in the
 * datagram, to is left empty and ifindex 0. */
aud_error aud_socket_recv_pktinfo(
	aud_socket sock, void *data, size_t *len, aud_sockaddr *from, aud_sockaddr *to, uint32_t *ifindex);

#ifdef __cplusplus
}
#endif

#endif
