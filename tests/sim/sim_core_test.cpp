// The simulator's core in-process on a test clock: scenario files, the
// timeline of events and faults, and the long delays.
#include "fake_host.h"
#include "sim_test_util.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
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
		std::string json;
		const char *reason;
	};
	const Case cases[] = {
		{"{", "not valid JSON"},
		{"[]", "must be an object"},
		{R"({"devices": [{"host": "a"}]})", "name: required"},
		{R"({"devices": [{"name": "A"}, {"name": "a"}]})", "name used twice"},
		{R"({"devices": [{"name": "A", "device_id": "01"}]})", "must be 8 bytes"},
		{R"({"devices": [{"name": "A", "host": "bad host"}]})", "is not a host name"},
		{R"({"devices": [{"name": "A", "host": "-x"}]})", "is not a host name"},
		{R"({"devices": [{"name": "0123456789012345678901234567890123456789012345678901234567890123"}]})",
			"longer than 63"},
		{R"({"devices": [{"name_hex": "41004200"}]})", "holds a zero byte"},
		{R"({"devices": [{"name_hex": "4g"}]})", "is not hexadecimal"},
		{R"({"devices": [{"name": "A", "model_hex": ")" + std::string(256, 'a') + R"("}]})", "longer than 127 bytes"},
		{R"({"throwaway_adverts": {"count": 4097}})", "above 4096"},
		{R"({"throwaway_adverts": {"count": 1, "prefix": "-x"}})", "letters, digits and '-'"},
		{R"({"devices": [{"name": "Junk-1"}], "throwaway_adverts": {"count": 1, "prefix": "Junk-"}})",
			"also a device of the server"},
		{R"({"devices": [{"name": "A", "sample_rate": 1234}]})", "not one of its rates"},
		{R"({"devices": [{"name": "A", "address": "300.1.1.1"}]})", "not an IPv4 address"},
		{R"({"devices": [{"name": "A", "manufacturer": "TooLongMaker"}]})", "longer than 8"},
		{R"({"devices": [{"name": "A", "answer": "error", "answer_status": 1}]})", "an error status"},
		{R"({"devices": [{"name": "A", "answer": "maybe"}]})", "one of response"},
		{R"({"server": {"version": "0x2000"}})", "0x1000 to 0x1FFF"},
		{R"({"server": {"channel_messages": "loud"}})", "\"named\" or \"plain\""},
		{R"({"manager": {"interfaces": [], "primary": "Eth"}})", "no interface named"},
		{R"({"manager": {"interfaces": [{"name": "a", "mac": "02:00:00:00:00:01"},
			{"name": "b", "mac": "02:00:00:00:00:01"}]}})",
			"used twice"},
		{R"({"timeline": [{"at_ms": 1, "action": "set", "device": "X", "sample_rate": 48000}]})", "no device named"},
		{R"({"timeline": [{"at_ms": 1, "action": "explode"}]})", "is not one of"},
		{R"({"devices": [{"name": "A"}], "timeline": [{"action": "set", "device": "A"}]})", "changes nothing"},
		{R"({"timeline": [{"action": "malformed", "kind": "hex"}]})", "required"},
		{R"({"timeline": [{"action": "manager_options"}]})", "interfaces: required"},
		{R"({"timeline": [{"action": "manager_options", "interfaces": [{"name": "a", "mac": "02:00:00:00:00:01"},
			{"name": "b", "mac": "02:00:00:00:00:01"}]}]})",
			"used twice"},
		{R"({"devices": [{"name": "A", "sample_rate": -5}]})", "non-negative"},
		{R"({"answer_delay_ms": 60001})", "above 60000"},
		{R"({"devices": [{"name": "A", "clock_domain": "0123456789012345678901234567890123"}]})", "longer than 31"},
		{R"({"timeline": [{"action": "malformed", "kind": "short", "count": 0}]})", "count: at least 1"},
		{R"({"timeline": [{"action": "malformed", "kind": "loud"}]})", "one of short"},
		{R"({"timeline": [{"action": "flood"}]})", "a flood needs a duration"},
		{R"({"timeline": [{"action": "flood", "duration_ms": 1, "per_second": 0}]})", "per_second: at least 1"},
		{R"({"timeline": [{"action": "flood", "duration_ms": 1, "devices": ["X"]}]})", "no device named \"X\""},
		{R"({"timeline": [{"action": "flood", "duration_ms": 1, "sample_rates": [48000, 48000]}]})",
			"two different sample rates"},
		{R"({"devices": [{"name": "A", "rates": [48000]}], "timeline": [{"action": "flood", "duration_ms": 1}]})",
			"44100 is not one of the rates of \"A\""},
	};
	for (const auto &c : cases)
	{
		try
		{
			quensim::load_scenario_text(c.json);
			ADD_FAILURE() << "accepted: " << c.json;
		}
		catch (const quensim::ScenarioError &e)
		{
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
	for (const auto &d : def.devices)
	{
		if (d.manufacturer_id == quen)
		{
			makers++;
			EXPECT_EQ(d.host.rfind("Quen-DNT", 0), 0u) << d.name;
		}
	}
	EXPECT_EQ(makers, 2u);
	EXPECT_EQ(quensim::load_scenario_file(dir + "/devices16.json").devices.size(), 16u);
	EXPECT_EQ(quensim::load_scenario_file(dir + "/devices17.json").devices.size(), 17u);
	for (size_t count : {64u, 256u})
	{
		const auto many = quensim::load_scenario_file(dir + "/devices" + std::to_string(count) + ".json");
		EXPECT_EQ(many.devices.size(), count);
		std::set<std::string> hosts, addresses;
		for (const auto &d : many.devices)
		{
			hosts.insert(d.host);
			addresses.insert(quensim::ipv4_text(d.addresses[0]));
		}
		EXPECT_EQ(hosts.size(), count);
		EXPECT_EQ(addresses.size(), count);
	}
	const auto churn = quensim::load_scenario_file(dir + "/churn.json");
	EXPECT_TRUE(std::any_of(churn.devices.begin(), churn.devices.end(), [](const auto &d) { return !d.online; }));
	EXPECT_FALSE(quensim::load_scenario_file(dir + "/refusals.json").devices.empty());
	EXPECT_FALSE(quensim::load_scenario_file(dir + "/faults.json").timeline.empty());
	EXPECT_THROW(quensim::load_scenario_file(dir + "/missing.json"), quensim::ScenarioError);
}

// Names and models as bytes, a name longer than the control messages'
// field, rates no device offers and adverts the server does not know: what
// the hostile scenario is made of.
TEST(Scenario, HostileTextsRatesAndAdverts)
{
	const auto sc = quensim::load_scenario_file(std::string(QUEN_SIM_SCENARIOS) + "/hostile.json");
	auto named = [&sc](const std::string &name) {
		auto it = std::find_if(sc.devices.begin(), sc.devices.end(), [&](const auto &d) { return d.name == name; });
		EXPECT_NE(it, sc.devices.end()) << name;
		return it == sc.devices.end() ? quensim::Device{} : *it;
	};
	EXPECT_EQ(named(std::string("Lone\x80") + "Continuation").advert_name, "");
	EXPECT_EQ(named(std::string("Overlong\xc0\x80") + "Nul").name.size(), 13u);
	EXPECT_EQ(named("Title\x1b]0;Owned\aX").host, "title-osc");
	EXPECT_EQ(named("Bad-Model").model_name, "Model\xff\xfe\xc0\x80\x1b[31mRed");
	// Cut at 31 bytes, inside the 4-byte note; advertised whole.
	const auto cut = named("Long-Name-That-Cuts-Inside-A-\xf0\x9f");
	EXPECT_EQ(cut.advert_name, "Long-Name-That-Cuts-Inside-A-\xf0\x9f\x8e\xb5-Note");
	EXPECT_EQ(named("Quen-Odd-Leader").sample_rate, 12345u);
	EXPECT_EQ(named("Quen-Max-Rate").sample_rate, 0xFFFFFFFFu);
	ASSERT_EQ(sc.advert_only.size(), 600u);
	std::set<std::string> names, hosts, addresses;
	for (const auto &d : sc.advert_only)
	{
		names.insert(d.name);
		hosts.insert(d.host);
		addresses.insert(quensim::ipv4_text(d.addresses[0]));
	}
	EXPECT_EQ(names.size(), 600u);
	EXPECT_EQ(hosts.size(), 600u);
	EXPECT_EQ(addresses.size(), 600u);
	EXPECT_EQ(*names.begin(), "Throwaway-1");
	EXPECT_EQ(quensim::ipv4_text(sc.advert_only.back().addresses[0]), "198.19.2.88");
}

TEST(Scenario, DefaultAddressesStayDistinctBeyondTheFirstRange)
{
	std::string json = R"({"devices": [)";
	for (int i = 0; i < 300; i++)
		json += std::string(i ? "," : "") + R"({"name": "D)" + std::to_string(i) + R"("})";
	json += "]}";
	const auto sc = quensim::load_scenario_text(json);
	std::set<std::string> addresses;
	for (const auto &d : sc.devices)
		addresses.insert(quensim::ipv4_text(d.addresses[0]));
	EXPECT_EQ(addresses.size(), 300u);
	EXPECT_EQ(quensim::ipv4_text(sc.devices[0].addresses[0]), "192.0.2.10");
	EXPECT_EQ(quensim::ipv4_text(sc.devices[299].addresses[0]), "198.18.1.44");
}

// ---- the simulator on a test clock ----

const char *const kBase = R"({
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

std::string with_timeline(const std::string &timeline)
{
	std::string s = kBase;
	s.replace(s.find("TIMELINE"), 8, timeline);
	return s;
}

class Timeline : public ::testing::Test
{
  protected:
	void start(const std::string &timeline) { start_scenario(with_timeline(timeline)); }
	void start_scenario(const std::string &json)
	{
		sim.reset(new quensim::Simulator(host, quensim::load_scenario_text(json), nullptr));
		sim->start();
	}
	void to_conmon(const Bytes &b) { sim->receive(Service::Conmon, client, b.data(), b.size()); }
	// Connected, registered and subscribed; the initial status is dropped.
	void ready() { ready_with(3); }
	void ready_with(size_t online_devices)
	{
		to_conmon(connect_request(0x1503, 1, "Test"));
		to_conmon(register_request(2, 2, 1));
		to_conmon(subscribe_request(3, 2, ""));
		ASSERT_EQ(host.take().size(), 3u + online_devices * 4);
	}
	// A DGCP2 connect request to the manager: header, then array of 3 -> "T",
	// -> pid, flag. The manager answers, then sends its options and state.
	void connect_manager()
	{
		const Bytes connect = Pack()
								  .be16(0x1001)
								  .be16(20 + 16)
								  .be16(1)
								  .be16(1)
								  .be16(0)
								  .be16(40000)
								  .zeros(8)
								  .be16(3)
								  .be16(8)
								  .be16(12)
								  .be16(0)
								  .text("T", 2)
								  .zeros(2)
								  .be32(77)
								  .b;
		sim->receive(Service::Manager, client, connect.data(), connect.size());
	}
	// A manager keepalive; the status of its answer.
	unsigned manager_keepalive(unsigned seq)
	{
		const Bytes keepalive = Pack().be16(0x1001).be16(20).be16(seq).be16(0).be16(0).be16(40000).zeros(8).b;
		sim->receive(Service::Manager, client, keepalive.data(), keepalive.size());
		auto sent = host.take();
		EXPECT_EQ(sent.size(), 1u);
		return sent.empty() ? 0 : be16(sent[0].data, 8);
	}
	std::vector<Bytes> sent_to_client()
	{
		std::vector<Bytes> out;
		for (auto &s : host.take())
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
	EXPECT_EQ(hex_of(left[1], 72 + 28, 6), hex_of(left[1], 72 + 20, 6)); // Bravo leads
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
	EXPECT_EQ(out[0], head(0x1503, 10, 6, 0x0000, 1)); // the client is still known
}

TEST_F(Timeline, VanishedServerClosesItsPortAndForgetsClients)
{
	start(R"({"at_ms": 1000, "action": "vanish", "duration_ms": 5000},
	         {"at_ms": 1000, "action": "vanish", "service": "manager"})");
	ready();
	host.advance(1000);
	EXPECT_FALSE(host.open[0]);
	EXPECT_FALSE(host.open[1]); // for good: no duration
	host.advance(5000);
	EXPECT_TRUE(host.open[0]);
	EXPECT_FALSE(host.open[1]);
	to_conmon(head(0x1503, 10, 7, 0x0000, 0));
	auto out = sent_to_client();
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(le16(out[0], 8), 11u); // must connect again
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
	ASSERT_EQ(first.size(), 3u); // response, options, state
	EXPECT_EQ(be16(first[0].data, 8), 1u);

	host.advance(100);
	auto state = host.take();
	ASSERT_EQ(state.size(), 1u);
	EXPECT_EQ(be16(state[0].data, 6), 0x101u);
	EXPECT_EQ(be16(state[0].data, 20 + 2), 3u); // slot 0: "Invalid Config"

	// SET_CONFIG choosing "Eth" then nothing: ready only after 30 s.
	Pack body;
	body.be16(3)
		.be16(1)
		.be16(8)
		.be16(0) // root: flags 1, -> tree, lock 0
		.be16(1)
		.be16(12) // tree at 8: -> list
		.be16(2)
		.be16(18)
		.be16(46) // list at 12: two entries
		.be16(2)
		.be16(24)
		.be16(40) // entry at 18: -> name, -> MAC
		.be32('E')
		.be32('t')
		.be32('h')
		.be32(0)             // wide name at 24
		.hex("020000000001") // MAC at 40
		.be16(2)
		.be16(52)
		.be16(56)  // entry at 46
		.be32(0)   // empty name at 52
		.zeros(6); // MAC at 56
	const Bytes set_config = Pack()
								 .be16(0x1001)
								 .be16(20 + unsigned(body.b.size()))
								 .be16(2)
								 .be16(0x110)
								 .be16(0)
								 .be16(40000)
								 .zeros(8)
								 .raw(body.b)
								 .b;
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
	EXPECT_EQ(be16(ready[0].data, 20 + 8), 0u); // no pending configuration
}

// An adapter plugged in and one taken out: the manager's new options list
// goes to its client as an options event.
TEST_F(Timeline, ManagerOptionsChangeGoesToEveryClient)
{
	start(R"({"at_ms": 100, "action": "manager_options", "interfaces": [
		{"name": "USB", "mac": "02:00:00:00:00:07"}, {"name": "Eth", "mac": "02:00:00:00:00:01"}]})");
	connect_manager();
	ASSERT_EQ(host.take().size(), 3u); // response, options, state
	host.advance(99);
	EXPECT_TRUE(host.take().empty());
	host.advance(1);
	auto sent = host.take();
	ASSERT_EQ(sent.size(), 1u);
	const Bytes &m = sent[0].data;
	EXPECT_EQ(sent[0].to, client);
	EXPECT_EQ(be16(m, 6), 0x100u); // options
	EXPECT_EQ(be16(m, 8), 2u);     // event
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
	EXPECT_EQ(le16(nets[0], 10), 2u);  // count
	EXPECT_EQ(le16(nets[0], 12), 36u); // record size
	EXPECT_EQ(le16(nets[0], 14), 16u); // first record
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

// ---- answers that take network time ----

// A device's answer and the status it sends because of it leave the
// scenario's answer delay (5 ms unless set) after the request; the server's
// own answers do not wait. Every request waits on its own: answers to
// requests in flight are not queued one behind another, and a device's
// answers keep their order.
TEST_F(Timeline, DeviceAnswersTakeNetworkTime)
{
	start("");
	ready(); // Connect, Register and Subscribe were answered at once
	to_conmon(send_message(20, "Bravo", srate_control(96000)));
	to_conmon(send_message(21, "Bravo", srate_control(88200)));
	host.advance(2);
	to_conmon(send_message(22, "Alpha", srate_control(44100)));
	to_conmon(send_message(23, "Nobody", srate_control(44100)));
	auto at_once = sent_to_client();
	ASSERT_EQ(at_once.size(), 1u);
	EXPECT_EQ(at_once[0], head(0x1503, 10, 23, 0x0400, 13)); // "Not Found" from the server itself
	host.advance(2);
	EXPECT_TRUE(sent_to_client().empty());
	host.advance(1);
	auto bravo = sent_to_client();
	ASSERT_EQ(bravo.size(), 4u);
	EXPECT_EQ(bravo[0], head(0x1503, 10, 20, 0x0400, 1));
	EXPECT_EQ(text_at(bravo[1], 16, 32), "Bravo");
	EXPECT_EQ(be32(bravo[1], 72 + 12), 96000u);
	EXPECT_EQ(bravo[2], head(0x1503, 10, 21, 0x0400, 1));
	EXPECT_EQ(be32(bravo[3], 72 + 12), 88200u);
	host.advance(1);
	EXPECT_TRUE(sent_to_client().empty());
	host.advance(1);
	auto alpha = sent_to_client();
	ASSERT_EQ(alpha.size(), 2u);
	EXPECT_EQ(alpha[0], head(0x1503, 10, 22, 0x0400, 1));
	EXPECT_EQ(be32(alpha[1], 72 + 12), 44100u);
}

TEST_F(Timeline, AnswerDelayZeroAnswersAtOnce)
{
	std::string json = with_timeline("");
	json.insert(json.find('{') + 1, R"("answer_delay_ms": 0,)");
	start_scenario(json);
	ready();
	to_conmon(send_message(20, "Bravo", srate_control(96000)));
	auto out = sent_to_client();
	ASSERT_EQ(out.size(), 2u);
	EXPECT_EQ(out[0], head(0x1503, 10, 20, 0x0400, 1));
}

// A device silenced by the timeline never answers, however long the
// client waits; revived, it answers what comes after (not what came while
// it was silent).
TEST_F(Timeline, SilencedDeviceNeverAnswersUntilRevived)
{
	start(R"({"at_ms": 1000, "action": "set", "device": "Bravo", "answer": "none"},
	         {"at_ms": 3600000, "action": "set", "device": "Bravo", "answer": "response"})");
	ready();
	host.advance(1000);
	to_conmon(send_message(20, "Bravo", srate_control(96000)));
	host.advance(3600000 - 1000 - 1);
	EXPECT_TRUE(sent_to_client().empty());
	EXPECT_EQ(sim->world().find("Bravo")->sample_rate, 44100u);
	host.advance(1);
	to_conmon(send_message(21, "Bravo", srate_control(96000)));
	host.advance(60000);
	auto out = sent_to_client();
	ASSERT_EQ(out.size(), 2u);
	EXPECT_EQ(out[0], head(0x1503, 10, 21, 0x0400, 1));
}

// ---- the state dump ----

TEST_F(Timeline, StateHoldsWhatTheTableShouldShow)
{
	start_scenario(R"({
	  "manager": {"status": 3, "interfaces": [{"name": "Eth", "mac": "02:00:00:00:00:01"},
	    {"name": "Eth 2", "mac": "02:00:00:00:00:0a"}], "primary": "Eth", "secondary": "Eth 2"},
	  "devices": [
	    {"name": "Alpha", "host": "alpha-1", "model": "A-1", "address": "192.0.2.31", "preferred": true},
	    {"name": "Bravo", "host": "bravo-2", "model": "B-2", "addresses": ["192.0.2.32", "198.51.100.32"],
	     "sample_rate": 44100},
	    {"name": "Charlie", "address": "192.0.2.33", "sync_to_external": true, "sample_rate": 96000}
	  ],
	  "timeline": [{"at_ms": 10, "action": "leave", "device": "Alpha"}]
	})");
	host.advance(10);
	const auto expected = nlohmann::json::parse(R"({
	  "devices": [
	    {"name": "Alpha", "host": "alpha-1", "model": "A-1", "address": "192.0.2.31", "clockSource": "network",
	     "role": "offline", "preferredLeader": true, "syncToExternal": false, "sampleRate": 48000, "online": false},
	    {"name": "Bravo", "host": "bravo-2", "model": "B-2", "address": "192.0.2.32", "clockSource": "network",
	     "role": "leader", "preferredLeader": false, "syncToExternal": false, "sampleRate": 44100, "online": true},
	    {"name": "Charlie", "host": "Charlie", "model": "", "address": "192.0.2.33", "clockSource": "external",
	     "role": "follower", "preferredLeader": false, "syncToExternal": true, "sampleRate": 96000, "online": true}
	  ],
	  "manager": {"status": 3, "interfaces": [{"name": "Eth", "mac": "02:00:00:00:00:01"},
	    {"name": "Eth 2", "mac": "02:00:00:00:00:0a"}], "primary": "Eth", "secondary": "Eth 2"}
	})");
	EXPECT_EQ(sim->state(), expected) << sim->state().dump(1);
}

