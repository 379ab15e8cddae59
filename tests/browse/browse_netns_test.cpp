// Browsing over the real DNS-SD library against real adverts, inside a
// private network namespace with its own avahi-daemon.
#include <gtest/gtest.h>

#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aud/aud_error.h"
#include "aud/aud_event_loop.h"
#include "aud/aud_log.h"
#include "aud/aud_sockets.h"
#include "aud/aud_time.h"
#include "aud/medianet_env.h"
#include "browse/db_adhoc_browse.h"
#include "browse/db_advert.h"
#include "browse/db_browse.h"
#include "browse/db_txt_builder.h"
#include "browse/db_txt_keys.h"
#include "netns_fixture.h"

using namespace browse_test;

namespace {

const char *const kConmon = "_netaudio-cmc._udp";
const char *const kMedia = "_netaudio-arc._udp";

struct Event
{
	std::string name;
	std::string host;
	db_change change;
	uint32_t types;
};

class BrowseNetns : public ::testing::Test
{
  protected:
	static void SetUpTestSuite() { skip_reason_ = ns_.up(); }

	static void TearDownTestSuite() { ns_.down(); }

	// Every test starts on a daemon without adverts of the kinds browsed
	// (adverts withdrawn by an earlier test stay listed for about a second)
	// and names its own adverts with a prefix of its own, so that no test
	// sees another's adverts, whatever ran before it in the same process.
	void SetUp() override
	{
		if (ns_.broken())
			FAIL() << skip_reason_;
		if (!skip_reason_.empty())
			GTEST_SKIP() << "browse namespace tests skipped: " << skip_reason_;
		prefix_ = "t" + std::to_string(++test_number_) + "-";
		ASSERT_TRUE(wait_instances({kConmon, kMedia}, "", 0, 10)) << "adverts of an earlier test are still listed";
		medianet_env_config *cfg = medianet_env_config_new();
		ASSERT_NE(nullptr, cfg);
		ASSERT_EQ(AUD_SUCCESS, medianet_env_new(cfg, &env_));
		medianet_env_config_delete(cfg);
		sockets_ = medianet_env_get_sockets(env_);
		if (getenv("QUEN_BROWSE_DEBUG"))
		{
			aud_logger *log = medianet_env_get_logger(env_);
			aud_logger_set_gate_level(log, AUD_LOG_DEBUG);
			aud_logger_set_level(log, AUD_LOG_DEST_STDERR, AUD_LOG_DEBUG);
		}
	}

	void TearDown() override
	{
		aud_time_set_source(nullptr);
		db_browse_delete(browse_);
		publishers_.stop_all();
		medianet_env_delete(env_);
		// The next test needs the daemon, whatever this one did to it.
		if (daemon_stopped_)
		{
			EXPECT_TRUE(ns_.avahi_start());
		}
	}

	bool stop_daemon()
	{
		daemon_stopped_ = true;
		return ns_.avahi_stop();
	}

	bool start_daemon()
	{
		daemon_stopped_ = !ns_.avahi_start();
		return !daemon_stopped_;
	}

	// The instance name base for this test.
	std::string name(const std::string &base) const { return prefix_ + base; }

	// Waits until the daemon lists n of this test's instances of type.
	bool wait_published(const char *type, int n, double seconds = 10)
	{
		return wait_instances({type}, prefix_, n, seconds);
	}

	// Creates and starts the browse for media and conmon devices; the start's
	// result must be expected.
	void start(unsigned int max_sockets = 18, aud_error expected = AUD_SUCCESS)
	{
		ASSERT_EQ(
			AUD_SUCCESS, db_browse_new(env_, DB_BROWSE_TYPE_MEDIA_DEVICE | DB_BROWSE_TYPE_CONMON_DEVICE, &browse_));
		ASSERT_EQ(AUD_SUCCESS, db_browse_set_max_sockets(browse_, max_sockets));
		ASSERT_EQ(AUD_SUCCESS, db_browse_set_context(browse_, this));
		ASSERT_EQ(AUD_SUCCESS, db_browse_set_node_callback(browse_, on_node));
		ASSERT_EQ(AUD_SUCCESS, db_browse_set_service_callback(browse_, on_service));
		db_browse_config config;
		ASSERT_EQ(AUD_SUCCESS, db_browse_config_init(&config));
		ASSERT_EQ(expected, db_browse_start_config(browse_, &config));
	}

