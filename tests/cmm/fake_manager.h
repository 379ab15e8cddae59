// A small ConMon manager for the client tests, on a real UDP socket on
// 127.0.0.1. It reads the client's datagrams by the wire layout and answers
// with datagrams built by BodyBuilder, not by the code under test.
#pragma once

#include "net_compat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "body_builder.h"

namespace cmmtest {

struct Datagram
{
	std::vector<uint8_t> bytes;
	uint16_t fromPort = 0; // the sender's UDP port
	uint16_t version() const { return load16(bytes, 0); }
	uint16_t length() const { return load16(bytes, 2); }
	uint16_t seqnum() const { return load16(bytes, 4); }
	uint16_t opcode() const { return load16(bytes, 6); }
	uint16_t status() const { return load16(bytes, 8); }
	uint16_t clientPort() const { return load16(bytes, 10); }
	std::vector<uint8_t> body() const { return std::vector<uint8_t>(bytes.begin() + 20, bytes.end()); }
};

class FakeManager
{
  public:
	static constexpr uint16_t kVersion = 0x1001;

	// What the manager does with each datagram it receives; the default
	// answers like a well-behaved manager (see answer()).
	std::function<void(const Datagram &)> onDatagram;
	std::vector<Datagram> received;
	uint16_t connectStatus = 1;
	bool answerKeepalives = true;
	uint16_t eventSeq = 0x8000;

	std::vector<BodyBuilder::Iface> options = {
		{"Ethernet", {0x00, 0x1D, 0xC1, 0x00, 0x00, 0x01}},
		{"Wi-Fi", {0x00, 0x1D, 0xC1, 0x00, 0x00, 0x02}},
	};

	FakeManager()
	{
		fd = test_net::udp_socket();
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
		port = test_net::local_port(fd);
		onDatagram = [this](const Datagram &d) { answer(d); };
	}

	~FakeManager() { close(); }

	void close()
	{
		if (fd != test_net::no_socket)
			test_net::close_socket(fd);
		fd = test_net::no_socket;
	}

	uint16_t port = 0;

	// Reads everything waiting and hands each datagram to onDatagram.
	void serve()
	{
		if (fd == test_net::no_socket)
			return;
		while (test_net::wait_readable(fd, 0))
		{
			uint8_t buf[2048];
			sockaddr_in from{};
			long n = test_net::receive_from(fd, buf, sizeof buf, &from);
			if (n < 0)
				return;
			peer = from;
			havePeer = true;
			Datagram d{std::vector<uint8_t>(buf, buf + n), ntohs(from.sin_port)};
			received.push_back(d);
			onDatagram(d);
		}
	}

	void sendRaw(const std::vector<uint8_t> &bytes)
	{
		if (fd != test_net::no_socket && havePeer)
			test_net::send_to(fd, bytes.data(), bytes.size(), &peer);
	}

	void send(uint16_t seqnum, uint16_t opcode, uint16_t status, const std::vector<uint8_t> &body)
	{
		sendRaw(datagram(kVersion, seqnum, opcode, status, clientPort, body));
	}

	void sendEvent(uint16_t opcode, const std::vector<uint8_t> &body) { send(eventSeq++, opcode, 2, body); }

	static std::vector<uint8_t> versionBody()
	{
		BodyBuilder b;
		b.array({1, 2, 3, 4});
		return b.bytes;
	}

	static std::vector<uint8_t> optionsBody(const std::vector<BodyBuilder::Iface> &list)
	{
		BodyBuilder b;
		b.interfaceTree(list);
		return b.bytes;
	}

	struct Process
	{
		std::string name;
		uint32_t pid;
		uint16_t flag;
	};

	static std::vector<uint8_t> stateBody(uint16_t status, const std::vector<BodyBuilder::Iface> &current,
		const std::vector<BodyBuilder::Iface> *pending, const std::vector<Process> &processes = {})
	{
		BodyBuilder b;
		uint16_t root = b.array({status, 0, 0, 0, 0});
		b.setSlot(root, 1, b.text("studio-pc"));
		b.setSlot(root, 2, b.interfaceTree(current));
		if (pending)
			b.setSlot(root, 3, b.interfaceTree(*pending));
		uint16_t procs = b.array(std::vector<uint16_t>(processes.size(), 0));
		b.setSlot(root, 4, procs);
		for (size_t i = 0; i < processes.size(); i++)
		{
			uint16_t p = b.array({0, 0, processes[i].flag});
			b.setSlot(procs, i, p);
			b.setSlot(p, 0, b.text(processes[i].name));
			b.setSlot(p, 1, b.u32(processes[i].pid));
		}
		return b.bytes;
	}

	std::vector<uint8_t> readyState() const { return stateBody(1, {options[0]}, nullptr); }

	// A well-behaved manager: a connect gets a response (then, when accepted,
	// the options and the system state as events); keepalives and
	// disconnects get a response.
	void answer(const Datagram &d)
	{
		clientPort = d.clientPort();
		switch (d.opcode())
		{
		case 0:
			if (answerKeepalives)
				send(d.seqnum(), 0, 1, {});
			break;
		case 1:
			send(d.seqnum(), 1, connectStatus, versionBody());
			if (connectStatus == 1)
			{
				sendEvent(0x100, optionsBody(options));
				sendEvent(0x101, readyState());
			}
			break;
		case 2: send(d.seqnum(), 2, 1, {}); break;
		default: break;
		}
	}

	uint16_t clientPort = 0;

  private:
	test_net::socket_t fd = test_net::no_socket;
	sockaddr_in peer{};
	bool havePeer = false;
};

} // namespace cmmtest