// ---- clock domains ----

TEST(ClockDomains, OneLeaderPerDomain)
{
	struct Case
	{
		const char *devices; // JSON list
		const char *leader;  // the scenario's leader, or ""
		const char *roles;   // L leader, F follower, O offline, in list order
	};
	const Case cases[] = {
		{R"([{"name": "A"}, {"name": "B"}, {"name": "C"}])", "", "LFF"},
		{R"([{"name": "A", "online": false}, {"name": "B"}, {"name": "C"}])", "", "OLF"},
		{R"([{"name": "A"}, {"name": "B", "preferred": true}, {"name": "C"}])", "", "FLF"},
		// Two preferred leaders: the first in the list leads.
		{R"([{"name": "A"}, {"name": "B", "preferred": true}, {"name": "C", "preferred": true}])", "", "FLF"},
		{R"([{"name": "A"}, {"name": "B"}, {"name": "C"}])", "C", "FFL"},
		{R"([{"name": "A"}, {"name": "B", "preferred": true}, {"name": "C"}])", "C", "FLF"},
		{R"([{"name": "A", "clock_domain": "X"}, {"name": "B", "clock_domain": "Y"},
			{"name": "C", "clock_domain": "X"}, {"name": "D", "clock_domain": "Y"}])",
			"", "LLFF"},
		{R"([{"name": "A", "clock_domain": "X"}, {"name": "B", "clock_domain": "Y"},
			{"name": "C", "clock_domain": "X", "preferred": true}, {"name": "D", "clock_domain": "Y"}])",
			"", "FLLF"},
		// The scenario's leader leads its own domain only.
		{R"([{"name": "A"}, {"name": "B", "clock_domain": "Y"}, {"name": "C", "clock_domain": "Y"}])", "C", "LFL"},
	};
	for (const auto &c : cases)
	{
		std::string json = std::string(R"({"devices": )") + c.devices + R"(, "leader": ")" + c.leader + R"("})";
		quensim::World world(quensim::load_scenario_text(json));
		std::string roles;
		for (const auto &d : world.devices())
		{
			roles += quensim::World::role(d)[0] == 'l' ? 'L' : quensim::World::role(d)[0] == 'f' ? 'F' : 'O';
			// A follower follows the leader of its own domain.
			const quensim::Device *leader = world.leader_of(d.clock_domain);
			if (d.online && leader)
			{
				EXPECT_EQ(d.leader_clock_id, leader->clock_id) << c.devices << ": " << d.name;
			}
		}
		EXPECT_EQ(roles, c.roles) << c.devices << " leader " << c.leader;
	}
}

