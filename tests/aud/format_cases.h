// Generated formats for comparing the bounded formatter with the C library:
// literal text (with backslashes and "%%") and conversions with any number of
// flags, widths and precisions from the format or from arguments, and length
// modifiers, each taking an argument of exactly the type its conversion
// reads. Only what the C language defines is generated (no '#' on decimal
// conversions, no precision on %c or %p, no '0' on %c, %s or %p), so that
// the C library's output is the reference.
//
// A case is drawn from a source with two operations: below(n), a number in
// [0, n), and bits(), 64 random bits. The unit test draws from a seeded
// engine, the fuzz target from its input.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "aud/aud_log.h"

namespace format_cases {

enum class Kind
{
	Int,
	Uint,
	Long,
	Ulong,
	LLong,
	ULLong,
	Size,
	SSize,
	IntMax,
	PtrDiff,
	Double,
	LDouble,
	Str,
	WStr,
	Ptr,
	WInt
};

// The argument lists a case can have: one fixed list of types per call, so
// that every argument is passed with its own type.
constexpr int signatureCount = 6;
constexpr int slotCount = 6;
constexpr Kind signatures[signatureCount][slotCount] = {
	{Kind::Int, Kind::Int, Kind::Int, Kind::Str, Kind::Int, Kind::Double},
	{Kind::Int, Kind::LLong, Kind::Uint, Kind::Int, Kind::LDouble, Kind::WStr},
	{Kind::Int, Kind::Int, Kind::Size, Kind::Ptr, Kind::Int, Kind::Long},
	{Kind::Int, Kind::Double, Kind::Int, Kind::Int, Kind::ULLong, Kind::WInt},
	{Kind::Int, Kind::SSize, Kind::Int, Kind::Int, Kind::IntMax, Kind::Str},
	{Kind::Int, Kind::PtrDiff, Kind::Int, Kind::Ulong, Kind::Double, Kind::Int},
};

// One argument; the member that matches its kind is the one passed.
struct Value
{
	Kind kind = Kind::Int;
	int i = 0;
	unsigned u = 0;
	long l = 0;
	unsigned long ul = 0;
	long long ll = 0;
	unsigned long long ull = 0;
	size_t z = 0;
	ssize_t sz = 0;
	intmax_t im = 0;
	ptrdiff_t pd = 0;
	double d = 0;
	long double ld = 0;
	const char *s = "";
	const wchar_t *ws = L"";
	const void *p = nullptr;
	wint_t wc = 0;
};

struct Case
{
	std::string format;
	int signature = 0;
	Value args[slotCount];
	size_t size = 0; // buffer size handed to the formatters
	bool nullBuffer = false;
};

inline const std::string &longText()
{
	static const std::string text(3000, 'L');
	return text;
}

template <typename Source> uint32_t pick(Source &src, uint32_t n)
{
	return n ? src.below(n) : 0;
}

template <typename Source, typename T, size_t N> T pickText(Source &src, T const (&list)[N])
{
	return list[pick(src, N)];
}

template <typename Source> int smallInt(Source &src)
{
	static const int table[] = {0, 1, -1, 7, -7, 42, 99, -100, 255, 256, 65535, 65536, 2147483647, -2147483647 - 1};
	if (pick(src, 2))
		return table[pick(src, sizeof table / sizeof table[0])];
	return static_cast<int>(src.bits());
}

template <typename Source> long long bigInt(Source &src)
{
	static const long long table[] = {
		0, 1, -1, 4294967296LL, -4294967297LL, 9223372036854775807LL, -9223372036854775807LL - 1};
	if (pick(src, 2))
		return table[pick(src, sizeof table / sizeof table[0])];
	return static_cast<long long>(src.bits());
}

template <typename Source> double someDouble(Source &src)
{
	static const double table[] = {0.0, -0.0, 0.5, 1.0, -1.5, 3.14159, 1e-5, 123456.789, 1e22, -1e300, 1e-310, 2.5,
		0.125, 9.9999999, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0};
	if (pick(src, 3))
		return table[pick(src, sizeof table / sizeof table[0])];
	const uint64_t b = src.bits();
	double d;
	std::memcpy(&d, &b, sizeof d);
	return d;
}

template <typename Source> void fillValue(Source &src, Kind kind, Value &v)
{
	static const char *const texts[] = {"", "x", "abc", "Quen-DNT-Wall", "with space", "tab\there", "%d inside"};
	static const wchar_t *const wideTexts[] = {L"", L"w", L"wide text", L"\u00e9t\u00e9" /* not in the C locale */};
	v.kind = kind;
	switch (kind)
	{
	case Kind::Int: v.i = smallInt(src); break;
	case Kind::Uint: v.u = static_cast<unsigned>(smallInt(src)); break;
	case Kind::Long: v.l = static_cast<long>(bigInt(src)); break;
	case Kind::Ulong: v.ul = static_cast<unsigned long>(bigInt(src)); break;
	case Kind::LLong: v.ll = bigInt(src); break;
	case Kind::ULLong: v.ull = static_cast<unsigned long long>(bigInt(src)); break;
	case Kind::Size: v.z = static_cast<size_t>(bigInt(src)); break;
	case Kind::SSize: v.sz = static_cast<ssize_t>(bigInt(src)); break;
	case Kind::IntMax: v.im = static_cast<intmax_t>(bigInt(src)); break;
	case Kind::PtrDiff: v.pd = static_cast<ptrdiff_t>(bigInt(src)); break;
	case Kind::Double: v.d = someDouble(src); break;
	case Kind::LDouble: v.ld = static_cast<long double>(someDouble(src)) / 3; break;
	case Kind::Str: v.s = pick(src, 8) == 0 ? longText().c_str() : pickText(src, texts); break;
	case Kind::WStr: v.ws = pickText(src, wideTexts); break;
	case Kind::Ptr:
		v.p = pick(src, 4) == 0 ? nullptr : reinterpret_cast<const void *>(static_cast<uintptr_t>(src.bits()));
		break;
	case Kind::WInt:
		v.wc = pick(src, 4) == 0 ? static_cast<wint_t>(0xe9) : static_cast<wint_t>('a' + pick(src, 26));
		break;
	}
}

// The conversion text for one argument kind: flags, width and precision
// (given, or "*" when stars are used), length modifier and conversion.
struct Shape
{
	const char *convs; // conversions to choose from
	const char *const *lengths;
	size_t lengthCount;
	const char *flags; // flags that mean something for them
	bool precision;    // a precision is defined for them
};

inline Shape shapeOf(Kind kind)
{
	static const char *const none[] = {""};
	static const char *const small[] = {"", "h", "hh"};
	static const char *const l[] = {"l"};
	static const char *const ll[] = {"ll"};
	static const char *const z[] = {"z"};
	static const char *const j[] = {"j"};
	static const char *const t[] = {"t"};
	static const char *const dbl[] = {"", "l"};
	static const char *const ldbl[] = {"L"};
	switch (kind)
	{
	case Kind::Int: return {"dic", small, 3, "-+ 0", true};
	case Kind::Uint: return {"uoxX", small, 3, "-+ 0#", true};
	case Kind::Long: return {"di", l, 1, "-+ 0", true};
	case Kind::Ulong: return {"uoxX", l, 1, "-+ 0#", true};
	case Kind::LLong: return {"di", ll, 1, "-+ 0", true};
	case Kind::ULLong: return {"uoxX", ll, 1, "-+ 0#", true};
	case Kind::Size: return {"uoxX", z, 1, "-0#", true};
	case Kind::SSize: return {"di", z, 1, "-+ 0", true};
	case Kind::IntMax: return {"di", j, 1, "-+ 0", true};
	case Kind::PtrDiff: return {"di", t, 1, "-+ 0", true};
	case Kind::Double: return {"eEfFgG", dbl, 2, "-+ 0#", true};
	case Kind::LDouble: return {"eEfFgG", ldbl, 1, "-+ 0#", true};
	case Kind::Str: return {"s", none, 1, "-", true};
	case Kind::WStr: return {"sS", l, 1, "-", true};
	case Kind::Ptr: return {"p", none, 1, "-", false};
	case Kind::WInt: return {"c", l, 1, "-", false};
	}
	return {"d", none, 1, "", false};
}

template <typename Source> std::string literal(Source &src)
{
	static const char *const pieces[] = {
		"a", "Text ", " ", "|", "\\", "\\n", "\\\\", "\\%%", "%%", "100%% ", ":", "\\t"};
	std::string out;
	for (uint32_t n = pick(src, 4); n > 0; --n)
		out += pickText(src, pieces);
	return out;
}

template <typename Source> std::string digits(Source &src, uint32_t maxValue)
{
	return std::to_string(pick(src, maxValue + 1));
}

template <typename Source> Case generate(Source &src)
{
	Case c;
	c.signature = static_cast<int>(pick(src, signatureCount));
	const Kind *kinds = signatures[c.signature];
	for (int i = 0; i < slotCount; ++i)
		fillValue(src, kinds[i], c.args[i]);

	int slot = 0;
	while (slot < slotCount)
	{
		c.format += literal(src);

		// An int may be the next conversion's width, and one more its
		// precision; the conversion then takes the slot after them.
		bool widthStar = false, precisionStar = false;
		int valueSlot = slot;
		if (kinds[valueSlot] == Kind::Int && valueSlot + 1 < slotCount && pick(src, 4) == 0)
		{
			widthStar = true;
			c.args[valueSlot].i = static_cast<int>(pick(src, 81)) - 40;
			++valueSlot;
		}
		if (kinds[valueSlot] == Kind::Int && valueSlot + 1 < slotCount && shapeOf(kinds[valueSlot + 1]).precision &&
			pick(src, 4) == 0)
		{
			precisionStar = true;
			c.args[valueSlot].i = static_cast<int>(pick(src, 81)) - 40;
			++valueSlot;
		}
		const Shape shape = shapeOf(kinds[valueSlot]);
		std::string convs = shape.convs;
		if (precisionStar)
			convs.erase(std::remove(convs.begin(), convs.end(), 'c'), convs.end());
		const char conv = convs[pick(src, static_cast<uint32_t>(convs.size()))];
		// '#' is defined for o, x, X and the floating conversions only, '0'
		// not for %c.
		std::string flagSet;
		for (const char *f = shape.flags; *f; ++f)
			if ((*f != '#' || std::strchr("oxXeEfFgG", conv)) && (*f != '0' || conv != 'c'))
				flagSet += *f;

		std::string conversion = "%";
		// Any number of flags, repeated at will.
		for (uint32_t n = pick(src, 3) == 0 ? pick(src, 20) : pick(src, 3); n > 0 && !flagSet.empty(); --n)
			conversion += flagSet[pick(src, static_cast<uint32_t>(flagSet.size()))];
		if (widthStar)
			conversion += "*";
		else if (pick(src, 2))
			conversion += std::to_string(1 + pick(src, pick(src, 8) == 0 ? 3000 : 40));
		if (precisionStar)
		{
			conversion += ".*";
		}
		else if (shape.precision && conv != 'c' && pick(src, 2))
		{
			// Leading zeros, as many as it takes.
			conversion += "." + std::string(pick(src, 3) == 0 ? pick(src, 20) : 0, '0');
			if (pick(src, 5))
				conversion += digits(src, pick(src, 8) == 0 ? 400 : 30);
		}
		// %c of an int and %S take no length modifier.
		if (conv != 'S' && !(conv == 'c' && kinds[valueSlot] == Kind::Int))
			conversion += shape.lengths[pick(src, static_cast<uint32_t>(shape.lengthCount))];
		conversion += conv;
		c.format += conversion;
		slot = valueSlot + 1;
	}
	c.format += literal(src);

	static const size_t sizes[] = {0, 1, 2, 5, 16, 64, 4096, 16384};
	c.size = sizes[pick(src, sizeof sizes / sizeof sizes[0])];
	c.nullBuffer = c.size == 0 && pick(src, 2) == 0;
	return c;
}

// Calls f(buffer, size, format, arguments...) with the case's arguments, each
// with its own type.
template <typename F> int call(const Case &c, char *buf, F f)
{
	const Value *a = c.args;
	const char *fmt = c.format.c_str();
	char *out = c.nullBuffer ? nullptr : buf;
	switch (c.signature)
	{
	case 0: return f(out, c.size, fmt, a[0].i, a[1].i, a[2].i, a[3].s, a[4].i, a[5].d);
	case 1: return f(out, c.size, fmt, a[0].i, a[1].ll, a[2].u, a[3].i, a[4].ld, a[5].ws);
	case 2: return f(out, c.size, fmt, a[0].i, a[1].i, a[2].z, a[3].p, a[4].i, a[5].l);
	case 3: return f(out, c.size, fmt, a[0].i, a[1].d, a[2].i, a[3].i, a[4].ull, a[5].wc);
	case 4: return f(out, c.size, fmt, a[0].i, a[1].sz, a[2].i, a[3].i, a[4].im, a[5].s);
	default: return f(out, c.size, fmt, a[0].i, a[1].pd, a[2].i, a[3].ul, a[4].d, a[5].i);
	}
}

// Both formatters on one case. Each writes into its own buffer with guard
// bytes around the size it was given; any write outside makes guardsIntact
// false.
struct Outcome
{
	int expected = 0;
	int actual = 0;
	std::string expectedText;
	std::string actualText;
	bool guardsIntact = true;
};

inline Outcome compare(const Case &c)
{
	constexpr size_t guard = 32;
	constexpr char guardByte = '\x5a';
	std::vector<char> ref(c.size + 2 * guard, guardByte);
	std::vector<char> ours(c.size + 2 * guard, guardByte);

	Outcome o;
	o.expected = call(c, ref.data() + guard, [](char *b, size_t n, const char *f, auto... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
		return std::snprintf(b, n, f, args...);
#pragma GCC diagnostic pop
	});
	o.actual = call(c, ours.data() + guard,
		[](char *b, size_t n, const char *f, auto... args) { return aud_snprintf(b, n, f, args...); });
	for (size_t i = 0; i < ours.size(); ++i)
	{
		const bool inside = i >= guard && i < guard + (c.nullBuffer ? 0 : c.size);
		if (!inside && ours[i] != guardByte)
			o.guardsIntact = false;
	}
	if (!c.nullBuffer && c.size > 0)
	{
		o.expectedText.assign(ref.data() + guard, strnlen(ref.data() + guard, c.size));
		o.actualText.assign(ours.data() + guard, strnlen(ours.data() + guard, c.size));
	}
	return o;
}

// The outcome is the C library's: the same result, the same text (when the
// call succeeded and had a buffer), and nothing written outside the buffer.
inline bool same(const Outcome &o)
{
	return o.guardsIntact && o.expected == o.actual && (o.expected < 0 || o.expectedText == o.actualText);
}

} // namespace format_cases
