// The stand-in ConMon server, checked over loopback by a client written here
// from the local message layouts (host byte order; ConMon heads and bodies
// big-endian).
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

using namespace simtest;

namespace {

const std::string kScenario = QUEN_SIM_TEST_SCENARIOS "/wire.json";

struct Status
{
	std::string name;
	Bytes conmon_head;
	Bytes body;
	unsigned type() const { return be16(body, 2); }
};

// A Named Channel Message of the status channel from another device.
Status read_named_status(const Bytes &m)
{
	EXPECT_EQ(le16(m, 6), 0x0511u);
	EXPECT_EQ(le16(m, 8), 2u);
	EXPECT_EQ(le16(m, 2), m.size());
	EXPECT_EQ(le16(m, 10), 2u); // status channel
	EXPECT_EQ(le16(m, 12), 1u); // from another device
	Status s;
	s.name = text_at(m, 16, 32);
	const unsigned len = be16(m, 50);
	EXPECT_EQ(48 + len, m.size());
	s.conmon_head.assign(m.begin() + 48, m.begin() + 72);
	s.body.assign(m.begin() + 72, m.begin() + 48 + len);
	EXPECT_EQ(hex_of(m, 64, 8), kPlatformVendor);
	return s;
}

class ConmonWire : public ::testing::Test
{
  protected:
	void SetUp() override { ASSERT_TRUE(sim.running()); }

	Bytes ask(const Bytes &request)
	{
		client.send(request);
		auto r = client.recv();
		EXPECT_TRUE(r.has_value()) << "no answer";
		return r ? *r : Bytes(10, 0);
	}
	void connect()
	{
		Bytes r = ask(connect_request(0x1503, 1, "Quendariset"));
		ASSERT_EQ(le16(r, 8), 1u);
	}
	// Connected, registered for status from other devices and subscribed to
	// all devices; returns the status messages that followed.
	std::vector<Status> ready()
	{
		connect();
		EXPECT_EQ(le16(ask(register_request(2, 2, 1)), 8), 1u);
		Bytes sub = ask(subscribe_request(3, 2, ""));
		EXPECT_EQ(le16(sub, 8), 1u);
		std::vector<Status> all;
		for (auto &m : client.drain())
			all.push_back(read_named_status(m));
		return all;
	}