	static void on_service(db_browse *browse, db_browse_service_state state)
	{
		static_cast<BrowseNetns *>(db_browse_get_context(browse))->service_events_.push_back(state);
	}

	static void on_node(db_browse *browse, const db_browse_event *event, db_change change)
	{
		auto *self = static_cast<BrowseNetns *>(db_browse_get_context(browse));
		ASSERT_EQ(DB_EVENT_DEVICE, event->kind);
		self->events_.push_back({db_node_get_name(event->node), db_node_get_host_name(event->node), change,
			db_node_get_types(event->node, DB_NETWORK_SLOTS)});
	}

	bool has_event(const std::string &name, db_change change) const
	{
		for (const auto &e : events_)
			if (e.name == name && e.change == change)
				return true;
		return false;
	}

	std::vector<Event> events_for(const std::string &name) const
	{
		std::vector<Event> out;
		for (const auto &e : events_)
			if (e.name == name)
				out.push_back(e);
		return out;
	}

	bool wait_node(const std::string &name, double seconds = 10)
	{
		return poll_until(
			sockets_, [&] { return db_browse_find_node(browse_, name.c_str()) != nullptr; }, seconds);
	}

	db_adhoc_browse *adhoc() const { return db_browse_get_adhoc(browse_); }

	static Namespace ns_;
	static std::string skip_reason_;
	static int test_number_;
	std::string prefix_;
	medianet_env *env_ = nullptr;
	aud_sockets *sockets_ = nullptr;
	db_browse *browse_ = nullptr;
	Publishers publishers_;
	std::vector<Event> events_;
	std::vector<db_browse_service_state> service_events_;
	bool daemon_stopped_ = false;
};

Namespace BrowseNetns::ns_;
std::string BrowseNetns::skip_reason_;
int BrowseNetns::test_number_ = 0;

double seconds_since(Clock::time_point t)
{
	return std::chrono::duration<double>(Clock::now() - t).count();
}

TEST_F(BrowseNetns, ConmonAdvertBecomesNodeWithTxtAndHostName)
{
	const std::string dev = name("stage-left");
	start();
	publishers_.publish(dev, kConmon, 8800,
		{"id=0011223344556677", "process=5", "mf=Quen", "model=_51000001", "vid=Quen", "vba=1.2.3.4", "channels=1f",
			"cmcp_vers=1.2.3"});
	ASSERT_TRUE(wait_node(dev));

	const db_node *node = db_browse_find_node(browse_, dev.c_str());
	EXPECT_EQ(dev, db_node_get_name(node));
	std::string host = db_node_get_host_name(node);
	EXPECT_FALSE(host.empty());
	EXPECT_EQ(std::string::npos, host.find('.')) << host;
	EXPECT_EQ(DB_BROWSE_TYPE_CONMON_DEVICE, db_node_get_types(node, DB_NETWORK_PRIMARY));
	EXPECT_EQ(nullptr, db_node_get_media(node));
	const db_conmon_data *c = db_node_get_conmon(node);
	ASSERT_NE(nullptr, c);
	EXPECT_EQ(8800, c->port);
	EXPECT_EQ(0, memcmp(c->id, "\x00\x11\x22\x33\x44\x55\x66\x77", 8));
	EXPECT_EQ(5, c->process);
	EXPECT_EQ(0, memcmp(c->mf, "Quen\0\0\0\0", 8));
	EXPECT_EQ(0, memcmp(c->model, "\x51\x00\x00\x01\0\0\0\0", 8));
	EXPECT_EQ(0, memcmp(c->vba, "\x01\x02\x03\x04", 4));
	EXPECT_EQ(31u, c->channels);

	ASSERT_EQ(1u, events_.size());
	EXPECT_EQ(DB_CHANGE_ADDED, events_[0].change);
	EXPECT_EQ(host, events_[0].host);

	// The first advert gave network 0 its interface: the veth end avahi uses.
	EXPECT_EQ(if_nametoindex("va"), db_adhoc_browse_get_config(adhoc())->interface_index[0]);
	EXPECT_EQ(if_nametoindex("lo"), db_adhoc_browse_get_loopback_index(adhoc()));
}

TEST_F(BrowseNetns, SameNameAsMediaDeviceIsChangeOneThenRemovalInTwoSteps)
{
	const std::string desk = name("desk");
	start();
	pid_t conmon = publishers_.publish(desk, kConmon, 8800, {"id=0011223344556677", "process=0"});
	ASSERT_TRUE(wait_node(desk));
	pid_t media = publishers_.publish(desk, kMedia, 4440,
		{"arcp_vers=2.8.1", "arcp_min=1.0.0", "router_vers=4.2.0", "router_info=desk-router", "mf=Quen", "model=QM16"});
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return has_event(desk, DB_CHANGE_CHANGED); }, 10));

	const db_node *node = db_browse_find_node(browse_, desk.c_str());
	EXPECT_EQ(DB_BROWSE_TYPE_CONMON_DEVICE | DB_BROWSE_TYPE_MEDIA_DEVICE, db_node_get_types(node, DB_NETWORK_SLOTS));
	const db_media_data *m = db_node_get_media(node);
	ASSERT_NE(nullptr, m);
	EXPECT_EQ(4440, m->port);
	EXPECT_EQ(2, m->arcp_vers.major);
	EXPECT_EQ(8, m->arcp_vers.minor);
	EXPECT_STREQ("desk-router", m->router_info);
	EXPECT_EQ(0, memcmp(m->model, "QM16\0\0\0\0", 8));
	EXPECT_EQ(1u, db_browse_get_node_count(browse_));
	const std::string host = db_node_get_host_name(node);

	// Step one: the conmon advert goes; the node stays with its host name.
	events_.clear();
	publishers_.stop(conmon);
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return !events_.empty(); }, 10));
	ASSERT_EQ(1u, events_.size());
	EXPECT_EQ(DB_CHANGE_CHANGED, events_[0].change);
	EXPECT_EQ(DB_BROWSE_TYPE_MEDIA_DEVICE, events_[0].types);
	EXPECT_EQ(host, events_[0].host);
	node = db_browse_find_node(browse_, desk.c_str());
	ASSERT_NE(nullptr, node);
	EXPECT_EQ(nullptr, db_node_get_conmon(node));

	// Step two: the media advert goes too; the node is removed.
	publishers_.stop(media);
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return has_event(desk, DB_CHANGE_REMOVED); }, 10));
	EXPECT_EQ(nullptr, db_browse_find_node(browse_, desk.c_str()));
	EXPECT_EQ(0u, db_browse_get_node_count(browse_));
}

