// The simulator's core in-process on a test clock: scenario files, the
// timeline of events and faults, and the long delays.
#include "fake_host.h"
#include "sim_test_util.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace simtest;
using quensim::Service;

namespace {

// ---- scenario files ----

TEST(Scenario, RejectsBadFilesWithAReason)
{
	struct Case
	{
		const char * json;
		const char * reason;
	};
	const Case cases[] = {
		{"{", "not valid JSON"},
		{"[]", "must be an object"},
		{R"({"devices": [{"host": "a"}]})", "name: required"},
		{R"({"devices": [{"name": "A"}, {"name": "a"}]})", "name used twice"},
		{R"({"devices": [{"name": "A", "device_id": "01"}]})", "must be 8 bytes"},
		{R"({"devices": [{"name": "A", "host": "bad host"}]})", "is not a host name"},
		{R"({"devices": [{"name": "A", "host": "-x"}]})", "is not a host name"},
		{R"({"devices": [{"name": "0123456789012345678901234567890123"}]})", "longer than 31"},
		{R"({"devices": [{"name": "A", "sample_rate": 1234}]})", "not one of its rates"},
		{R"({"devices": [{"name": "A", "address": "300.1.1.1"}]})", "not an IPv4 address"},
		{R"({"devices": [{"name": "A", "manufacturer": "TooLongMaker"}]})", "longer than 8"},
		{R"({"devices": [{"name": "A", "answer": "error", "answer_status": 1}]})", "an error status"},
		{R"({"devices": [{"name": "A", "answer": "maybe"}]})", "one of response"},
		{R"({"server": {"version": "0x2000"}})", "0x1000 to 0x1FFF"},
		{R"({"server": {"channel_messages": "loud"}})", "\"named\" or \"plain\""},
		{R"({"manager": {"interfaces": [], "primary": "Eth"}})", "no interface named"},
		{R"({"manager": {"interfaces": [{"name": "a", "mac": "02:00:00:00:00:01"},
			{"name": "b", "mac": "02:00:00:00:00:01"}]}})", "used twice"},
		{R"({"timeline": [{"at_ms": 1, "action": "set", "device": "X", "sample_rate": 48000}]})", "no device named"},
		{R"({"timeline": [{"at_ms": 1, "action": "explode"}]})", "is not one of"},
		{R"({"devices": [{"name": "A"}], "timeline": [{"action": "set", "device": "A"}]})", "changes nothing"},
		{R"({"timeline": [{"action": "malformed", "kind": "hex"}]})", "required"},
		{R"({"timeline": [{"action": "manager_options"}]})", "interfaces: required"},
		{R"({"timeline": [{"action": "manager_options", "interfaces": [{"name": "a", "mac": "02:00:00:00:00:01"},
			{"name": "b", "mac": "02:00:00:00:00:01"}]}]})", "used twice"},
		{R"({"devices": [{"name": "A", "sample_rate": -5}]})", "non-negative"},
	};
	for (const auto & c : cases) {
		try {
			quensim::load_scenario_text(c.json);
			ADD_FAILURE() << "accepted: " << c.json;
		} catch (const quensim::ScenarioError & e) {
			EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.json << " gave " << e.what();
		}
	}
}

TEST(Scenario, ShippedScenariosLoad)
{
	const std::string dir = QUEN_SIM_SCENARIOS;
	quensim::Scenario def = quensim::load_scenario_file(dir + "/default.json");
	ASSERT_GE(def.devices.size(), 6u);
	const quensim::Id8 quen{{'Q', 'u', 'e', 'n', 0, 0, 0, 0}};
	size_t makers = 0;
	for (const auto & d : def.devices) {
		if (d.manufacturer_id == quen) {
			makers++;
			EXPECT_EQ(d.host.rfind("Quen-DNT", 0), 0u) << d.name;
		}
	}
	EXPECT_EQ(makers, 2u);
	EXPECT_EQ(quensim::load_scenario_file(dir + "/devices16.json").devices.size(), 16u);
	EXPECT_EQ(quensim::load_scenario_file(dir + "/devices17.json").devices.size(), 17u);
	for (size_t count : {64u, 256u}) {
		const auto many = quensim::load_scenario_file(dir + "/devices" + std::to_string(count) + ".json");
		EXPECT_EQ(many.devices.size(), count);
		std::set<std::string> hosts, addresses;
		for (const auto & d : many.devices) {
			hosts.insert(d.host);
			addresses.insert(quensim::ipv4_text(d.addresses[0]));
		}
		EXPECT_EQ(hosts.size(), count);
		EXPECT_EQ(addresses.size(), count);
	}
	const auto churn = quensim::load_scenario_file(dir + "/churn.json");
	EXPECT_TRUE(std::any_of(churn.devices.begin(), churn.devices.end(), [](const auto & d) { return !d.online; }));
	EXPECT_FALSE(quensim::load_scenario_file(dir + "/refusals.json").devices.empty());
	EXPECT_FALSE(quensim::load_scenario_file(dir + "/faults.json").timeline.empty());
	EXPECT_THROW(quensim::load_scenario_file(dir + "/missing.json"), quensim::ScenarioError);
}

