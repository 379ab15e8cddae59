/* The Linux side of the stand-in DNS-SD library (dnssd_standin.c): listens
 * on a loopback TCP port and runs each connection's browse or resolve
 * against the avahi-daemon of this network namespace, sending the replies
 * back as frames (bridge_wire.h).
 *
 * When the daemon goes away, every connection is closed (the library then
 * reports ServiceNotRunning) and requests are answered with
 * ServiceNotRunning until the daemon is back. SIGTERM or SIGINT ends the
 * bridge, and with it every connection.
 *
 *   quen-dnssd-bridge [PORT]
 *
 * Prints "quen-dnssd-bridge: ready on 127.0.0.1:PORT" each time the daemon
 * answers (at start and after a return), and "quen-dnssd-bridge: daemon
 * lost" when it goes. */
#define _GNU_SOURCE /* accept4, pipe2 */

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>

#include "bridge_wire.h"

#define LISTEN_BACKLOG 64
/* DNS-SD reply flag: an instance appears (clear: it leaves). */
#define FLAG_ADD 0x2u

typedef struct connection connection;

typedef struct
{
	AvahiSimplePoll *poll;
	const AvahiPoll *api;
	AvahiClient *client;
	bool running; /* the daemon answers */
	int listener;
	uint16_t port;
	connection *connections;
} bridge;

struct connection
{
	bridge *b;
	connection *next;
	int fd;
	AvahiWatch *watch;
	unsigned int operation; /* 0 until the request is read */
	AvahiServiceBrowser *browser;
	AvahiServiceResolver *resolver;
	uint8_t in[BRIDGE_FRAME_HEAD + BRIDGE_FRAME_MAX];
	size_t in_len;
	uint8_t *out; /* frames not yet sent */
	size_t out_len;
};

static int signal_pipe[2] = {-1, -1};

static void on_signal(int sig)
{
	(void)sig;
	int saved = errno;
	ssize_t ignored = write(signal_pipe[1], "x", 1);
	(void)ignored;
	errno = saved;
}

static void close_connection(connection *c)
{
	bridge *b = c->b;
	for (connection **p = &b->connections; *p; p = &(*p)->next)
		if (*p == c)
		{
			*p = c->next;
			break;
		}
	if (c->browser)
		avahi_service_browser_free(c->browser);
	if (c->resolver)
		avahi_service_resolver_free(c->resolver);
	b->api->watch_free(c->watch);
	close(c->fd);
	free(c->out);
	free(c);
}

static void close_all(bridge *b)
{
	while (b->connections)
		close_connection(b->connections);
}

/* Sends what can go now; the rest waits for the socket to take it. False
 * when the connection failed (and is closed). */