// Which of two preferred leaders leads depends on which are switched on,
// not on the order they were switched on in.
TEST_F(Timeline, TwoPreferredLeadersFirstInTheListLeads)
{
	start(R"({"at_ms": 1, "action": "set", "device": "Alpha", "preferred": false},
	         {"at_ms": 2, "action": "set", "device": "Bravo", "preferred": true},
	         {"at_ms": 3, "action": "set", "device": "Alpha", "preferred": true},
	         {"at_ms": 4, "action": "set", "device": "Alpha", "preferred": false})");
	const char *const leaders[] = {"Alpha", "Bravo", "Alpha", "Bravo"};
	for (const char *expected : leaders)
	{
		host.advance(1);
		EXPECT_EQ(sim->world().leader_of("")->name, expected) << "at " << host.now << " ms";
	}
}

// A device moved into a domain of its own leads it: two leaders, each
// reporting itself as its leader; moved back, it follows again.
TEST_F(Timeline, DeviceMovedToAnotherDomainAndBack)
{
	start(R"({"at_ms": 1000, "action": "set", "device": "Bravo", "clock_domain": "B"},
	         {"at_ms": 2000, "action": "set", "device": "Bravo", "clock_domain": ""})");
	ready();
	auto roles = [&]() {
		std::string r;
		const auto state = sim->state();
		for (const auto &d : state["devices"])
			r += d["role"].get<std::string>() + " ";
		return r;
	};
	EXPECT_EQ(roles(), "leader follower follower ");
	host.advance(1000);
	auto moved = sent_to_client();
	ASSERT_EQ(moved.size(), 1u);
	EXPECT_EQ(text_at(moved[0], 16, 32), "Bravo");
	EXPECT_EQ(be16(moved[0], 72 + 2), 0x0020u);
	EXPECT_EQ(hex_of(moved[0], 72 + 28, 6), hex_of(moved[0], 72 + 20, 6));
	EXPECT_EQ(roles(), "leader leader follower ");
	host.advance(1000);
	auto back = sent_to_client();
	ASSERT_EQ(back.size(), 1u);
	EXPECT_NE(hex_of(back[0], 72 + 28, 6), hex_of(back[0], 72 + 20, 6));
	EXPECT_EQ(roles(), "leader follower follower ");
}