TEST_F(BrowseNetns, LongNamesAndPortZeroAreNotAdded)
{
	const std::string name31 = name(std::string(31 - prefix_.size(), 'n'));
	const std::string name32 = name(std::string(32 - prefix_.size(), 'x'));
	const std::string zero_port = name("zero-port");
	ASSERT_EQ(31u, name31.size());
	ASSERT_EQ(32u, name32.size());
	publishers_.publish(name32, kConmon, 8800, {"process=1"});
	publishers_.publish(zero_port, kConmon, 0, {"process=2"});
	publishers_.publish(name31, kConmon, 8800, {"process=3"});
	ASSERT_TRUE(wait_published(kConmon, 3));
	start();

	// The 31-character name and the port-0 advert are resolved; the
	// 32-character name never is.
	ASSERT_TRUE(wait_node(name31));
	ASSERT_TRUE(poll_until(
		sockets_,
		[&] {
			return db_adhoc_browse_get_resolves_started(adhoc()) >= 2 && db_adhoc_browse_get_active_count(adhoc()) == 0;
		},
		10));
	poll_for(sockets_, 0.3);
	EXPECT_EQ(2u, db_adhoc_browse_get_resolves_started(adhoc()));
	EXPECT_EQ(nullptr, db_browse_find_node(browse_, zero_port.c_str()));
	EXPECT_EQ(nullptr, db_browse_find_node(browse_, name32.c_str()));
	EXPECT_EQ(1u, db_browse_get_node_count(browse_));
}

