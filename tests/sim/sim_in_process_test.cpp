// The simulator in the test's own process, as the controller's tests run
// it: real sockets on free loopback ports, driven by poll() from this one
// thread, and the stack's clock replaced by a fake one that only the test
// moves.
#include "aud/fake_clock.h"
#include "in_process.h"
#include "sim_test_util.h"

#include "aud/aud_socket.h"
#include "aud/aud_time.h"

#include <gtest/gtest.h>

#include <optional>

using namespace simtest;

namespace {

const char *const kScenario = R"({
  "devices": [{"name": "Alpha", "sample_rate": 48000}],
  "timeline": [{"at_ms": 1000, "action": "set", "device": "Alpha", "sample_rate": 44100}]
})";

// A UDP socket of the stack connected to one of the simulator's ports; what
// arrives is read after the simulator's pass.
class Client
{
  public:
	Client(quensim::InProcessSimulator &sim, uint16_t port) : sim_(sim)
	{
		aud_sockaddr to{};
		aud_sockaddr_set_ipv4(&to, 0x7F000001, port);
		EXPECT_EQ(aud_socket_open_and_connect(&sock_, &to), AUD_SUCCESS);
		EXPECT_EQ(aud_socket_set_blocking(sock_, false), AUD_SUCCESS);
	}
	~Client() { aud_socket_close(&sock_); }

	void send(const Bytes &b)
	{
		size_t len = b.size();
		EXPECT_EQ(aud_socket_send(sock_, b.data(), &len), AUD_SUCCESS);
	}
	// Lets the simulator answer, then reads every datagram that came. The
	// fake clock stands still meanwhile: only what was due runs.
	std::vector<Bytes> exchange()
	{
		std::vector<Bytes> got;
		// Loopback delivery takes a moment on some systems: a few passes,
		// waiting a millisecond of real time between them.
		for (int pass = 0; pass < 20; pass++)
		{
			sim_.poll();
			Bytes b(2048);
			size_t len = b.size();
			while (aud_socket_recv(sock_, b.data(), &len) == AUD_SUCCESS)
			{
				got.emplace_back(b.begin(), b.begin() + len);
				len = b.size();
			}
			const aud_time ms{0, 1000};
			aud_sleep(&ms);
		}
		return got;
	}

  private:
	quensim::InProcessSimulator &sim_;
	aud_socket sock_ = AUD_SOCKET_INVALID;
};

TEST(InProcess, AnswersOverLoopbackAndRunsTimersOnTheFakeClock)
{
	FakeClock clock;
	quensim::InProcessSimulator sim;
	ASSERT_EQ(sim.start(quensim::load_scenario_text(kScenario)), AUD_SUCCESS);
	ASSERT_NE(sim.conmon_port(), 0);
	ASSERT_NE(sim.manager_port(), 0);
	Client conmon(sim, sim.conmon_port());

	conmon.send(connect_request(0x1503, 1, "Test"));
	conmon.send(register_request(2, 2, 1));
	conmon.send(subscribe_request(3, 2, ""));
	ASSERT_EQ(conmon.exchange().size(), 3u + 4);

	// The device's answer waits for its delay on the fake clock.
	conmon.send(send_message(4, "Alpha", srate_control(96000)));
	EXPECT_TRUE(conmon.exchange().empty());
	clock.advance_ms(5);
	auto answered = conmon.exchange();
	ASSERT_EQ(answered.size(), 2u);
	EXPECT_EQ(answered[0], head(0x1503, 10, 4, 0x0400, 1));
	EXPECT_EQ(be32(answered[1], 72 + 12), 96000u);

	// The timeline runs on the same clock.
	clock.advance_ms(994);
	EXPECT_TRUE(conmon.exchange().empty());
	clock.advance_ms(1);
	auto changed = conmon.exchange();
	ASSERT_EQ(changed.size(), 1u);
	EXPECT_EQ(be32(changed[0], 72 + 12), 44100u);
	EXPECT_EQ(sim.simulator().state()["devices"][0]["sampleRate"], 44100);

	// An event applied now; and the manager on its own port.
	quensim::TimelineEvent leave;
	leave.action = "leave";
	leave.device = "Alpha";
	sim.simulator().apply(leave);
	auto left = conmon.exchange();
	ASSERT_EQ(left.size(), 1u);
	EXPECT_EQ(le16(left[0], 6), 0x0521u); // Subscriptions Changed
	Client manager(sim, sim.manager_port());
	manager.send(Pack().be16(0x1001).be16(20).be16(1).be16(0).be16(0).be16(40000).zeros(8).b);
	auto keepalive = manager.exchange();
	ASSERT_EQ(keepalive.size(), 1u);
	EXPECT_EQ(be16(keepalive[0], 8), 129u); // "Not connected"
}

} // namespace
