// The stand-in ConMon manager, checked over loopback by a client written here
// from the DGCP2 layouts: a 20-byte big-endian header, then a body that is a
// tree of 16-bit offsets (arrays of slots, texts, 32-bit numbers, wide texts,
// bytes).
#include "sim_test_util.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

// Offsets that Body returns and Reader takes count from the start of the body, just after the
// 20-byte header; offset 0 is always the root array, so a slot holding 0 stands for an absent
// item.
const std::string kScenario = QUEN_SIM_TEST_SCENARIOS "/wire.json";

// A body built item by item at even offsets, as the layout says.
struct Body
{
	Bytes b;
	// Appends a 16-bit count and n zeroed 16-bit slots, then returns where the array starts;
	// slot() fills the slots later. For example, array(3) on an empty body adds 8 bytes and
	// returns 0.
	unsigned array(unsigned n)
	{
		const unsigned at = unsigned(b.size());
		Pack p;
		p.be16(n).zeros(2 * n);
		b.insert(b.end(), p.b.begin(), p.b.end());
		return at;
	}
	void slot(unsigned array_at, unsigned i, unsigned v)
	{
		// Skips the 2-byte count, then 2 bytes per slot. array_at must come from array() and i
		// must be below its count.
		b[array_at + 2 + 2 * i] = uint8_t(v >> 8);
		b[array_at + 3 + 2 * i] = uint8_t(v);
	}
	unsigned text(const std::string &s)
	{
		const unsigned at = unsigned(b.size());
		b.insert(b.end(), s.begin(), s.end());
		b.push_back(0);
		// The NUL is followed by padding to an even length so the next item stays at an even
		// offset. "Eth" takes 4 bytes and "Eth 2" takes 6.
		if (b.size() % 2)
			b.push_back(0);
		return at;
	}
	void align4()
	{
		// u32() and wide() call this first because their items sit on 4-byte boundaries.
		while (b.size() % 4)
			b.push_back(0);
	}
	unsigned u32(uint32_t v)
	{
		align4();
		const unsigned at = unsigned(b.size());
		Pack p;
		p.be32(v);
		b.insert(b.end(), p.b.begin(), p.b.end());
		return at;
	}
	unsigned wide(const std::string &s)
	{
		align4();
		const unsigned at = unsigned(b.size());
		Pack p;
		for (char c : s)
			p.be32(uint8_t(c));
		p.be32(0);
		b.insert(b.end(), p.b.begin(), p.b.end());
		return at;
	}
	unsigned bytes(const Bytes &v)
	{
		const unsigned at = unsigned(b.size());
		b.insert(b.end(), v.begin(), v.end());
		// A 6-byte MAC needs no padding; an odd length gets one zero byte.
		if (b.size() % 2)
			b.push_back(0);
		return at;
	}
};

Bytes message(
	unsigned opcode, unsigned seq, const Bytes &body, unsigned port, unsigned version = 0x1001, unsigned status = 0)
{
	// The header fields in order are version, total length (20 plus the body), sequence, opcode,
	// status, reply port and 8 zero bytes. The tests read them back at offsets 0, 2, 4, 6, 8 and
	// 10.
	return Pack()
		.be16(version)
		.be16(20 + unsigned(body.size()))
		.be16(seq)
		.be16(opcode)
		.be16(status)
		.be16(port)
		.zeros(8)
		.raw(body)
		.b;
}

Bytes connect_body(const std::string &name, uint32_t pid)
{
	Body b;
	// The root array of 3 occupies bytes 0..7. The name "Quendariset" (11 chars plus NUL) lands at
	// 8..19, and the pid is at 20, which is already 4-aligned. The third slot stays 0.
	unsigned root = b.array(3);
	b.slot(root, 0, b.text(name));
	b.slot(root, 1, b.u32(pid));
	b.slot(root, 2, 0);
	return b.b;
}

