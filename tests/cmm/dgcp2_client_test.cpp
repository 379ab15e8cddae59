// The transport on its own: argument checks, the request slot, and a
// connectionless transport with its own identifier.
#include <gtest/gtest.h>

#include "aud/aud_env.h"
#include "aud/aud_socket.h"
#include "cmm/dgcp2_client.h"
#include "fake_manager.h"

namespace {

using cmmtest::FakeManager;

// Each test gets an environment with a logger and an event loop, a client in the mode that needs
// that loop, and a non-blocking UDP socket connected to the fake manager on 127.0.0.1.
struct Transport : ::testing::Test
{
	aud_env *env = nullptr;
	dgcp2_client *client = nullptr;
	aud_socket sock = AUD_SOCKET_INVALID;
	FakeManager manager;

	void SetUp() override
	{
		ASSERT_EQ(aud_env_new(AUD_ENV_OPTION_LOGGER | AUD_ENV_OPTION_EVENT_LOOP, &env), AUD_SUCCESS);
		client = dgcp2_client_new(env, true);
		ASSERT_NE(client, nullptr);
		aud_sockaddr to;
		aud_sockaddr_set_ipv4(&to, 0x7F000001u, manager.port);
		ASSERT_EQ(aud_socket_open_and_connect(&sock, &to), AUD_SUCCESS);
		ASSERT_EQ(aud_socket_set_blocking(sock, false), AUD_SUCCESS);
	}

	void TearDown() override
	{
		// The client is deleted before its socket is closed and before the environment it was
		// created from.
		dgcp2_client_delete(client);
		aud_socket_close(&sock);
		aud_env_delete(env);
	}
};

TEST_F(Transport, ArgumentsAndTheSlot)
{
	const aud_time ten = {10, 0}, zero = {0, 0};
	// Initialise rejects an invalid socket; set_keepalives rejects version 0, a zero first
	// interval and a null second time.
	EXPECT_EQ(dgcp2_client_initialise(client, nullptr, AUD_SOCKET_INVALID, true), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(dgcp2_client_set_keepalives(client, 0, &ten, &ten), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(dgcp2_client_set_keepalives(client, 0x1001, &zero, &ten), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(dgcp2_client_set_keepalives(client, 0x1001, &ten, nullptr), AUD_ERR_INVALIDPARAMETER);

	dgcp2_request *a = nullptr;
	dgcp2_request *b = nullptr;
	// There is one request slot: a second acquire fails with AUD_ERR_NOBUFS until the first is
	// released, and then the same request comes back.
	ASSERT_EQ(dgcp2_client_acquire_request(client, &a), AUD_SUCCESS);
	EXPECT_EQ(dgcp2_client_acquire_request(client, &b), AUD_ERR_NOBUFS);
	ASSERT_EQ(dgcp2_client_release_request(a), AUD_SUCCESS);
	ASSERT_EQ(dgcp2_client_acquire_request(client, &b), AUD_SUCCESS);
	EXPECT_EQ(a, b);

	// not initialised: nothing to send on
	dgcp2_message_init(dgcp2_request_get_message(b), 0x1001, DGCP2_OPCODE_CONNECT);
	// Before initialise there is no socket, so sending is refused as a state error.
	EXPECT_EQ(dgcp2_client_send_message(client, dgcp2_request_get_message(b)), AUD_ERR_INVALIDSTATE);

	ASSERT_EQ(dgcp2_client_initialise(client, nullptr, sock, true), AUD_SUCCESS);
	EXPECT_EQ(dgcp2_client_initialise(client, nullptr, sock, true), AUD_ERR_INVALIDSTATE);
	// a connection-oriented transport that is disconnected sends only a connect
	dgcp2_message_init(dgcp2_request_get_message(b), 0x1001, 0x110);
	// Passing true to initialise makes the transport connection-oriented; while disconnected it
	// refuses opcode 0x110, and the refusal releases the slot.
	EXPECT_EQ(dgcp2_client_send_request(b), AUD_ERR_INVALIDSTATE);
	EXPECT_EQ(dgcp2_client_acquire_request(client, &a), AUD_SUCCESS); // the refusal freed the slot
}

TEST_F(Transport, ConnectionlessWithItsOwnIdentifier)
{
	// Eight identifier bytes and client port 4321; passing false makes the transport
	// connectionless, and it sends with this identity.
	const dgcp2_client_id id = {{1, 2, 3, 4, 5, 6, 7, 8}, 4321};
	ASSERT_EQ(dgcp2_client_initialise(client, &id, sock, false), AUD_SUCCESS);
	dgcp2_request *r;
	ASSERT_EQ(dgcp2_client_acquire_request(client, &r), AUD_SUCCESS);
	dgcp2_message_init(dgcp2_request_get_message(r), 0x1001, 0x110);
	ASSERT_EQ(dgcp2_client_send_request(r), AUD_SUCCESS);
	EXPECT_EQ(dgcp2_client_get_state(client), DGCP2_CLIENT_STATE_DISCONNECTED);
	manager.serve();
	ASSERT_EQ(manager.received.size(), 1u);
	const auto &d = manager.received[0];
	// The header carries the client port at offset 10 and the identifier in bytes 12 to 19.
	EXPECT_EQ(d.clientPort(), 4321);
	EXPECT_EQ(
		std::vector<uint8_t>(d.bytes.begin() + 12, d.bytes.end()), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));

	// its response is reported although nothing is "connected"
	static int responses;
	// The callback lambda has no captures, so the counter is static to be reachable from it; it is
	// reset because a static keeps its value across runs.
	responses = 0;
	dgcp2_client_set_event_callback(client, [](dgcp2_client *, const dgcp2_client_event *e) {
		if (e->flags == DGCP2_EVENT_RESPONSE && e->message)
			responses++;
	});
	// Status 1 marks a response, sent with the request's own seqnum.
	manager.send(d.seqnum(), 0x110, 1, {});
	ASSERT_EQ(dgcp2_client_process(client), AUD_SUCCESS);
	EXPECT_EQ(responses, 1);
	// The response released the request slot, so it can be acquired again.
	EXPECT_EQ(dgcp2_client_acquire_request(client, &r), AUD_SUCCESS);
}

TEST(TransportEnv, NeedsALoopForTheEventLoopMode)
{
	// A null environment gives no client; an environment without an event loop gives none in
	// event-loop mode but does in the other, where keepalives are not supported.
	EXPECT_EQ(dgcp2_client_new(nullptr, false), nullptr);
	aud_env *env = nullptr;
	ASSERT_EQ(aud_env_new(AUD_ENV_OPTION_LOGGER, &env), AUD_SUCCESS);
	EXPECT_EQ(dgcp2_client_new(env, true), nullptr);
	dgcp2_client *c = dgcp2_client_new(env, false);
	ASSERT_NE(c, nullptr);
	const aud_time ten = {10, 0};
	EXPECT_EQ(dgcp2_client_set_keepalives(c, 0x1001, &ten, &ten), AUD_ERR_NOTSUPPORTED);
	dgcp2_client_delete(c);
	aud_env_delete(env);
}

} // namespace
