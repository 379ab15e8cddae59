// Socket operations over loopback UDP, address helpers, and a full polling
// pass as the application runs it (fill, select, process).
#include "aud/aud_env.h"
#include "aud/aud_interface.h"
#include "aud/aud_socket.h"
#include "aud/aud_sockets.h"

#include "loop_fixture.h"
#include "net_compat.h"

#include <cstring>
#include <string>

namespace {

const uint32_t kLoopback = 0x7F000001u;

// Sockets and the resolver need the platform started (Winsock on Windows):
// each test holds a reference on the shared environment.
class PlatformHeld : public ::testing::Test
{
  protected:
	// ASSERT in SetUp ends the test before its body runs if the environment cannot be acquired.
	void SetUp() override { ASSERT_EQ(aud_env_acquire(&shared), AUD_SUCCESS); }
	void TearDown() override { aud_env_release(shared); }
	aud_env *shared = nullptr;
};

// These empty subclasses only give each group of tests its own suite name while sharing the
// environment reference.
class AudSockaddr : public PlatformHeld
{};
class AudSocket : public PlatformHeld
{};
class AudSocketSet : public PlatformHeld
{};

// An open, bound, non-blocking UDP socket on 127.0.0.1 with a free port.
struct Udp
{
	// Starts invalid because aud_socket_open_udp refuses a handle that is not AUD_SOCKET_INVALID
	// on entry.
	aud_socket sock = AUD_SOCKET_INVALID;
	aud_sockaddr addr{};
	// Binding to port 0 lets the system choose a free port, and reading the local address back is
	// how the chosen port reaches addr. Non-blocking makes a receive with nothing queued return
	// AUD_ERR_TIMEDOUT instead of waiting. EXPECT is used because ASSERT cannot appear in a
	// constructor.
	Udp()
	{
		EXPECT_EQ(aud_socket_open_udp(&sock, AF_INET), AUD_SUCCESS);
		aud_sockaddr any;
		aud_sockaddr_set_ipv4(&any, kLoopback, 0);
		EXPECT_EQ(aud_socket_bind(sock, &any), AUD_SUCCESS);
		EXPECT_EQ(aud_socket_get_local_address(sock, &addr), AUD_SUCCESS);
		EXPECT_EQ(aud_socket_set_blocking(sock, false), AUD_SUCCESS);
	}
	// aud_socket_close resets sock to invalid and accepts an already invalid handle, so this also
	// runs after a failed open.
	~Udp() { aud_socket_close(&sock); }
};

// len is in and out: the test expects the whole text sent on success and 0 reported on any
// failure, and returns the error for the caller to ASSERT on.
aud_error send_text(const Udp &from, const aud_sockaddr &to, const std::string &text)
{
	size_t len = text.size();
	aud_error e = aud_socket_sendto(from.sock, text.data(), &len, &to);
	EXPECT_EQ(len, e == AUD_SUCCESS ? text.size() : 0u);
	return e;
}

// Waits (at most a second) until sock is readable.
bool wait_readable(aud_socket sock)
{
	// The set holds only sock in its read list, so a successful select with ready equal to 1 means
	// sock itself is readable; a one-second timeout bounds the wait.
	aud_socket_set set;
	aud_socket_set_clear(&set);
	aud_fd_set_add(&set.read, sock);
	aud_time t{1, 0};
	int ready = 0;
	return aud_socket_set_select(&set, &t, &ready) == AUD_SUCCESS && ready == 1;
}

} // namespace