// SET_CONFIG with flags 1 and the interface tree of two entries; an empty
// name and MAC make an entry that is not set.
Bytes set_config_body(const std::string &name0, const Bytes &mac0, const std::string &name1, const Bytes &mac1)
{
	Body b;
	unsigned root = b.array(3);
	// Slot 0 holds the flags value itself, not an offset. Slot 1 points to a one-slot tree whose
	// only slot points to the two-entry interface list.
	b.slot(root, 0, 1);
	unsigned tree = b.array(1);
	b.slot(root, 1, tree);
	unsigned list = b.array(2);
	b.slot(tree, 0, list);
	const std::string names[2] = {name0, name1};
	const Bytes macs[2] = {mac0, mac1};
	for (unsigned i = 0; i < 2; i++)
	{
		unsigned entry = b.array(2);
		b.slot(list, i, entry);
		b.slot(entry, 0, b.wide(names[i]));
		// An empty name still gets its zero terminator, and an all-zero MAC is written as is.
		b.slot(entry, 1, b.bytes(macs[i]));
	}
	return b.b;
}

// Reading a received body by hand.
struct Reader
{
	Bytes body;
	unsigned count(unsigned at) const { return be16(body, at); }
	unsigned slot(unsigned at, unsigned i) const { return be16(body, at + 2 + 2 * i); }
	// Stops at the first NUL or at the end of the body.
	std::string text(unsigned at) const { return text_at(body, at, body.size() - at); }
	std::string wide(unsigned at) const
	{
		std::string s;
		// Reads 32-bit codes until a zero code and keeps only the low byte of each.
		for (unsigned o = at; be32(body, o); o += 4)
			s += char(be32(body, o));
		return s;
	}
};

Reader body_of(const Bytes &m)
{
	// Dropping the 20-byte header makes the offsets found in slots index this vector directly.
	return Reader{Bytes(m.begin() + 20, m.end())};
}

class ManagerWire : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		ASSERT_TRUE(sim.running());
		// The client's ephemeral port goes into each header's port field, and responses echo it at
		// offset 10.
		port = client.local_port();
	}
	Bytes ask(const Bytes &request)
	{
		client.send(request);
		auto r = client.recv();
		EXPECT_TRUE(r) << "no answer";
		// If no answer arrives, 20 zero bytes come back so header reads don't throw; the status
		// then reads 0 and the checks fail.
		return r ? *r : Bytes(20, 0);
	}
	// Connects; returns the options and system-state events that follow.
	std::vector<Bytes> connect()
	{
		Bytes r = ask(message(1, 1, connect_body("Quendariset", 4321), port));
		EXPECT_EQ(be16(r, 8), 1u);
		return client.drain();
	}

	// Declaration order matters: sim is built before client, which reads sim.manager_port.
	SimProcess sim{kScenario};
	UdpClient client{sim.manager_port};
	unsigned port = 0;
};

