// Hex digits of either case, and pairs of them read as bytes: the reader
// stops at the first char that is not a digit and never reads past it.
#include "aud/aud_hex.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(AudHex, DigitsOfEitherCaseAndNothingElse)
{
	const struct
	{
		char c;
		int value;
	} cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1},
		{':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xff', -1}};
	for (const auto &c : cases)
		EXPECT_EQ(aud_hex_digit(c.c), c.value) << "char " << int(c.c);
}

TEST(AudHex, ReadsPairsHighDigitFirst)
{
	uint8_t out[4] = {};
	ASSERT_TRUE(aud_hex_read_bytes("00aFff7e", 4, out));
	const uint8_t want[4] = {0x00, 0xAF, 0xFF, 0x7E};
	EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
	// Only the pairs asked for are read.
	EXPECT_TRUE(aud_hex_read_bytes("12zz", 1, out));
	EXPECT_EQ(out[0], 0x12);
}

TEST(AudHex, StopsAtTheFirstCharThatIsNoDigit)
{
	uint8_t out[4] = {};
	EXPECT_FALSE(aud_hex_read_bytes("12x4", 2, out));
	EXPECT_FALSE(aud_hex_read_bytes("123", 2, out));
	// A terminator in the high digit's place ends the read before the next
	// byte: the buffer holds just the terminator past the digits.
	const char shortText[3] = {'1', '2', '\0'};
	EXPECT_FALSE(aud_hex_read_bytes(shortText, 2, out));
}