// ---- restarts ----

// A restart closes the port, forgets every client with its registrations
// and subscriptions and the answers on their way, and ends a pause: a
// client must connect again.
TEST_F(Timeline, RestartedServicesMustBeConnectedAgain)
{
	start(R"({"at_ms": 999, "action": "pause"},
	         {"at_ms": 1000, "action": "restart"},
	         {"at_ms": 1000, "action": "restart", "service": "manager", "duration_ms": 500})");
	ready();
	connect_manager();
	host.take();
	host.advance(997);
	to_conmon(send_message(9, "Bravo", srate_control(96000))); // its answer would leave at 1002
	host.advance(3);
	EXPECT_TRUE(host.open[0]); // back at once
	EXPECT_FALSE(host.open[1]);
	to_conmon(head(0x1503, 10, 10, 0x0000, 0));
	auto out = sent_to_client();
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out[0], head(0x1503, 10, 10, 0x0000, 11)); // "Invalid State": connect first

	// Connected and registered again before the old answer was due: it
	// never comes, and without a subscription no status comes either.
	to_conmon(connect_request(0x1503, 11, "Test"));
	to_conmon(register_request(12, 2, 1));
	EXPECT_EQ(sent_to_client().size(), 2u);
	host.advance(10);
	EXPECT_TRUE(sent_to_client().empty());
	EXPECT_EQ(sim->world().find("Bravo")->sample_rate, 44100u);

	host.advance(489);
	EXPECT_FALSE(host.open[1]);
	host.advance(1);
	EXPECT_TRUE(host.open[1]);
	EXPECT_EQ(manager_keepalive(5), 129u); // "Not connected"
	connect_manager();
	host.take();
	EXPECT_EQ(manager_keepalive(6), 1u);
}

