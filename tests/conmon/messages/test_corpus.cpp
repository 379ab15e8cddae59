// The committed seed corpora: every seed of the local-message corpus is a
// valid message whose reader accepts it, so the fuzzer starts from the paths
// that matter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "conmon/messages/conmon_local_validate.h"
#include "fixture.h"

TEST(SeedCorpus, LocalMessagesAreValid)
{
	namespace fs = std::filesystem;
	size_t seeds = 0;
	for (const auto &entry : fs::directory_iterator(fs::path(CONMON_MESSAGES_CORPUS) / "local_message"))
	{
		std::ifstream in(entry.path(), std::ios::binary);
		fixture::Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		EXPECT_EQ(conmon_local_message_validate(b.data(), b.size()), 0) << entry.path().filename();
		seeds++;
	}
	EXPECT_GT(seeds, 0u);
}