// Twenty adverts already there when browsing starts: with 18 sockets at most
// 16 resolves run, the rest wait, and all twenty end up in the tree; with 3
// sockets one resolve runs at a time.
TEST_F(BrowseNetns, TwentyAdvertsResolveWithinTheResolveLimit)
{
	for (int i = 0; i < 20; i++)
		publishers_.publish(name("dev-" + std::to_string(i)), kConmon, 8800 + i, {"process=" + std::to_string(i)});
	ASSERT_TRUE(wait_published(kConmon, 20, 15));

	for (unsigned int sockets : {18u, 3u})
	{
		SCOPED_TRACE(sockets);
		events_.clear();
		start(sockets);
		EXPECT_EQ(sockets - 2, db_adhoc_browse_get_max_active(adhoc()));
		unsigned int seen_waiting = 0;
		ASSERT_TRUE(poll_until(
			sockets_,
			[&] {
				seen_waiting = std::max(seen_waiting, db_adhoc_browse_get_waiting_count(adhoc()));
				return db_browse_get_node_count(browse_) == 20;
			},
			20));
		EXPECT_LE(db_adhoc_browse_get_peak_active(adhoc()), sockets - 2);
		EXPECT_GE(db_adhoc_browse_get_resolves_started(adhoc()), 20u);
		EXPECT_EQ(20u, events_.size());
		for (int i = 0; i < 20; i++)
			EXPECT_NE(nullptr, db_browse_find_node(browse_, name("dev-" + std::to_string(i)).c_str())) << i;
		if (sockets == 3)
		{
			EXPECT_EQ(1u, db_adhoc_browse_get_peak_active(adhoc()));
			EXPECT_GT(seen_waiting, 0u);
		}
		db_browse_delete(browse_);
		browse_ = nullptr;
	}
}

// A daemon that stops answering (held with SIGSTOP, as a busy or hung one
// would) holds neither the browse's start nor a pass of the loop: the
// client's calls wait on a thread of their own. Once it answers again, the
// browse finds every advert.
TEST_F(BrowseNetns, AStoppedDaemonHoldsNeitherTheStartNorAPass)
{
	const int count = 10;
	for (int i = 0; i < count; i++)
		publishers_.publish(name("held-" + std::to_string(i)), kConmon, 8800 + i, {"process=" + std::to_string(i)});
	ASSERT_TRUE(wait_published(kConmon, count, 15));
	start();
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return db_browse_get_node_count(browse_) == count; }, 15));
	ASSERT_EQ(AUD_SUCCESS, db_browse_stop(browse_));

	const pid_t daemon = ns_.avahi_pid();
	ASSERT_GT(daemon, 0);
	ASSERT_EQ(0, kill(daemon, SIGSTOP));
	struct Resume
	{
		pid_t pid;
		~Resume() { kill(pid, SIGCONT); }
	} resume{daemon};

	const auto t0 = Clock::now();
	ASSERT_EQ(AUD_SUCCESS, db_browse_start_config(browse_, nullptr));
	EXPECT_LT(seconds_since(t0), 0.5) << "the start waited for the daemon";
	double longest = 0;
	const auto until = Clock::now() + std::chrono::seconds(2);
	while (Clock::now() < until)
	{
		const auto pass = Clock::now();
		poll_once(sockets_);
		longest = std::max(longest, seconds_since(pass));
	}
	EXPECT_LT(longest, 0.3) << "a pass waited for the daemon";
	EXPECT_EQ(0u, db_browse_get_node_count(browse_));

	ASSERT_EQ(0, kill(daemon, SIGCONT));
	EXPECT_TRUE(poll_until(
		sockets_, [&] { return db_browse_get_node_count(browse_) == count; }, 15))
		<< db_browse_get_node_count(browse_) << " of " << count << " found after the daemon answered again";
}

// The daemon gives up a resolve it cannot answer about five seconds after it
// began: a test that needs such a resolve still running checks within this.
const double kUnansweredLifetime = 4.5;