TEST(Scenario, DefaultAddressesStayDistinctBeyondTheFirstRange)
{
	std::string json = R"({"devices": [)";
	for (int i = 0; i < 300; i++)
		json += std::string(i ? "," : "") + R"({"name": "D)" + std::to_string(i) + R"("})";
	json += "]}";
	const auto sc = quensim::load_scenario_text(json);
	std::set<std::string> addresses;
	for (const auto & d : sc.devices)
		addresses.insert(quensim::ipv4_text(d.addresses[0]));
	EXPECT_EQ(addresses.size(), 300u);
	EXPECT_EQ(quensim::ipv4_text(sc.devices[0].addresses[0]), "192.0.2.10");
	EXPECT_EQ(quensim::ipv4_text(sc.devices[299].addresses[0]), "198.18.1.44");
}

// ---- the simulator on a test clock ----

const char * const kBase = R"({
  "server": {"device_name": "Test-Host", "device_id": "00000000000000f1"},
  "manager": {"status": 1, "change_delay_ms": 30000,
    "interfaces": [{"name": "Eth", "mac": "02:00:00:00:00:01"}], "primary": "Eth"},
  "devices": [
    {"name": "Alpha", "device_id": "00000000000000a1", "sample_rate": 48000, "preferred": true},
    {"name": "Bravo", "device_id": "00000000000000b2", "sample_rate": 44100},
    {"name": "Slow", "device_id": "00000000000000d4", "answer": "timeout"}
  ],
  "timeline": [TIMELINE]
})";

std::string with_timeline(const std::string & timeline)
{
	std::string s = kBase;
	s.replace(s.find("TIMELINE"), 8, timeline);
	return s;
}

class Timeline : public ::testing::Test
{
protected:
	void start(const std::string & timeline)
	{
		sim.reset(new quensim::Simulator(host, quensim::load_scenario_text(with_timeline(timeline)), nullptr));
		sim->start();
	}
	void to_conmon(const Bytes & b) { sim->receive(Service::Conmon, client, b.data(), b.size()); }
	// Connected, registered and subscribed; the initial status is dropped.
	void ready()
	{
		to_conmon(connect_request(0x1503, 1, "Test"));
		to_conmon(register_request(2, 2, 1));
		to_conmon(subscribe_request(3, 2, ""));
		ASSERT_EQ(host.take().size(), 3u + 3 * 4);
	}
	// A DGCP2 connect request to the manager: header, then array of 3 -> "T",
	// -> pid, flag. The manager answers, then sends its options and state.
	void connect_manager()
	{
		const Bytes connect = Pack().be16(0x1001).be16(20 + 16).be16(1).be16(1).be16(0).be16(40000).zeros(8)
			.be16(3).be16(8).be16(12).be16(0).text("T", 2).zeros(2).be32(77).b;
		sim->receive(Service::Manager, client, connect.data(), connect.size());
	}
	std::vector<Bytes> sent_to_client()
	{
		std::vector<Bytes> out;
		for (auto & s : host.take())
			if (s.service == Service::Conmon && s.to == client)
				out.push_back(s.data);
		return out;
	}

	FakeHost host;
	std::unique_ptr<quensim::Simulator> sim;
	const quensim::Peer client{0x7F000001, 40000};
};

