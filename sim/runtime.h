// The simulator's program side of Host: two UDP sockets and the timers on
// the stack's event loop, and the loop that waits on them (or a pass that
// never waits, for a test that runs the simulator in its own thread).
#pragma once

#include "host.h"

#include "aud/aud_env.h"
#include "aud/aud_event_loop.h"
#include "aud/aud_socket.h"
#include "aud/aud_sockets.h"
#include "aud/aud_timer.h"

#include <csignal>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace quensim {

class Runtime : public Host
{
  public:
	using Receiver = std::function<void(Service, const Peer &, const uint8_t *, size_t)>;

	Runtime();
	~Runtime() override;
	Runtime(const Runtime &) = delete;
	Runtime &operator=(const Runtime &) = delete;

	// Creates the environment with its event loop. The simulator's time
	// starts here: a test installs its clock (aud_time_set_source) first.
	aud_error init(bool verbose);
	// Binds a service's socket to address:port (port 0: any free port).
	aud_error open_service(Service service, uint32_t address, uint16_t port);
	uint16_t service_port(Service service) const { return slots_[index(service)].port; }
	void set_receiver(Receiver receiver) { receiver_ = std::move(receiver); }
	aud_event_loop *loop() const;
	// Runs the loop until stop becomes non-zero; each_pass (when given) runs
	// after every pass, at least every 200 ms.
	void run(const volatile std::sig_atomic_t &stop, const std::function<void()> &each_pass = {});
	// Processes whatever is ready and due now (datagrams waiting, timers
	// whose time has come on the stack's clock) and returns without waiting.
	void poll();

	// Host
	void send(Service service, const Peer &to, const uint8_t *data, size_t len) override;
	uint64_t now_ms() override;
	void after(uint64_t delay_ms, std::function<void()> fn) override;
	void set_open(Service service, bool open) override;
	void log(const std::string &line) override;

  private:
	struct Slot
	{
		Runtime *rt = nullptr;
		Service service = Service::Conmon;
		aud_socket sock = AUD_SOCKET_INVALID;
		uint32_t address = 0;
		uint16_t port = 0;
	};
	struct Pending
	{
		Runtime *rt;
		std::function<void()> fn;
		std::list<Pending>::iterator self;
	};
	static int index(Service s) { return s == Service::Conmon ? 0 : 1; }
	aud_error bind_slot(Slot &slot);
	void close_slot(Slot &slot);
	static void on_readable(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context);
	static void on_timer(aud_cause cause, aud_timer *timer);

	aud_env *shared_ = nullptr; // holds the platform (Winsock on Windows) up
	aud_env *env_ = nullptr;
	aud_sockets *sockets_ = nullptr;
	std::unique_ptr<aud_socket_set> set_;
	Slot slots_[2];
	std::list<Pending> pending_;
	Receiver receiver_;
	aud_time start_{};
	bool verbose_ = false;
};

} // namespace quensim
