// Losing and regaining the DNS-SD service, over a scripted DNS-SD layer and
// a fake clock: the loss reported once with the nodes kept, the pauses
// between tries, the return, and the removal of what did not come back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "aud/aud_sockets.h"
#include "aud/fake_clock.h"
#include "aud/medianet_env.h"
#include "browse/db_adhoc_browse.h"
#include "browse/db_browse.h"
#include "browse/db_txt_keys.h"
#include "scripted_dnssd.h"

namespace {

const std::string kConmon = DB_SERVICE_CONMON_DEVICE;
const std::string kMedia = DB_SERVICE_MEDIA_DEVICE;
const uint32_t kInterface = 2;
const int32_t kNotRunning = MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING;

using ServiceEvents = std::vector<db_browse_service_state>;

class DnssdService : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		medianet_env_config *cfg = medianet_env_config_new();
		ASSERT_EQ(AUD_SUCCESS, medianet_env_new(cfg, &env_));
		medianet_env_config_delete(cfg);
		sockets_ = medianet_env_get_sockets(env_);
		make_browse();
	}

	void TearDown() override
	{
		db_browse_delete(browse_);
		medianet_env_delete(env_);
		scripted::reset();
	}

	// A new browse over a new scripted service.
	void make_browse()
	{
		db_browse_delete(browse_);
		browse_ = nullptr;
		scripted::reset();
		service_.clear();
		nodes_.clear();
		ASSERT_EQ(
			AUD_SUCCESS, db_browse_new(env_, DB_BROWSE_TYPE_MEDIA_DEVICE | DB_BROWSE_TYPE_CONMON_DEVICE, &browse_));
		db_browse_set_context(browse_, this);
		db_browse_set_node_callback(browse_, [](db_browse *b, const db_browse_event *e, db_change change) {
			static_cast<DnssdService *>(db_browse_get_context(b))
				->nodes_.emplace_back(db_node_get_name(e->node), change);
		});
		db_browse_set_service_callback(browse_, [](db_browse *b, db_browse_service_state state) {
			static_cast<DnssdService *>(db_browse_get_context(b))->service_.push_back(state);
		});
	}

	// A few passes of the loop: the deferred processing, then what it queued.
	void run()
	{
		for (int i = 0; i < 3; i++)
			aud_sockets_run_pass(sockets_, nullptr, nullptr);
	}

	void advance_ms(int64_t ms)
	{
		clock_.advance_ms(ms);
		run();
	}

	// An advert that appears and is resolved becomes a node.
	void discover(const std::string &name, const std::string &type = kConmon)
	{
		ASSERT_TRUE(scripted::appear(type, name, kInterface));
		run();
		ASSERT_TRUE(scripted::resolved(name, "host.local.", 8800, {"process=1"}));
		run();
		ASSERT_NE(nullptr, db_browse_find_node(browse_, name.c_str()));
	}

	bool has(const std::string &name) const { return db_browse_find_node(browse_, name.c_str()) != nullptr; }
	unsigned int browse_calls() const { return scripted::service().browse_calls; }
	db_adhoc_browse *adhoc() const { return db_browse_get_adhoc(browse_); }

	FakeClock clock_;
	medianet_env *env_ = nullptr;
	aud_sockets *sockets_ = nullptr;
	db_browse *browse_ = nullptr;
	ServiceEvents service_;
	std::vector<std::pair<std::string, db_change>> nodes_;
};

// The service goes away, told by error replies (Linux) or by failing
// processing (Windows): reported once, the nodes stay, every operation is
// let go (so that no dead socket stays watched), and the browses are tried
// again after 1 s, then pauses doubled up to 30 s where the service's return
// is watched (Linux); where it cannot be (Windows), up to 2 s, so that
// browsing returns within seconds however long the service was away. The
// return is reported.
struct LossCase
{
	const char *what;
	bool through_process;
	bool can_watch;
	std::vector<unsigned int> pauses;
};

