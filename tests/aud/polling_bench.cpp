// Cost of one polling pass (fill + select with a zero timeout + process) with
// 20 registered UDP sockets and 32 timers, against a bare select() on the
// same sockets. Two cases: nothing ready, and one datagram ready. The ready
// datagram is left queued (the handler does not read it) so that every
// iteration sees the same readiness without paying for a send.
#include "aud/aud_env.h"
#include "aud/aud_event_loop.h"
#include "aud/aud_socket.h"
#include "aud/aud_sockets.h"
#include "aud/aud_timer.h"

#include <benchmark/benchmark.h>
#include <sys/select.h>

#include <vector>

namespace {

constexpr int kSockets = 20;
constexpr int kTimers = 32;

struct Setup
{
	aud_env *env = nullptr;
	aud_sockets *sockets = nullptr;
	std::vector<aud_socket> socks;
	std::vector<aud_timer *> timers;
	long handled = 0;

	explicit Setup(bool one_ready)
	{
		aud_env_new(AUD_ENV_OPTION_EVENT_LOOP, &env);
		aud_sockets_new(env, &sockets);
		aud_event_loop *loop = aud_env_get_event_loop(env);
		for (int i = 0; i < kSockets; i++)
		{
			aud_socket s = AUD_SOCKET_INVALID;
			aud_socket_open_udp(&s, AF_INET);
			aud_sockaddr a;
			aud_sockaddr_set_ipv4(&a, 0x7F000001u, 0);
			aud_socket_bind(s, &a);
			aud_socket_set_blocking(s, false);
			aud_event_loop_watch_socket(loop, s, AUD_SOCKET_KIND_READ, on_ready, this, AUD_WATCH_ADD);
			socks.push_back(s);
		}
		for (int i = 0; i < kTimers; i++)
		{
			aud_timer *t;
			aud_time interval{3600 + i, 0};
			aud_timer_new_recurring(loop, on_timer, nullptr, &interval, this, &t);
			timers.push_back(t);
		}
		if (one_ready)
		{
			aud_sockaddr to;
			aud_socket_get_local_address(socks[kSockets / 2], &to);
			size_t len = 4;
			aud_socket_sendto(socks[0], "data", &len, &to);
			aud_socket_set set;
			aud_socket_set_clear(&set);
			aud_fd_set_add(&set.read, socks[kSockets / 2]);
			aud_time wait{1, 0};
			aud_socket_set_select(&set, &wait, nullptr);
		}
	}
	~Setup()
	{
		for (aud_timer *t : timers)
		{
			aud_timer_delete(t);
		}
		aud_event_loop *loop = aud_env_get_event_loop(env);
		for (aud_socket s : socks)
		{
			aud_event_loop_watch_socket(loop, s, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_ANY);
			aud_socket_close(&s);
		}
		aud_sockets_delete(sockets);
		aud_env_delete(env);
	}
	static void on_ready(aud_cause, aud_socket, aud_socket_kind, void *context)
	{
		static_cast<Setup *>(context)->handled++;
	}
	static void on_timer(aud_cause, aud_timer *) {}
};

void polling_pass(benchmark::State &state, bool one_ready)
{
	Setup s(one_ready);
	aud_socket_set set;
	int ready = 0;
	for (auto _ : state)
	{
		aud_socket_set_clear(&set);
		aud_sockets_fill(s.sockets, &set, nullptr);
		aud_time zero{0, 0};
		aud_socket_set_select(&set, &zero, &ready);
		aud_sockets_process(s.sockets, &set);
		benchmark::DoNotOptimize(ready);
	}
	if (ready != (one_ready ? 1 : 0))
	{
		state.SkipWithError("unexpected readiness");
	}
}

// The platform's select() on the same sockets, rebuilding its fd_set each
// time as any caller must.
void bare_select(benchmark::State &state, bool one_ready)
{
	Setup s(one_ready);
	int ready = 0;
	int maxfd = 0;
	for (aud_socket fd : s.socks)
	{
		maxfd = fd > maxfd ? fd : maxfd;
	}
	for (auto _ : state)
	{
		fd_set rd;
		FD_ZERO(&rd);
		for (aud_socket fd : s.socks)
		{
			FD_SET(fd, &rd);
		}
		struct timeval tv = {0, 0};
		ready = select(maxfd + 1, &rd, nullptr, nullptr, &tv);
		benchmark::DoNotOptimize(rd);
	}
	if (ready != (one_ready ? 1 : 0))
	{
		state.SkipWithError("unexpected readiness");
	}
}

// Our own wait alone (ppoll on the socket set), without fill and process.
void set_select_only(benchmark::State &state, bool one_ready)
{
	Setup s(one_ready);
	aud_socket_set filled;
	aud_socket_set_clear(&filled);
	aud_sockets_fill(s.sockets, &filled, nullptr);
	aud_socket_set set;
	int ready = 0;
	for (auto _ : state)
	{
		set = filled;
		aud_time zero{0, 0};
		aud_socket_set_select(&set, &zero, &ready);
		benchmark::DoNotOptimize(ready);
	}
}

} // namespace

BENCHMARK_CAPTURE(polling_pass, none_ready, false);
BENCHMARK_CAPTURE(bare_select, none_ready, false);
BENCHMARK_CAPTURE(set_select_only, none_ready, false);
BENCHMARK_CAPTURE(polling_pass, one_ready, true);
BENCHMARK_CAPTURE(bare_select, one_ready, true);
BENCHMARK_CAPTURE(set_select_only, one_ready, true);

BENCHMARK_MAIN();