// ---- malformed bursts ----

TEST_F(Timeline, MalformedBurstsOnBothServices)
{
	start(R"({"at_ms": 1, "action": "malformed", "kind": "mixed", "count": 10000},
	         {"at_ms": 1, "action": "malformed", "service": "manager", "kind": "short", "count": 10000})");
	ready();
	connect_manager();
	host.take();
	host.advance(1);
	std::vector<Bytes> conmon, manager;
	for (auto &m : host.take())
		(m.service == Service::Conmon ? conmon : manager).push_back(m.data);
	ASSERT_EQ(conmon.size(), 10000u);
	ASSERT_EQ(manager.size(), 10000u);
	// "mixed": each of the six kinds in turn.
	EXPECT_EQ(std::set<Bytes>(conmon.begin(), conmon.begin() + 6).size(), 6u);
	EXPECT_TRUE(std::equal(conmon.begin(), conmon.begin() + 6, conmon.begin() + 6));
	EXPECT_EQ(conmon[0].size(), 9u); // "short" first
	for (const auto &m : manager)
		ASSERT_EQ(m.size(), 19u);
}

// ---- floods ----

// A flood's changes are spread evenly: each device in turn, per_second
// times a second each; a device that is offline misses its turns. Every
// change is real, so the rates the status messages reported last equal the
// simulator's at the end.
TEST_F(Timeline, FloodSpreadsItsChangesAndEndsWhereItSays)
{
	start_scenario(R"({
	  "devices": [{"name": "D1"}, {"name": "D2"}, {"name": "D3"}, {"name": "D4", "online": false},
	    {"name": "Quiet"}],
	  "timeline": [{"at_ms": 1000, "action": "flood", "devices": ["D1", "D2", "D3", "D4"], "per_second": 10,
	    "duration_ms": 1050, "sample_rates": [48000, 96000]}]
	})");
	ready_with(4);
	std::map<std::string, uint32_t> table;
	auto read = [&]() {
		auto out = sent_to_client();
		for (const auto &m : out)
		{
			EXPECT_EQ(be16(m, 72 + 2), 0x0080u);
			table[text_at(m, 16, 32)] = be32(m, 72 + 12);
		}
		return out.size();
	};
	host.advance(999);
	EXPECT_EQ(read(), 0u);
	// 40 changes over four devices in the first second, one every 25 ms;
	// the offline device's ten are skipped.
	for (int window = 0; window < 10; window++)
	{
		host.advance(100);
		EXPECT_EQ(read(), 3u) << "window " << window;
	}
	host.advance(50); // changes 40 and 41: D1 and D2
	EXPECT_EQ(read(), 2u);
	host.advance(10000);
	EXPECT_EQ(read(), 0u);
	EXPECT_EQ(sim->flood_changes(), 32u);
	EXPECT_EQ(table, (std::map<std::string, uint32_t>{{"D1", 96000}, {"D2", 96000}, {"D3", 48000}}));
	const auto state = sim->state();
	for (const auto &d : state["devices"])
		if (table.count(d["name"]))
		{
			EXPECT_EQ(d["sampleRate"], table[d["name"]]) << d["name"];
		}
}

