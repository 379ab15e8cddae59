/*
 * Implements Host on the aud stack. Each of the two services has a slot with a non-blocking UDP
 * socket watched by the environment's event loop, and a readable socket hands its datagrams to the
 * receiver callback. Timers are one-shot loop timers whose closures wait in pending_ until they
 * fire. init must come before open_service, after, set_open and run, since each of them uses the
 * loop of env_. run waits with select, or sleeps when no socket is watched, while poll does one
 * pass without waiting.
 */
#include "runtime.h"

#include "aud/aud_time.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace quensim {

Runtime::Runtime() : set_(new aud_socket_set())
{
	// Taken here too, so now_ms has a start before init; init takes it again.
	aud_time_now(&start_);
}

Runtime::~Runtime()
{
	// Slots close before env_ is deleted, because close_slot unwatches through the loop only while
	// env_ exists.
	for (auto &slot : slots_)
		close_slot(slot);
	if (sockets_)
		aud_sockets_delete(sockets_);
	// Deleting the environment frees its loop with every timer still
	// scheduled; their closures go with pending_.
	if (env_)
		aud_env_delete(env_);
	if (shared_)
		aud_env_release(shared_);
}

aud_error Runtime::init(bool verbose)
{
	verbose_ = verbose;
	aud_time_now(&start_);
	// The shared environment is acquired first and released last in the destructor, after env_ is
	// gone.
	aud_error err = aud_env_acquire(&shared_);
	if (err)
		return err;
	err = aud_env_new(AUD_ENV_OPTION_LOGGER | AUD_ENV_OPTION_EVENT_LOOP, &env_);
	if (err)
		return err;
	return aud_sockets_new(env_, &sockets_);
}

aud_event_loop *Runtime::loop() const
{
	return aud_env_get_event_loop(env_);
}

aud_error Runtime::open_service(Service service, uint32_t address, uint16_t port)
{
	Slot &slot = slots_[index(service)];
	slot.rt = this;
	slot.service = service;
	slot.address = address;
	slot.port = port;
	return bind_slot(slot);
}

// Used both for the first bind and for reopening, with the address and port stored in the slot.
aud_error Runtime::bind_slot(Slot &slot)
{
	aud_error err = aud_socket_open_udp(&slot.sock, AF_INET);
	if (err)
		return err;
	aud_sockaddr addr{};
	aud_sockaddr_set_ipv4(&addr, slot.address, slot.port);
	if (!err)
		err = aud_socket_bind(slot.sock, &addr);
	if (!err)
		err = aud_socket_set_blocking(slot.sock, false);
	aud_sockaddr local{};
	if (!err)
		err = aud_socket_get_local_address(slot.sock, &local);
	if (!err)
		err = aud_event_loop_watch_socket(loop(), slot.sock, AUD_SOCKET_KIND_READ, on_readable, &slot, AUD_WATCH_ADD);
	// On any failure the socket is closed and slot.port keeps the port that was asked for.
	if (err)
	{
		aud_socket_close(&slot.sock);
		return err;
	}
	// With port 0 the system picks a free port, and reading the local address gets it, so
	// service_port reports that port and a later reopen through set_open binds to the same one.
	slot.port = aud_sockaddr_get_port(&local);
	return AUD_SUCCESS;
}

void Runtime::close_slot(Slot &slot)
{
	if (slot.sock == AUD_SOCKET_INVALID)
		return;
	if (env_)
		aud_event_loop_watch_socket(loop(), slot.sock, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_ANY);
	aud_socket_close(&slot.sock);
}

void Runtime::on_readable(aud_cause cause, aud_socket sock, aud_socket_kind, void *context)
{
	Slot *slot = static_cast<Slot *>(context);
	if (cause != AUD_CAUSE_FIRED || !slot)
		return;
	// 65536 bytes hold any UDP datagram.
	std::vector<uint8_t> buf(65536);
	// Everything waiting, but never more than a bounded burst per pass, so
	// that a flood cannot starve the timers.
	for (int i = 0; i < 256 && slot->sock == sock; i++)
	{
		size_t len = buf.size();
		aud_sockaddr from{};
		aud_error err = aud_socket_recvfrom(sock, buf.data(), &len, &from);
		// Taken as nothing more waiting on the non-blocking socket.
		if (err == AUD_ERR_TIMEDOUT)
			break;
		if (err != AUD_SUCCESS && err != AUD_ERR_MSGSIZE)
			continue; // e.g. a port-unreachable from a client that went away
		Peer peer{aud_sockaddr_get_ipv4(&from), aud_sockaddr_get_port(&from)};
		if (slot->rt->receiver_)
			slot->rt->receiver_(slot->service, peer, buf.data(), len);
	}
}

