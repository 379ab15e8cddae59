// The bounded formatter: snprintf's contract, escapes copied as they stand,
// pieces larger than the scratch area, and other platforms' length modifiers.
#include "aud/aud_log.h"

#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

TEST(AudSnprintf, ContractOfSnprintf)
{
	char buf[8];
	EXPECT_EQ(aud_snprintf(buf, sizeof buf, "%s-%d", "abcdef", 42), 9);
	EXPECT_STREQ(buf, "abcdef-");
	EXPECT_EQ(aud_snprintf(nullptr, 0, "%d", 12345), 5);
	buf[0] = 'x';
	EXPECT_EQ(aud_snprintf(buf, 0, "%d", 1), 1);
	EXPECT_EQ(buf[0], 'x');
	EXPECT_EQ(aud_snprintf(buf, 1, "abc"), 3);
	EXPECT_STREQ(buf, "");
	EXPECT_EQ(aud_snprintf(buf, sizeof buf, "100%%"), 4);
	EXPECT_STREQ(buf, "100%");
}

TEST(AudSnprintf, Conversions)
{
	char buf[256];
	struct Case { std::string got; const char *want; } cases[] = {
		{ (aud_snprintf(buf, sizeof buf, "%-5s|%5s|", "ab", "cd"), buf), "ab   |   cd|" },
		{ (aud_snprintf(buf, sizeof buf, "%04x %X %o", 0xab, 0xCD, 8), buf), "00ab CD 10" },
		{ (aud_snprintf(buf, sizeof buf, "%+d % d %u", 5, 6, 4000000000u), buf), "+5  6 4000000000" },
		{ (aud_snprintf(buf, sizeof buf, "%*d|%.*f", 4, 7, 2, 3.14159), buf), "   7|3.14" },
		{ (aud_snprintf(buf, sizeof buf, "%lld %llu", -5LL, 18446744073709551615ULL), buf), "-5 18446744073709551615" },
		{ (aud_snprintf(buf, sizeof buf, "%c%c", 'o', 'k'), buf), "ok" },
		{ (aud_snprintf(buf, sizeof buf, "%.3e %g", 1234.5, 0.5), buf), "1.234e+03 0.5" },
		{ (aud_snprintf(buf, sizeof buf, "%zu", (size_t) 77), buf), "77" },
		{ (aud_snprintf(buf, sizeof buf, "%hd", (short) -2), buf), "-2" },
	};
	for (const Case &c : cases)
	{
		EXPECT_EQ(c.got, c.want);
	}
}

// The length modifiers of the other platform mean the same here.
TEST(AudSnprintf, ForeignLengthModifiers)
{
	char buf[128];
	// Held in variables: the compiler's format check knows only its own.
	const char *i64 = "%I64d %I64u";
	const char *i32 = "%I32d %Iu";
	const char *wide = "%S|%ws";
	aud_snprintf(buf, sizeof buf, i64, (long long) -3, (unsigned long long) 1 << 40);
	EXPECT_STREQ(buf, "-3 1099511627776");
	aud_snprintf(buf, sizeof buf, i32, 12, (size_t) 13);
	EXPECT_STREQ(buf, "12 13");
	aud_snprintf(buf, sizeof buf, wide, L"wide", L"text");
	EXPECT_STREQ(buf, "wide|text");
	// Modifiers that mean nothing for a conversion are dropped.
	const char *narrow = "%hs %Ld %hf";
	aud_snprintf(buf, sizeof buf, narrow, "n", 7LL, 1.5);
	EXPECT_STREQ(buf, "n 7 1.500000");
}

TEST(AudSnprintf, EscapesAreCopiedAsTwoCharacters)
{
	char buf[64];
	// A backslash followed by an escape character, as they stand in a
	// format that was not through the compiler's escape processing.
	EXPECT_EQ(aud_snprintf(buf, sizeof buf, "a\\nb\\%d", 5), 6);
	EXPECT_STREQ(buf, "a\\nb\\5");
	EXPECT_EQ(aud_snprintf(buf, sizeof buf, "\\\\%s", "x"), 3);
	EXPECT_STREQ(buf, "\\\\x");
}

// A conversion that writes through its argument is never honoured, and a
// malformed one is copied as text.
TEST(AudSnprintf, UnknownAndDangerousConversionsAreCopied)
{
	char buf[64];
	int n = 0;
	// Formats held in variables: the compiler would rightly warn about them.
	const char *write_through = "a%nb";
	const char *trailing = "x%";
	const char *unknown = "%q %d";
	EXPECT_EQ(aud_snprintf(buf, sizeof buf, write_through, &n), 4);
	EXPECT_STREQ(buf, "a%nb");
	EXPECT_EQ(n, 0);
	aud_snprintf(buf, sizeof buf, trailing, 1);
	EXPECT_STREQ(buf, "x%");
	aud_snprintf(buf, sizeof buf, unknown, 3);
	EXPECT_STREQ(buf, "%q 3");
}

TEST(AudSnprintf, PiecesLargerThanTheScratchAreaGoThroughTheHeap)
{
	for (size_t len : { size_t(2051), size_t(2052), size_t(5000), size_t(40000) })
	{
		std::string big(len, 'q');
		std::string out(len + 16, '\0');
		int n = aud_snprintf(&out[0], out.size(), "<%s>", big.c_str());
		EXPECT_EQ(n, static_cast<int>(len + 2));
		EXPECT_EQ(out.c_str(), "<" + big + ">");
	}
	char small[10];
	EXPECT_EQ(aud_snprintf(small, sizeof small, "%3000d", 1), 3000);
	EXPECT_STREQ(small, "         ");
}
