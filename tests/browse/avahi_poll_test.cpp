// The Linux DNS-SD layer's parts that need no daemon: the avahi client's
// event-loop interface over the stack's loop (watches as socket handlers,
// timeouts as timers on the steady clock), the full service names, and the
// reconfirmation the avahi daemon does not have.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "aud/aud_event_loop.h"
#include "aud/aud_sockets.h"
#include "aud/fake_clock.h"
#include "aud/medianet_env.h"
#include "browse/dnssd_avahi_poll.h"
#include "browse/medianet_dnssd.h"

namespace {

class LoopPoll : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		medianet_env_config *cfg = medianet_env_config_new();
		ASSERT_EQ(AUD_SUCCESS, medianet_env_new(cfg, &env_));
		medianet_env_config_delete(cfg);
		loop_ = medianet_env_get_event_loop(env_);
		sockets_ = medianet_env_get_sockets(env_);
		ASSERT_EQ(AUD_SUCCESS, dnssd_avahi_poll_new(loop_, &poll_));
		api_ = dnssd_avahi_poll_get(poll_);
		ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair_));
	}

	void TearDown() override
	{
		dnssd_avahi_poll_delete(poll_);
		close(pair_[0]);
		close(pair_[1]);
		medianet_env_delete(env_);
	}

	void pass() { aud_sockets_run_pass(sockets_, nullptr, nullptr); }

	unsigned int registered(aud_socket_kind kind) const { return aud_event_loop_socket_count(loop_, kind); }

	struct Calls
	{
		int count = 0;
		AvahiWatchEvent event = AvahiWatchEvent(0);
		AvahiWatchEvent seen = AvahiWatchEvent(0); // watch_get_events inside the callback
		bool free_itself = false;
		const AvahiPoll *api = nullptr;
	};

	static void on_watch(AvahiWatch *w, int fd, AvahiWatchEvent event, void *userdata)
	{
		auto *c = static_cast<Calls *>(userdata);
		c->count++;
		c->event = event;
		c->seen = c->api->watch_get_events(w);
		if (event & AVAHI_WATCH_IN)
		{
			char byte;
			(void)!read(fd, &byte, 1);
		}
		if (c->free_itself)
			c->api->watch_free(w);
	}

	static void on_timeout(AvahiTimeout *t, void *userdata)
	{
		auto *c = static_cast<Calls *>(userdata);
		c->count++;
		if (c->free_itself)
			c->api->timeout_free(t);
	}

	FakeClock clock_;
	medianet_env *env_ = nullptr;
	aud_event_loop *loop_ = nullptr;
	aud_sockets *sockets_ = nullptr;
	dnssd_avahi_poll *poll_ = nullptr;
	const AvahiPoll *api_ = nullptr;
	int pair_[2] = {-1, -1};
};

TEST_F(LoopPoll, WatchesAreSocketHandlersOfTheLoop)
{
	Calls in;
	in.api = api_;
	AvahiWatch *w = api_->watch_new(api_, pair_[0], AVAHI_WATCH_IN, on_watch, &in);
	ASSERT_NE(nullptr, w);
	EXPECT_EQ(1u, registered(AUD_SOCKET_KIND_READ));
	pass();
	EXPECT_EQ(0, in.count) << "called without data";

	ASSERT_EQ(1, write(pair_[1], "x", 1));
	pass();
	EXPECT_EQ(1, in.count);
	EXPECT_EQ(AVAHI_WATCH_IN, in.event);
	EXPECT_EQ(AVAHI_WATCH_IN, in.seen);
	EXPECT_EQ(AvahiWatchEvent(0), api_->watch_get_events(w)) << "events outside the callback";

	// Waiting for nothing: no registration, no call.
	api_->watch_update(w, AvahiWatchEvent(0));
	EXPECT_EQ(0u, registered(AUD_SOCKET_KIND_READ));
	ASSERT_EQ(1, write(pair_[1], "y", 1));
	pass();
	EXPECT_EQ(1, in.count);
	api_->watch_update(w, AVAHI_WATCH_IN);
	pass();
	EXPECT_EQ(2, in.count);

	// A second watch of the same descriptor for writing, which frees itself
	// in its callback; the reading one stays.
	Calls out;
	out.api = api_;
	out.free_itself = true;
	ASSERT_NE(nullptr, api_->watch_new(api_, pair_[0], AVAHI_WATCH_OUT, on_watch, &out));
	EXPECT_EQ(1u, registered(AUD_SOCKET_KIND_WRITE));
	pass();
	EXPECT_EQ(1, out.count);
	EXPECT_EQ(AVAHI_WATCH_OUT, out.event);
	EXPECT_EQ(0u, registered(AUD_SOCKET_KIND_WRITE));
	EXPECT_EQ(1u, registered(AUD_SOCKET_KIND_READ));
	pass();
	EXPECT_EQ(1, out.count);

	// Deleting the poll lets go of what avahi never freed.
	dnssd_avahi_poll_delete(poll_);
	poll_ = nullptr;
	EXPECT_EQ(0u, registered(AUD_SOCKET_KIND_READ));
}

// avahi gives absolute wall-clock times; they become delays on the loop's
// own clock (here a fake one that does not move with the wall clock).
TEST_F(LoopPoll, TimeoutsAreTimersOnTheLoopsClock)
{
	Calls c;
	c.api = api_;
	struct timeval now;
	gettimeofday(&now, nullptr);
	struct timeval in_five = now;
	in_five.tv_sec += 5;
	AvahiTimeout *t = api_->timeout_new(api_, &in_five, on_timeout, &c);
	ASSERT_NE(nullptr, t);
	clock_.advance_ms(4900);
	pass();
	EXPECT_EQ(0, c.count);
	clock_.advance_ms(200);
	pass();
	EXPECT_EQ(1, c.count);
	clock_.advance_ms(10000);
	pass();
	EXPECT_EQ(1, c.count) << "a timeout fires once";

	// A time already past fires on the next pass; disabled, it does not.
	api_->timeout_update(t, &now);
	api_->timeout_update(t, nullptr);
	pass();
	EXPECT_EQ(1, c.count);
	api_->timeout_update(t, &now);
	pass();
	EXPECT_EQ(2, c.count);
	api_->timeout_free(t);

	Calls once;
	once.api = api_;
	once.free_itself = true;
	ASSERT_NE(nullptr, api_->timeout_new(api_, &now, on_timeout, &once));
	ASSERT_NE(nullptr, api_->timeout_new(api_, nullptr, on_timeout, &c)); // never set: freed with the poll
	pass();
	EXPECT_EQ(1, once.count);
	EXPECT_EQ(2, c.count);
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