TEST_F(Timeline, RateChangeGoesOutAtItsTime)
{
	start(R"({"at_ms": 5000, "action": "set", "device": "Bravo", "sample_rate": 96000})");
	ready();
	host.advance(4999);
	EXPECT_TRUE(sent_to_client().empty());
	host.advance(1);
	auto out = sent_to_client();
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(le16(out[0], 6), 0x0511u);
	EXPECT_EQ(text_at(out[0], 16, 32), "Bravo");
	EXPECT_EQ(be16(out[0], 72 + 2), 0x0080u);
	EXPECT_EQ(be32(out[0], 72 + 12), 96000u);
}

TEST_F(Timeline, ChangesOnTheirOwnReachSubscribersOnly)
{
	start(R"({"at_ms": 1000, "action": "set", "device": "Bravo", "sample_rate": 48000})");
	ready();
	// Unsubscribed from all devices, still registered.
	to_conmon(subscribe_request(4, 2, "", 0x0311));
	ASSERT_EQ(sent_to_client().size(), 1u);
	host.advance(1000);
	EXPECT_TRUE(sent_to_client().empty());
}

TEST_F(Timeline, DeviceLeavesAndComesBack)
{
	start(R"({"at_ms": 1000, "action": "leave", "device": "Alpha"},
	         {"at_ms": 2000, "action": "join", "device": "Alpha"})");
	ready();
	host.advance(1000);
	auto left = sent_to_client();
	// Subscriptions Changed (Alpha unresolved, without instance id), then
	// the clocking of the others: they follow a new leader now.
	ASSERT_EQ(left.size(), 3u);
	EXPECT_EQ(le16(left[0], 6), 0x0521u);
	EXPECT_EQ(le16(left[0], 8), 2u);
	EXPECT_EQ(text_at(left[0], 16 + 4, 32), "Alpha");
	EXPECT_EQ(left[0][16] & 1, 0);
	EXPECT_EQ(le16(left[0], 16 + 46), 0x10u);
	EXPECT_EQ(be16(left[1], 72 + 2), 0x0020u);
	EXPECT_EQ(text_at(left[1], 16, 32), "Bravo");
	EXPECT_EQ(hex_of(left[1], 72 + 28, 6), hex_of(left[1], 72 + 20, 6));  // Bravo leads
	EXPECT_EQ(text_at(left[2], 16, 32), "Slow");

	to_conmon(send_message(9, "Alpha", srate_control(0)));
	auto gone = sent_to_client();
	ASSERT_EQ(gone.size(), 1u);
	EXPECT_EQ(gone[0], head(0x1503, 10, 9, 0x0400, 13));

	host.advance(1000);
	auto back = sent_to_client();
	ASSERT_GE(back.size(), 5u);
	EXPECT_EQ(le16(back[0], 6), 0x0521u);
	EXPECT_EQ(le16(back[0], 16 + 46), 0x11u);
	EXPECT_EQ(hex_of(back[0], 16 + 36, 8), "00000000000000a1");
	for (size_t i = 1; i < 5; i++)
		EXPECT_EQ(text_at(back[i], 16, 32), "Alpha");
}

TEST_F(Timeline, PausedServerIsSilentUntilTheEnd)
{
	start(R"({"at_ms": 1000, "action": "pause", "duration_ms": 12000})");
	ready();
	host.advance(1000);
	to_conmon(head(0x1503, 10, 5, 0x0000, 0));
	EXPECT_TRUE(sent_to_client().empty());
	host.advance(12000);
	to_conmon(head(0x1503, 10, 6, 0x0000, 0));
	auto out = sent_to_client();
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out[0], head(0x1503, 10, 6, 0x0000, 1));  // the client is still known
}

TEST_F(Timeline, VanishedServerClosesItsPortAndForgetsClients)
{
	start(R"({"at_ms": 1000, "action": "vanish", "duration_ms": 5000},
	         {"at_ms": 1000, "action": "vanish", "service": "manager"})");
	ready();
	host.advance(1000);
	EXPECT_FALSE(host.open[0]);
	EXPECT_FALSE(host.open[1]);  // for good: no duration
	host.advance(5000);
	EXPECT_TRUE(host.open[0]);
	EXPECT_FALSE(host.open[1]);
	to_conmon(head(0x1503, 10, 7, 0x0000, 0));
	auto out = sent_to_client();
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(le16(out[0], 8), 11u);  // must connect again
}