	SimProcess sim{kScenario};
	UdpClient client{sim.conmon_port};
};

TEST_F(ConmonWire, ConnectResponseCarriesTheServersState)
{
	Bytes r = ask(connect_request(0x1503, 0x4242, "Quendariset"));
	// head
	EXPECT_EQ(le16(r, 0), 0x1503u);
	EXPECT_EQ(le16(r, 2), r.size());
	EXPECT_EQ(le16(r, 4), 0x4242u);
	EXPECT_EQ(le16(r, 6), 0x0100u);
	EXPECT_EQ(le16(r, 8), 1u);
	// body from 0x1200: flags, names, own instance id, interface list
	EXPECT_EQ(le16(r, 10), 1u);
	EXPECT_EQ(text_at(r, 12, 32), "Test-Host");
	EXPECT_EQ(text_at(r, 44, 256), "example.test");
	EXPECT_EQ(hex_of(r, 300, 8), "00000000000000f1");
	EXPECT_NE(le16(r, 308), 0u);
	EXPECT_EQ(le16(r, 310), 1u);   // one interface record
	EXPECT_EQ(le16(r, 312), 36u);  // of 36 bytes
	EXPECT_EQ(le16(r, 314), 324u); // right after the fixed part
	EXPECT_EQ(le32(r, 316), 7u);
	EXPECT_EQ(le32(r, 320), 9u);
	ASSERT_EQ(r.size(), 360u);
	EXPECT_EQ(le32(r, 324), 1u); // interface index

	// A second client gets an instance id of its own.
	UdpClient other(sim.conmon_port);
	other.send(connect_request(0x1503, 1, "Other"));
	auto r2 = other.recv();
	ASSERT_TRUE(r2);
	EXPECT_NE(le16(*r2, 308), le16(r, 308));
}

TEST_F(ConmonWire, KeepaliveIsAnsweredOnlyOnceConnected)
{
	Bytes before = ask(head(0x1503, 10, 9, 0x0000, 0));
	EXPECT_EQ(le16(before, 8), 11u); // Invalid State
	EXPECT_EQ(le16(before, 4), 9u);
	connect();
	Bytes after = ask(head(0x1503, 10, 10, 0x0000, 0));
	EXPECT_EQ(after, head(0x1503, 10, 10, 0x0000, 1));
}

TEST_F(ConmonWire, SubscribeListsTheDevicesThenTheirStatusArrives)
{
	connect();
	EXPECT_EQ(ask(register_request(2, 2, 1)), head(0x1503, 10, 2, 0x0300, 1));
	// An all-devices Subscribe ends after the empty name's NUL: 15 bytes.
	Bytes sub = ask(subscribe_request(3, 2, ""));
	ASSERT_EQ(le16(sub, 8), 1u);
	ASSERT_EQ(le16(sub, 10), 4u); // four devices
	EXPECT_NE(le16(sub, 12), 0u); // receive subscriptions
	ASSERT_EQ(sub.size(), 16u + 4 * 72);
	EXPECT_EQ(sub[16] & 1, 1);        // instance id present
	EXPECT_EQ(le16(sub, 16 + 2), 2u); // channel type
	EXPECT_EQ(text_at(sub, 16 + 4, 32), "Alpha");
	EXPECT_EQ(hex_of(sub, 16 + 36, 8), "00000000000000a1");
	EXPECT_EQ(le16(sub, 16 + 44), 3u);    // process id
	EXPECT_EQ(le16(sub, 16 + 46), 0x11u); // unicast

	std::map<std::string, std::map<unsigned, Status>> by_device;
	for (auto &m : client.drain())
	{
		Status s = read_named_status(m);
		by_device[s.name][s.type()] = s;
	}
	ASSERT_EQ(by_device.size(), 4u);
	for (auto &d : by_device)
		EXPECT_EQ(d.second.size(), 4u) << d.first;

	const Status &srate = by_device["Bravo"][0x0080];
	EXPECT_EQ(be32(srate.body, 12), 44100u);
	EXPECT_EQ(hex_of(srate.conmon_head, 8, 8), "00000000000000b2");

	const Status &manf = by_device["Bravo"][0x00C0];
	EXPECT_EQ(hex_of(manf.body, 8, 8), "5175656e00000000"); // "Quen" and four zero bytes
	EXPECT_EQ(text_at(manf.body, 180, 128), "DNT-2");

	const Status &iface = by_device["Bravo"][0x0011];
	ASSERT_EQ(be16(iface.body, 8), 2u);
	EXPECT_EQ(hex_of(iface.body, 12 + 12, 4), "c0000220");      // 192.0.2.32
	EXPECT_EQ(hex_of(iface.body, 12 + 28 + 12, 4), "c6336420"); // 198.51.100.32

	// Alpha is the preferred leader: Bravo follows its clock.
	const Status &alpha = by_device["Alpha"][0x0020];
	const Status &bravo = by_device["Bravo"][0x0020];
	EXPECT_EQ(alpha.body[14], 1);
	EXPECT_EQ(hex_of(alpha.body, 20, 6), hex_of(alpha.body, 28, 6));
	EXPECT_EQ(hex_of(bravo.body, 28, 6), "0a00000000a1");
	EXPECT_EQ(hex_of(bravo.body, 20, 6), "0a00000000b2");
	// From body version 0x0705 the extension block carries the external
	// sync state.
	ASSERT_EQ(be16(alpha.body, 0), 0x0705u);
	const unsigned ext = be16(alpha.body, 46);
	ASSERT_NE(ext, 0u);
	EXPECT_EQ(be16(alpha.body, ext + 30), 3u);
}

TEST_F(ConmonWire, StatusNeedsBothRegistrationAndSubscription)
{
	connect();
	ask(subscribe_request(2, 2, ""));
	EXPECT_TRUE(client.drain().empty());
	// Registering later delivers the status held back.
	ask(register_request(3, 2, 1));
	EXPECT_EQ(client.drain().size(), 16u);
	// A device-specific subscription is answered with one record.
	Bytes one = ask(subscribe_request(4, 2, "bravo"));
	ASSERT_EQ(le16(one, 10), 1u);
	EXPECT_EQ(text_at(one, 16 + 4, 32), "Bravo");
	Bytes unknown = ask(subscribe_request(5, 2, "Nobody"));
	ASSERT_EQ(le16(unknown, 10), 1u);
	EXPECT_EQ(unknown[16] & 1, 0);            // no instance id
	EXPECT_EQ(le16(unknown, 16 + 46), 0x10u); // unresolved

	// Deregistered: a changed device's status no longer comes.
	EXPECT_EQ(ask(register_request(6, 2, 1, false)), head(0x1503, 10, 6, 0x0301, 1));
	EXPECT_EQ(le16(ask(send_message(7, "Alpha", srate_control(96000))), 8), 1u);
	EXPECT_TRUE(client.drain().empty());
	// Registered but subscribed to nothing: the status that a control
	// message brings about still comes.
	EXPECT_EQ(ask(subscribe_request(8, 2, "", 0x0311)), head(0x1503, 10, 8, 0x0311, 1));
	EXPECT_EQ(ask(subscribe_request(9, 2, "Bravo", 0x0311)), head(0x1503, 10, 9, 0x0311, 1));
	ask(register_request(10, 2, 1));
	ask(send_message(11, "Alpha", srate_control(48000)));
	auto after = client.drain();
	ASSERT_EQ(after.size(), 1u);
	EXPECT_EQ(read_named_status(after[0]).name, "Alpha");
}

TEST_F(ConmonWire, ControlMessageChangesTheDeviceAndItsStatusFollows)
{
	ready();
	EXPECT_EQ(ask(send_message(7, "Bravo", srate_control(96000))), head(0x1503, 10, 7, 0x0400, 1));
	auto after = client.drain();
	ASSERT_EQ(after.size(), 1u);
	Status s = read_named_status(after[0]);
	EXPECT_EQ(s.name, "Bravo");
	EXPECT_EQ(s.type(), 0x0080u);
	EXPECT_EQ(be32(s.body, 12), 96000u);

	// A query (no rate marked valid) changes nothing and reports the rate.
	EXPECT_EQ(le16(ask(send_message(8, "bravo", srate_control(0))), 8), 1u);
	after = client.drain();
	ASSERT_EQ(after.size(), 1u);
	EXPECT_EQ(be32(read_named_status(after[0]).body, 12), 96000u);

	// Request bodies ask for a status.
	EXPECT_EQ(le16(ask(send_message(9, "Alpha", request_body(0x00C1))), 8), 1u);
	after = client.drain();
	ASSERT_EQ(after.size(), 1u);
	EXPECT_EQ(read_named_status(after[0]).type(), 0x00C0u);
}

TEST_F(ConmonWire, PreferringAnotherDeviceMovesTheClockLeader)
{
	ready();
	// Alpha stops being preferred, Bravo becomes preferred.
	ask(send_message(7, "Alpha", clocking_control(2, 0, 0)));
	client.drain();
	ASSERT_EQ(le16(ask(send_message(8, "Bravo", clocking_control(2, 0, 1))), 8), 1u);
	std::map<std::string, Status> clocking;
	for (auto &m : client.drain())
	{
		Status s = read_named_status(m);
		ASSERT_EQ(s.type(), 0x0020u);
		clocking[s.name] = s;
	}
	ASSERT_TRUE(clocking.count("Bravo"));
	ASSERT_TRUE(clocking.count("Alpha"));
	EXPECT_EQ(clocking["Bravo"].body[14], 1);
	EXPECT_EQ(hex_of(clocking["Bravo"].body, 28, 6), "0a00000000b2");
	EXPECT_EQ(hex_of(clocking["Alpha"].body, 28, 6), "0a00000000b2");

	// Sync to external: flag bit 0.
	ask(send_message(9, "Alpha", clocking_control(1, 1, 0)));
	auto sync = client.drain();
	ASSERT_EQ(sync.size(), 1u);
	EXPECT_EQ(be16(read_named_status(sync[0]).body, 12), 1u);
}

TEST_F(ConmonWire, ControlMessageErrors)
{
	ready();
	struct Case
	{
		const char *what;
		Bytes request;
		unsigned status;
	};
	const Case cases[] = {
		{"unknown device", send_message(20, "Nobody", srate_control(48000)), 13},
		{"rate the device lacks", send_message(21, "Alpha", srate_control(12345)), 7},
		{"body shorter than its head", send_message(22, "Alpha", Pack().be16(0x0734).be16(0x81).b), 7},
		{"unknown body type", send_message(23, "Alpha", request_body(0x0555)), 9},
		{"another vendor's body", send_message(24, "Alpha", srate_control(48000), 2, 0, "0102030405060708"), 9},
		{"short clocking control", send_message(25, "Alpha", Pack().be16(0x0734).be16(0x21).be32(0).be16(2).b), 7},
	};
	for (const auto &c : cases)
	{
		Bytes r = ask(c.request);
		EXPECT_EQ(le16(r, 8), c.status) << c.what;
		EXPECT_EQ(le16(r, 4), le16(c.request, 4)) << c.what;
		EXPECT_EQ(r.size(), 10u) << c.what;
	}
	EXPECT_TRUE(client.drain().empty());

	// A device set not to answer: no response at all.
	client.send(send_message(30, "Silent", srate_control(48000)));
	EXPECT_FALSE(client.recv(400));
	// A device that times out: "Timeout" once the request's response timeout
	// (here 0.2 s) has passed.
	client.send(send_message(31, "Slow", srate_control(48000), 0, 200000));
	EXPECT_FALSE(client.recv(100));
	auto late = client.recv(2000);
	ASSERT_TRUE(late);
	EXPECT_EQ(*late, head(0x1503, 10, 31, 0x0400, 10));
}

TEST_F(ConmonWire, InvalidRequestsGetTheMatchingError)
{
	connect();
	struct Case
	{
		const char *what;
		Bytes request;
		unsigned status; // 0: no answer at all
	};
	Bytes long_by_one = register_request(40, 2, 1);
	long_by_one.push_back(0);
	Bytes cut_send = send_message(44, "Alpha", srate_control(48000));
	cut_send.resize(30);
	cut_send[2] = 30;
	cut_send[3] = 0;
	Bytes overlong_conmon = send_message(45, "Alpha", srate_control(48000));
	overlong_conmon[54] = 0x01; // embedded length 0x0128 runs past the datagram
	const Case cases[] = {
		{"nine bytes", Bytes(9, 0), 0},
		{"version 0x2000", head(0x2000, 10, 41, 0x0000, 0), 3},
		{"length field one short", long_by_one, 4},
		{"unknown opcode", head(0x1503, 10, 42, 0x0777, 0), 9},
		{"channel type 9", register_request(43, 9, 1), 7},
		{"source 2", register_request(46, 2, 2), 7},
		{"Send Message of 30 bytes", cut_send, 4},
		{"carried message past the end", overlong_conmon, 7},
		{"subscribe to channel 0", subscribe_request(47, 0, ""), 7},
		{"an event sent to the server", head(0x1503, 10, 48, 0x0000, 2), 0},
		{"a response sent to the server", head(0x1503, 10, 49, 0x0000, 1), 0},
		{"Set Device Name", Pack().raw(head(0x1503, 42, 50, 0x0200, 0)).text("x", 32).b, 9},
	};
	for (const auto &c : cases)
	{
		client.send(c.request);
		auto r = client.recv(c.status ? 2000 : 300);
		if (!c.status)
		{
			EXPECT_FALSE(r) << c.what;
			continue;
		}
		ASSERT_TRUE(r) << c.what;
		EXPECT_EQ(le16(*r, 0), 0x1503u) << c.what;
		EXPECT_EQ(le16(*r, 8), c.status) << c.what;
		EXPECT_EQ(r->size(), 10u) << c.what;
	}
	// Still connected and answering.
	EXPECT_EQ(le16(ask(head(0x1503, 10, 60, 0x0000, 0)), 8), 1u);
}

TEST_F(ConmonWire, NoResponseFlagDisconnectAndClearRemote)
{
	connect();
	// Register without a response wanted: silent, but in effect.
	client.send(register_request(2, 2, 1, true, 0xF000));
	EXPECT_FALSE(client.recv(300));
	ask(subscribe_request(3, 2, ""));
	EXPECT_EQ(client.drain().size(), 16u);

	// CLEAR_REMOTE: no answer; remote registrations and subscriptions go.
	client.send(head(0x1503, 10, 4, 0x0330, 0));
	EXPECT_FALSE(client.recv(300));
	EXPECT_EQ(le16(ask(send_message(5, "Alpha", srate_control(0))), 8), 1u);
	EXPECT_TRUE(client.drain().empty());

	// Disconnect: no answer, and the client is forgotten.
	client.send(head(0x1503, 10, 6, 0x0101, 0));
	EXPECT_FALSE(client.recv(300));
	EXPECT_EQ(le16(ask(head(0x1503, 10, 7, 0x0000, 0)), 8), 11u);
}

TEST_F(ConmonWire, RecordShowsWhatTheClientSent)
{
	ready();
	ask(send_message(7, "Bravo", srate_control(88200)));
	client.drain();
	const auto lines = sim.record_lines();
	ASSERT_EQ(lines.size(), 4u); // Connect, Register, Subscribe, Send Message
	EXPECT_NE(lines[0].find("\"client_name\":\"Quendariset\""), std::string::npos) << lines[0];
	EXPECT_NE(lines[0].find("\"timeout\":10"), std::string::npos) << lines[0];
	EXPECT_NE(lines[1].find("\"opcode_name\":\"Register\""), std::string::npos) << lines[1];
	const std::string &send = lines[3];
	EXPECT_NE(send.find("\"device\":\"Bravo\""), std::string::npos) << send;
	EXPECT_NE(send.find("\"type_name\":\"SRATE_CONTROL\""), std::string::npos) << send;
	EXPECT_NE(send.find("\"rate\":88200"), std::string::npos) << send;
	EXPECT_NE(send.find("\"timeout_s\":2"), std::string::npos) << send;
	EXPECT_NE(send.find("\"answer\":\"Response\""), std::string::npos) << send;
	EXPECT_EQ(sim.stop(), 0);
}

// --state-file: the state is written whole on SIGUSR1 and again at exit.
TEST(SimOptions, StateFileOnRequestAndAtExit)
{
	char dir_template[] = "/tmp/quensim-state-XXXXXX";
	const std::string dir = mkdtemp(dir_template);
	const std::string path = dir + "/state.json";
	auto read_state = [&path]() {
		std::ifstream in(path);
		return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
	};
	{
		SimProcess sim(kScenario, {"--state-file", path});
		ASSERT_TRUE(sim.running());
		EXPECT_TRUE(read_state().is_null());
		sim.signal(SIGUSR1);
		for (int i = 0; i < 200 && read_state().is_null(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		const auto first = read_state();
		ASSERT_TRUE(first.is_object());
		ASSERT_EQ(first["devices"].size(), 4u);
		EXPECT_EQ(first["devices"][1]["name"], "Bravo");
		EXPECT_EQ(first["devices"][1]["sampleRate"], 44100);
		EXPECT_EQ(first["manager"]["status"], 3);

		UdpClient client(sim.conmon_port);
		client.send(connect_request(0x1503, 1, "Quendariset"));
		client.send(send_message(2, "Bravo", srate_control(88200)));
		ASSERT_EQ(client.drain().size(), 2u);
		EXPECT_EQ(sim.stop(), 0);
	}
	EXPECT_EQ(read_state()["devices"][1]["sampleRate"], 88200);
	std::ifstream tmp(path + ".tmp");
	EXPECT_FALSE(tmp.good());
	std::remove(path.c_str());
	rmdir(dir.c_str());
}

// --answer-delay-ms: the device's answer waits that long; the server's own
// answers do not.
TEST(SimOptions, AnswerDelay)
{
	SimProcess sim(kScenario, {"--answer-delay-ms", "300"});
	ASSERT_TRUE(sim.running());
	UdpClient client(sim.conmon_port);
	client.send(connect_request(0x1503, 1, "Quendariset"));
	ASSERT_TRUE(client.recv());
	const auto sent = std::chrono::steady_clock::now();
	client.send(send_message(2, "Bravo", srate_control(88200)));
	auto r = client.recv();
	ASSERT_TRUE(r);
	EXPECT_EQ(le16(*r, 4), 2u);
	EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
}

TEST(SimOptions, RefusedOptionsEndWithStatus2)
{
	const std::vector<std::vector<std::string>> cases = {
		{"--bind", "0.0.0.0"},
		{"--bind", "192.0.2.1"},
		{"--scenario", "/nonexistent/scenario.json"},
		{"--server-version", "0x2000"},
		{"--server-version", "0x1503x"},
		{"--conmon-port", "70000"},
		{"--manager-port"},
		{"--no-such-option"},
		{"--answer-delay-ms", "60001"},
		{"--answer-delay-ms", "-1"},
		{"--flood-duration-ms", "0"},
		{"--state-file"},
	};
	for (const auto &args : cases)
		EXPECT_EQ(run_sim_to_end(args), 2) << args[0] << (args.size() > 1 ? " " + args[1] : "");
	EXPECT_EQ(run_sim_to_end({"--help"}), 0);
}

TEST(ConmonWireOlderServer, AnswersANewerConnectWithInvalidSizeInItsOwnVersion)
{
	SimProcess sim(kScenario, {"--server-version", "0x1300"});
	ASSERT_TRUE(sim.running());
	UdpClient client(sim.conmon_port);
	client.send(connect_request(0x1503, 1, "Quendariset"));
	auto r = client.recv();
	ASSERT_TRUE(r);
	EXPECT_EQ(*r, head(0x1300, 10, 1, 0x0100, 4));
	// The same Connect in the server's version: ends after the name's NUL.
	Bytes again = connect_request(0x1300, 2, "Quendariset");
	ASSERT_EQ(again.size(), 22u);
	client.send(again);
	r = client.recv();
	ASSERT_TRUE(r);
	EXPECT_EQ(le16(*r, 0), 0x1300u);
	EXPECT_EQ(le16(*r, 8), 1u);
	EXPECT_EQ(le16(*r, 314), 324u);
	EXPECT_EQ(le32(*r, 316), 0u); // the two further values exist from 0x1400 only
	EXPECT_EQ(le32(*r, 320), 0u);
	// Subscription records of 0x1300 still have 72 bytes.
	client.send(register_request(3, 2, 1));
	client.recv();
	client.send(Pack().raw(head(0x1300, 15, 4, 0x0310, 0)).le16(2).le16(0).u8(0).b);
	r = client.recv();
	ASSERT_TRUE(r);
	EXPECT_EQ(r->size(), 16u + 4 * 72);
}

TEST(ConmonWirePlain, StatusAsPlainChannelMessages)
{
	SimProcess sim(kScenario, {"--plain-channel-messages"});
	ASSERT_TRUE(sim.running());
	UdpClient client(sim.conmon_port);
	client.send(connect_request(0x1503, 1, "Quendariset"));
	client.recv();
	client.send(register_request(2, 2, 1));
	client.recv();
	client.send(subscribe_request(3, 2, ""));
	auto sub = client.recv();
	ASSERT_TRUE(sub);
	EXPECT_EQ(le16(*sub, 10), 4u); // the records name the senders
	auto all = client.drain();
	ASSERT_EQ(all.size(), 16u);
	const Bytes &m = all[0];
	EXPECT_EQ(le16(m, 6), 0x0510u);
	EXPECT_EQ(le16(m, 10), 2u);
	EXPECT_EQ(le16(m, 12), 1u);
	EXPECT_EQ(16 + be16(m, 18), m.size());
	EXPECT_EQ(hex_of(m, 32, 8), kPlatformVendor);
}

} // namespace
