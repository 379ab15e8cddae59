// The bounded formatter: snprintf's contract, escapes copied as they stand,
// pieces larger than the scratch area, other platforms' length modifiers,
// and the same results as the C library for formats drawn at random.
#include "aud/aud_log.h"

#include "format_cases.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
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
	struct Case
	{
		std::string got;
		const char *want;
	} cases[] = {
		{(aud_snprintf(buf, sizeof buf, "%-5s|%5s|", "ab", "cd"), buf), "ab   |   cd|"},
		{(aud_snprintf(buf, sizeof buf, "%04x %X %o", 0xab, 0xCD, 8), buf), "00ab CD 10"},
		{(aud_snprintf(buf, sizeof buf, "%+d % d %u", 5, 6, 4000000000u), buf), "+5  6 4000000000"},
		{(aud_snprintf(buf, sizeof buf, "%*d|%.*f", 4, 7, 2, 3.14159), buf), "   7|3.14"},
		{(aud_snprintf(buf, sizeof buf, "%lld %llu", -5LL, 18446744073709551615ULL), buf), "-5 18446744073709551615"},
		{(aud_snprintf(buf, sizeof buf, "%c%c", 'o', 'k'), buf), "ok"},
		{(aud_snprintf(buf, sizeof buf, "%.3e %g", 1234.5, 0.5), buf), "1.234e+03 0.5"},
		{(aud_snprintf(buf, sizeof buf, "%zu", (size_t)77), buf), "77"},
		{(aud_snprintf(buf, sizeof buf, "%hd", (short)-2), buf), "-2"},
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
	aud_snprintf(buf, sizeof buf, i64, (long long)-3, (unsigned long long)1 << 40);
	EXPECT_STREQ(buf, "-3 1099511627776");
	aud_snprintf(buf, sizeof buf, i32, 12, (size_t)13);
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
	for (size_t len : {size_t(2051), size_t(2052), size_t(5000), size_t(40000)})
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

namespace {
struct Result
{
	int n;
	std::string text;
	bool operator==(const Result &o) const { return n == o.n && (n < 0 || text == o.text); }
};

std::ostream &operator<<(std::ostream &os, const Result &r)
{
	return os << r.n << " \"" << r.text << "\"";
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args> Result library(size_t size, const char *format, Args... args)
{
	std::string buf(size, '\0');
	int n = std::snprintf(&buf[0], size, format, args...);
	return {n, buf.c_str()};
}
#pragma GCC diagnostic pop

template <typename... Args> Result ours(size_t size, const char *format, Args... args)
{
	std::string buf(size, '\0');
	int n = aud_snprintf(&buf[0], size, format, args...);
	return {n, buf.c_str()};
}
} // namespace

// Flags repeated any number of times and numbers with any number of digits
// mean what they mean to the C library; every later conversion still takes
// its own argument.
TEST(AudSnprintf, LongFlagRunsAndNumbersAsTheCLibrary)
{
	// Held in variables: the compiler's format check warns about repeated flags.
	const char *many_minus = "%--------d%s";
	const char *zero_precision = "%.000000000005d|%d";
	EXPECT_EQ(ours(64, many_minus, 42, "x"), (Result{3, "42x"}));
	EXPECT_EQ(ours(64, zero_precision, 42, 777), (Result{9, "00042|777"}));

	struct Case
	{
		const char *format;
		size_t size;
	} cases[] = {
		{"%++++++++++++++++++++d|%d", 64},
		{"%- - - - - - - - - - 6d|%d", 64},
		{"%00000000000000008.3f|%d", 64},
		{"%-0-0-0-0-0-0-0-0-0-12.000000000000000000007d|%d", 64},
		{"%################x|%#o|%d", 64},
		{"%.0000000000000000000000000000000000003s|%d", 64},
		{"%.00000000000000000000000000000000000000d|%d", 64},
		{"%++++++++12.4e|%d", 8},  // cut by the buffer
		{"%99999999999d|%d", 64},  // width above INT_MAX: the call fails
		{"%.99999999999d|%d", 64}, // so does such a precision
		{"%2147483648d|%d", 64},
		{"%.2147483648d|%d", 64},
	};
	for (const Case &c : cases)
	{
#ifdef _WIN32
		// MinGW's C library pads such a width instead of failing, and runs
		// out of stack doing it: the call fails as the C standard wants.
		if (std::strstr(c.format, "99999999999") || std::strstr(c.format, "2147483648"))
		{
			EXPECT_EQ(ours(c.size, c.format, 42, 9), (Result{-1, ""})) << c.format;
			continue;
		}
#endif
		if (std::strchr(c.format, 'f') || std::strchr(c.format, 'e'))
		{
			EXPECT_EQ(ours(c.size, c.format, 2.5, 9), library(c.size, c.format, 2.5, 9)) << c.format;
		}
		else if (std::strchr(c.format, 's'))
		{
			EXPECT_EQ(ours(c.size, c.format, "abcdef", 9), library(c.size, c.format, "abcdef", 9)) << c.format;
		}
		else if (std::strchr(c.format, 'o'))
		{
			EXPECT_EQ(ours(c.size, c.format, 255u, 8u, 9), library(c.size, c.format, 255u, 8u, 9)) << c.format;
		}
		else
		{
			EXPECT_EQ(ours(c.size, c.format, 42, 9), library(c.size, c.format, 42, 9)) << c.format;
		}
	}

	// Stars among many flags, a negative width from an argument, a negative
	// precision (none at all).
	const char *stars = "%-----*.*d|%0000*d|%.*s|%d";
	EXPECT_EQ(ours(64, stars, 6, 3, 7, -5, 8, -1, "abc", 9), library(64, stars, 6, 3, 7, -5, 8, -1, "abc", 9));

	// The safety rules keep with long flag runs: %n is copied, not honoured
	// (its pointer is passed over), and an unknown conversion is copied as
	// text.
	int written = 0;
	const char *write_through = "%-------------n|%d";
	const char *unknown = "%++++++++++q|%d";
	EXPECT_EQ(ours(64, write_through, &written, 5), (Result{17, "%-------------n|5"}));
	EXPECT_EQ(written, 0);
	EXPECT_EQ(ours(64, unknown, 5), (Result{14, "%++++++++++q|5"}));
}

// Formats drawn at random (fixed seed: a failure names its case and repeats)
// give the C library's result and text, and nothing is written outside the
// buffer.
TEST(AudSnprintf, WideCharacterArgumentIsReadAsPromoted)
{
	// On Windows wint_t is narrower than int: the argument arrives as an int.
	EXPECT_EQ(ours(16, "%lc|%d", static_cast<wint_t>(L'A'), 7), (Result{3, "A|7"}));
}

TEST(AudSnprintf, RandomFormatsGiveTheCLibrarysResults)
{
	struct Engine
	{
		std::mt19937_64 rng{0x5175656eu};
		uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
		uint64_t bits() { return rng(); }
	} engine;

	int failures = 0;
	for (int i = 0; i < 20000 && failures < 5; i++)
	{
		const format_cases::Case c = format_cases::generate(engine);
		const format_cases::Outcome o = format_cases::compare(c);
		if (!format_cases::same(o))
		{
			failures++;
			ADD_FAILURE() << "case " << i << ": \"" << c.format << "\" signature " << c.signature << " size " << c.size
						  << (c.nullBuffer ? " (no buffer)" : "") << "\n  C library: " << o.expected << " \""
						  << o.expectedText << "\"\n  ours:      " << o.actual << " \"" << o.actualText << "\""
						  << (o.guardsIntact ? "" : "\n  wrote outside the buffer");
		}
	}
}
