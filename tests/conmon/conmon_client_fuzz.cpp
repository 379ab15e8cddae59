// Feeds arbitrary datagrams from the server's address to a connected ConMon
// client, through its socket and the event loop, and checks that it survives
// and stays connected (the test clock stands still, so no timer fires).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conmon/conmon_client_dispatch.h"
#include "conmon_fake_server.h"

using namespace conmon_test;

namespace {

volatile unsigned g_sink;

void touch_message(
	conmon_client *client, uint16_t, uint16_t, const conmon_message_head *head, const uint8_t *body, size_t body_length)
{
	unsigned sum = 0;
	for (size_t i = 0; i < body_length; i++)
		sum += body[i];
	const char *name = conmon_client_get_device_name_for_instance(client, &head->source);
	if (name)
		sum += (unsigned)std::strlen(name);
	g_sink = sum;
}

void touch_subscriptions(conmon_client *, unsigned int count, const conmon_subscription *const *subs)
{
	unsigned sum = 0;
	for (unsigned int i = 0; i < count; i++)
		sum += (unsigned)std::strlen(subs[i]->device_name) + subs[i]->status;
	g_sink = sum;
}

ClientHarness *harness()
{
	static ClientHarness *h = [] {
		auto *p = new ClientHarness;
		p->connect();
		conmon_client_set_subscriptions_changed_callback(p->client, touch_subscriptions);
		for (uint16_t type : {0, 2, 3, 4, 6, 8})
			for (uint16_t source : {0, 1})
				conmon_client_register_monitoring_messages(p->client, nullptr, nullptr, type, source, touch_message);
		p->server.drain();
		return p;
	}();
	return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	ClientHarness *h = harness();
	if (size > CONMON_LOCAL_MESSAGE_MAX)
		size = CONMON_LOCAL_MESSAGE_MAX;
	// Through the socket and the event loop.
	h->server.send(Bytes(data, data + size));
	h->pump(0);
	// And straight into the dispatcher, from a buffer of exactly that size.
	std::vector<uint8_t> copy(data, data + size);
	conmon_client_process_local_message(h->client, copy.data(), copy.size());
	h->server.drain();
	if (conmon_client_get_connection_state(h->client) != CONMON_CONNECTION_CONNECTED)
		std::abort();
	return 0;
}
