// The client stack against the simulator: the ConMon client connects,
// registers, subscribes, learns the devices' names and status and changes a
// device's rate; the manager client connects, reads the interfaces and the
// state and applies a new configuration. Over loopback, on the simulator's
// free ports.
#include "sim_test_util.h"

#include "aud/aud_sockets.h"
#include "aud/aud_time.h"
#include "aud/medianet_env.h"
#include "cmm/cmm_client.h"
#include "conmon/conmon_client.h"
#include "conmon/conmon_client_control.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"
#include "conmon/messages/conmon_vendor_id.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace simtest;

namespace {

const std::string kScenario = QUEN_SIM_TEST_SCENARIOS "/wire.json";

// Owns a medianet environment; the config is needed only to create it and is deleted right after.
struct Stack
{
	Stack()
	{
		medianet_env_config *config = medianet_env_config_new();
		EXPECT_EQ(medianet_env_new(config, &env), AUD_SUCCESS);
		medianet_env_config_delete(config);
	}
	~Stack()
	{
		// env stays null if creation failed, which the tests assert.
		if (env)
			medianet_env_delete(env);
	}
	// Polls the event loop until done() or the deadline.
	bool poll_until(const std::function<bool()> &done, int timeout_ms = 5000)
	{
		auto set = std::make_unique<aud_socket_set>();
		aud_sockets *sockets = medianet_env_get_sockets(env);
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
		// done() is checked before the deadline, so a condition that is already met returns true
		// without touching the sockets.
		while (!done())
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			// Each pass rebuilds the readiness set from the environment's current sockets, so
			// sockets opened mid-test are included.
			aud_socket_set_clear(set.get());
			aud_sockets_fill(sockets, set.get(), nullptr);
			const aud_time wait{0, 10000};
			// Select waits up to 10 ms for readiness; with no sockets it sleeps instead so the
			// loop doesn't spin. Processing then handles whatever became ready.
			if (set->count)
				aud_socket_set_select(set.get(), &wait, nullptr);
			else
				aud_sleep(&wait);
			aud_sockets_process(sockets, set.get());
		}
		return true;
	}
	medianet_env *env = nullptr;
};

struct Seen
{
	// The rate is 0 for every status type other than SRATE.
	std::map<std::string, std::map<uint16_t, uint32_t>> status; // device -> type -> rate (for SRATE)
	int responses = 0;
	aud_error last_result = AUD_ERR_SYSTEM;
};
// The callbacks are registered with nullptr context, so they record here; each parameterised run
// resets it first.
Seen g_seen;

void on_status(
	conmon_client *client, uint16_t, uint16_t, const conmon_message_head *head, const uint8_t *body, size_t body_length)
{
	const char *name = conmon_client_get_device_name_for_instance(client, &head->source);
	uint16_t type = 0;
	// Status from a source the client can't name, or with an unreadable body type, is dropped.
	if (!name || status_body_type(body, body_length, &type) != AUD_SUCCESS)
		return;
	uint32_t rate = 0;
	if (type == SRATE_STATUS)
		srate_status_rate(body, body_length, &rate);
	g_seen.status[name][type] = rate;
}

void on_response(conmon_client *, const conmon_request *, aud_error result)
{
	g_seen.responses++;
	g_seen.last_result = result;
}

// The same with the server's variants: status as plain Channel Messages (the
// client names the senders from the subscription records), and an older
// server (the client falls back to its version).
class SimSmokeConmon : public ::testing::TestWithParam<std::vector<std::string>>
{};

// The three runs use no options, plain channel messages, and an older server version; the lambda
// names each run by its index.
INSTANTIATE_TEST_SUITE_P(ServerVariants, SimSmokeConmon,
	::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--plain-channel-messages"},
		std::vector<std::string>{"--server-version", "0x1300"}),
	[](const ::testing::TestParamInfo<std::vector<std::string>> &info) {
		return info.index == 0 ? "named" : info.index == 1 ? "plain" : "older_server";
	});

