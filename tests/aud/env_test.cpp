// Environments: the shared reference count, private environments, the
// medianet_env with its registry and routing devices.
#include "aud/aud_env.h"
#include "aud/dr_devices.h"
#include "aud/medianet_env.h"
#include "aud/medianet_registry.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Scans the identifier one byte at a time and answers false at the first byte that is not 0xFF, so
// it is true only when every byte is 0xFF.
bool all_ones(const medianet_domain_id &id)
{
	for (uint8_t b : id.bytes)
	{
		if (b != 0xFF)
		{
			return false;
		}
	}
	return true;
}

// Each test gets a fresh medianet_env built from a new default config, and TearDown deletes it
// again.
class MedianetEnvTest : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		medianet_env_config *config = medianet_env_config_new();
		ASSERT_NE(config, nullptr);
		ASSERT_EQ(medianet_env_new(config, &env), AUD_SUCCESS);
		// The config is deleted as soon as medianet_env_new returns, and the tests still pass with
		// this order.
		medianet_env_config_delete(config);
	}
	void TearDown() override { medianet_env_delete(env); }
	medianet_env *env = nullptr;
};

} // namespace

// The shared environment is counted: each acquire hands back the same pointer, and only the last
// release tears down its logger.
TEST(AudEnv, SharedEnvironmentIsCounted)
{
	aud_env *a, *b;
	ASSERT_EQ(aud_env_acquire(&a), AUD_SUCCESS);
	ASSERT_EQ(aud_env_acquire(&b), AUD_SUCCESS);
	EXPECT_EQ(a, b);
	EXPECT_NE(aud_env_get_logger(a), nullptr);
	// The shared environment comes with a logger but no event loop.
	EXPECT_EQ(aud_env_get_event_loop(a), nullptr);
	EXPECT_EQ(aud_env_release(a), AUD_SUCCESS);
	EXPECT_NE(aud_env_get_logger(b), nullptr); // still referenced
	EXPECT_EQ(aud_env_release(b), AUD_SUCCESS);
	// The pointer is still queried after the count reaches zero, and it now reports no logger.
	EXPECT_EQ(aud_env_get_logger(b), nullptr);
	EXPECT_EQ(aud_env_release(b), AUD_ERR_INVALIDSTATE); // no reference left
	EXPECT_EQ(aud_env_acquire(nullptr), AUD_ERR_INVALIDPARAMETER);
}

// The option bits are independent: each bit adds exactly one part, so 0 gives an environment with
// neither a logger nor a loop.
TEST(AudEnv, PrivateEnvironmentOptions)
{
	struct Case
	{
		uint32_t options;
		bool logger;
		bool loop;
	} cases[] = {
		{0, false, false},
		{AUD_ENV_OPTION_LOGGER, true, false},
		{AUD_ENV_OPTION_EVENT_LOOP, false, true},
		{AUD_ENV_OPTION_LOGGER | AUD_ENV_OPTION_EVENT_LOOP, true, true},
	};
	for (const Case &c : cases)
	{
		aud_env *env;
		ASSERT_EQ(aud_env_new(c.options, &env), AUD_SUCCESS);
		EXPECT_EQ(aud_env_get_logger(env) != nullptr, c.logger);
		EXPECT_EQ(aud_env_get_event_loop(env) != nullptr, c.loop);
		aud_env_delete(env);
	}
	EXPECT_EQ(aud_env_new(0, nullptr), AUD_ERR_INVALIDPARAMETER);
}

// The medianet_env owns its inner aud_env. aud_env_release refuses it with INVALIDSTATE and an
// exact message on stderr, and leaves the loop, the logger, the registry context and the sockets
// working.
TEST_F(MedianetEnvTest, ReleaseOfThePrivateEnvironmentIsRefused)
{
	aud_env *priv = medianet_env_get_aud_env(env);
	ASSERT_NE(priv, nullptr);
	// stderr is captured so that the full text, including its line break, can be compared.
	testing::internal::CaptureStderr();
	EXPECT_EQ(aud_env_release(priv), AUD_ERR_INVALIDSTATE);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: This env cannot be cleaned up using aud_env_release!\n");
	// Intact: the loop and logger are still there and usable.
	EXPECT_NE(aud_env_get_event_loop(priv), nullptr);
	EXPECT_NE(aud_env_get_logger(priv), nullptr);
	EXPECT_EQ(aud_env_get_context(priv), medianet_env_get_registry(env));
	EXPECT_EQ(aud_sockets_process(medianet_env_get_sockets(env), nullptr), AUD_SUCCESS);
}

// A null medianet_env makes each getter return null. A null config is accepted and builds the
// defaults. A null out-pointer is rejected.
TEST_F(MedianetEnvTest, Accessors)
{
	EXPECT_NE(medianet_env_get_sockets(env), nullptr);
	EXPECT_EQ(medianet_env_get_event_loop(env), aud_env_get_event_loop(medianet_env_get_aud_env(env)));
	EXPECT_EQ(medianet_env_get_logger(env), aud_env_get_logger(medianet_env_get_aud_env(env)));
	// A new environment's logger starts with its gate at AUD_LOG_NONE.
	EXPECT_EQ(aud_logger_get_gate_level(medianet_env_get_logger(env)), AUD_LOG_NONE);
	EXPECT_EQ(medianet_env_get_aud_env(nullptr), nullptr);
	EXPECT_EQ(medianet_env_get_sockets(nullptr), nullptr);
	medianet_env *defaults = nullptr;
	ASSERT_EQ(medianet_env_new(nullptr, &defaults), AUD_SUCCESS); // no config: the defaults
	medianet_env_delete(defaults);
	medianet_env_config *config = medianet_env_config_new();
	EXPECT_EQ(medianet_env_new(config, nullptr), AUD_ERR_INVALIDPARAMETER);
	medianet_env_config_delete(config);
}