TEST_F(Timeline, TimeoutAnswerWaitsForTheResponseTimeout)
{
	start("");
	ready();
	to_conmon(send_message(8, "Slow", srate_control(48000), 2, 0));
	host.advance(1999);
	EXPECT_TRUE(sent_to_client().empty());
	host.advance(1);
	auto out = sent_to_client();
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out[0], head(0x1503, 10, 8, 0x0400, 10));

	// A response timeout of about 136 years is held to an hour.
	to_conmon(send_message(9, "Slow", srate_control(48000), 0xFFFFFFFF, 999999));
	host.advance(3600 * 1000 - 1);
	EXPECT_TRUE(sent_to_client().empty());
	host.advance(1);
	out = sent_to_client();
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(le16(out[0], 8), 10u);
}

TEST_F(Timeline, ManagerStatusAndLongChangeDelay)
{
	start(R"({"at_ms": 100, "action": "manager_status", "status": 3})");
	connect_manager();
	auto first = host.take();
	ASSERT_EQ(first.size(), 3u);  // response, options, state
	EXPECT_EQ(be16(first[0].data, 8), 1u);

	host.advance(100);
	auto state = host.take();
	ASSERT_EQ(state.size(), 1u);
	EXPECT_EQ(be16(state[0].data, 6), 0x101u);
	EXPECT_EQ(be16(state[0].data, 20 + 2), 3u);  // slot 0: "Invalid Config"

	// SET_CONFIG choosing "Eth" then nothing: ready only after 30 s.
	Pack body;
	body.be16(3).be16(1).be16(8).be16(0)       // root: flags 1, -> tree, lock 0
		.be16(1).be16(12)                      // tree at 8: -> list
		.be16(2).be16(18).be16(46)             // list at 12: two entries
		.be16(2).be16(24).be16(40)             // entry at 18: -> name, -> MAC
		.be32('E').be32('t').be32('h').be32(0) // wide name at 24
		.hex("020000000001")                   // MAC at 40
		.be16(2).be16(52).be16(56)             // entry at 46
		.be32(0)                               // empty name at 52
		.zeros(6);                             // MAC at 56
	const Bytes set_config = Pack().be16(0x1001).be16(20 + unsigned(body.b.size())).be16(2).be16(0x110).be16(0)
		.be16(40000).zeros(8).raw(body.b).b;
	sim->receive(Service::Manager, client, set_config.data(), set_config.size());
	auto changing = host.take();
	ASSERT_EQ(changing.size(), 1u);
	EXPECT_EQ(be16(changing[0].data, 8), 1u);
	EXPECT_EQ(be16(changing[0].data, 20 + 2), 2u);
	host.advance(29999);
	EXPECT_TRUE(host.take().empty());
	host.advance(1);
	auto ready = host.take();
	ASSERT_EQ(ready.size(), 1u);
	EXPECT_EQ(be16(ready[0].data, 20 + 2), 1u);
	EXPECT_EQ(be16(ready[0].data, 20 + 8), 0u);  // no pending configuration
}

// An adapter plugged in and one taken out: the manager's new options list
// goes to its client as an options event.
TEST_F(Timeline, ManagerOptionsChangeGoesToEveryClient)
{
	start(R"({"at_ms": 100, "action": "manager_options", "interfaces": [
		{"name": "USB", "mac": "02:00:00:00:00:07"}, {"name": "Eth", "mac": "02:00:00:00:00:01"}]})");
	connect_manager();
	ASSERT_EQ(host.take().size(), 3u);  // response, options, state
	host.advance(99);
	EXPECT_TRUE(host.take().empty());
	host.advance(1);
	auto sent = host.take();
	ASSERT_EQ(sent.size(), 1u);
	const Bytes & m = sent[0].data;
	EXPECT_EQ(sent[0].to, client);
	EXPECT_EQ(be16(m, 6), 0x100u);  // options
	EXPECT_EQ(be16(m, 8), 2u);      // event
	// Body: array of 1 -> array of n entries -> {wide name, MAC}.
	auto slot = [&](unsigned array, unsigned i) { return 20 + be16(m, array + 2 + 2 * i); };
	auto wide = [&](unsigned at) {
		std::string text;
		for (; be32(m, at); at += 4)
			text += char(be32(m, at));
		return text;
	};
	const unsigned list = slot(20, 0);
	ASSERT_EQ(be16(m, list), 2u);
	EXPECT_EQ(wide(slot(slot(list, 0), 0)), "USB");
	EXPECT_EQ(hex_of(m, slot(slot(list, 0), 1), 6), "020000000007");
	EXPECT_EQ(wide(slot(slot(list, 1), 0)), "Eth");
	EXPECT_EQ(hex_of(m, slot(slot(list, 1), 1), 6), "020000000001");
}