TEST_F(DnssdService, LossIsReportedOnceNodesStayAndTriesBackOff)
{
	const LossCase cases[] = {
		{"error replies, watched service", false, true, {1, 2, 4, 8, 16, 30, 30}},
		{"failing processing, watched service", true, true, {1, 2, 4, 8, 16, 30, 30}},
		{"failing processing, no watch", true, false, {1, 2, 2, 2, 2}},
	};
	for (const LossCase &c : cases)
	{
		SCOPED_TRACE(c.what);
		make_browse();
		scripted::service().can_watch = c.can_watch;
		ASSERT_EQ(AUD_SUCCESS, db_browse_start_config(browse_, nullptr));
		discover("desk");
		discover("stage");
		ASSERT_TRUE(scripted::appear(kConmon, "pending", kInterface)); // its resolve runs
		run();
		ASSERT_EQ(1u, db_adhoc_browse_get_active_count(adhoc()));
		nodes_.clear();

		scripted::go_away(kNotRunning, c.through_process);
		run();
		EXPECT_EQ(ServiceEvents{DB_BROWSE_SERVICE_LOST}, service_);
		EXPECT_EQ(DB_BROWSE_SERVICE_LOST, db_browse_get_service_state(browse_));
		EXPECT_EQ(DB_ADHOC_WAITING, db_adhoc_browse_get_state(adhoc()));
		EXPECT_EQ(0u, scripted::live_operations());
		EXPECT_EQ(0u, db_adhoc_browse_get_active_count(adhoc()));

		for (unsigned int pause : c.pauses)
		{
			SCOPED_TRACE(pause);
			EXPECT_EQ(pause, db_adhoc_browse_get_retry_seconds(adhoc()));
			const unsigned int calls = browse_calls();
			advance_ms(pause * 1000 - 1);
			EXPECT_EQ(calls, browse_calls()) << "tried before the pause was over";
			advance_ms(1);
			EXPECT_EQ(calls + 1, browse_calls()) << "no try after the pause";
		}
		EXPECT_EQ(1u, service_.size());
		EXPECT_TRUE(nodes_.empty()) << "nodes changed while the service was away";
		EXPECT_EQ(2u, db_browse_get_node_count(browse_));

		scripted::come_back(false);
		advance_ms(c.pauses.back() * 1000);
		EXPECT_EQ((ServiceEvents{DB_BROWSE_SERVICE_LOST, DB_BROWSE_SERVICE_AVAILABLE}), service_);
		EXPECT_EQ(DB_BROWSE_SERVICE_AVAILABLE, db_browse_get_service_state(browse_));
		EXPECT_EQ(DB_ADHOC_BROWSING, db_adhoc_browse_get_state(adhoc()));
		EXPECT_EQ(0u, db_adhoc_browse_get_retry_seconds(adhoc()));
		EXPECT_EQ(0u, scripted::live_watches());
		EXPECT_EQ(2u, db_adhoc_browse_get_unconfirmed_count(adhoc()));
	}
}

struct SweepCase
{
	const char *what;
	bool media_all_for_now;
	bool conmon_all_for_now;
	int64_t sweep_after_ms; // after the browses' replies
};

void PrintTo(const SweepCase &c, std::ostream *os)
{
	*os << c.what;
}

class DnssdSweep : public DnssdService, public ::testing::WithParamInterface<SweepCase>
{};