// Twenty adverts whose resolves cannot complete: exactly sixteen run, four
// wait.
TEST_F(BrowseNetns, TwentyPendingAdvertsHoldSixteenResolves)
{
	for (int i = 0; i < 20; i++)
		publishers_.publish(name("ghost-" + std::to_string(i)), kConmon, 8800, {}, "ghost.local");
	ASSERT_TRUE(wait_published(kConmon, 20, 15));
	start();
	ASSERT_TRUE(poll_until(
		sockets_,
		[&] { return db_adhoc_browse_get_active_count(adhoc()) + db_adhoc_browse_get_waiting_count(adhoc()) == 20; },
		kUnansweredLifetime));
	EXPECT_EQ(16u, db_adhoc_browse_get_active_count(adhoc()));
	EXPECT_EQ(4u, db_adhoc_browse_get_waiting_count(adhoc()));
	EXPECT_EQ(16u, db_adhoc_browse_get_peak_active(adhoc()));
	// Two browse sockets and sixteen resolve sockets: the limit of 18 (the
	// connection to the daemon is watched on the client's own thread).
	EXPECT_EQ(18u, aud_event_loop_socket_count(medianet_env_get_event_loop(env_), AUD_SOCKET_KIND_READ));
}

// One resolve at a time, held by an advert that never resolves: the adverts
// behind it wait, and one that disappears meanwhile is never resolved.
TEST_F(BrowseNetns, DisappearingAdvertCancelsItsWaitingResolve)
{
	const std::string blocker = name("blocker");
	const std::string victim_name = name("victim");
	const std::string other = name("other");
	publishers_.publish(blocker, kConmon, 8800, {}, "ghost.local");
	ASSERT_TRUE(wait_published(kConmon, 1));
	start(3);
	bool active = false;
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return db_adhoc_browse_is_pending(adhoc(), blocker.c_str(), &active) && active; }, 10));
	const auto blocker_started = Clock::now();

	// The blocker's resolve must still run until the victim's is cancelled:
	// the messages tell how long that took when it did not.
	pid_t victim = publishers_.publish(victim_name, kConmon, 8801, {});
	publishers_.publish(other, kConmon, 8802, {});
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return db_adhoc_browse_get_waiting_count(adhoc()) == 2; }, 10))
		<< seconds_since(blocker_started) << " s after the blocker's resolve began";
	ASSERT_TRUE(db_adhoc_browse_is_pending(adhoc(), victim_name.c_str(), &active));
	EXPECT_FALSE(active);

	publishers_.stop(victim);
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return !db_adhoc_browse_is_pending(adhoc(), victim_name.c_str(), nullptr); }, 10));
	EXPECT_TRUE(db_adhoc_browse_is_pending(adhoc(), blocker.c_str(), &active) && active)
		<< "removed before the blocker ended (" << seconds_since(blocker_started) << " s after its resolve began)";

	// Once the blocker's resolve fails, the other advert gets its turn in
	// that same pass, although the pass reports the failure.
	ASSERT_TRUE(wait_node(other, 15));
	poll_for(sockets_, 0.3);
	EXPECT_EQ(2u, db_adhoc_browse_get_resolves_started(adhoc()));
	EXPECT_EQ(nullptr, db_browse_find_node(browse_, victim_name.c_str()));
	EXPECT_TRUE(events_for(victim_name).empty());
	EXPECT_EQ(nullptr, db_browse_find_node(browse_, blocker.c_str()));
}

// An advert that goes cancels only its own kind's resolve: the media
// device of the same name is still resolved.
TEST_F(BrowseNetns, DisappearingAdvertLeavesOtherKindOfSameName)
{
	const std::string dual = name("dual");
	// Two kinds, two resolves at once: both held by adverts that never
	// resolve, published before browsing starts so that both run at once.
	publishers_.publish(name("blocker"), kConmon, 8800, {}, "ghost.local");
	publishers_.publish(name("blocker2"), kMedia, 4440, {}, "ghost.local");
	ASSERT_TRUE(wait_published(kConmon, 1));
	ASSERT_TRUE(wait_published(kMedia, 1));
	start(4);
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return db_adhoc_browse_get_active_count(adhoc()) == 2; }, 10));
	const auto blockers_started = Clock::now();

	pid_t conmon = publishers_.publish(dual, kConmon, 8801, {});
	publishers_.publish(dual, kMedia, 4441, {"arcp_vers=1.0.0"});
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return db_adhoc_browse_get_waiting_count(adhoc()) == 2; }, 10))
		<< seconds_since(blockers_started) << " s after the blockers' resolves began";
	publishers_.stop(conmon);
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return db_adhoc_browse_get_waiting_count(adhoc()) == 1; }, 10))
		<< seconds_since(blockers_started) << " s after the blockers' resolves began";
	EXPECT_TRUE(db_adhoc_browse_is_pending(adhoc(), dual.c_str(), nullptr));

	ASSERT_TRUE(wait_node(dual, 15));
	const db_node *node = db_browse_find_node(browse_, dual.c_str());
	EXPECT_EQ(DB_BROWSE_TYPE_MEDIA_DEVICE, db_node_get_types(node, DB_NETWORK_SLOTS));
	EXPECT_EQ(4441, db_node_get_media(node)->port);
}

