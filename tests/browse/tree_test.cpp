// The device-node tree: sorted nodes, change codes, the two-step removal,
// the loopback network and the name limit. Also the browse object's
// registry attachment and domain configuration, which need no DNS-SD
// daemon.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aud/medianet_env.h"
#include "aud/medianet_registry.h"
#include "browse/db_adhoc_browse.h"
#include "browse/db_browse.h"
#include "browse/db_network_select.h"
#include "browse/db_tree.h"

namespace {

struct Seen
{
	std::string name;
	db_change change;
	uint32_t types;
	std::string host;
};

class BrowseTree : public ::testing::Test
{
  protected:
	// The tree keeps the address of network_count_ rather than its value, so raising the field
	// later in a test changes how network numbers are read from then on; every change is reported
	// to record with this fixture as its context.
	void SetUp() override { ASSERT_EQ(AUD_SUCCESS, db_tree_new(&network_count_, record, this, &tree_)); }
	void TearDown() override { db_tree_delete(tree_); }

	// Copies the name, the change code, the kinds on every network slot and the host at the moment
	// of the call, so later checks do not depend on the node still existing (after a REMOVED,
	// db_tree_find no longer returns it).
	static void record(void *ctx, const db_browse_event *e, db_change change)
	{
		auto *self = static_cast<BrowseTree *>(ctx);
		self->seen_.push_back({db_node_get_name(e->node), change, db_node_get_types(e->node, DB_NETWORK_SLOTS),
			db_node_get_host_name(e->node)});
	}

	// Zeroes the whole struct first, so every field not set here has a known value and two calls
	// with the same process build equal data; only the process differs between calls.
	db_conmon_data conmon(uint16_t process)
	{
		db_conmon_data d;
		memset(&d, 0, sizeof d);
		d.port = 8800;
		d.process = process;
		memcpy(d.mf, "Quen", 4);
		return d;
	}

	// With one network, network 0 is the only real one and any network number from 1 up is the
	// loopback network.
	uint32_t network_count_ = 1;
	db_tree *tree_ = nullptr;
	std::vector<Seen> seen_;
};

TEST_F(BrowseTree, ChangeCodesAndTwoStepRemoval)
{
	db_conmon_data c = conmon(1);
	db_media_data m;
	memset(&m, 0, sizeof m);
	m.port = 4440;

	ASSERT_EQ(AUD_SUCCESS, db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "desk", "host-a", &c));
	// The same kind again with the same data and host is reported as SEEN, not CHANGED.
	ASSERT_EQ(AUD_SUCCESS, db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "desk", "host-a", &c));
	// A second kind on an existing node is a change of that node, not a new node.
	ASSERT_EQ(AUD_SUCCESS, db_tree_add_device(tree_, DB_BROWSE_TYPE_MEDIA_DEVICE, 0, "desk", "host-a", &m));
	c.process = 2;
	ASSERT_EQ(AUD_SUCCESS, db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "desk", "host-a", &c));
	// Only the host differs here, yet it is still a CHANGED, and the stored host keeps the
	// ".local" ending as given.
	ASSERT_EQ(AUD_SUCCESS, db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "desk", "host-b.local", &c));
	ASSERT_EQ(5u, seen_.size());
	EXPECT_EQ(DB_CHANGE_ADDED, seen_[0].change);
	EXPECT_EQ(DB_CHANGE_SEEN, seen_[1].change);
	EXPECT_EQ(DB_CHANGE_CHANGED, seen_[2].change);
	EXPECT_EQ(DB_CHANGE_CHANGED, seen_[3].change) << "new TXT data";
	EXPECT_EQ(DB_CHANGE_CHANGED, seen_[4].change) << "new host name";
	EXPECT_EQ("host-b.local", seen_[4].host) << "the tree stores what it is given";

	// Unknown name, or a kind not set on that network: nothing happens.
	seen_.clear();
	EXPECT_EQ(AUD_SUCCESS, db_tree_remove_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "nobody"));
	EXPECT_EQ(AUD_SUCCESS, db_tree_remove_device(tree_, DB_BROWSE_TYPE_VIA_DEVICE, 0, "desk"));
	EXPECT_TRUE(seen_.empty());

	// Removing one of two kinds keeps the node: its conmon data goes, the media data and host
	// stay, and the event carries the remaining kinds (media only).
	EXPECT_EQ(AUD_SUCCESS, db_tree_remove_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "desk"));
	const db_node *node = db_tree_find(tree_, "desk");
	ASSERT_NE(nullptr, node);
	EXPECT_EQ(nullptr, db_node_get_conmon(node)) << "kind data cleared";
	EXPECT_NE(nullptr, db_node_get_media(node));
	EXPECT_STREQ("host-b.local", db_node_get_host_name(node));
	// Removing the last kind removes the node itself, so the two removals give exactly one CHANGED
	// and then one REMOVED.
	EXPECT_EQ(AUD_SUCCESS, db_tree_remove_device(tree_, DB_BROWSE_TYPE_MEDIA_DEVICE, 0, "desk"));
	EXPECT_EQ(nullptr, db_tree_find(tree_, "desk"));
	ASSERT_EQ(2u, seen_.size());
	EXPECT_EQ(DB_CHANGE_CHANGED, seen_[0].change);
	EXPECT_EQ(DB_BROWSE_TYPE_MEDIA_DEVICE, seen_[0].types);
	EXPECT_EQ(DB_CHANGE_REMOVED, seen_[1].change);
}