TEST_F(AudSockaddr, ParseIpv4)
{
	// One parse case: the input text, the expected error and, on success, the expected host-order
	// address.
	struct Case
	{
		const char *text;
		aud_error e;
		uint32_t value;
	} cases[] = {
		{"127.0.0.1", AUD_SUCCESS, 0x7F000001u},
		{"255.255.255.255", AUD_SUCCESS, 0xFFFFFFFFu},
		{"0.0.0.0", AUD_SUCCESS, 0},
		{"192.0.2.077", AUD_SUCCESS, 0xC000024Du},
		{"256.0.0.1", AUD_ERR_INVALIDPARAMETER, 0},
		{"1.2.3", AUD_ERR_INVALIDPARAMETER, 0},
		{"1.2.3.4.5", AUD_ERR_INVALIDPARAMETER, 0},
		{"1.2.3.4 ", AUD_ERR_INVALIDPARAMETER, 0},
		{"1..3.4", AUD_ERR_INVALIDPARAMETER, 0},
		{"localhost", AUD_ERR_INVALIDPARAMETER, 0},
		{"", AUD_ERR_INVALIDPARAMETER, 0},
		{"1.2.3.0004", AUD_ERR_INVALIDPARAMETER, 0},
	};
	for (const Case &c : cases)
	{
		aud_sockaddr a;
		EXPECT_EQ(aud_sockaddr_parse_ipv4(c.text, &a), c.e) << c.text;
		if (c.e == AUD_SUCCESS)
		{
			EXPECT_EQ(aud_sockaddr_get_ipv4(&a), c.value) << c.text;
			// A parsed address also records its length as that of an IPv4 sockaddr_in.
			EXPECT_EQ(a.len, sizeof(struct sockaddr_in));
		}
	}
	aud_sockaddr a;
	// A null text is rejected like a malformed one.
	EXPECT_EQ(aud_sockaddr_parse_ipv4(nullptr, &a), AUD_ERR_INVALIDPARAMETER);
}

TEST_F(AudSockaddr, MulticastPortAndText)
{
	aud_sockaddr a;
	struct Case
	{
		uint32_t ip;
		bool mc;
	} cases[] = {
		{0xE0000000u, true},
		{0xEFFFFFFFu, true},
		{0xDFFFFFFFu, false},
		{0xF0000000u, false},
	};
	for (const Case &c : cases)
	{
		aud_sockaddr_set_ipv4(&a, c.ip, 0);
		EXPECT_EQ(aud_sockaddr_is_multicast(&a), c.mc) << std::hex << c.ip;
	}
	aud_sockaddr_set_ipv4(&a, 0xC0000201u, 8900);
	char text[AUD_SOCKADDR_TEXT_SIZE];
	ASSERT_EQ(aud_sockaddr_to_text(&a, true, text, sizeof text), AUD_SUCCESS);
	EXPECT_STREQ(text, "192.0.2.1:8900");
	EXPECT_EQ(aud_sockaddr_set_port(&a, 8850), AUD_SUCCESS);
	EXPECT_EQ(aud_sockaddr_get_port(&a), 8850);
	// A zero-initialised address has no family, so setting a port fails as an unsupported family,
	// formatting fails as unsupported, and it is never multicast.
	aud_sockaddr empty{};
	EXPECT_EQ(aud_sockaddr_set_port(&empty, 1), AUD_ERR_AFNOSUPPORT);
	EXPECT_EQ(aud_sockaddr_to_text(&empty, false, text, sizeof text), AUD_ERR_NOTSUPPORTED);
	EXPECT_FALSE(aud_sockaddr_is_multicast(&empty));
}

TEST_F(AudSockaddr, ResolveWithoutTheNetwork)
{
	aud_sockaddr a;
	// A numeric host and numeric service resolve with no network lookup.
	ASSERT_EQ(aud_sockaddr_resolve(AF_INET, "127.0.0.1", "8900", &a), AUD_SUCCESS);
	EXPECT_EQ(aud_sockaddr_get_ipv4(&a), kLoopback);
	EXPECT_EQ(aud_sockaddr_get_port(&a), 8900);
	ASSERT_EQ(aud_sockaddr_resolve(AF_INET, "localhost", nullptr, &a), AUD_SUCCESS);
	// Only the top byte is checked, as localhost may resolve to any 127.x address.
	EXPECT_EQ(aud_sockaddr_get_ipv4(&a) >> 24, 127u);
	// A null host with an unknown service name is not found; IPv6 is refused as an unsupported
	// family, and with both host and service null the call is invalid.
	EXPECT_EQ(aud_sockaddr_resolve(AF_INET, nullptr, "no-such-service-quen", &a), AUD_ERR_NOTFOUND);
	EXPECT_EQ(aud_sockaddr_resolve(AF_INET6, "::1", nullptr, &a), AUD_ERR_AFNOSUPPORT);
	EXPECT_EQ(aud_sockaddr_resolve(AF_INET, nullptr, nullptr, &a), AUD_ERR_INVALIDPARAMETER);
}