// After the return, what the new browses do not report again is removed the
// normal way (a node with another kind left only loses that kind): once every
// browse has reported all it knows for now, else after the grace period.
TEST_P(DnssdSweep, WhatDidNotComeBackIsRemoved)
{
	const SweepCase &c = GetParam();
	ASSERT_EQ(AUD_SUCCESS, db_browse_start_config(browse_, nullptr));
	discover("kept");
	discover("gone");
	discover("dual", kConmon);
	discover("dual", kMedia);
	scripted::go_away(kNotRunning, false);
	run();
	scripted::come_back(true); // the watch tells at once
	run();
	ASSERT_EQ((ServiceEvents{DB_BROWSE_SERVICE_LOST, DB_BROWSE_SERVICE_AVAILABLE}), service_);
	EXPECT_EQ(4u, db_adhoc_browse_get_unconfirmed_count(adhoc()));

	nodes_.clear();
	ASSERT_TRUE(scripted::appear(kConmon, "kept", kInterface));
	ASSERT_TRUE(scripted::appear(kConmon, "dual", kInterface));
	EXPECT_TRUE(!c.media_all_for_now || scripted::all_for_now(kMedia));
	EXPECT_TRUE(!c.conmon_all_for_now || scripted::all_for_now(kConmon));
	run();
	if (c.sweep_after_ms)
	{
		EXPECT_EQ(2u, db_adhoc_browse_get_unconfirmed_count(adhoc()));
		advance_ms(c.sweep_after_ms - 1);
		EXPECT_TRUE(has("gone")) << "removed before the grace period was over";
		advance_ms(1);
	}
	EXPECT_EQ(0u, db_adhoc_browse_get_unconfirmed_count(adhoc()));
	EXPECT_FALSE(has("gone"));
	ASSERT_TRUE(has("dual"));
	EXPECT_EQ(DB_BROWSE_TYPE_CONMON_DEVICE, db_node_get_types(db_browse_find_node(browse_, "dual"), DB_NETWORK_SLOTS));
	EXPECT_TRUE(has("kept"));
	using Change = std::pair<std::string, db_change>;
	EXPECT_EQ((std::vector<Change>{{"dual", DB_CHANGE_CHANGED}, {"gone", DB_CHANGE_REMOVED}}), nodes_);
}

INSTANTIATE_TEST_SUITE_P(Browse, DnssdSweep,
	::testing::Values(SweepCase{"every browse reported all it knows", true, true, 0},
		SweepCase{"one browse has not", false, true, DB_ADHOC_SWEEP_GRACE_SECONDS * 1000},
		SweepCase{"no browse reports it (Windows)", false, false, DB_ADHOC_SWEEP_GRACE_SECONDS * 1000}));

// A start without the service fails as before but keeps trying: at once when
// the service is seen to come up (Linux), else after the first pause
// (Windows). Only the return is reported.
TEST_F(DnssdService, StartWithoutServiceBrowsesOnceItAnswers)
{
	for (bool can_watch : {true, false})
	{
		SCOPED_TRACE(can_watch ? "the service is watched" : "no watch");
		make_browse();
		scripted::service().running = false;
		scripted::service().can_watch = can_watch;
		EXPECT_EQ(AUD_ERR_DNSSDFAIL, db_browse_start_config(browse_, nullptr));
		EXPECT_TRUE(db_browse_is_started(browse_));
		EXPECT_EQ(DB_BROWSE_SERVICE_LOST, db_browse_get_service_state(browse_));
		EXPECT_EQ(can_watch ? 1u : 0u, scripted::live_watches());
		run();
		EXPECT_TRUE(service_.empty()) << "the start's failure is reported again";

		scripted::come_back(can_watch);
		run();
		if (!can_watch)
		{
			EXPECT_TRUE(service_.empty());
			advance_ms(1000);
		}
		EXPECT_EQ(ServiceEvents{DB_BROWSE_SERVICE_AVAILABLE}, service_);
		EXPECT_EQ(2u, scripted::live_operations());
		discover("desk");
	}
}

// Without the DNS-SD library (Windows without its service installed)
// nothing is retried; stopping a browse that waits ends the tries.
TEST_F(DnssdService, NoTriesWithoutTheLibraryOrAfterStop)
{
	scripted::service().available = false;
	EXPECT_EQ(AUD_ERR_DNSSDFAIL, db_browse_start_config(browse_, nullptr));
	EXPECT_FALSE(db_browse_is_started(browse_));
	advance_ms(120 * 1000);
	EXPECT_EQ(1u, browse_calls());
	EXPECT_EQ(0u, scripted::live_watches());

	scripted::service().available = true;
	scripted::service().running = false;
	EXPECT_EQ(AUD_ERR_DNSSDFAIL, db_browse_start_config(browse_, nullptr));
	EXPECT_EQ(2u, browse_calls());
	EXPECT_EQ(AUD_SUCCESS, db_browse_stop(browse_));
	EXPECT_EQ(DB_BROWSE_SERVICE_AVAILABLE, db_browse_get_service_state(browse_));
	EXPECT_EQ(0u, scripted::live_watches());
	scripted::come_back(true);
	advance_ms(120 * 1000);
	EXPECT_EQ(2u, browse_calls());
	EXPECT_TRUE(service_.empty());
}

} // namespace
