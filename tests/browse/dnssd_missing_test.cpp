// Without the platform's DNS-SD service (Windows, where it is a separate
// install; Wine has none), every DNS-SD operation fails as DNSSDFAIL with
// the "service not running" number and leaves nothing behind (the TXT
// look-ups are the system's own and still work), and a browse reports the
// failure when it starts and does not wait for a service that is not
// installed.
#include <gtest/gtest.h>

#include "aud/aud_env.h"
#include "aud/aud_sockets.h"
#include "aud/medianet_env.h"
#include "browse/db_browse.h"
#include "browse/db_browse_config.h"
#include "browse/medianet_dnssd.h"

namespace {

// The raw number each failing DNS-SD call must leave in dns_error; the test compares against the
// number itself rather than the library's name for it.
const int32_t kServiceNotRunning = -65563;

// Given to every call as its socket handler, so any socket an operation registered and the loop
// later fired would show up as a test failure.
void never_called(aud_cause, aud_socket, aud_socket_kind, void *)
{
	ADD_FAILURE() << "a socket handler ran";
}

// Empty reply callbacks: each call under test must fail before any reply could be delivered.
void browse_reply(medianet_dnssd *, uint32_t, uint32_t, int32_t, const char *, const char *, const char *, void *)
{}

void resolve_reply(medianet_dnssd *, uint32_t, uint32_t, int32_t, const char *, const char *, uint16_t, uint16_t,
	const unsigned char *, void *)
{}

void register_reply(medianet_dnssd *, uint32_t, int32_t, const char *, const char *, const char *, void *)
{}

class DnssdMissing : public ::testing::Test
{
  protected:
	// Skips on a machine whose DNS-SD service exists, since there the calls would not be expected
	// to fail; the event loop is taken from the environment's aud_env.
	void SetUp() override
	{
		if (medianet_dnssd_available())
			GTEST_SKIP() << "this computer has a DNS-SD service";
		medianet_env_config *config = medianet_env_config_new();
		ASSERT_EQ(medianet_env_new(config, &env), AUD_SUCCESS);
		medianet_env_config_delete(config);
		loop = aud_env_get_event_loop(medianet_env_get_aud_env(env));
	}
	void TearDown() override
	{
		// env is still null when SetUp skipped before creating it.
		if (env)
			medianet_env_delete(env);
	}

	// The sockets registered with the event loop.
	uint32_t registered()
	{
		// Counts the sockets the environment puts into a fresh set; zero means no operation left a
		// socket with the loop.
		aud_socket_set set;
		aud_socket_set_clear(&set);
		aud_sockets_fill(medianet_env_get_sockets(env), &set, nullptr);
		return set.count;
	}

	medianet_env *env = nullptr;
	aud_event_loop *loop = nullptr;
};

} // namespace

TEST_F(DnssdMissing, EveryOperationFailsAndLeavesNothing)
{
	// Preset to a non-null marker so the check below proves a failing call clears *out to null
	// instead of leaving it untouched; dns_error starts at 0 to prove it is written.
	medianet_dnssd *op = reinterpret_cast<medianet_dnssd *>(1);
	int32_t dns_error = 0;
	EXPECT_EQ(medianet_dnssd_browse(
				  loop, "_netaudio-cmc._udp.", browse_reply, nullptr, never_called, nullptr, &op, &dns_error),
		AUD_ERR_DNSSDFAIL);
	EXPECT_EQ(op, nullptr);
	EXPECT_EQ(dns_error, kServiceNotRunning);

	op = reinterpret_cast<medianet_dnssd *>(1);
	dns_error = 0;
	EXPECT_EQ(medianet_dnssd_resolve(loop, 1, "desk", "_netaudio-cmc._udp.", resolve_reply, nullptr, never_called,
				  nullptr, &op, &dns_error),
		AUD_ERR_DNSSDFAIL);
	EXPECT_EQ(op, nullptr);
	EXPECT_EQ(dns_error, kServiceNotRunning);

	dns_error = 0;
	EXPECT_EQ(medianet_dnssd_register(loop, "desk", "_netaudio-cmc._udp.", 8800, nullptr, 0, register_reply, nullptr,
				  never_called, nullptr, &op, &dns_error),
		AUD_ERR_DNSSDFAIL);
	EXPECT_EQ(dns_error, kServiceNotRunning);

	char full[MEDIANET_DNSSD_FULL_NAME_SIZE];
	EXPECT_EQ(medianet_dnssd_full_name(full, "desk", "_netaudio-cmc._udp."), AUD_ERR_DNSSDFAIL);
	EXPECT_EQ(medianet_dnssd_reconfirm_ptr(1, "desk._netaudio-cmc._udp.local.", &dns_error), AUD_ERR_DNSSDFAIL);

	// Watching fails differently from the other calls, with NOTSUPPORTED rather than DNSSDFAIL,
	// and still clears op.
	EXPECT_EQ(medianet_dnssd_watch_service(
				  loop, [](void *) {}, nullptr, &op),
		AUD_ERR_NOTSUPPORTED);
	EXPECT_EQ(op, nullptr);

	// One TXT entry: length byte 5, then "id=42"; the value starts at byte 4 (after the length
	// byte and "id=") and is 2 bytes long.
	const unsigned char txt[] = {5, 'i', 'd', '=', '4', '2'};
	const void *value = nullptr;
	uint8_t value_len = 0;
	ASSERT_EQ(medianet_dnssd_txt_get_value(txt, sizeof txt, "id", &value, &value_len), AUD_SUCCESS);
	EXPECT_EQ(value, txt + 4);
	EXPECT_EQ(value_len, 2);
	EXPECT_EQ(medianet_dnssd_txt_contains_key(txt, sizeof txt, "id"), 1);

	EXPECT_EQ(registered(), 0u);
}

TEST_F(DnssdMissing, BrowseStartReportsTheFailure)
{
	db_browse *browse = nullptr;
	ASSERT_EQ(db_browse_new(env, 5, &browse), AUD_SUCCESS);
	db_browse_config config;
	ASSERT_EQ(db_browse_config_init(&config), AUD_SUCCESS);
	// Start fails at once with DNSSDFAIL, leaves no socket behind and the browse not started.
	EXPECT_EQ(db_browse_start_config(browse, &config), AUD_ERR_DNSSDFAIL);
	EXPECT_EQ(registered(), 0u);
	EXPECT_FALSE(db_browse_is_started(browse));
	EXPECT_EQ(db_browse_get_service_state(browse), DB_BROWSE_SERVICE_AVAILABLE);
	db_browse_delete(browse);
}