TEST_F(BrowseTree, SortedGrowingAndNameLimit)
{
	const char *names[] = {"m", "b", "z", "a", "k", "c", "y", "d", "x", "e", "Z", "aa"};
	for (const char *n : names)
		ASSERT_EQ(AUD_SUCCESS, db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, n, "h", nullptr)) << n;
	ASSERT_EQ(12u, db_tree_get_count(tree_));
	std::vector<std::string> order;
	for (unsigned int i = 0; i < db_tree_get_count(tree_); i++)
		order.push_back(db_node_get_name(db_tree_get_node(tree_, i)));
	// The expected order is that of a byte-by-byte comparison: "Z" before "a" because upper case
	// comes first, and "a" before "aa" because a prefix precedes its longer names.
	EXPECT_EQ((std::vector<std::string>{"Z", "a", "aa", "b", "c", "d", "e", "k", "m", "x", "y", "z"}), order);

	seen_.clear();
	// The name limit is 31 characters: 31 is accepted, 32 is rejected, as is an empty name and a
	// kind value with two bits set; only the accepted add gives an event, making 13 nodes.
	EXPECT_EQ(AUD_SUCCESS,
		db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, std::string(31, 'n').c_str(), "", nullptr));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER,
		db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, std::string(32, 'n').c_str(), "", nullptr));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "", "", nullptr));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_tree_add_device(tree_, 0x05, 0, "two-kinds", "", nullptr));
	EXPECT_EQ(1u, seen_.size());
	EXPECT_EQ(13u, db_tree_get_count(tree_));

	// A host name longer than 31 characters is cut.
	db_tree_add_device(tree_, DB_BROWSE_TYPE_MEDIA_DEVICE, 0, "m", std::string(40, 'h').c_str(), nullptr);
	// The 40-character host is cut to its first 31 characters rather than refused.
	EXPECT_EQ(std::string(31, 'h'), db_node_get_host_name(db_tree_find(tree_, "m")));

	seen_.clear();
	// Clearing with true reports each of the 13 nodes as REMOVED and leaves the tree empty.
	db_tree_clear(tree_, true);
	EXPECT_EQ(13u, seen_.size());
	for (const auto &s : seen_)
		EXPECT_EQ(DB_CHANGE_REMOVED, s.change);
	EXPECT_EQ(0u, db_tree_get_count(tree_));
}