// ---- the scenarios that come with the simulator ----

// What the window's clock-health findings look at, from the state dump.
std::string clock_health(const nlohmann::json &state)
{
	std::set<uint32_t> rates;
	int leaders = 0, sync_followers = 0, preferred = 0, online = 0;
	for (const auto &d : state["devices"])
	{
		if (!d["online"])
			continue;
		online++;
		rates.insert(d["sampleRate"].get<uint32_t>());
		leaders += d["role"] == "leader";
		sync_followers += d["role"] == "follower" && d["syncToExternal"];
		preferred += d["preferredLeader"].get<bool>();
	}
	return std::to_string(online) + " online, " + std::to_string(leaders) + " leaders, " +
		std::to_string(rates.size()) + " rates, " + std::to_string(sync_followers) + " followers synced, " +
		std::to_string(preferred) + " preferred";
}

// Each health scenario raises its finding, and what the user (or, for two
// clock domains, the network) does about it clears the finding.
TEST(ShippedScenarios, HealthFindingsRaiseAndClear)
{
	struct Case
	{
		const char *file;
		const char *before;
		// Sent by a connected client to each device that shows the finding
		// (nothing: the scenario's timeline runs for a minute).
		std::function<Bytes(const nlohmann::json &device)> fix;
	};
	const auto no_rate_but_48k = [](const nlohmann::json &d) {
		return d["sampleRate"] != 48000 ? srate_control(48000) : Bytes();
	};
	const auto no_synced_follower = [](const nlohmann::json &d) {
		return d["role"] == "follower" && d["syncToExternal"] ? clocking_control(1, 0, 0) : Bytes();
	};
	const auto only_the_leader_preferred = [](const nlohmann::json &d) {
		return d["role"] == "follower" && d["preferredLeader"] ? clocking_control(2, 0, 0) : Bytes();
	};
	const Case cases[] = {
		{"health-ok", "24 online, 1 leaders, 1 rates, 0 followers synced, 1 preferred", nullptr},
		{"health-two-leaders", "8 online, 2 leaders, 1 rates, 0 followers synced, 1 preferred", nullptr},
		{"health-mixed-rates", "8 online, 1 leaders, 3 rates, 0 followers synced, 1 preferred", no_rate_but_48k},
		{"health-sync-follower", "8 online, 1 leaders, 1 rates, 1 followers synced, 1 preferred", no_synced_follower},
		{"health-two-preferred", "8 online, 1 leaders, 1 rates, 0 followers synced, 2 preferred",
			only_the_leader_preferred},
	};
	for (const auto &c : cases)
	{
		FakeHost host;
		quensim::Simulator sim(
			host, quensim::load_scenario_file(std::string(QUEN_SIM_SCENARIOS "/") + c.file + ".json"), nullptr);
		sim.start();
		EXPECT_EQ(clock_health(sim.state()), c.before) << c.file;
		const quensim::Peer client{0x7F000001, 40000};
		const Bytes connect = connect_request(0x1503, 1, "Test");
		sim.receive(Service::Conmon, client, connect.data(), connect.size());
		if (c.fix)
		{
			const auto state = sim.state();
			unsigned seq = 2;
			for (const auto &d : state["devices"])
			{
				const Bytes body = c.fix(d);
				if (body.empty())
					continue;
				const Bytes m = send_message(seq++, d["name"], body);
				sim.receive(Service::Conmon, client, m.data(), m.size());
			}
		}
		host.advance(60000);
		const std::string online = std::string(c.before).substr(0, std::string(c.before).find(','));
		EXPECT_EQ(clock_health(sim.state()), online + ", 1 leaders, 1 rates, 0 followers synced, 1 preferred")
			<< c.file;
	}
	const auto ok = quensim::load_scenario_file(QUEN_SIM_SCENARIOS "/health-ok.json");
	FakeHost host;
	const quensim::Simulator sim(host, ok, nullptr);
	EXPECT_EQ(sim.state()["devices"][0]["name"], "FOH-Console");
	EXPECT_EQ(sim.state()["devices"][0]["role"], "leader");
	for (const auto &d : ok.devices)
		EXPECT_EQ(d.sample_rate, 48000u) << d.name;
}