TEST_F(Timeline, HostChangesGoOutAsEvents)
{
	start(R"({"at_ms": 1, "action": "device_name", "name": "Renamed-Host"},
	         {"at_ms": 2, "action": "dns_domain", "name": "example.test"},
	         {"at_ms": 3, "action": "networks", "networks": [1, 7]})");
	ready();
	host.advance(1);
	auto name = sent_to_client();
	ASSERT_EQ(name.size(), 1u);
	EXPECT_EQ(name[0].size(), 42u);
	EXPECT_EQ(le16(name[0], 6), 0x0501u);
	EXPECT_EQ(le16(name[0], 8), 2u);
	EXPECT_EQ(text_at(name[0], 10, 32), "Renamed-Host");
	host.advance(1);
	auto domain = sent_to_client();
	ASSERT_EQ(domain.size(), 1u);
	EXPECT_EQ(domain[0].size(), 266u);
	EXPECT_EQ(le16(domain[0], 6), 0x0502u);
	EXPECT_EQ(text_at(domain[0], 10, 256), "example.test");
	host.advance(1);
	auto nets = sent_to_client();
	ASSERT_EQ(nets.size(), 1u);
	EXPECT_EQ(le16(nets[0], 6), 0x0500u);
	EXPECT_EQ(le16(nets[0], 10), 2u);   // count
	EXPECT_EQ(le16(nets[0], 12), 36u);  // record size
	EXPECT_EQ(le16(nets[0], 14), 16u);  // first record
	ASSERT_EQ(nets[0].size(), 16u + 2 * 36);
	EXPECT_EQ(le32(nets[0], 16), 1u);
	EXPECT_EQ(le32(nets[0], 16 + 36), 7u);
	// A client connecting now gets the new name.
	to_conmon(connect_request(0x1503, 9, "Late"));
	auto resp = sent_to_client();
	ASSERT_EQ(resp.size(), 1u);
	EXPECT_EQ(text_at(resp[0], 12, 32), "Renamed-Host");
	EXPECT_EQ(le16(resp[0], 310), 2u);
}

TEST_F(Timeline, MalformedDatagramsAreMalformedAsAsked)
{
	start(R"({"at_ms": 1, "action": "malformed", "kind": "short"},
	         {"at_ms": 2, "action": "malformed", "kind": "bad_version"},
	         {"at_ms": 3, "action": "malformed", "kind": "bad_length"},
	         {"at_ms": 4, "action": "malformed", "kind": "bad_opcode"},
	         {"at_ms": 5, "action": "malformed", "kind": "bad_status"},
	         {"at_ms": 6, "action": "malformed", "kind": "truncated_event"},
	         {"at_ms": 7, "action": "malformed", "kind": "hex", "hex": "0315aabb"})");
	ready();
	auto next = [&]() {
		host.advance(1);
		auto out = sent_to_client();
		EXPECT_EQ(out.size(), 1u);
		return out.empty() ? Bytes(10, 0) : out[0];
	};
	EXPECT_EQ(next().size(), 9u);
	EXPECT_EQ(le16(next(), 0), 0x2000u);
	Bytes m = next();
	EXPECT_EQ(le16(m, 2) + 1, m.size());
	m = next();
	EXPECT_EQ(le16(m, 6), 0x0777u);
	EXPECT_EQ(le16(m, 8), 2u);
	m = next();
	EXPECT_EQ(le16(m, 6), 0x0500u);
	EXPECT_EQ(le16(m, 8), 1u);
	m = next();
	EXPECT_EQ(le16(m, 2), m.size());
	EXPECT_GT(48 + be16(m, 50), m.size());
	EXPECT_EQ(next(), (Bytes{0x03, 0x15, 0xaa, 0xbb}));
}

}  // namespace
