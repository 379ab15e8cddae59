// What the simulated services need from the program around them: sending
// datagrams, the time, and delayed calls. The program provides it on the
// stack's event loop; tests and the fuzz target provide a fake one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quensim {

enum class Service
{
	Conmon,
	Manager
};

// A UDP peer, address and port in host byte order.
struct Peer
{
	uint32_t addr = 0;
	uint16_t port = 0;
	bool operator==(const Peer &o) const { return addr == o.addr && port == o.port; }
	bool operator<(const Peer &o) const { return addr != o.addr ? addr < o.addr : port < o.port; }
	std::string text() const;
};

class Host
{
  public:
	virtual ~Host() = default;
	virtual void send(Service service, const Peer &to, const uint8_t *data, size_t len) = 0;
	// Milliseconds since the simulator started.
	virtual uint64_t now_ms() = 0;
	// Runs fn once, delay_ms from now.
	virtual void after(uint64_t delay_ms, std::function<void()> fn) = 0;
	// Closes (false) or reopens (true) a service's socket: a closed port
	// makes the local host answer with port-unreachable.
	virtual void set_open(Service service, bool open) = 0;
	virtual void log(const std::string &line) = 0;
};

} // namespace quensim