// Network numbers at or past the network count are the loopback network.
TEST_F(BrowseTree, LoopbackNetworkFollowsNetworkCount)
{
	// With network_count_ at 1, network 1 is loopback: the node gets conmon on the primary and
	// loopback slots and nothing on the secondary one.
	db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "dev", "h", nullptr);
	db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 1, "dev", "h", nullptr);
	const db_node *node = db_tree_find(tree_, "dev");
	EXPECT_EQ(DB_BROWSE_TYPE_CONMON_DEVICE, db_node_get_types(node, DB_NETWORK_PRIMARY));
	EXPECT_EQ(0u, db_node_get_types(node, DB_NETWORK_SECONDARY));
	EXPECT_EQ(DB_BROWSE_TYPE_CONMON_DEVICE, db_node_get_types(node, DB_NETWORK_LOOPBACK));

	// With two networks, network 1 is now the secondary network; the node pointer taken before
	// stays usable across this add, which the check relies on.
	network_count_ = 2;
	db_tree_add_device(tree_, DB_BROWSE_TYPE_MEDIA_DEVICE, 1, "dev", "h", nullptr);
	EXPECT_EQ(DB_BROWSE_TYPE_MEDIA_DEVICE, db_node_get_types(node, DB_NETWORK_SECONDARY));

	// Leaving the primary network keeps the node: it is still on loopback.
	seen_.clear();
	// Leaving network 0 still reports CHANGED rather than REMOVED, and the conmon data stays
	// because the loopback slot still has that kind.
	db_tree_remove_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "dev");
	ASSERT_EQ(1u, seen_.size());
	EXPECT_EQ(DB_CHANGE_CHANGED, seen_[0].change);
	EXPECT_NE(nullptr, db_node_get_conmon(node));
}

TEST_F(BrowseTree, ChannelsKeepTheirDevice)
{
	db_channel_data ch;
	memset(&ch, 0, sizeof ch);
	strcpy(ch.name, "in-1");
	ch.rate = 48000;
	// A channel can be added under a name that has no device kind yet, and it is what keeps the
	// node alive below.
	ASSERT_EQ(AUD_SUCCESS, db_tree_add_channel(tree_, 0, "amp", &ch));
	db_tree_add_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "amp", "h", nullptr);
	// Removing the only device kind leaves the node in place because it still holds a channel.
	db_tree_remove_device(tree_, DB_BROWSE_TYPE_CONMON_DEVICE, 0, "amp");
	const db_node *node = db_tree_find(tree_, "amp");
	ASSERT_NE(nullptr, node) << "still has a channel";
	EXPECT_EQ(1u, db_node_get_channel_count(node));
	EXPECT_EQ(48000u, db_node_get_channel(node, 0)->rate);
	// Removing the last channel, with no kind left, removes the node.
	db_tree_remove_channel(tree_, 0, "amp", "in-1");
	EXPECT_EQ(nullptr, db_tree_find(tree_, "amp"));
}