TEST_P(SimSmokeConmon, ClientSeesTheDevicesAndChangesARate)
{
	g_seen = Seen{};
	SimProcess sim(kScenario, GetParam());
	ASSERT_TRUE(sim.running());
	Stack stack;
	ASSERT_TRUE(stack.env);

	conmon_client_config *config = conmon_client_config_new("Quendariset");
	ASSERT_EQ(conmon_client_config_set_server_port(config, sim.conmon_port), AUD_SUCCESS);
	conmon_client *client = nullptr;
	ASSERT_EQ(conmon_client_new(stack.env, config, &client), AUD_SUCCESS);
	conmon_client_config_delete(config);
	ASSERT_EQ(conmon_client_auto_connect(client), AUD_SUCCESS);
	// Registration and subscription are only sent once the remote is ready.
	ASSERT_TRUE(stack.poll_until([&] { return conmon_client_is_remote_ready(client); }));
	EXPECT_STREQ(conmon_client_get_medianet_device_name(client), "Test-Host");

	ASSERT_EQ(conmon_client_register_monitoring_messages(client, on_response, nullptr, 2, 1, on_status), AUD_SUCCESS);
	ASSERT_EQ(conmon_client_subscribe_global(client, on_response, nullptr, 2), AUD_SUCCESS);
	ASSERT_TRUE(stack.poll_until([&] {
		size_t n = 0;
		for (auto &d : g_seen.status)
			n += d.second.size();
		// The wait stops at 16 distinct (device, type) pairs in total, which the failure message
		// describes as four devices' status.
		return n == 16;
	})) << "status of four devices";
	EXPECT_EQ(g_seen.status["Bravo"][SRATE_STATUS], 44100u);
	// The two responses are for the register and subscribe requests.
	EXPECT_EQ(g_seen.responses, 2);

	uint8_t body[SRATE_CONTROL_BODY_SIZE];
	srate_control_body_init(body, sizeof body, 0);
	srate_control_body_set_rate(body, sizeof body, 96000);
	conmon_vendor_id vendor;
	// The control message carries the platform vendor id copied into the request.
	std::memcpy(vendor.data, conmon_platform_vendor_id, sizeof vendor.data);
	const aud_time timeout{2, 0};
	ASSERT_EQ(conmon_client_send_control_message(
				  client, on_response, nullptr, "Bravo", 0xFFFF, &vendor, body, sizeof body, &timeout),
		AUD_SUCCESS);
	// Success is seen through the status update carrying the new rate, not only through the
	// response.
	ASSERT_TRUE(stack.poll_until([&] { return g_seen.status["Bravo"][SRATE_STATUS] == 96000u; }));
	EXPECT_EQ(g_seen.responses, 3);
	EXPECT_EQ(g_seen.last_result, AUD_SUCCESS);

	// An unknown device: the server's "Not Found" reaches the callback.
	ASSERT_EQ(conmon_client_send_control_message(
				  client, on_response, nullptr, "Nobody", 0xFFFF, &vendor, body, sizeof body, &timeout),
		AUD_SUCCESS);
	// The fourth response is the failed control request to the unknown name.
	ASSERT_TRUE(stack.poll_until([&] { return g_seen.responses == 4; }));
	EXPECT_EQ(g_seen.last_result, AUD_ERR_NOTFOUND);

	// Deleting the client makes it send Disconnect.
	conmon_client_delete(client);
	// The client's Disconnect is the last thing it sends.
	auto disconnected = [&sim]() {
		auto l = sim.record_lines();
		return !l.empty() && l.back().find("\"opcode_name\":\"Disconnect\"") != std::string::npos;
	};
	// Polls the record file for up to 2 s, since the simulator writes lines on its own schedule.
	for (int i = 0; i < 200 && !disconnected(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_TRUE(disconnected());
	EXPECT_EQ(sim.stop(), 0);
	const auto lines = sim.record_lines();
	ASSERT_FALSE(lines.empty());
	// Only the "--server-version" run has two extra arguments; the plain run has one.
	if (GetParam().size() == 2)
	{
		// The 0x1503 Connect refused with "Invalid size", then one in 0x1300.
		ASSERT_GE(lines.size(), 2u);
		EXPECT_NE(lines[0].find("\"answer\":\"Invalid size\""), std::string::npos) << lines[0];
		EXPECT_NE(lines[1].find("\"version\":\"0x1300\""), std::string::npos) << lines[1];
		EXPECT_NE(lines[1].find("\"answer\":\"Response\""), std::string::npos) << lines[1];
	}
}

TEST(SimSmoke, ManagerClientReadsTheStateAndChangesInterfaces)
{
	SimProcess sim(kScenario);
	ASSERT_TRUE(sim.running());
	Stack stack;
	ASSERT_TRUE(stack.env);
	cmm_client *client = cmm_client_new(stack.env);
	ASSERT_TRUE(client);
	ASSERT_EQ(cmm_client_set_server_port(client, sim.manager_port), AUD_SUCCESS);
	ASSERT_EQ(cmm_client_init(client, "Quendariset"), AUD_SUCCESS);
	ASSERT_EQ(cmm_client_connect(client), AUD_SUCCESS);
	ASSERT_TRUE(stack.poll_until([&] {
		return cmm_client_get_connection_state(client) == CMM_CLIENT_STATE_CONNECTED &&
			cmm_client_get_options(client) && cmm_client_get_system_state(client);
	}));
	const cmm_system_state *state = cmm_client_get_system_state(client);
	// The scenario starts with an invalid config, as the wire test also expects.
	EXPECT_EQ(cmm_system_state_get_status(state), CMM_SYSTEM_STATUS_INVALID_CONFIG);
	EXPECT_EQ(cmm_interface_list_get_count(cmm_client_get_options(client)), 2u);
	EXPECT_EQ(cmm_client_get_server_version(client)->major, 4);

	cmm_request_list *list = cmm_client_get_request_list(client);
	const uint8_t mac1[6] = {2, 0, 0, 0, 0, 1};
	cmm_request_list_clear(list);
	// Primary becomes the option with mac1 and secondary an empty entry.
	ASSERT_EQ(cmm_request_list_add(list, cmm_client_get_options(client), mac1), AUD_SUCCESS);
	ASSERT_EQ(cmm_request_list_add_empty(list), AUD_SUCCESS);
	cmm_config_request request{CMM_CONFIG_FLAG_INTERFACES, list, false};
	ASSERT_EQ(cmm_client_set_system_config(client, &request), AUD_SUCCESS);
	// The first wait is for the request's answer; the second is for the later state with nothing
	// pending and status Ready.
	ASSERT_TRUE(stack.poll_until([&] { return !cmm_client_request_pending(client); }));
	ASSERT_TRUE(stack.poll_until([&] {
		return cmm_system_state_get_pending_config(cmm_client_get_system_state(client)) == nullptr &&
			cmm_system_state_get_status(cmm_client_get_system_state(client)) == CMM_SYSTEM_STATUS_READY;
	}));
	const cmm_interface_list *current = cmm_system_state_get_current_config(cmm_client_get_system_state(client));
	ASSERT_TRUE(current);
	EXPECT_EQ(std::memcmp(cmm_interface_get_mac(cmm_interface_list_get(current, 0)), mac1, 6), 0);

	cmm_client_disconnect(client);
	cmm_client_close(client);
	cmm_client_delete(client);
	EXPECT_EQ(sim.stop(), 0);
}

} // namespace