void Runtime::send(Service service, const Peer &to, const uint8_t *data, size_t len)
{
	Slot &slot = slots_[index(service)];
	// A closed service drops what it would send.
	if (slot.sock == AUD_SOCKET_INVALID)
		return;
	aud_sockaddr addr{};
	aud_sockaddr_set_ipv4(&addr, to.addr, to.port);
	size_t n = len;
	aud_error err = aud_socket_sendto(slot.sock, data, &n, &addr);
	if (err && verbose_)
		log("send to " + to.text() + " failed: " + aud_error_get_name(err));
}

uint64_t Runtime::now_ms()
{
	aud_time now{}, d{};
	aud_time_now(&now);
	aud_time_sub(&d, &now, &start_);
	if (d.tv_sec < 0)
		return 0;
	return uint64_t(d.tv_sec) * 1000 + uint64_t(d.tv_usec) / 1000;
}

void Runtime::after(uint64_t delay_ms, std::function<void()> fn)
{
	// A std::list keeps each Pending at a fixed address, so &*it can be the timer's context, and
	// self lets on_timer erase its own node.
	pending_.push_back(Pending{this, std::move(fn), {}});
	auto it = std::prev(pending_.end());
	it->self = it;
	// Delays beyond what the timer's seconds can hold wait that long instead.
	const uint64_t max_ms = uint64_t(INT32_MAX) * 1000;
	if (delay_ms > max_ms)
		delay_ms = max_ms;
	// 1500 ms gives {1 s, 500000 us}.
	aud_time delay{int32_t(delay_ms / 1000), int32_t(delay_ms % 1000) * 1000};
	aud_timer *timer = nullptr;
	if (aud_timer_new_oneshot(loop(), on_timer, nullptr, &delay, &*it, &timer) != AUD_SUCCESS)
	{
		log("cannot start a timer");
		// Without a timer nothing would ever erase the entry, so it goes at once.
		pending_.erase(it);
	}
}

void Runtime::on_timer(aud_cause cause, aud_timer *timer)
{
	Pending *p = static_cast<Pending *>(aud_timer_get_context(timer));
	if (!p)
		return;
	// The closure is moved out before the node is erased, because erasing destroys it and the
	// closure may call after, which changes pending_. Only a fired timer runs it; any other cause
	// just discards it.
	std::function<void()> fn = std::move(p->fn);
	p->rt->pending_.erase(p->self);
	if (cause == AUD_CAUSE_FIRED && fn)
		fn();
}

void Runtime::set_open(Service service, bool open)
{
	Slot &slot = slots_[index(service)];
	if (!open)
	{
		close_slot(slot);
		return;
	}
	// Opening a service that is already open does nothing.
	if (slot.sock != AUD_SOCKET_INVALID)
		return;
	aud_error err = bind_slot(slot);
	if (err)
		log(std::string("cannot reopen the port: ") + aud_error_get_name(err));
}

void Runtime::log(const std::string &line)
{
	std::time_t t = std::time(nullptr);
	char stamp[32];
	std::tm local{};
#ifdef _WIN32
	localtime_s(&local, &t);
#else
	localtime_r(&t, &local); // the DNS-SD client's thread logs too
#endif
	std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
	std::fprintf(stderr, "%s quendariset-sim: %s\n", stamp, line.c_str());
}

void Runtime::poll()
{
	aud_sockets_run_pass(sockets_, nullptr, nullptr);
}

void Runtime::run(const volatile std::sig_atomic_t &stop, const std::function<void()> &each_pass)
{
	// The stop flag is checked once per pass, so it takes effect within the 200 ms cap.
	while (!stop)
	{
		aud_socket_set_clear(set_.get());
		aud_time timeout{};
		// fill sets timeout to the time until the next due timer; a timer 5 s away still gives a
		// 0.2 s wait.
		aud_sockets_fill(sockets_, set_.get(), &timeout);
		// Wake up now and then to notice a stop request.
		const aud_time cap{0, 200000};
		if (aud_time_cmp(&timeout, &cap) > 0)
			timeout = cap;
		int ready = 0;
		if (set_->count > 0)
		{
			// A failed select clears the set, so process sees no socket ready and only timers run.
			if (aud_socket_set_select(set_.get(), &timeout, &ready) != AUD_SUCCESS)
				aud_socket_set_clear(set_.get());
		}
		else
		{
			// With no socket watched the pass still sleeps, so due timers fire on time.
			aud_sleep(&timeout);
		}
		aud_sockets_process(sockets_, set_.get());
		if (each_pass)
			each_pass();
	}
}

} // namespace quensim