TEST_F(ManagerWire, ConnectAnswersThenSendsOptionsAndState)
{
	// An unusual sequence number makes the echo at offset 4 meaningful.
	Bytes r = ask(message(1, 0x0102, connect_body("Quendariset", 4321), port));
	EXPECT_EQ(be16(r, 0), 0x1001u);
	EXPECT_EQ(be16(r, 2), r.size());
	EXPECT_EQ(be16(r, 4), 0x0102u);
	EXPECT_EQ(be16(r, 6), 1u);
	EXPECT_EQ(be16(r, 8), 1u);
	EXPECT_EQ(be16(r, 10), port);
	Reader version = body_of(r);
	ASSERT_GE(version.count(0), 4u);
	EXPECT_EQ(version.slot(0, 0), 4u);
	EXPECT_EQ(version.slot(0, 1), 2u);
	EXPECT_EQ(version.slot(0, 2), 1u);
	EXPECT_EQ(version.slot(0, 3), 12u);

	auto events = client.drain();
	// Connecting is followed by exactly two events: options (0x100) and then system state (0x101).
	ASSERT_EQ(events.size(), 2u);
	// Options: array of 1 -> array of n entries -> {wide name, MAC}.
	const Bytes &options = events[0];
	EXPECT_EQ(be16(options, 6), 0x100u);
	EXPECT_EQ(be16(options, 8), 2u);
	Reader o = body_of(options);
	const unsigned list = o.slot(0, 0);
	ASSERT_EQ(o.count(list), 2u);
	const unsigned e1 = o.slot(list, 1);
	EXPECT_EQ(o.wide(o.slot(e1, 0)), "Eth 2");
	EXPECT_EQ(hex_of(o.body, o.slot(e1, 1), 6), "020000000002");

	// System state: status, name, current, pending, processes.
	const Bytes &state = events[1];
	EXPECT_EQ(be16(state, 6), 0x101u);
	Reader s = body_of(state);
	ASSERT_GE(s.count(0), 5u);
	EXPECT_EQ(s.slot(0, 0), 3u); // "Invalid Config", as the scenario starts
	EXPECT_EQ(s.text(s.slot(0, 1)), "Test-Host");
	// Root slot 2 points to a tree whose slot 0 is the current interface list.
	const unsigned current = s.slot(s.slot(0, 2), 0);
	EXPECT_EQ(s.count(current), 2u); // primary and secondary, neither set
	EXPECT_EQ(s.slot(0, 3), 0u);     // nothing pending
	const unsigned processes = s.slot(0, 4);
	ASSERT_EQ(s.count(processes), 1u);
	const unsigned p0 = s.slot(processes, 0);
	EXPECT_EQ(s.text(s.slot(p0, 0)), "Quendariset");
	EXPECT_EQ(be32(s.body, s.slot(p0, 1)), 4321u);
}

TEST_F(ManagerWire, KeepaliveAndDisconnect)
{
	// Opcode 0 is the keepalive. Before Connect, and again after Disconnect (opcode 2), it is
	// answered with 129.
	EXPECT_EQ(be16(ask(message(0, 5, {}, port)), 8), 129u); // "Not connected"
	connect();
	Bytes k = ask(message(0, 6, {}, port));
	EXPECT_EQ(be16(k, 8), 1u);
	EXPECT_EQ(be16(k, 4), 6u);
	// A successful keepalive answer is a bare header with no body.
	EXPECT_EQ(k.size(), 20u);
	EXPECT_EQ(be16(ask(message(2, 7, {}, port)), 8), 1u);
	EXPECT_EQ(be16(ask(message(0, 8, {}, port)), 8), 129u);
}

TEST_F(ManagerWire, SetConfigChangesThenBecomesReady)
{
	connect();
	const Bytes mac2 = {2, 0, 0, 0, 0, 2};
	Bytes r = ask(message(0x110, 9, set_config_body("Eth 2", mac2, "", Bytes(6, 0)), port));
	EXPECT_EQ(be16(r, 6), 0x110u);
	EXPECT_EQ(be16(r, 8), 1u);
	Reader changing = body_of(r);
	EXPECT_EQ(changing.slot(0, 0), 2u); // "Changing"
	// While the change is pending, slot 3 holds a nonzero offset to the pending tree.
	const unsigned pending_tree = changing.slot(0, 3);
	ASSERT_NE(pending_tree, 0u);
	const unsigned pending = changing.slot(pending_tree, 0);
	EXPECT_EQ(hex_of(changing.body, changing.slot(changing.slot(pending, 0), 1), 6), "020000000002");

	// One change at a time.
	Bytes busy = ask(message(0x110, 10, set_config_body("Eth 2", mac2, "", Bytes(6, 0)), port));
	EXPECT_EQ(be16(busy, 8), 0x102u); // "Invalid State"

	// After the scenario's second: "Ready", applied, nothing pending.
	auto ready = client.recv(3000);
	ASSERT_TRUE(ready);
	EXPECT_EQ(be16(*ready, 6), 0x101u);
	Reader s = body_of(*ready);
	EXPECT_EQ(s.slot(0, 0), 1u);
	EXPECT_EQ(s.slot(0, 3), 0u);
	const unsigned current = s.slot(s.slot(0, 2), 0);
	EXPECT_EQ(s.wide(s.slot(s.slot(current, 0), 0)), "Eth 2");
}

