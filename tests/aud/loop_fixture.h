// An environment-free event loop with its socket-set adapter, for tests.
#pragma once

#include "aud/aud_env.h"
#include "aud/aud_event_loop.h"
#include "aud/aud_sockets.h"
#include "aud/aud_timer.h"

#include <gtest/gtest.h>

class LoopFixture : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		ASSERT_EQ(aud_env_new(AUD_ENV_OPTION_EVENT_LOOP, &env), AUD_SUCCESS);
		loop = aud_env_get_event_loop(env);
		ASSERT_NE(loop, nullptr);
		ASSERT_EQ(aud_sockets_new(env, &sockets), AUD_SUCCESS);
	}
	void TearDown() override
	{
		aud_sockets_delete(sockets);
		aud_env_delete(env);
	}
	// One processing pass with no socket ready.
	aud_error pass() { return aud_sockets_process(sockets, nullptr); }

	aud_env *env = nullptr;
	aud_event_loop *loop = nullptr;
	aud_sockets *sockets = nullptr;
};
