// Status messages delivered per second from a loopback sender through
// aud_sockets_process to a monitoring handler, beside a bare recv loop on the
// same socket in the same run.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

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

struct Setup
{
	ClientHarness h;
	Bytes msg = status_message();
	Setup()
	{
		h.connect();
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 1, count_message);
		h.server.drain();
	}
	void send_batch()
	{
		for (int i = 0; i < kBatch; i++)
			h.server.send(msg);
	}
};

Setup &setup()
{
	static Setup *s = new Setup;
	return *s;
}

void BM_ClientToHandler(benchmark::State &state)
{
	Setup &s = setup();
	aud_sockets *sockets = medianet_env_get_sockets(s.h.env);
	static aud_socket_set set;
	for (auto _ : state)
	{
		state.PauseTiming();
		s.send_batch();
		unsigned long target = g_delivered + kBatch;
		state.ResumeTiming();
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
	}
	state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ClientToHandler);

void BM_BareRecv(benchmark::State &state)
{
	Setup &s = setup();
	aud_socket fd = conmon_client_local_get_socket(s.h.client->local);
	uint8_t buf[CONMON_LOCAL_MESSAGE_MAX];
	for (auto _ : state)
	{
		state.PauseTiming();
		s.send_batch();
		state.ResumeTiming();
		for (int got = 0; got < kBatch;)
			if (recv(fd, buf, sizeof buf, 0) > 0)
				got++;
	}
	state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareRecv);

}  // namespace

BENCHMARK_MAIN();