static bool flush(connection *c)
{
	while (c->out_len > 0)
	{
		ssize_t n = send(c->fd, c->out, c->out_len, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			break;
		if (n <= 0)
		{
			close_connection(c);
			return false;
		}
		memmove(c->out, c->out + n, c->out_len - (size_t)n);
		c->out_len -= (size_t)n;
	}
	c->b->api->watch_update(c->watch, AVAHI_WATCH_IN | (c->out_len ? AVAHI_WATCH_OUT : 0));
	return true;
}

static bool send_frame(connection *c, bridge_writer *w)
{
	if (!bridge_writer_end(w))
	{
		close_connection(c);
		return false;
	}
	uint8_t *more = realloc(c->out, c->out_len + w->len);
	if (!more)
	{
		close_connection(c);
		return false;
	}
	c->out = more;
	memcpy(c->out + c->out_len, w->bytes, w->len);
	c->out_len += w->len;
	return flush(c);
}

static bool send_answer(connection *c, int32_t error)
{
	static bridge_writer w;
	bridge_writer_begin(&w);
	bridge_put_u32(&w, (uint32_t)error);
	return send_frame(c, &w);
}

/* "name." for an avahi name without the final dot. */
static void with_dot(char *out, size_t size, const char *name)
{
	size_t n = strlen(name);
	snprintf(out, size, "%s%s", name, n && name[n - 1] == '.' ? "" : ".");
}

static uint32_t interface_of(AvahiIfIndex interface)
{
	return interface == AVAHI_IF_UNSPEC ? 0 : (uint32_t)interface;
}

static void on_browse(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
	AvahiBrowserEvent event, const char *name, const char *type, const char *domain, AvahiLookupResultFlags flags,
	void *context)
{
	connection *c = context;
	(void)browser, (void)protocol, (void)flags;
	if (event == AVAHI_BROWSER_FAILURE)
	{
		close_connection(c);
		return;
	}
	if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
		return;
	char type_dot[BRIDGE_NAME_MAX + 1], domain_dot[BRIDGE_NAME_MAX + 1];
	with_dot(type_dot, sizeof type_dot, type);
	with_dot(domain_dot, sizeof domain_dot, domain);
	static bridge_writer w;
	bridge_writer_begin(&w);
	bridge_put_u32(&w, event == AVAHI_BROWSER_NEW ? FLAG_ADD : 0);
	bridge_put_u32(&w, interface_of(interface));
	bridge_put_u32(&w, BRIDGE_ERR_NONE);
	bridge_put_str(&w, name);
	bridge_put_str(&w, type_dot);
	bridge_put_str(&w, domain_dot);
	send_frame(c, &w);
}

static void on_resolve(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
	AvahiResolverEvent event, const char *name, const char *type, const char *domain, const char *host,
	const AvahiAddress *address, uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags flags, void *context)
{
	connection *c = context;
	(void)resolver, (void)protocol, (void)address, (void)flags;
	/* A resolve the daemon gives up on stays unanswered, as the caller's
	 * own time limit expects. */
	if (event != AVAHI_RESOLVER_FOUND)
		return;
	char joined[BRIDGE_NAME_MAX], full[BRIDGE_NAME_MAX + 1], host_dot[BRIDGE_NAME_MAX + 1];
	if (avahi_service_name_join(joined, sizeof joined, name, type, domain) < 0)
		return;
	with_dot(full, sizeof full, joined);
	with_dot(host_dot, sizeof host_dot, host);
	size_t txt_len = avahi_string_list_serialize(txt, NULL, 0);
	uint8_t *txt_bytes = malloc(txt_len ? txt_len : 1);
	if (!txt_bytes)
		return;
	avahi_string_list_serialize(txt, txt_bytes, txt_len);
	static bridge_writer w;
	bridge_writer_begin(&w);
	bridge_put_u32(&w, 0);
	bridge_put_u32(&w, interface_of(interface));
	bridge_put_u32(&w, BRIDGE_ERR_NONE);
	bridge_put_str(&w, full);
	bridge_put_str(&w, host_dot);
	bridge_put_u16(&w, port);
	bridge_put_bytes(&w, txt_bytes, txt_len);
	free(txt_bytes);
	send_frame(c, &w);
}

/* An avahi name: the wire's string without a final dot ("local." ->
 * "local"); empty for none. */
static void without_dot(char *name)
{
	size_t n = strlen(name);
	if (n > 1 && name[n - 1] == '.' && name[n - 2] != '\\')
		name[n - 1] = '\0';
}

/* The request is complete: start its operation and answer. */
static void start_operation(connection *c, const uint8_t *body, size_t len)
{
	bridge *b = c->b;
	char name[BRIDGE_NAME_MAX + 1], type[BRIDGE_NAME_MAX + 1], domain[BRIDGE_NAME_MAX + 1];
	bridge_reader r = bridge_reader_of(body, len);
	unsigned int operation = bridge_get_u8(&r);
	uint32_t index = bridge_get_u32(&r);
	bridge_get_str(&r, name, sizeof name);
	bridge_get_str(&r, type, sizeof type);
	bridge_get_str(&r, domain, sizeof domain);
	without_dot(type);
	without_dot(domain);
	AvahiIfIndex interface = index == 0 ? AVAHI_IF_UNSPEC : (AvahiIfIndex)index;
	const char *in_domain = domain[0] ? domain : NULL;

	if (!r.ok || (operation != BRIDGE_OP_BROWSE && operation != BRIDGE_OP_RESOLVE) || !type[0] ||
		(operation == BRIDGE_OP_RESOLVE && !name[0]))
	{
		if (send_answer(c, BRIDGE_ERR_BAD_PARAM))
			close_connection(c);
		return;
	}
	if (!b->running)
	{
		if (send_answer(c, BRIDGE_ERR_SERVICE_NOT_RUNNING))
			close_connection(c);
		return;
	}
	c->operation = operation;
	if (operation == BRIDGE_OP_BROWSE)
		c->browser =
			avahi_service_browser_new(b->client, interface, AVAHI_PROTO_INET, type, in_domain, 0, on_browse, c);
	else
		c->resolver = avahi_service_resolver_new(
			b->client, interface, AVAHI_PROTO_INET, name, type, in_domain, AVAHI_PROTO_INET, 0, on_resolve, c);
	if (!c->browser && !c->resolver)
	{
		if (send_answer(c, BRIDGE_ERR_UNKNOWN))
			close_connection(c);
		return;
	}
	send_answer(c, BRIDGE_ERR_NONE);
}

static void on_connection(AvahiWatch *watch, int fd, AvahiWatchEvent events, void *context)
{
	connection *c = context;
	(void)watch;
	if ((events & AVAHI_WATCH_OUT) && !flush(c))
		return;
	if (!(events & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR)))
		return;
	if (c->operation)
	{
		/* The library sends nothing after its request: this is its close. */
		uint8_t extra[64];
		ssize_t n = recv(fd, extra, sizeof extra, 0);
		if (n < 0 && (errno == EAGAIN || errno == EINTR))
			return;
		close_connection(c);
		return;
	}
	ssize_t n = recv(fd, c->in + c->in_len, sizeof c->in - c->in_len, 0);
	if (n < 0 && (errno == EAGAIN || errno == EINTR))
		return;
	if (n <= 0)
	{
		close_connection(c);
		return;
	}
	c->in_len += (size_t)n;
	if (c->in_len < BRIDGE_FRAME_HEAD)
		return;
	size_t body = ((size_t)c->in[0] << 8) | c->in[1];
	if (c->in_len < BRIDGE_FRAME_HEAD + body)
		return;
	if (c->in_len > BRIDGE_FRAME_HEAD + body)
	{
		close_connection(c);
		return;
	}
	start_operation(c, c->in + BRIDGE_FRAME_HEAD, body);
}