// The stack's clock for a test: stopped at the moment it is installed and
// moved on only by hand, so that what has expired does not depend on how
// fast the test runs.
aud_time g_clock_base;
int32_t g_clock_offset = 0;
void test_clock(aud_time *out)
{
	*out = g_clock_base;
	out->tv_sec += g_clock_offset;
}

void install_test_clock()
{
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	g_clock_base.tv_sec = (int32_t)ts.tv_sec;
	g_clock_base.tv_usec = (int32_t)(ts.tv_nsec / 1000);
	g_clock_offset = 0;
	aud_time_set_source(test_clock);
}

// A resolve without an answer is dropped after the 30-second resolve
// timeout (on a test clock) and not started again.
TEST_F(BrowseNetns, UnansweredResolveIsDroppedAfterTimeout)
{
	publishers_.publish(name("blocker"), kConmon, 8800, {}, "ghost.local");
	ASSERT_TRUE(wait_published(kConmon, 1));
	install_test_clock();
	start();
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return db_adhoc_browse_get_active_count(adhoc()) == 1; }, 10));

	g_clock_offset = 29;
	poll_for(sockets_, 0.2);
	EXPECT_EQ(1u, db_adhoc_browse_get_active_count(adhoc())) << "dropped before its time";

	// Dropped by the stack's own timeout, before the daemon gives up.
	g_clock_offset = 31;
	bool dropped = poll_until(
		sockets_, [&] { return db_adhoc_browse_get_resolves_timed_out(adhoc()) == 1; }, 2);
	aud_time_set_source(nullptr);
	ASSERT_TRUE(dropped);
	EXPECT_EQ(0u, db_adhoc_browse_get_active_count(adhoc()));
	poll_for(sockets_, 0.5);
	EXPECT_EQ(1u, db_adhoc_browse_get_resolves_started(adhoc()));
	EXPECT_EQ(0u, db_browse_get_node_count(browse_));
}

