// Status messages delivered per second from a loopback sender through
// aud_sockets_process to a monitoring handler, beside a bare recv loop on the
// same socket in the same run.
//
// Each iteration sends a batch of datagrams from the fake server and delivers
// them through the application's polling pass, then sends another batch and
// reads it with plain recv calls on the client's socket. The two alternate so
// that both see the same machine load, and are timed on the thread's CPU
// clock. Two figures for each: the receiving side alone, and end to end with
// the sender's sendto (in which the loopback delivery runs) included. The
// counters give the rates and their ratios.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <time.h>

#include "conmon/conmon_client_dispatch.h"
#include "conmon/conmon_client_local.h"
#include "conmon/conmon_client_private.h"
#include "conmon_fake_server.h"

using namespace conmon_test;

namespace {

constexpr int kBatch = 64;
unsigned long g_delivered = 0;

void count_message(conmon_client *, uint16_t, uint16_t, const conmon_message_head *, const uint8_t *, size_t)
{
	g_delivered++;
}

// A Named Channel Message carrying an SRATE_STATUS-sized status body.
Bytes status_message()
{
	Instance remote{{0x00, 0x1D, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x01}, 1};
	Bytes body = {0x00, 0x80, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBB, 0x80};
	return named_channel_message(2, 1, "studio-a", conmon_message(remote, body));
}

double thread_seconds()
{
	timespec t;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void BM_StatusDelivery(benchmark::State &state)
{
	ClientHarness h;
	h.connect();
	conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 1, count_message);
	h.server.drain();
	const Bytes msg = status_message();
	aud_sockets *sockets = medianet_env_get_sockets(h.env);
	aud_socket fd = conmon_client_local_get_socket(h.client->local);
	static aud_socket_set set;
	static uint8_t buf[CONMON_LOCAL_MESSAGE_MAX];
	double client_time = 0, bare_time = 0, client_e2e = 0, bare_e2e = 0;
	unsigned long batches = 0;

	for (auto _ : state)
	{
		double sent = thread_seconds();
		for (int i = 0; i < kBatch; i++)
			h.server.send(msg);
		unsigned long target = g_delivered + kBatch;
		double start = thread_seconds();
		// The application's polling pass, until the batch is delivered.
		while (g_delivered < target)
		{
			aud_socket_set_clear(&set);
			aud_sockets_fill(sockets, &set, nullptr);
			aud_time t = {0, 500};
			int ready = 0;
			aud_socket_set_select(&set, &t, &ready);
			aud_sockets_process(sockets, &set);
		}
		double end = thread_seconds();
		client_time += end - start;
		client_e2e += end - sent;

		sent = thread_seconds();
		for (int i = 0; i < kBatch; i++)
			h.server.send(msg);
		start = thread_seconds();
		for (int got = 0; got < kBatch;)
			if (recv(fd, buf, sizeof buf, 0) > 0)
				got++;
		end = thread_seconds();
		bare_time += end - start;
		bare_e2e += end - sent;
		batches++;
	}
	double n = (double)(batches * kBatch);
	state.counters["client_msgs_per_s"] = n / client_time;
	state.counters["bare_recv_msgs_per_s"] = n / bare_time;
	state.counters["ratio"] = bare_time / client_time;
	state.counters["client_e2e_msgs_per_s"] = n / client_e2e;
	state.counters["bare_e2e_msgs_per_s"] = n / bare_e2e;
	state.counters["ratio_e2e"] = bare_e2e / client_e2e;
}
BENCHMARK(BM_StatusDelivery)->Unit(benchmark::kMicrosecond);

// The client's own share: one datagram already in memory, validated and
// dispatched to the handler (no system call).
void BM_DispatchOnly(benchmark::State &state)
{
	ClientHarness h;
	h.connect();
	conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 1, count_message);
	const Bytes msg = status_message();
	for (auto _ : state)
		conmon_client_process_local_message(h.client, msg.data(), msg.size());
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchOnly);

} // namespace

BENCHMARK_MAIN();
