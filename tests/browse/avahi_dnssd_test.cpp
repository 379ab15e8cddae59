// The Linux DNS-SD layer without a daemon: the full service names, the
// reconfirmation the avahi daemon does not have, and a system bus that is
// missing or never answers, which must not hold the caller's thread: the
// client lives on a thread of its own.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "aud/aud_event_loop.h"
#include "aud/aud_sockets.h"
#include "aud/medianet_env.h"
#include "browse/medianet_dnssd.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t)
{
	return std::chrono::duration<double>(Clock::now() - t).count();
}

void browse_reply(medianet_dnssd *, uint32_t, uint32_t, int32_t, const char *, const char *, const char *, void *)
{}

void resolve_reply(medianet_dnssd *, uint32_t, uint32_t, int32_t, const char *, const char *, uint16_t, uint16_t,
	const unsigned char *, void *)
{}

void register_reply(medianet_dnssd *, uint32_t, int32_t, const char *, const char *, const char *, void *)
{}

void on_readable(aud_cause, aud_socket, aud_socket_kind, void *)
{}

void on_up(void *)
{}

// The system bus is pointed at a path of the process's own, set once (the
// client threads of earlier tests may still read it); a test that wants a
// bus there makes one.
class NoDaemon : public ::testing::Test
{
  protected:
	static void SetUpTestSuite()
	{
		path_ = "/tmp/quen-bus-" + std::to_string(getpid());
		setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path_).c_str(), 1);
	}

	void SetUp() override
	{
		unlink(path_.c_str());
		medianet_env_config *cfg = medianet_env_config_new();
		ASSERT_EQ(AUD_SUCCESS, medianet_env_new(cfg, &env_));
		medianet_env_config_delete(cfg);
		loop_ = medianet_env_get_event_loop(env_);
	}

	void TearDown() override
	{
		medianet_env_delete(env_);
		if (listener_ >= 0)
			close(listener_);
		unlink(path_.c_str());
	}

	// A bus socket that takes connections and never says a word.
	void silent_bus()
	{
		listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
		ASSERT_GE(listener_, 0);
		sockaddr_un addr{};
		addr.sun_family = AF_UNIX;
		ASSERT_LT(path_.size(), sizeof addr.sun_path);
		std::copy(path_.begin(), path_.end(), addr.sun_path);
		ASSERT_EQ(0, bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
		ASSERT_EQ(0, listen(listener_, 8));
	}

	// Every kind of operation is refused as "service not running", quickly,
	// and leaves nothing behind.
	void expect_refused(double limit_seconds)
	{
		const unsigned int sockets = aud_event_loop_socket_count(loop_, AUD_SOCKET_KIND_READ);
		const auto t0 = Clock::now();
		medianet_dnssd *op = reinterpret_cast<medianet_dnssd *>(&op);
		int32_t dns_error = 0;
		EXPECT_EQ(AUD_ERR_DNSSDFAIL,
			medianet_dnssd_browse(
				loop_, "_netaudio-cmc._udp.", browse_reply, nullptr, on_readable, nullptr, &op, &dns_error));
		EXPECT_EQ(nullptr, op);
		EXPECT_EQ(MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING, dns_error);
		EXPECT_EQ(AUD_ERR_DNSSDFAIL,
			medianet_dnssd_resolve(loop_, 0, "desk", "_netaudio-cmc._udp.", resolve_reply, nullptr, on_readable,
				nullptr, &op, &dns_error));
		EXPECT_EQ(MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING, dns_error);
		EXPECT_EQ(AUD_ERR_DNSSDFAIL,
			medianet_dnssd_register(loop_, "desk", "_netaudio-cmc._udp.", 8800, nullptr, 0, register_reply, nullptr,
				on_readable, nullptr, &op, &dns_error));
		EXPECT_EQ(MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING, dns_error);
		EXPECT_LT(seconds_since(t0), limit_seconds);
		EXPECT_EQ(sockets, aud_event_loop_socket_count(loop_, AUD_SOCKET_KIND_READ));
	}

	static std::string path_;
	int listener_ = -1;
	medianet_env *env_ = nullptr;
	aud_event_loop *loop_ = nullptr;
};