// Network choice for arriving adverts (loopback interface index 1).
TEST(BrowseNetworkSelect, FirstAdvertTakesTheInterfaceThenLoopbackIsItsOwnNetwork)
{
	// The loopback interface index given to db_network_select; any other index counts as a real
	// interface.
	const uint32_t lo = 1;
	db_browse_config c;
	db_browse_config_init(&c);
	unsigned int net = 99;
	bool assigned = false;

	// A fresh config has one network whose interface is 0, so the first advert (interface 3)
	// claims network 0, reports assigned and stores 3 there.
	ASSERT_TRUE(db_network_select(&c, lo, 3, &net, &assigned));
	EXPECT_EQ(0u, net);
	EXPECT_TRUE(assigned);
	EXPECT_EQ(3u, c.interface_index[0]);

	// A second advert on the same interface maps to network 0 again but is no longer a new
	// assignment.
	ASSERT_TRUE(db_network_select(&c, lo, 3, &net, &assigned));
	EXPECT_FALSE(assigned);
	// The loopback network is numbered right after the real ones: network_count 1 gives network 1.
	ASSERT_TRUE(db_network_select(&c, lo, lo, &net, &assigned));
	EXPECT_EQ(1u, net) << "the loopback network after network 0";
	// Interface 7 is refused because the single network already belongs to interface 3.
	EXPECT_FALSE(db_network_select(&c, lo, 7, &net, &assigned)) << "another interface";

	c.accept_loopback = 0;
	EXPECT_FALSE(db_network_select(&c, lo, lo, &net, &assigned));

	// Two networks: the second takes the next new interface; a disabled
	// network takes nothing.
	db_browse_config_init(&c);
	c.network_count = 2;
	c.interface_index[0] = 3;
	ASSERT_TRUE(db_network_select(&c, lo, 5, &net, &assigned));
	EXPECT_EQ(1u, net);
	EXPECT_EQ(5u, c.interface_index[1]);
	// The assigned out-pointer may be nullptr; with two networks the loopback network is number 2.
	ASSERT_TRUE(db_network_select(&c, lo, lo, &net, nullptr));
	EXPECT_EQ(2u, net);
	// Mask 0x2 leaves only network 1 enabled, so interface 3, owned by network 0, is refused.
	c.network_mask = 0x2;
	EXPECT_FALSE(db_network_select(&c, lo, 3, &net, nullptr));

	// A loopback advert goes to the loopback network as soon as an enabled
	// network has another interface: it never becomes the interface of a
	// later network that has none yet.
	db_browse_config_init(&c);
	c.network_count = 2;
	c.interface_index[0] = 3;
	// Network 1 has no interface yet, but because network 0 has one, the loopback advert goes to
	// the loopback network (2) and network 1 stays free for interface 5.
	ASSERT_TRUE(db_network_select(&c, lo, lo, &net, &assigned));
	EXPECT_EQ(2u, net);
	EXPECT_FALSE(assigned);
	EXPECT_EQ(0u, c.interface_index[1]);
	ASSERT_TRUE(db_network_select(&c, lo, 5, &net, &assigned));
	EXPECT_EQ(1u, net);
	EXPECT_EQ(5u, c.interface_index[1]);
	// With no network enabled, nothing is taken, loopback adverts included.
	c.network_mask = 0;
	EXPECT_FALSE(db_network_select(&c, lo, lo, &net, nullptr));

	// No networks at all: nothing is taken, not even loopback adverts.
	db_browse_config_init(&c);
	c.network_count = 0;
	EXPECT_FALSE(db_network_select(&c, lo, lo, &net, nullptr));
	// A network without an interface takes the first advert, even one on the
	// loopback interface.
	db_browse_config_init(&c);
	// With the default config no network has an interface yet, so a loopback advert claims network
	// 0.
	ASSERT_TRUE(db_network_select(&c, lo, lo, &net, nullptr));
	EXPECT_EQ(0u, net);
}

class BrowseObject : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		medianet_env_config *cfg = medianet_env_config_new();
		ASSERT_EQ(AUD_SUCCESS, medianet_env_new(cfg, &env_));
		medianet_env_config_delete(cfg);
	}
	void TearDown() override
	{
		db_browse_delete(browse_);
		medianet_env_delete(env_);
	}
	medianet_env *env_ = nullptr;
	db_browse *browse_ = nullptr;
};