// An advert published from the event loop with a built TXT record (what the
// simulator does) is found with its data, and goes when it is deleted.
TEST_F(BrowseNetns, OwnAdvertWithBuiltTxtIsFoundAndWithdrawn)
{
	const std::string dev = name("sim-device");
	db_txt_builder *txt = nullptr;
	ASSERT_EQ(AUD_SUCCESS, db_txt_builder_new(&txt));
	const uint8_t mf[8] = {'Q', 'u', 'e', 'n', 0, 0, 0, 0};
	const uint8_t model[8] = {0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 7};
	db_txt_builder_add(txt, DB_TXT_KEY_ID, "a1b2c3d4e5f60718");
	db_txt_builder_add(txt, DB_TXT_KEY_PROCESS, "3");
	db_txt_builder_add_id8_hex(txt, DB_TXT_KEY_MF, mf);
	db_txt_builder_add_id8_hex(txt, DB_TXT_KEY_MODEL, model);
	db_txt_builder_add(txt, DB_TXT_KEY_CHANNELS, "40");

	struct Outcome
	{
		int calls = 0;
		aud_error result = AUD_ERR_NOTFOUND;
		std::string name;
	} outcome;
	auto on_registered = [](db_advert *, aud_error result, const char *name, void *ctx) {
		auto *o = static_cast<Outcome *>(ctx);
		o->calls++;
		o->result = result;
		o->name = name;
	};
	db_advert *created = nullptr;
	aud_error err = db_advert_new(medianet_env_get_event_loop(env_), dev.c_str(), DB_SERVICE_CONMON_DEVICE, 8700,
		db_txt_builder_get_data(txt), db_txt_builder_get_length(txt), on_registered, &outcome, &created);
	db_txt_builder_delete(txt);
	ASSERT_EQ(AUD_SUCCESS, err);
	// Withdrawn however the test ends, before the fixture deletes the loop.
	std::unique_ptr<db_advert, void (*)(db_advert *)> advert(created, db_advert_delete);

	start();
	ASSERT_TRUE(wait_node(dev));
	EXPECT_TRUE(poll_until(
		sockets_, [&] { return outcome.calls > 0; }, 10));
	EXPECT_EQ(AUD_SUCCESS, outcome.result);
	EXPECT_EQ(dev, outcome.name);
	const db_conmon_data *c = db_node_get_conmon(db_browse_find_node(browse_, dev.c_str()));
	ASSERT_NE(nullptr, c);
	EXPECT_EQ(8700, c->port);
	EXPECT_EQ(0, memcmp(c->id, "\xa1\xb2\xc3\xd4\xe5\xf6\x07\x18", 8));
	EXPECT_EQ(3, c->process);
	EXPECT_EQ(0, memcmp(c->mf, mf, 8));
	EXPECT_EQ(0, memcmp(c->model, model, 8));
	EXPECT_EQ(0x40u, c->channels);

	advert.reset();
	EXPECT_TRUE(poll_until(
		sockets_, [&] { return has_event(dev, DB_CHANGE_REMOVED); }, 10));
}

TEST_F(BrowseNetns, StartTwiceAndSocketLimits)
{
	const std::string again = name("again");
	ASSERT_EQ(AUD_SUCCESS, db_browse_new(env_, 5, &browse_));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_browse_set_max_sockets(browse_, 2));
	EXPECT_EQ(AUD_SUCCESS, db_browse_set_max_sockets(browse_, 3));
	ASSERT_EQ(AUD_SUCCESS, db_browse_start_config(browse_, nullptr));
	EXPECT_TRUE(db_browse_is_started(browse_));
	EXPECT_EQ(1u, db_adhoc_browse_get_max_active(adhoc()));
	EXPECT_EQ(AUD_ERR_INVALIDSTATE, db_browse_start_config(browse_, nullptr));
	EXPECT_EQ(AUD_ERR_INVALIDSTATE, db_browse_set_max_sockets(browse_, 18));

	// Stop, then start again: browsing resumes and finds adverts.
	ASSERT_EQ(AUD_SUCCESS, db_browse_stop(browse_));
	EXPECT_FALSE(db_browse_is_started(browse_));
	ASSERT_EQ(AUD_SUCCESS, db_browse_start_config(browse_, nullptr));
	publishers_.publish(again, kConmon, 8800, {});
	EXPECT_TRUE(poll_until(
		sockets_, [&] { return db_browse_find_node(browse_, again.c_str()) != nullptr; }, 10));
}

