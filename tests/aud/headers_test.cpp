// Every public header of the runtime compiles on its own in C++ and the
// basic types have the layout the rest of the stack relies on.
#include "aud/aud_env.h"
#include "aud/aud_error.h"
#include "aud/aud_event_loop.h"
#include "aud/aud_hex.h"
#include "aud/aud_interface.h"
#include "aud/aud_log.h"
#include "aud/aud_socket.h"
#include "aud/aud_sockets.h"
#include "aud/aud_time.h"
#include "aud/aud_timer.h"
#include "aud/dr_devices.h"
#include "aud/medianet_env.h"
#include "aud/medianet_registry.h"

#include <gtest/gtest.h>

TEST(AudHeaders, TypesHaveTheirFixedShape)
{
	EXPECT_EQ(sizeof(aud_time), 8u);
	EXPECT_EQ(sizeof(aud_error), 4u);
	EXPECT_EQ(AUD_SOCKET_INVALID, -1);
	EXPECT_EQ(AUD_CAUSE_FIRED, 0);
	EXPECT_EQ(AUD_CAUSE_CLEANUP, 1);
	aud_socket_set set;
	EXPECT_EQ(sizeof(set.read.fds) / sizeof(set.read.fds[0]), 1024u);
	EXPECT_EQ(sizeof(medianet_domain_id), 16u);
}