TEST_F(BrowseObject, TypesSocketLimitsAndRegistry)
{
	// An out-of-range type is rejected and browse_ is left nullptr; a null environment is rejected
	// too.
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_browse_new(env_, 0x100, &browse_));
	EXPECT_EQ(nullptr, browse_);
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_browse_new(nullptr, 5, &browse_));

	medianet_registry *registry = medianet_env_get_registry(env_);
	// Creating a browse registers one browse component with the environment's registry, and
	// deleting it unregisters it.
	ASSERT_EQ(AUD_SUCCESS, db_browse_new(env_, 5, &browse_));
	EXPECT_EQ(1u, medianet_registry_count(registry, MEDIANET_COMPONENT_BROWSE));
	EXPECT_EQ(nullptr, db_browse_get_adhoc(browse_)) << "with a registry the mechanisms are built at start";
	// For this type set the socket limit must be at least 3.
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_browse_set_max_sockets(browse_, 2));
	EXPECT_EQ(AUD_SUCCESS, db_browse_set_max_sockets(browse_, 3));
	int ctx = 0;
	db_browse_set_context(browse_, &ctx);
	EXPECT_EQ(&ctx, db_browse_get_context(browse_));
	// browse_ is cleared so TearDown does not delete the same browse twice.
	db_browse_delete(browse_);
	browse_ = nullptr;
	EXPECT_EQ(0u, medianet_registry_count(registry, MEDIANET_COMPONENT_BROWSE));

	// With AES67 sessions among the types one socket more is needed.
	ASSERT_EQ(AUD_SUCCESS, db_browse_new(env_, 0x45, &browse_));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_browse_set_max_sockets(browse_, 3));
	EXPECT_EQ(AUD_SUCCESS, db_browse_set_max_sockets(browse_, 4));
}

TEST_F(BrowseObject, DomainConfigurationBuildsAdhocOnlyWhenEnabled)
{
	ASSERT_EQ(AUD_SUCCESS, db_browse_new(env_, 5, &browse_));
	// The ad hoc mechanism is built only by the third call, where the flags include ADHOC and the
	// last argument is nonzero; the first call (last argument 0) and the MANAGED call build none.
	EXPECT_EQ(AUD_SUCCESS, db_browse_configure_domain(browse_, nullptr, DB_BROWSE_FLAG_ADHOC | DB_BROWSE_FLAG_SAP, 0));
	EXPECT_EQ(nullptr, db_browse_get_adhoc(browse_));
	EXPECT_EQ(AUD_SUCCESS, db_browse_configure_domain(browse_, nullptr, DB_BROWSE_FLAG_MANAGED, 1));
	EXPECT_EQ(nullptr, db_browse_get_adhoc(browse_));
	EXPECT_EQ(AUD_SUCCESS, db_browse_configure_domain(browse_, nullptr, DB_BROWSE_FLAG_ADHOC | DB_BROWSE_FLAG_SAP, 1));
	ASSERT_NE(nullptr, db_browse_get_adhoc(browse_));
	EXPECT_EQ(DB_ADHOC_DEFAULT_MAX_ACTIVE, db_adhoc_browse_get_max_active(db_browse_get_adhoc(browse_)));
	// browse_ is reassigned right after, so TearDown deletes only the new browse.
	db_browse_delete(browse_);

	// Session announcements alone: nothing this system can browse.
	ASSERT_EQ(AUD_SUCCESS, db_browse_new(env_, DB_BROWSE_TYPE_AES67_SESSIONS, &browse_));
	EXPECT_EQ(AUD_ERR_NOTSUPPORTED, db_browse_start_config(browse_, nullptr));
	EXPECT_FALSE(db_browse_is_started(browse_));
}

TEST_F(BrowseObject, ConfigurationDefaultsAndLimits)
{
	db_browse_config c;
	// The 0x55 fill makes every checked default one that db_browse_config_init wrote, not one left
	// in memory.
	memset(&c, 0x55, sizeof c);
	ASSERT_EQ(AUD_SUCCESS, db_browse_config_init(&c));
	EXPECT_EQ(1u, c.network_count);
	EXPECT_EQ(0u, c.interface_index[0]);
	EXPECT_EQ(0u, c.interface_index[1]);
	EXPECT_EQ(0xffffffffu, c.network_mask);
	EXPECT_EQ(1u, c.accept_loopback);
	EXPECT_EQ(30, c.resolve_timeout.tv_sec);
	EXPECT_EQ(0, c.resolve_timeout.tv_usec);

	ASSERT_EQ(AUD_SUCCESS, db_browse_new(env_, 5, &browse_));
	// A network count of 3 is beyond what start_config accepts.
	c.network_count = 3;
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_browse_start_config(browse_, &c));
}

} // namespace