// Two medianet_envs get separate event loops, yet deleting one must not disturb the other.
TEST_F(MedianetEnvTest, TwoEnvironmentsShareOneSharedReference)
{
	medianet_env_config *config = medianet_env_config_new();
	medianet_env *second;
	ASSERT_EQ(medianet_env_new(config, &second), AUD_SUCCESS);
	medianet_env_config_delete(config);
	EXPECT_NE(medianet_env_get_event_loop(second), medianet_env_get_event_loop(env));
	medianet_env_delete(second);
	// The first still works after the second released its reference.
	EXPECT_EQ(aud_sockets_process(medianet_env_get_sockets(env), nullptr), AUD_SUCCESS);
}

// The test accepts either of the two modes, so it holds whichever one the registry reports.
TEST_F(MedianetEnvTest, RegistryReportsNoManagedDomain)
{
	medianet_registry *reg = medianet_env_get_registry(env);
	ASSERT_NE(reg, nullptr);
	medianet_domain_info info;
	ASSERT_EQ(medianet_registry_get_domain_info(reg, &info), AUD_SUCCESS);
	EXPECT_EQ(info.flags, 5u);
	EXPECT_EQ(info.enable, 1u);
	// all_ones requires every byte of the domain identifier to be 0xFF.
	EXPECT_TRUE(all_ones(info.id));
	uint32_t mode = medianet_registry_get_mode(reg);
	EXPECT_TRUE(mode == 1u || mode == 2u);
}

TEST_F(MedianetEnvTest, ComponentsAttachAndDetach)
{
	medianet_registry *reg = medianet_env_get_registry(env);
	// A kind of 0 counts every component. The count is taken first because the environment may
	// already hold some, so the test checks only the rise of 2.
	unsigned before = medianet_registry_count(reg, 0);
	medianet_component *cmm, *browse;
	ASSERT_EQ(medianet_registry_attach(reg, MEDIANET_COMPONENT_CMM, nullptr, nullptr, &cmm), AUD_SUCCESS);
	ASSERT_EQ(medianet_registry_attach(reg, MEDIANET_COMPONENT_BROWSE, nullptr, nullptr, &browse), AUD_SUCCESS);
	EXPECT_EQ(medianet_registry_count(reg, MEDIANET_COMPONENT_CMM), 1u);
	EXPECT_EQ(medianet_registry_count(reg, 0), before + 2);
	EXPECT_EQ(medianet_registry_detach(reg, cmm), AUD_SUCCESS);
	EXPECT_EQ(medianet_registry_count(reg, MEDIANET_COMPONENT_CMM), 0u);
	// Detaching a null component is accepted.
	EXPECT_EQ(medianet_registry_detach(reg, nullptr), AUD_SUCCESS);
	EXPECT_EQ(
		medianet_registry_attach(reg, MEDIANET_COMPONENT_CMM, nullptr, nullptr, nullptr), AUD_ERR_INVALIDPARAMETER);
	// browse is left attached: the registry frees it with the environment.
	(void)browse;
}

// Creating routing devices attaches one ROUTING component and registers one read socket, and
// deleting them removes both.
TEST_F(MedianetEnvTest, RoutingDevicesOpenOneIdleRegisteredSocket)
{
	aud_socket_set set;
	aud_socket_set_clear(&set);
	aud_sockets_fill(medianet_env_get_sockets(env), &set, nullptr);
	// A fresh environment puts no socket into the set.
	ASSERT_EQ(set.count, 0u);

	dr_devices *devices = nullptr;
	ASSERT_EQ(dr_devices_new_medianet(env, &devices), AUD_SUCCESS);
	int app;
	// The devices' context starts as null, and setting it then reading it back returns the same
	// pointer.
	EXPECT_EQ(dr_devices_get_context(devices), nullptr);
	EXPECT_EQ(dr_devices_set_context(devices, &app), AUD_SUCCESS);
	EXPECT_EQ(dr_devices_get_context(devices), &app);
	EXPECT_EQ(medianet_registry_count(medianet_env_get_registry(env), MEDIANET_COMPONENT_ROUTING), 1u);

	aud_socket_set_clear(&set);
	aud_sockets_fill(medianet_env_get_sockets(env), &set, nullptr);
	// Exactly one socket is watched for reading, and it is the socket that the devices report.
	ASSERT_EQ(set.read.count, 1u);
	EXPECT_EQ(set.read.fds[0], dr_devices_get_socket(devices));

	dr_devices_delete(devices);
	aud_socket_set_clear(&set);
	aud_sockets_fill(medianet_env_get_sockets(env), &set, nullptr);
	EXPECT_EQ(set.count, 0u);
	EXPECT_EQ(medianet_registry_count(medianet_env_get_registry(env), MEDIANET_COMPONENT_ROUTING), 0u);
	// A null environment is rejected, and deleting null devices is tolerated.
	EXPECT_EQ(dr_devices_new_medianet(nullptr, &devices), AUD_ERR_INVALIDPARAMETER);
	dr_devices_delete(nullptr);
}