// chaos64 restarts both services twice, silences one device in ten, makes
// devices leave every few seconds and bursts malformed datagrams; from 15 s
// before its end on it is quiet, with every device online and answering.
TEST(ShippedScenarios, ChaosEndsQuiet)
{
	const auto chaos = quensim::load_scenario_file(QUEN_SIM_SCENARIOS "/chaos64.json");
	ASSERT_EQ(chaos.devices.size(), 64u);
	std::map<std::string, int> actions;
	std::set<std::string> silenced;
	uint32_t last = 0;
	for (const auto &ev : chaos.timeline)
	{
		actions[ev.action + (ev.action == "restart" ? " " + ev.service : "")]++;
		if (ev.action == "set" && ev.has_answer && ev.answer == quensim::Answer::None)
			silenced.insert(ev.device);
		if (ev.action == "malformed")
		{
			EXPECT_GE(ev.count, 1000u);
		}
		last = std::max(last, ev.at_ms);
	}
	EXPECT_EQ(actions["restart conmon"], 2);
	EXPECT_EQ(actions["restart manager"], 2);
	EXPECT_EQ(silenced.size(), 6u);
	EXPECT_GE(actions["leave"], 30);
	EXPECT_GE(actions["malformed"], 2);
	const uint32_t run_ms = 180000, quiet_ms = 15000;
	EXPECT_LE(last, run_ms - quiet_ms);

	FakeHost host;
	quensim::Simulator sim(host, chaos, nullptr);
	sim.start();
	host.advance(run_ms);
	for (const auto &d : sim.world().devices())
	{
		EXPECT_TRUE(d.online) << d.name;
		EXPECT_EQ(d.answer, quensim::Answer::Response) << d.name;
		EXPECT_FALSE(d.sync_to_external) << d.name;
	}
	EXPECT_EQ(clock_health(sim.state()).substr(0, 22), "64 online, 1 leaders, ");
}

// flood256: 2,560 status messages a second to a subscribed client while it
// lasts (a minute), none after.
TEST(ShippedScenarios, Flood256SendsItsRate)
{
	FakeHost host;
	quensim::Simulator sim(host, quensim::load_scenario_file(QUEN_SIM_SCENARIOS "/flood256.json"), nullptr);
	sim.start();
	const quensim::Peer client{0x7F000001, 40000};
	for (const Bytes &b : {connect_request(0x1503, 1, "Test"), register_request(2, 2, 1), subscribe_request(3, 2, "")})
		sim.receive(Service::Conmon, client, b.data(), b.size());
	host.advance(5000);
	host.take();
	for (int second = 0; second < 60; second += 20)
	{
		host.advance(1000);
		EXPECT_EQ(host.take().size(), 2560u) << "second " << second;
		host.advance(19000);
		host.take();
	}
	host.advance(1000);
	EXPECT_TRUE(host.take().empty());
	EXPECT_EQ(sim.flood_changes(), 256u * 600);
}

} // namespace