static void on_listener(AvahiWatch *watch, int fd, AvahiWatchEvent events, void *context)
{
	bridge *b = context;
	(void)watch, (void)events;
	int s = accept4(fd, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
	if (s < 0)
		return;
	connection *c = calloc(1, sizeof *c);
	if (c)
	{
		c->b = b;
		c->fd = s;
		c->watch = b->api->watch_new(b->api, s, AVAHI_WATCH_IN, on_connection, c);
	}
	if (!c || !c->watch)
	{
		free(c);
		close(s);
		return;
	}
	c->next = b->connections;
	b->connections = c;
}

static void on_client(AvahiClient *client, AvahiClientState state, void *context);

static void new_client(bridge *b)
{
	int error = 0;
	b->client = avahi_client_new(b->api, AVAHI_CLIENT_NO_FAIL, on_client, b, &error);
	if (!b->client)
	{
		fprintf(stderr, "quen-dnssd-bridge: no avahi client: %s\n", avahi_strerror(error));
		avahi_simple_poll_quit(b->poll);
	}
}

static void on_client(AvahiClient *client, AvahiClientState state, void *context)
{
	bridge *b = context;
	bool was_running = b->running;
	b->running =
		state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING || state == AVAHI_CLIENT_S_COLLISION;
	if (b->running && !was_running)
	{
		printf("quen-dnssd-bridge: ready on 127.0.0.1:%u\n", (unsigned int)b->port);
		fflush(stdout);
	}
	if (!b->running && was_running)
	{
		printf("quen-dnssd-bridge: daemon lost\n");
		fflush(stdout);
		close_all(b);
	}
	if (state == AVAHI_CLIENT_FAILURE)
	{
		/* The daemon went away: a new client waits for its return. */
		close_all(b);
		avahi_client_free(client);
		b->client = NULL;
		new_client(b);
	}
}

static void on_signal_pipe(AvahiWatch *watch, int fd, AvahiWatchEvent events, void *context)
{
	(void)watch, (void)fd, (void)events;
	avahi_simple_poll_quit(((bridge *)context)->poll);
}

static int open_listener(uint16_t port)
{
	int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	int one = 1;
	struct sockaddr_in at;
	memset(&at, 0, sizeof at);
	at.sin_family = AF_INET;
	at.sin_port = htons(port);
	at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
		bind(s, (struct sockaddr *)&at, sizeof at) != 0 || listen(s, LISTEN_BACKLOG) != 0)
	{
		perror("quen-dnssd-bridge: listening");
		if (s >= 0)
			close(s);
		return -1;
	}
	return s;
}

int main(int argc, char **argv)
{
	bridge b = {0};
	long port = BRIDGE_DEFAULT_PORT;
	if (argc > 2 || (argc == 2 && ((port = strtol(argv[1], NULL, 10)) <= 0 || port > UINT16_MAX)))
	{
		fprintf(stderr, "usage: quen-dnssd-bridge [PORT]\n");
		return 2;
	}
	b.port = (uint16_t)port;
	if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
		return 1;
	struct sigaction sa;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = on_signal;
	sigaction(SIGTERM, &sa, NULL);
	sigaction(SIGINT, &sa, NULL);

	b.listener = open_listener(b.port);
	b.poll = avahi_simple_poll_new();
	if (b.listener < 0 || !b.poll)
		return 1;
	b.api = avahi_simple_poll_get(b.poll);
	AvahiWatch *listen_watch = b.api->watch_new(b.api, b.listener, AVAHI_WATCH_IN, on_listener, &b);
	AvahiWatch *signal_watch = b.api->watch_new(b.api, signal_pipe[0], AVAHI_WATCH_IN, on_signal_pipe, &b);
	new_client(&b);
	int rc = listen_watch && signal_watch && b.client ? avahi_simple_poll_loop(b.poll) : 1;

	close_all(&b);
	if (b.client)
		avahi_client_free(b.client);
	if (listen_watch)
		b.api->watch_free(listen_watch);
	if (signal_watch)
		b.api->watch_free(signal_watch);
	close(b.listener);
	avahi_simple_poll_free(b.poll);
	/* Ended by a signal (the loop's quit) is the normal end. */
	return rc < 0 ? 1 : 0;
}
