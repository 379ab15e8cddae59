// The logger: gate and destination levels, line breaks, truncation, the
// timestamp and the debug stream's form.
#include "aud/aud_log.h"

#include "env_compat.h"
#include "fake_clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Flushes and rewinds first, so each call returns everything written to the stream so far, not
// only what is new.
std::string read_all(FILE *f)
{
	std::string s;
	fflush(f);
	rewind(f);
	int c;
	while ((c = fgetc(f)) != EOF)
	{
		s.push_back(static_cast<char>(c));
	}
	return s;
}

// The debug sink: context is the test's vector, and each text passed in becomes one entry.
void collect(void *context, const char *text)
{
	static_cast<std::vector<std::string> *>(context)->push_back(text);
}

class LoggerTest : public ::testing::Test
{
  protected:
	// Temporary files receive what the logger writes to its stdout and stderr destinations, so
	// tests can read it back with read_all.
	void SetUp() override
	{
		ASSERT_EQ(aud_logger_new(&logger), AUD_SUCCESS);
		out = tmpfile();
		err = tmpfile();
		ASSERT_TRUE(out && err);
		aud_logger_set_streams(logger, out, err);
		aud_logger_set_debug_sink(logger, collect, &debug);
		// Timestamps off unless a test wants them.
		aud_logger_set_timestamp(logger, AUD_LOG_DEST_STDOUT, false);
		aud_logger_set_timestamp(logger, AUD_LOG_DEST_STDERR, false);
	}
	void TearDown() override
	{
		aud_logger_delete(logger);
		fclose(out);
		fclose(err);
	}
	// A message is written only if its level passes both the gate and the destination's level, so
	// all four are raised.
	void open_all(aud_log_level level)
	{
		aud_logger_set_gate_level(logger, level);
		aud_logger_set_level(logger, AUD_LOG_DEST_STDOUT, level);
		aud_logger_set_level(logger, AUD_LOG_DEST_STDERR, level);
		aud_logger_set_level(logger, AUD_LOG_DEST_DEBUG, level);
	}

	aud_logger *logger = nullptr;
	FILE *out = nullptr;
	FILE *err = nullptr;
	std::vector<std::string> debug;
};

} // namespace

TEST(AudLogLevel, Names)
{
	// Listed in level order from 0 to 8; any value past the end, such as 0xFFFFFFFF, also gives
	// "Undef".
	const char *names[] = {"None", "Critical", "Error", "Warning", "Notice", "Info", "Debug", "Verbose", "Undef"};
	for (unsigned i = 0; i < 9; i++)
	{
		EXPECT_STREQ(aud_log_level_name(i), names[i]);
	}
	EXPECT_STREQ(aud_log_level_name(0xFFFFFFFFu), "Undef");
}

TEST_F(LoggerTest, NewLoggerWritesNothing)
{
	EXPECT_EQ(aud_logger_get_gate_level(logger), AUD_LOG_NONE);
	for (aud_log_level l = AUD_LOG_CRITICAL; l <= AUD_LOG_VERBOSE; l++)
	{
		aud_log(logger, l, "%s: hidden\n", "op");
	}
	// A null logger is accepted and writes nothing.
	aud_log(nullptr, AUD_LOG_CRITICAL, "%s: no logger\n", "op");
	EXPECT_EQ(read_all(out), "");
	EXPECT_EQ(read_all(err), "");
	EXPECT_TRUE(debug.empty());
}

TEST_F(LoggerTest, GateAndDestinationLevels)
{
	// The gate at Info drops the Debug message even though stdout accepts Verbose; stderr at Error
	// keeps only the error, and the Notice message without a newline gets one.
	aud_logger_set_gate_level(logger, AUD_LOG_INFO);
	aud_logger_set_level(logger, AUD_LOG_DEST_STDOUT, AUD_LOG_VERBOSE);
	aud_logger_set_level(logger, AUD_LOG_DEST_STDERR, AUD_LOG_ERROR);
	aud_log(logger, AUD_LOG_ERROR, "%s: failed %d\n", "op", 3);
	aud_log(logger, AUD_LOG_NOTICE, "%s: notice", "op");
	aud_log(logger, AUD_LOG_DEBUG, "%s: above the gate\n", "op");
	EXPECT_EQ(read_all(out), "Error op: failed 3\nNotice op: notice\n");
	EXPECT_EQ(read_all(err), "Error op: failed 3\n");
}

TEST_F(LoggerTest, LineBreakOnlyWhenMissing)
{
	open_all(AUD_LOG_VERBOSE);
	aud_log(logger, AUD_LOG_INFO, "%s: with\n", "a");
	aud_log(logger, AUD_LOG_INFO, "%s: without", "b");
	EXPECT_EQ(read_all(out), "Info a: with\nInfo b: without\n");
}

TEST_F(LoggerTest, LongMessageIsCutTo16383Characters)
{
	open_all(AUD_LOG_VERBOSE);
	std::string big(20000, 'z');
	aud_log(logger, AUD_LOG_INFO, "%s", big.c_str());
	// The streams get the level name and a space before the message plus an added newline; the
	// debug form joins the level name with a colon and adds no newline.
	EXPECT_EQ(read_all(out), "Info " + std::string(16383, 'z') + "\n");
	ASSERT_EQ(debug.size(), 1u);
	EXPECT_EQ(debug[0], "Info:" + std::string(16383, 'z'));
}

TEST_F(LoggerTest, EmptyMessageIsDropped)
{
	open_all(AUD_LOG_VERBOSE);
	aud_log(logger, AUD_LOG_INFO, "%s", "");
	EXPECT_EQ(read_all(out), "");
	EXPECT_TRUE(debug.empty());
}

TEST_F(LoggerTest, DebugStreamFormWithAndWithoutIdent)
{
	open_all(AUD_LOG_VERBOSE);
	aud_log(logger, AUD_LOG_WARNING, "%s: odd\n", "op");
	aud_logger_set_ident(logger, "quen");
	aud_log(logger, AUD_LOG_WARNING, "%s: odd\n", "op");
	ASSERT_EQ(debug.size(), 2u);
	EXPECT_EQ(debug[0], "Warning:op: odd\n");
	EXPECT_EQ(debug[1], "quen:Warning:op: odd\n");
	std::string long_ident(300, 'i');
	aud_logger_set_ident(logger, long_ident.c_str());
	// The ident is cut to 127 characters.
	EXPECT_EQ(std::string(aud_logger_get_ident(logger)), std::string(127, 'i'));
}

TEST_F(LoggerTest, TimestampIsMonthDayAndTime)
{
	// UTC makes the expected stamps independent of the machine's time zone; TZ is cleared again at
	// the end.
	setenv("TZ", "UTC", 1);
	tzset();
	FakeClock clock;
	struct Case
	{
		int32_t sec;
		const char *stamp;
	} cases[] = {
		{1796115903, "Dec  1 09:05:03"}, // 2026-12-01 09:05:03 UTC
		{1797411600, "Dec 16 09:00:00"},
	};
	open_all(AUD_LOG_VERBOSE);
	aud_logger_set_timestamp(logger, AUD_LOG_DEST_STDOUT, true);
	std::string want;
	for (const Case &c : cases)
	{
		clock.set(c.sec, 0);
		aud_log(logger, AUD_LOG_ERROR, "%s: x\n", "op");
		want += std::string(c.stamp) + " Error op: x\n";
	}
	EXPECT_EQ(read_all(out), want);
	// stderr's timestamp was never turned on, so its lines carry no stamp.
	EXPECT_EQ(read_all(err), "Error op: x\nError op: x\n");
	unsetenv("TZ");
	tzset();
}