TEST_F(AudSocket, OpenCloseAndInvalidHandles)
{
	aud_socket s = 5;
	EXPECT_EQ(aud_socket_open_udp(&s, AF_INET), AUD_ERR_INVALIDPARAMETER); // not "invalid" on entry
	s = AUD_SOCKET_INVALID;
	ASSERT_EQ(aud_socket_open_udp(&s, AF_INET), AUD_SUCCESS);
	EXPECT_NE(s, AUD_SOCKET_INVALID);
	EXPECT_EQ(aud_socket_close(&s), AUD_SUCCESS);
	EXPECT_EQ(s, AUD_SOCKET_INVALID);
	EXPECT_EQ(aud_socket_close(&s), AUD_SUCCESS); // already invalid

	char buf[4];
	size_t len = sizeof buf;
	// A failed receive also reports zero bytes through len.
	EXPECT_EQ(aud_socket_recv(AUD_SOCKET_INVALID, buf, &len), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(len, 0u);
	EXPECT_EQ(aud_socket_set_blocking(AUD_SOCKET_INVALID, false), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_socket_set_reuse_address(AUD_SOCKET_INVALID, true), AUD_ERR_INVALIDPARAMETER);

	aud_sockaddr unset{};
	s = AUD_SOCKET_INVALID;
	// A failed open-and-connect leaves the handle invalid, so the caller has nothing to close.
	EXPECT_EQ(aud_socket_open_and_connect(&s, &unset), AUD_ERR_AFNOSUPPORT);
	EXPECT_EQ(s, AUD_SOCKET_INVALID);
	// A socket number that is not open maps the system's answer.
#ifdef _WIN32
	EXPECT_EQ(aud_socket_set_blocking(100000, false), AUD_ERR_NOTSOCK);
#else
	// 100000 is used as a number not open as a socket; the system's bad-descriptor answer maps to
	// AUD_ERR_BADF here and to AUD_ERR_NOTSOCK on Windows.
	EXPECT_EQ(aud_socket_set_blocking(100000, false), AUD_ERR_BADF);
#endif
}

TEST_F(AudSocket, SendReceiveAndWouldBlock)
{
	Udp a, b;
	char buf[64];
	size_t len = sizeof buf;
	// On a non-blocking socket, "would block" is reported as AUD_ERR_TIMEDOUT.
	EXPECT_EQ(aud_socket_recv(b.sock, buf, &len), AUD_ERR_TIMEDOUT); // nothing waiting
	ASSERT_EQ(send_text(a, b.addr, "hello"), AUD_SUCCESS);
	ASSERT_TRUE(wait_readable(b.sock));
	aud_sockaddr from;
	// len is reset because the previous receive overwrote it with zero.
	len = sizeof buf;
	ASSERT_EQ(aud_socket_recvfrom(b.sock, buf, &len, &from), AUD_SUCCESS);
	EXPECT_EQ(std::string(buf, len), "hello");
	// The sender's address seen by b matches a's bound port and the loopback address.
	EXPECT_EQ(aud_sockaddr_get_port(&from), aud_sockaddr_get_port(&a.addr));
	EXPECT_EQ(aud_sockaddr_get_ipv4(&from), kLoopback);
}

TEST_F(AudSocket, DatagramLongerThanTheBufferIsMsgSize)
{
	Udp a, b;
	ASSERT_EQ(send_text(a, b.addr, "0123456789"), AUD_SUCCESS);
	ASSERT_TRUE(wait_readable(b.sock));
	char buf[4];
	// The 10-byte datagram meets a 4-byte buffer: the call reports AUD_ERR_MSGSIZE but still fills
	// the buffer and sets len to 4 with the first four bytes.
	size_t len = sizeof buf;
	EXPECT_EQ(aud_socket_recv(b.sock, buf, &len), AUD_ERR_MSGSIZE);
	EXPECT_EQ(len, 4u);
	EXPECT_EQ(std::string(buf, 4), "0123");
}

TEST_F(AudSocket, ReceiveWithPacketInformation)
{
	Udp a, b;
	// Packet information must be enabled before the datagram arrives so that its destination
	// address and interface index come with it.
	ASSERT_EQ(aud_socket_set_packet_info(b.sock, true), AUD_SUCCESS);
	ASSERT_EQ(send_text(a, b.addr, "pkt"), AUD_SUCCESS);
	ASSERT_TRUE(wait_readable(b.sock));
	char buf[16];
	size_t len = sizeof buf;
	aud_sockaddr from, to;
	uint32_t ifindex = 0;
	ASSERT_EQ(aud_socket_recv_pktinfo(b.sock, buf, &len, &from, &to, &ifindex), AUD_SUCCESS);
	EXPECT_EQ(std::string(buf, len), "pkt");
	EXPECT_EQ(aud_sockaddr_get_port(&from), aud_sockaddr_get_port(&a.addr));
	EXPECT_EQ(aud_sockaddr_get_ipv4(&to), kLoopback);
	EXPECT_EQ(aud_sockaddr_get_port(&to), aud_sockaddr_get_port(&b.addr)); // the socket's own port
	aud_interface lo;
	ASSERT_EQ(aud_interface_find_loopback(&lo), AUD_SUCCESS);
	// The reported interface index is compared with the loopback interface's pktinfo_index field.
	EXPECT_EQ(ifindex, lo.pktinfo_index);

	// Each output is optional.
	ASSERT_EQ(send_text(a, b.addr, "again"), AUD_SUCCESS);
	ASSERT_TRUE(wait_readable(b.sock));
	len = sizeof buf;
	// With every output null, only the payload and its length (5 for "again") are returned.
	EXPECT_EQ(aud_socket_recv_pktinfo(b.sock, buf, &len, nullptr, nullptr, nullptr), AUD_SUCCESS);
	EXPECT_EQ(len, 5u);
}

// Linux reports the refusal as ECONNREFUSED, Windows as WSAECONNRESET.
TEST_F(AudSocket, ConnectedSocketReportsPortUnreachableAsARefusal)
{
	// Declared outside the block so the address outlives the Udp, whose destructor frees the port.
	aud_sockaddr closed;
	{
		Udp gone; // bind a port, then free it
		closed = gone.addr;
	}
	SKIP_WITHOUT_UDP_REFUSALS();
	aud_socket s = AUD_SOCKET_INVALID;
	// A connected UDP socket has the refusal for its destination reported to it on a later
	// receive.
	ASSERT_EQ(aud_socket_open_and_connect(&s, &closed), AUD_SUCCESS);
	ASSERT_EQ(aud_socket_set_blocking(s, false), AUD_SUCCESS);
	size_t len = 4;
	ASSERT_EQ(aud_socket_send(s, "ping", &len), AUD_SUCCESS);
	// The pending error is enough to make the socket readable, with no datagram queued.
	ASSERT_TRUE(wait_readable(s));
	char buf[8];
	len = sizeof buf;
#ifdef _WIN32
	EXPECT_EQ(aud_socket_recv(s, buf, &len), AUD_ERR_CONNRESET);
#else
	EXPECT_EQ(aud_socket_recv(s, buf, &len), AUD_ERR_CONNREFUSED);
#endif
	aud_socket_close(&s);
}

TEST_F(AudSocket, ReceiveBufferAskedForIsGiven)
{
	Udp a;
	uint32_t before = 0, after = 0;
	ASSERT_EQ(aud_socket_get_receive_buffer(a.sock, &before), AUD_SUCCESS);
	EXPECT_GT(before, 0u);
	// Below every system's cap: at least what was asked (Linux doubles it).
	const uint32_t asked = before + 64u * 1024u;
	ASSERT_EQ(aud_socket_set_receive_buffer(a.sock, asked), AUD_SUCCESS);
	ASSERT_EQ(aud_socket_get_receive_buffer(a.sock, &after), AUD_SUCCESS);
	EXPECT_GE(after, asked);

	// Zero and 0x80000000 are both refused as sizes.
	EXPECT_EQ(aud_socket_set_receive_buffer(a.sock, 0), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_socket_set_receive_buffer(a.sock, 0x80000000u), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_socket_set_receive_buffer(AUD_SOCKET_INVALID, asked), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_socket_get_receive_buffer(AUD_SOCKET_INVALID, &after), AUD_ERR_INVALIDPARAMETER);
	// A failed read of the size also writes 0 to the output.
	EXPECT_EQ(after, 0u);
	EXPECT_EQ(aud_socket_get_receive_buffer(a.sock, nullptr), AUD_ERR_INVALIDPARAMETER);
}

TEST_F(AudSocket, MulticastOptionsOnLoopbackOnly)
{
	Udp a;
	aud_interface lo;
	ASSERT_EQ(aud_interface_find_loopback(&lo), AUD_SUCCESS);
	aud_sockaddr unicast;
	aud_sockaddr_set_ipv4(&unicast, 0xC0000201u, 0);
	EXPECT_EQ(aud_socket_join_multicast(a.sock, &unicast, &lo), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(aud_socket_leave_multicast(a.sock, &unicast, &lo), AUD_ERR_INVALIDPARAMETER);
	// Only loopback is ever named, so no membership report leaves the machine.
	aud_sockaddr group;
	aud_sockaddr_set_ipv4(&group, 0xEFFF0A0Bu, 0);
	// The join's result is not asserted; leave is checked only after a successful join.
	aud_error joined = aud_socket_join_multicast(a.sock, &group, &lo);
	if (joined == AUD_SUCCESS)
	{
		EXPECT_EQ(aud_socket_leave_multicast(a.sock, &group, &lo), AUD_SUCCESS);
	}
	EXPECT_EQ(aud_socket_set_multicast_interface(a.sock, &lo), AUD_SUCCESS);
	EXPECT_EQ(aud_socket_set_multicast_loopback(a.sock, true), AUD_SUCCESS);
	EXPECT_EQ(aud_socket_set_reuse_address(a.sock, true), AUD_SUCCESS);
}

namespace {

// Counts the datagrams read_one has received; passed as the watch's context pointer.
struct Reader
{
	int datagrams = 0;
};

// Reads at most one datagram per call and counts it only on success, so each dispatch consumes a
// single datagram.
void read_one(aud_cause, aud_socket sock, aud_socket_kind, void *context)
{
	char buf[64];
	size_t len = sizeof buf;
	if (aud_socket_recv(sock, buf, &len) == AUD_SUCCESS)
	{
		static_cast<Reader *>(context)->datagrams++;
	}
}

// The environment is acquired before LoopFixture's SetUp and released after its TearDown, so the
// loop's sockets exist only while the platform is held.
class PollingPass : public LoopFixture
{
  protected:
	void SetUp() override
	{
		ASSERT_EQ(aud_env_acquire(&shared), AUD_SUCCESS);
		LoopFixture::SetUp();
	}
	void TearDown() override
	{
		LoopFixture::TearDown();
		aud_env_release(shared);
	}
	aud_env *shared = nullptr;
};

} // namespace

TEST_F(PollingPass, ApplicationLoopDeliversDatagrams)
{
	Udp a, b;
	Reader reader;
	ASSERT_EQ(
		aud_event_loop_watch_socket(loop, b.sock, AUD_SOCKET_KIND_READ, read_one, &reader, AUD_WATCH_ADD), AUD_SUCCESS);
	ASSERT_EQ(send_text(a, b.addr, "one"), AUD_SUCCESS);
	ASSERT_EQ(send_text(a, b.addr, "two"), AUD_SUCCESS);
	// Waits only until the first datagram is readable; the loop below keeps going while select
	// reports anything.
	ASSERT_TRUE(wait_readable(b.sock));

	aud_socket_set set;
	int ready = 0;
	int passes = 0;
	// Each pass clears the set, lets the registered watches fill it, waits up to 500 microseconds
	// and dispatches what is ready; the loop ends on a pass with nothing ready, and the cap of 10
	// stops it if readiness never ends.
	do
	{
		aud_socket_set_clear(&set);
		ASSERT_EQ(aud_sockets_fill(sockets, &set, nullptr), AUD_SUCCESS);
		// Only b is watched, so the filled set holds exactly one descriptor.
		ASSERT_EQ(set.count, 1u);
		aud_time t{0, 500};
		ASSERT_EQ(aud_socket_set_select(&set, &t, &ready), AUD_SUCCESS);
		ASSERT_EQ(aud_sockets_process(sockets, &set), AUD_SUCCESS);
		passes++;
	} while (ready > 0 && passes < 10);
	EXPECT_EQ(reader.datagrams, 2);
	EXPECT_EQ(passes, 3); // one datagram per pass, then a pass with none
	// Runs while a and b still exist, before their destructors close the sockets.
	aud_event_loop_watch_socket(loop, b.sock, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_ANY);
}

TEST_F(AudSocketSet, SelectKeepsOnlyReadySockets)
{
	Udp a, b, c;
	ASSERT_EQ(send_text(a, c.addr, "x"), AUD_SUCCESS);
	ASSERT_TRUE(wait_readable(c.sock));
	aud_socket_set set;
	aud_socket_set_clear(&set);
	aud_fd_set_add(&set.read, b.sock);
	aud_fd_set_add(&set.read, c.sock);
	// a is only in the write list and b is in read and except; only c has a datagram waiting.
	aud_fd_set_add(&set.write, a.sock);
	aud_fd_set_add(&set.except, b.sock);
	aud_time zero{0, 0};
	// Starts at -1 to show that select writes the count.
	int ready = -1;
	// A zero timeout polls without waiting. The lists are pruned in place to the ready
	// descriptors: c readable and a writable, so 2 in all.
	ASSERT_EQ(aud_socket_set_select(&set, &zero, &ready), AUD_SUCCESS);
	EXPECT_EQ(ready, 2);
	ASSERT_EQ(set.read.count, 1u);
	EXPECT_EQ(set.read.fds[0], c.sock);
	ASSERT_EQ(set.write.count, 1u); // an idle UDP socket is writable
	EXPECT_EQ(set.except.count, 0u);
	EXPECT_EQ(set.count, 2u);
}

TEST_F(PollingPass, RunPassHelperWaitsAndDispatches)
{
	Udp a, b;
	Reader reader;
	int ready = -1;
	// With nothing registered and a null wait, the pass returns at once with ready set to 0.
	ASSERT_EQ(aud_sockets_run_pass(sockets, nullptr, &ready), AUD_SUCCESS); // nothing registered
	EXPECT_EQ(ready, 0);
	ASSERT_EQ(
		aud_event_loop_watch_socket(loop, b.sock, AUD_SOCKET_KIND_READ, read_one, &reader, AUD_WATCH_ADD), AUD_SUCCESS);
	ASSERT_EQ(send_text(a, b.addr, "x"), AUD_SUCCESS);
	// No wait_readable here: the one-second wait given to the pass lets it block until the
	// datagram arrives.
	aud_time wait{1, 0};
	ASSERT_EQ(aud_sockets_run_pass(sockets, &wait, &ready), AUD_SUCCESS);
	EXPECT_EQ(ready, 1);
	EXPECT_EQ(reader.datagrams, 1);
	// A null socket collection is rejected.
	EXPECT_EQ(aud_sockets_run_pass(nullptr, nullptr, nullptr), AUD_ERR_INVALIDPARAMETER);
	aud_event_loop_watch_socket(loop, b.sock, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_ANY);
}

TEST_F(AudSocketSet, ClosedDescriptorIsReportedReadyNotAFailedWait)
{
	aud_socket s = AUD_SOCKET_INVALID;
	ASSERT_EQ(aud_socket_open_udp(&s, AF_INET), AUD_SUCCESS);
	// The number is copied first because aud_socket_close resets s to invalid.
	aud_socket closed = s;
	aud_socket_close(&s);
	aud_socket_set set;
	aud_socket_set_clear(&set);
	aud_fd_set_add(&set.read, closed);
	aud_time zero{0, 0};
	int ready = 0;
	// select succeeds and counts the closed descriptor as ready; only the receive that follows
	// reports the bad descriptor.
	ASSERT_EQ(aud_socket_set_select(&set, &zero, &ready), AUD_SUCCESS);
	EXPECT_EQ(ready, 1);
	char buf[4];
	size_t len = sizeof buf;
#ifdef _WIN32
	EXPECT_EQ(aud_socket_recv(closed, buf, &len), AUD_ERR_NOTSOCK);
#else
	EXPECT_EQ(aud_socket_recv(closed, buf, &len), AUD_ERR_BADF);
#endif
}