TEST_F(ManagerWire, BadRequests)
{
	connect();
	struct Case
	{
		const char *what;
		Bytes request;
		unsigned status; // 0: no answer
	};
	// The datagram is 21 bytes while its length field says 20.
	Bytes long_by_one = message(0, 20, {}, port);
	long_by_one.push_back(0);
	const Case cases[] = {
		{"interface not among the options",
			message(0x110, 21, set_config_body("X", {9, 9, 9, 9, 9, 9}, "", Bytes(6, 0)), port), 0x101},
		{"same interface twice",
			message(0x110, 22, set_config_body("Eth", {2, 0, 0, 0, 0, 1}, "Eth", {2, 0, 0, 0, 0, 1}), port), 0x101},
		{"SET_CONFIG without a body", message(0x110, 23, {}, port), 0x101},
		{"unknown opcode", message(0x777, 24, {}, port), 49},
		{"an event opcode as a request", message(0x101, 25, {}, port), 50},
		{"another protocol version", message(0, 26, {}, port, 0x1002), 16},
		{"length field off by one", long_by_one, 0},
		{"shorter than a header", Bytes(19, 0), 0},
		{"a response sent to the manager", message(0, 27, {}, port, 0x1001, 1), 0},
	};
	for (const auto &c : cases)
	{
		client.send(c.request);
		// Cases that expect silence wait only 300 ms.
		auto r = client.recv(c.status ? 2000 : 300);
		if (!c.status)
		{
			EXPECT_FALSE(r) << c.what;
			continue;
		}
		ASSERT_TRUE(r) << c.what;
		EXPECT_EQ(be16(*r, 8), c.status) << c.what;
		EXPECT_EQ(be16(*r, 4), be16(c.request, 4)) << c.what;
	}
	// After all the bad requests the session is still connected.
	EXPECT_EQ(be16(ask(message(0, 30, {}, port)), 8), 1u);
}

TEST(ManagerWireRefusing, RefusalStatusComesWithTheState)
{
	// mkstemp replaces the X's with a unique name and opens the file; the scenario must exist on
	// disk because SimProcess passes a path.
	char path[] = "/tmp/quensim-refuse-XXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	const std::string json = R"({"manager": {"status": 1, "refuse_status": 258,
		"interfaces": [{"name": "Eth", "mac": "02:00:00:00:00:01"}], "primary": "Eth"}})";
	ASSERT_EQ(write(fd, json.data(), json.size()), ssize_t(json.size()));
	close(fd);
	{
		SimProcess sim(path);
		ASSERT_TRUE(sim.running());
		UdpClient client(sim.manager_port);
		client.send(message(1, 1, connect_body("Quendariset", 1), client.local_port()));
		client.drain();
		// Both entries are empty, and the refusal comes back with refuse_status while the state
		// stays as it was.
		client.send(message(0x110, 2, set_config_body("", Bytes(6, 0), "", Bytes(6, 0)), client.local_port()));
		auto r = client.recv();
		ASSERT_TRUE(r);
		EXPECT_EQ(be16(*r, 8), 258u);
		Reader s = body_of(*r);
		EXPECT_EQ(s.slot(0, 0), 1u); // still "Ready"
		const unsigned current = s.slot(s.slot(0, 2), 0);
		EXPECT_EQ(s.wide(s.slot(s.slot(current, 0), 0)), "Eth");
	}
	// The file is removed only after the inner scope has ended and the child process is gone.
	std::remove(path);
}

} // namespace