// The daemon stops while the browse runs and starts again: the loss is
// reported once and the nodes stay meanwhile; after the return the browse
// works again (an advert published then is found within seconds), and a
// device withdrawn during the outage is removed. The adverts that stay are
// published again by their publishers when the daemon is back.
TEST_F(BrowseNetns, DaemonRestartIsReportedOnceKeepsNodesAndBrowsesAgain)
{
	const std::string keep = name("keep");
	const std::string gone = name("gone");
	const std::string late = name("late");
	publishers_.publish(keep, kConmon, 8800, {"process=1"}, "", true);
	pid_t withdrawn = publishers_.publish(gone, kConmon, 8801, {"process=2"}, "", true);
	start();
	ASSERT_TRUE(wait_node(keep));
	ASSERT_TRUE(wait_node(gone));
	events_.clear();

	ASSERT_TRUE(stop_daemon());
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return !service_events_.empty(); }, 5))
		<< "the loss is not noticed";
	EXPECT_EQ(DB_BROWSE_SERVICE_LOST, service_events_[0]);
	EXPECT_EQ(DB_BROWSE_SERVICE_LOST, db_browse_get_service_state(browse_));
	publishers_.stop(withdrawn);
	poll_for(sockets_, 3.5); // the tries after 1 s and 3 s find no daemon
	EXPECT_EQ(1u, service_events_.size()) << "the loss is reported once";
	EXPECT_TRUE(events_.empty()) << "nodes changed while the service was away";
	EXPECT_EQ(2u, db_browse_get_node_count(browse_));
	EXPECT_EQ(DB_ADHOC_WAITING, db_adhoc_browse_get_state(adhoc()));

	ASSERT_TRUE(start_daemon());
	const auto back = Clock::now();
	ASSERT_TRUE(poll_until(
		sockets_, [&] { return service_events_.size() == 2; }, 5))
		<< "the return is not noticed";
	EXPECT_EQ(DB_BROWSE_SERVICE_AVAILABLE, service_events_[1]);
	const double noticed = seconds_since(back);
	publishers_.publish(late, kConmon, 8802, {"process=3"});
	ASSERT_TRUE(wait_node(late, 10)) << "not found after the daemon's return";
	const double found = seconds_since(back);
	std::printf("return noticed %.2f s, new advert found %.2f s after the daemon started again\n", noticed, found);
	EXPECT_LT(found, 4.0);

	ASSERT_TRUE(poll_until(
		sockets_, [&] { return has_event(gone, DB_CHANGE_REMOVED); }, 15))
		<< "the advert withdrawn during the outage is kept";
	EXPECT_EQ(nullptr, db_browse_find_node(browse_, gone.c_str()));
	EXPECT_NE(nullptr, db_browse_find_node(browse_, keep.c_str()));
	EXPECT_FALSE(has_event(keep, DB_CHANGE_REMOVED));
	EXPECT_EQ(2u, service_events_.size());
}

// Browsing started while the daemon is not running fails at once as before,
// but discovery begins once the daemon starts.
TEST_F(BrowseNetns, StartWithoutDaemonFindsDevicesOnceItStarts)
{
	const std::string dev = name("first");
	ASSERT_TRUE(stop_daemon());
	auto t0 = Clock::now();
	start(18, AUD_ERR_DNSSDFAIL);
	EXPECT_LT(seconds_since(t0), 1.0);
	EXPECT_TRUE(db_browse_is_started(browse_));
	EXPECT_EQ(DB_BROWSE_SERVICE_LOST, db_browse_get_service_state(browse_));
	poll_for(sockets_, 1.5);
	EXPECT_TRUE(service_events_.empty()) << "the start's failure is reported again";

	ASSERT_TRUE(start_daemon());
	publishers_.publish(dev, kConmon, 8800, {"process=4"});
	ASSERT_TRUE(wait_node(dev, 10));
	ASSERT_EQ(1u, service_events_.size());
	EXPECT_EQ(DB_BROWSE_SERVICE_AVAILABLE, service_events_[0]);
	EXPECT_EQ(DB_BROWSE_SERVICE_AVAILABLE, db_browse_get_service_state(browse_));
}

// Without a running DNS-SD daemon, starting fails with DNSSDFAIL at once; the
// browse is started all the same and waits for the daemon.
TEST(BrowseNoDaemon, StartFailsWithDnssdFail)
{
	if (run("avahi-daemon -c >/dev/null 2>&1") == 0)
		GTEST_SKIP() << "an avahi-daemon is running; this test needs none";
	medianet_env_config *cfg = medianet_env_config_new();
	medianet_env *env = nullptr;
	ASSERT_EQ(AUD_SUCCESS, medianet_env_new(cfg, &env));
	medianet_env_config_delete(cfg);
	db_browse *browse = nullptr;
	ASSERT_EQ(AUD_SUCCESS, db_browse_new(env, 5, &browse));
	auto t0 = Clock::now();
	EXPECT_EQ(AUD_ERR_DNSSDFAIL, db_browse_start_config(browse, nullptr));
	EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
	EXPECT_TRUE(db_browse_is_started(browse));
	EXPECT_EQ(DB_BROWSE_SERVICE_LOST, db_browse_get_service_state(browse));
	EXPECT_EQ(DB_ADHOC_WAITING, db_adhoc_browse_get_state(db_browse_get_adhoc(browse)));
	db_browse_delete(browse);
	medianet_env_delete(env);
}

} // namespace