std::string NoDaemon::path_;

// No system bus at all: the operations are refused at once; a watch for the
// service's return can still be made, and ended.
TEST_F(NoDaemon, WithoutABusEveryOperationIsRefusedAtOnce)
{
	medianet_dnssd *watch = nullptr;
	ASSERT_EQ(AUD_SUCCESS, medianet_dnssd_watch_service(loop_, on_up, nullptr, &watch));
	EXPECT_EQ(AUD_SOCKET_INVALID, medianet_dnssd_get_socket(watch));
	expect_refused(1.0);
	medianet_dnssd_delete(watch);
}

// A bus that never answers holds the client's thread (the library's calls
// wait for it), not the caller's: after the short wait for the new
// connection's first state, operations are taken (the client's thread will
// make them or fail them when the bus answers) and ended at once.
TEST_F(NoDaemon, ABusThatNeverAnswersHoldsNoCaller)
{
	silent_bus();
	const auto t0 = Clock::now();
	std::vector<medianet_dnssd *> ops;
	for (int round = 0; round < 3; round++)
	{
		medianet_dnssd *op = nullptr;
		int32_t dns_error = 0;
		ASSERT_EQ(AUD_SUCCESS,
			medianet_dnssd_browse(
				loop_, "_netaudio-cmc._udp.", browse_reply, nullptr, on_readable, nullptr, &op, &dns_error));
		ops.push_back(op);
		ASSERT_EQ(AUD_SUCCESS,
			medianet_dnssd_resolve(loop_, 0, "desk", "_netaudio-cmc._udp.", resolve_reply, nullptr, on_readable,
				nullptr, &op, &dns_error));
		ops.push_back(op);
		ASSERT_EQ(AUD_SUCCESS,
			medianet_dnssd_register(loop_, "desk", "_netaudio-cmc._udp.", 8800, nullptr, 0, register_reply, nullptr,
				on_readable, nullptr, &op, &dns_error));
		ops.push_back(op);
		ASSERT_EQ(AUD_SUCCESS, medianet_dnssd_watch_service(loop_, on_up, nullptr, &op));
		ops.push_back(op);
	}
	EXPECT_LT(seconds_since(t0), 1.0);
	const auto t1 = Clock::now();
	for (medianet_dnssd *op : ops)
		medianet_dnssd_delete(op);
	EXPECT_LT(seconds_since(t1), 0.1);
	EXPECT_EQ(0u, aud_event_loop_socket_count(loop_, AUD_SOCKET_KIND_READ));
}

TEST(AvahiDnssd, FullNamesAndReconfirmation)
{
	const struct
	{
		const char *name;
		const char *type;
		const char *full;
	} cases[] = {
		{"desk", "_netaudio-cmc._udp.", "desk._netaudio-cmc._udp.local."},
		{"desk", "_netaudio-arc._udp", "desk._netaudio-arc._udp.local."},
		{"a.b", "_netaudio-cmc._udp.", "a\\.b._netaudio-cmc._udp.local."},
		{"Stage Left", "_netaudio-cmc._udp.", "Stage\\032Left._netaudio-cmc._udp.local."},
		{"back\\slash", "_netaudio-cmc._udp.", "back\\\\slash._netaudio-cmc._udp.local."},
	};
	for (const auto &c : cases)
	{
		char full[MEDIANET_DNSSD_FULL_NAME_SIZE];
		ASSERT_EQ(AUD_SUCCESS, medianet_dnssd_full_name(full, c.name, c.type)) << c.name;
		EXPECT_EQ(std::string(c.full), full);
	}
	char full[MEDIANET_DNSSD_FULL_NAME_SIZE];
	EXPECT_EQ(AUD_ERR_DNSSDFAIL, medianet_dnssd_full_name(full, "desk", ""));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, medianet_dnssd_full_name(full, nullptr, "_x._udp."));

	int32_t dns_error = 0;
	EXPECT_EQ(AUD_ERR_DNSSDFAIL, medianet_dnssd_reconfirm_ptr(2, "desk._netaudio-cmc._udp.local.", &dns_error));
	EXPECT_EQ(MEDIANET_DNSSD_ERR_UNSUPPORTED, dns_error);
}

} // namespace
