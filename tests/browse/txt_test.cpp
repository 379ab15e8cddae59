// TXT walker, value forms, the two device TXT readers and the DNS-SD layer's
// TXT look-ups, against records written by hand byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "browse/db_conmon_txt.h"
#include "browse/db_media_txt.h"
#include "browse/db_txt_builder.h"
#include "browse/db_txt_value.h"
#include "browse/db_txt_walk.h"
#include "browse/medianet_dnssd.h"

namespace {

// A TXT record given as a C string literal with its length bytes spelled out.
template <size_t N> std::string rec(const char (&s)[N])
{
	// N - 1 drops only the literal's final NUL, so NULs inside the record are kept; the length
	// bytes are written as separate literals so a hex escape cannot swallow following characters
	// that are hex digits, as in "\x04" "a=bc".
	return std::string(s, N - 1);
}

// A well-formed TXT record: each entry preceded by its length byte.
std::string entries(std::initializer_list<std::string> list)
{
	std::string out;
	for (const auto &e : list)
		out += char(e.size()) + e;
	return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

aud_error collect(void *ctx, const char *key, const char *value)
{
	static_cast<Entries *>(ctx)->emplace_back(key, value ? std::string("=") + value : std::string("<none>"));
	return AUD_SUCCESS;
}

struct WalkCase
{
	const char *what;
	std::string data;
	aud_error result;
	Entries entries;
};

TEST(TxtWalk, EntriesAndEndings)
{
	// Length byte 0xff followed by 255 bytes: the longest possible entry, with no "=", so no
	// value.
	const std::string long_entry = std::string(1, '\xff') + std::string(255, 'k');
	const WalkCase cases[] = {
		{"empty record", "", AUD_SUCCESS, {}},
		{"key and value",
			rec("\x04"
				"a=bc"),
			AUD_SUCCESS, {{"a", "=bc"}}},
		{"key without =",
			rec("\x03"
				"key"),
			AUD_SUCCESS, {{"key", "<none>"}}},
		{"empty value",
			rec("\x02"
				"k="),
			AUD_SUCCESS, {{"k", "="}}},
		{"first = splits",
			rec("\x05"
				"a=b=c"),
			AUD_SUCCESS, {{"a", "=b=c"}}},
		{"zero length stops",
			rec("\x03"
				"a=1"
				"\x00"
				"\x03"
				"b=2"),
			AUD_SUCCESS, {{"a", "=1"}}},
		{"entry past the end",
			rec("\x03"
				"a=1"
				"\x09"
				"b=2"),
			AUD_ERR_INVALIDDATA, {{"a", "=1"}}},
		{"length byte alone",
			rec("\x03"
				"a=1"
				"\x01"),
			AUD_ERR_INVALIDDATA, {{"a", "=1"}}},
		{"255-byte entry", long_entry, AUD_SUCCESS, {{std::string(255, 'k'), "<none>"}}},
		{"NUL cuts the text",
			rec("\x05"
				"a=b\0c"),
			AUD_SUCCESS, {{"a", "=b"}}},
	};
	for (const auto &c : cases)
	{
		Entries got;
		// Entries read before a damaged length are still delivered, then the walk returns
		// INVALIDDATA; a zero length ends the walk with success.
		EXPECT_EQ(c.result, db_txt_walk(c.data.data(), c.data.size(), collect, &got)) << c.what;
		EXPECT_EQ(c.entries, got) << c.what;
	}
	// Null data with a nonzero length, or a null callback, is rejected before any entry is read.
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_txt_walk(nullptr, 3, collect, nullptr));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_txt_walk("", 0, nullptr, nullptr));
}

TEST(TxtWalk, CallbackStopsTheWalk)
{
	int calls = 0;
	auto stop = [](void *ctx, const char *, const char *) -> aud_error {
		++*static_cast<int *>(ctx);
		return AUD_ERR_DONE;
	};
	std::string r = rec("\x01"
						"a"
						"\x01"
						"b");
	// The callback's error ends the walk after the first entry and is what the walk returns.
	EXPECT_EQ(AUD_ERR_DONE, db_txt_walk(r.data(), r.size(), stop, &calls));
	EXPECT_EQ(1, calls);
}

TEST(TxtValue, Version)
{
	struct
	{
		const char *text;
		bool ok;
		int a, b, c;
	} cases[] = {
		{"1.2.3", true, 1, 2, 3},
		{"4.9.65535", true, 4, 9, 65535},
		{"7", true, 7, 0, 0},
		{"7.8", true, 7, 8, 0},
		{"", true, 0, 0, 0},
		{"v1.2.3", false, 0, 0, 0},
		{" 1.2.3", false, 0, 0, 0},
		{"-1.2.3", false, 0, 0, 0},
		{"256.0.0", false, 0, 0, 0},
		{"1.2.65536", false, 0, 0, 0},
		{"1.300", false, 0, 0, 0},
		{"1.2.99999999999", false, 0, 0, 0},
		// Whatever follows the numbers is ignored; missing fields stay 0.
		{"2.8.1-beta", true, 2, 8, 1},
		{"1.", true, 1, 0, 0},
		{"4.2.0.1", true, 4, 2, 0},
		{"1.2.3 ", true, 1, 2, 3},
		{"1.2.3x", true, 1, 2, 3},
		{"7.x", true, 7, 0, 0},
		{"3..5", true, 3, 0, 0},
		{"5.6.", true, 5, 6, 0},
		{"1.2.3.99999", true, 1, 2, 3},
	};
	for (const auto &c : cases)
	{
		// Prefilled with 9 so a rejected text can be seen to leave the version untouched.
		db_version v = {9, 9, 9};
		aud_error err = db_txt_parse_version(c.text, &v);
		// Up to three dotted numbers, major and minor at most 255 and build at most 65535; a
		// leading non-digit is rejected, while the first part that does not continue the numbers
		// ends parsing, e.g. "3..5" gives 3.0.0.
		EXPECT_EQ(c.ok ? AUD_SUCCESS : AUD_ERR_INVALIDDATA, err) << c.text;
		if (c.ok)
		{
			EXPECT_EQ(c.a, v.major) << c.text;
			EXPECT_EQ(c.b, v.minor) << c.text;
			EXPECT_EQ(c.c, v.build) << c.text;
		}
		else
		{
			EXPECT_EQ(9, v.major) << c.text << " (untouched when rejected)";
		}
	}
	db_version v;
	// A null text is accepted and gives all zeros.
	EXPECT_EQ(AUD_SUCCESS, db_txt_parse_version(nullptr, &v));
	EXPECT_EQ(0, v.major);
}

TEST(TxtValue, Identifiers)
{
	struct
	{
		const char *text;
		bool ok;
		std::string bytes; // 8 bytes when ok
	} id8[] = {
		{"Quen", true, std::string("Quen\0\0\0\0", 8)},
		{"ABCDEFGH", true, "ABCDEFGH"},
		{"ABCDEFGHI", false, ""},
		{"", true, std::string(8, '\0')},
		{"_0011AaBbccddeeff", true, std::string("\x00\x11\xaa\xbb\xcc\xdd\xee\xff", 8)},
		{"_0102", true, std::string("\x01\x02\0\0\0\0\0\0", 8)},
		{"_", true, std::string(8, '\0')},
		{"_012", false, ""},
		{"_0011223344556677889", false, ""},
		{"_001122334455667788", false, ""},
		{"_zz", false, ""},
	};
	for (const auto &c : id8)
	{
		uint8_t out[8];
		// The 0x5a fill shows that a rejected identifier leaves the output untouched.
		memset(out, 0x5a, sizeof out);
		// Plain text of up to 8 characters is copied and zero-padded; a leading "_" means an even
		// count of up to 16 hex digits of either case, e.g. "_0102" gives 01 02 then six zeros.
		EXPECT_EQ(c.ok ? AUD_SUCCESS : AUD_ERR_INVALIDDATA, db_txt_parse_id8(c.text, out)) << c.text;
		const std::string want = c.ok ? c.bytes : std::string(8, '\x5a');
		EXPECT_EQ(want, std::string(reinterpret_cast<char *>(out), 8)) << c.text;
	}

	struct
	{
		const char *text;
		bool ok;
	} id16[] = {
		{"0011223344556677", true},
		{"  0x0011223344556677", true},
		{"0X0011223344556677 ", true},
		{"001122334455667", false},
		{"00112233445566778", false},
		{"0011223344556677-", false},
		{"00112233445566zz", false},
		{"", false},
	};
	for (const auto &c : id16)
	{
		uint8_t out[8] = {0};
		// Exactly 16 hex digits, with an optional 0x or 0X and spaces around them; any other
		// character or another digit count is rejected and the output stays all zero.
		EXPECT_EQ(c.ok ? AUD_SUCCESS : AUD_ERR_INVALIDDATA, db_txt_parse_id16(c.text, out)) << c.text;
		const std::string want = c.ok ? std::string("\x00\x11\x22\x33\x44\x55\x66\x77", 8) : std::string(8, '\0');
		EXPECT_EQ(want, std::string(reinterpret_cast<char *>(out), 8)) << c.text;
	}
}

TEST(TxtValue, QuadNumbersText)
{
	uint8_t q[4];
	// Four dotted decimal bytes, each 0 to 255, with nothing after them.
	EXPECT_EQ(AUD_SUCCESS, db_txt_parse_quad("1.2.254.255", q));
	EXPECT_EQ(std::string("\x01\x02\xfe\xff", 4), std::string(reinterpret_cast<char *>(q), 4));
	for (const char *bad : {"1.2.3", "1.2.3.256", "1.2.3.4.5", "a.b.c.d", "", "1..3.4", "1.2.3.4 "})
		EXPECT_EQ(AUD_ERR_INVALIDDATA, db_txt_parse_quad(bad, q)) << bad;

	uint32_t n = 0;
	// Digits only, at most the given maximum: no sign, no 0x, no trailing text, and a value too
	// large for 32 bits is rejected.
	EXPECT_EQ(AUD_SUCCESS, db_txt_parse_decimal("65535", 65535, &n));
	EXPECT_EQ(65535u, n);
	for (const char *bad : {"70000", "65536", "", "-1", "+1", "12a", "0x10", "99999999999"})
		EXPECT_EQ(AUD_ERR_INVALIDDATA, db_txt_parse_decimal(bad, 65535, &n)) << bad;

	// Up to eight hex digits with or without 0x; "0x" alone, a ninth digit or a trailing space is
	// rejected.
	EXPECT_EQ(AUD_SUCCESS, db_txt_parse_hex32("1f", &n));
	EXPECT_EQ(31u, n);
	EXPECT_EQ(AUD_SUCCESS, db_txt_parse_hex32("0xFFFFFFFF", &n));
	EXPECT_EQ(0xffffffffu, n);
	for (const char *bad : {"100000000", "", "0x", "g", "1 "})
		EXPECT_EQ(AUD_ERR_INVALIDDATA, db_txt_parse_hex32(bad, &n)) << bad;

	char small[4];
	// The text is cut to fit the buffer with its NUL: "abcdef" into 4 bytes gives "abc"; a zero
	// size is rejected.
	EXPECT_EQ(AUD_SUCCESS, db_txt_copy_text("abcdef", small, sizeof small));
	EXPECT_STREQ("abc", small);
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_txt_copy_text("x", small, 0));
}

TEST(ConmonTxt, ReadsEveryKey)
{
	// Ten known keys and one unknown: the unknown entry is ignored and the ten set ten bits of
	// present (0x3ff).
	const std::string r = entries({"cmcp_vers=1", "cmcp_min=1.0.3", "id=0011223344556677", "process=1234",
		"vid=_0a0b0c0d", "vba=1.2.3.4", "mf=Quen", "model=QM-16", "server_vers=2.3.40", "channels=1f", "unknown=abc"});
	db_conmon_txt t;
	ASSERT_EQ(AUD_SUCCESS, db_conmon_txt_read(&t, r.data(), r.size()));
	EXPECT_EQ(0x3ffu, t.present);
	EXPECT_EQ(1, t.cmcp_vers.major);
	EXPECT_EQ(3, t.cmcp_min.build);
	EXPECT_EQ(0, memcmp(t.id, "\x00\x11\x22\x33\x44\x55\x66\x77", 8));
	EXPECT_EQ(1234, t.process);
	// vid is in the "_" hex form, so its four given bytes are followed by zeros; mf is plain text,
	// zero-padded.
	EXPECT_EQ(0, memcmp(t.vid, "\x0a\x0b\x0c\x0d\0\0\0\0", 8));
	EXPECT_EQ(0, memcmp(t.vba, "\x01\x02\x03\x04", 4));
	EXPECT_EQ(0, memcmp(t.mf, "Quen\0\0\0\0", 8));
	EXPECT_EQ(0, memcmp(t.model, "QM-16\0\0\0", 8));
	EXPECT_EQ(40, t.server_vers.build);
	EXPECT_EQ(31u, t.channels);

	// present is rebuilt on each read: the trailing space after the version is accepted, but 256
	// as a minor number drops server_vers, leaving only the cmcp_vers bit.
	const std::string blank = entries({"cmcp_vers=1.2.3 ", "server_vers=1.256.0"});
	ASSERT_EQ(AUD_SUCCESS, db_conmon_txt_read(&t, blank.data(), blank.size()));
	EXPECT_EQ(DB_CONMON_TXT_CMCP_VERS, t.present);
	EXPECT_EQ(3, t.cmcp_vers.build);
}

TEST(ConmonTxt, RejectedValuesAndDamagedRecords)
{
	struct
	{
		const char *what;
		std::string data;
		aud_error result;
		uint32_t present;
	} cases[] = {
		{"process 70000 rejected",
			rec("\x0d"
				"process=70000"
				"\x09"
				"process=7"),
			AUD_SUCCESS, 0},
		{"short id rejected",
			rec("\x0c"
				"id=001122334"),
			AUD_SUCCESS, 0},
		{"key without value",
			rec("\x08"
				"channels"
				"\x04"
				"mf=Q"),
			AUD_SUCCESS, DB_CONMON_TXT_MF},
		{"keys ignore case",
			rec("\x09"
				"PROCESS=7"),
			AUD_SUCCESS, DB_CONMON_TXT_PROCESS},
		{"first entry counts",
			rec("\x09"
				"process=7"
				"\x09"
				"process=x"),
			AUD_SUCCESS, DB_CONMON_TXT_PROCESS},
		{"entry longer than the rest",
			rec("\x09"
				"process=7"
				"\x20"
				"mf=Quen"),
			AUD_ERR_INVALIDDATA, DB_CONMON_TXT_PROCESS},
		{"nothing", "", AUD_SUCCESS, 0},
	};
	for (const auto &c : cases)
	{
		db_conmon_txt t;
		// The 0xee fill checks that the reader sets present and zeroes process itself, whatever
		// was in the struct.
		memset(&t, 0xee, sizeof t);
		// A rejected value leaves its key absent even when a later valid entry with the same key
		// follows, because only the first entry for a key counts; a damaged length gives
		// INVALIDDATA with the keys read before it kept.
		EXPECT_EQ(c.result, db_conmon_txt_read(&t, c.data.data(), c.data.size())) << c.what;
		EXPECT_EQ(c.present, t.present) << c.what;
		EXPECT_EQ((c.present & DB_CONMON_TXT_PROCESS) ? 7 : 0, t.process) << c.what;
	}
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_conmon_txt_read(nullptr, "", 0));
}

TEST(MediaTxt, ReadsKeysAndKeepsLongText)
{
	// "router_info=" is 12 bytes, so 243 more make 255, the most one entry holds, and the reader
	// keeps all of it.
	const std::string info(243, 'i'); // the longest that fits one entry
	const std::string r = entries({"arcp_vers=2.8.1", "arcp_min=1.0", "router_vers=4.2.0", "mf=_0011223344556677",
		"model=QM-16", "router_debug=trace", "router_info=" + info});
	db_media_txt t;
	ASSERT_EQ(AUD_SUCCESS, db_media_txt_read(&t, r.data(), r.size()));
	EXPECT_EQ(0x7fu, t.present);
	EXPECT_EQ(2, t.arcp_vers.major);
	EXPECT_EQ(8, t.arcp_vers.minor);
	EXPECT_EQ(1, t.arcp_vers.build);
	EXPECT_EQ(0, t.arcp_min.minor);
	EXPECT_EQ(4, t.router_vers.major);
	EXPECT_EQ(info, t.router_info);
	EXPECT_STREQ("trace", t.router_debug);
	EXPECT_EQ(0, memcmp(t.mf, "\x00\x11\x22\x33\x44\x55\x66\x77", 8));

	// Versions with a suffix, a missing field, a fourth number or a blank.
	const std::string loose = entries({"arcp_vers=2.8.1-beta", "arcp_min=1.", "router_vers=4.2.0.1"});
	// A suffix, a fourth number and a missing field all still parse, so these three keys set
	// present to 0x07.
	ASSERT_EQ(AUD_SUCCESS, db_media_txt_read(&t, loose.data(), loose.size()));
	EXPECT_EQ(0x07u, t.present);
	EXPECT_EQ(1, t.arcp_vers.build);
	EXPECT_EQ(1, t.arcp_min.major);
	EXPECT_EQ(0, t.arcp_min.minor);
	EXPECT_EQ(0, t.router_vers.build);

	const std::string bad = entries({"arcp_vers=x.1.2", "mf=TOOLONGID"});
	// An unreadable version and a 9-character mf are each left absent, yet the read as a whole
	// succeeds.
	ASSERT_EQ(AUD_SUCCESS, db_media_txt_read(&t, bad.data(), bad.size()));
	EXPECT_EQ(0u, t.present);
}

TEST(TxtBuilder, BuildsWireFormAndRefusesBadEntries)
{
	db_txt_builder *b = nullptr;
	ASSERT_EQ(AUD_SUCCESS, db_txt_builder_new(&b));
	// A new builder has no data until an entry is added.
	EXPECT_EQ(nullptr, db_txt_builder_get_data(b));
	EXPECT_EQ(AUD_SUCCESS, db_txt_builder_add(b, "id", "0011223344556677"));
	EXPECT_EQ(AUD_SUCCESS, db_txt_builder_add(b, "flag", nullptr));
	EXPECT_EQ(AUD_SUCCESS, db_txt_builder_add(b, "e", ""));
	const uint8_t mf[8] = {0xde, 0xad, 0, 0, 0, 0, 0, 1};
	EXPECT_EQ(AUD_SUCCESS, db_txt_builder_add_id8_hex(b, "mf", mf));
	// Each entry is written as key, "=" and value after a length byte; a null value writes the key
	// alone, an empty one "e=", and add_id8_hex writes "_" and 16 lowercase hex digits, 20 bytes
	// with "mf=".
	const std::string want = rec("\x13"
								 "id=0011223344556677"
								 "\x04"
								 "flag"
								 "\x02"
								 "e="
								 "\x14"
								 "mf=_dead000000000001");
	ASSERT_EQ(want.size(), db_txt_builder_get_length(b));
	EXPECT_EQ(want, std::string(static_cast<const char *>(db_txt_builder_get_data(b)), want.size()));

	// An empty key or one containing "=" is refused; "k=" plus 254 bytes is 256, over the 255-byte
	// entry limit, while 253 bytes fits exactly.
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_txt_builder_add(b, "", "x"));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_txt_builder_add(b, "a=b", "x"));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, db_txt_builder_add(b, "k", std::string(254, 'v').c_str()));
	EXPECT_EQ(AUD_SUCCESS, db_txt_builder_add(b, "k", std::string(253, 'v').c_str()));
	db_txt_builder_delete(b);

	// The record stops growing at 65535 bytes.
	ASSERT_EQ(AUD_SUCCESS, db_txt_builder_new(&b));
	const std::string v(250, 'v');
	aud_error err = AUD_SUCCESS;
	int added = 0;
	// Each entry is "kkk=" plus 250 bytes, 254 bytes plus its length byte, 255 in all; 257 of them
	// fill exactly 65535 bytes, so the 258th add returns AUD_ERR_RANGE.
	while ((err = db_txt_builder_add(b, "kkk", v.c_str())) == AUD_SUCCESS)
		added++;
	EXPECT_EQ(AUD_ERR_RANGE, err);
	EXPECT_EQ(65535 / 255, added);
	db_txt_builder_delete(b);
}

// The look-ups a resolve's TXT record is read with: key, value bytes or
// absence, for each record. "<none>" is a key present without a value.
struct LookupCase
{
	const char *what;
	std::string record;
	const char *key;
	bool contains;
	std::string value; // "<none>" when get_value finds no value
};

TEST(DnssdTxtLookup, KeysValuesAndDamagedRecords)
{
	const std::string none = "<none>";
	// Length byte 0xff, then "k=" and 253 value bytes: an entry of the full 255 bytes.
	const std::string longest = std::string(1, '\xff') + "k=" + std::string(253, 'v');
	// Keys match whole and case-insensitively, the first entry with the key decides even without a
	// value, and a record damaged partway still serves the entries before the damage.
	const LookupCase cases[] = {
		{"key and value",
			rec("\x04"
				"id=5"),
			"id", true, "5"},
		{"later entry",
			rec("\x03"
				"a=1"
				"\x06"
				"id=abc"),
			"id", true, "abc"},
		{"key case ignored",
			rec("\x04"
				"ID=5"),
			"id", true, "5"},
		{"key is a prefix",
			rec("\x05"
				"idx=5"),
			"id", false, none},
		{"entry is a prefix",
			rec("\x01"
				"i"),
			"id", false, none},
		{"no value",
			rec("\x02"
				"id"),
			"id", true, none},
		{"empty value",
			rec("\x03"
				"id="),
			"id", true, ""},
		{"first entry counts",
			rec("\x04"
				"id=1"
				"\x04"
				"id=2"),
			"id", true, "1"},
		{"first entry has no value",
			rec("\x02"
				"id"
				"\x04"
				"id=2"),
			"id", true, none},
		{"value keeps = and NUL",
			rec("\x07"
				"id=a\0=b"),
			"id", true, std::string("a\0=b", 4)},
		{"255-byte entry", longest, "k", true, std::string(253, 'v')},
		{"entry runs past the end",
			rec("\x04"
				"a=12"
				"\x09"
				"id=5"),
			"id", false, none},
		{"entries before it count",
			rec("\x04"
				"a=12"
				"\x09"
				"id=5"),
			"a", true, "12"},
		{"zero length ends it",
			rec("\x04"
				"a=12"
				"\x00"
				"\x04"
				"id=5"),
			"id", false, none},
		{"empty record", "", "id", false, none},
		{"empty key never found",
			rec("\x02"
				"=x"),
			"", false, none},
		{"key with = never found",
			rec("\x04"
				"a=b="
				"\x03"
				"a=b"),
			"a=b", false, none},
		{"non-ASCII bytes compared as they are",
			rec("\x04"
				"\xc9=ok"),
			"\xe9", false, none},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		// A copy of exactly the record's size, so that a read past it shows.
		std::vector<unsigned char> data(c.record.begin(), c.record.end());
		// An empty record is passed as a null pointer with length 0, which both look-ups treat as
		// a record without the key.
		const void *txt = data.empty() ? nullptr : data.data();
		const uint16_t len = uint16_t(data.size());
		EXPECT_EQ(c.contains ? 1 : 0, medianet_dnssd_txt_contains_key(txt, len, c.key));
		const void *value = nullptr;
		uint8_t value_len = 0;
		// The value comes back as a pointer and a length, so unlike the walker it keeps NULs and
		// "=" characters inside it.
		aud_error err = medianet_dnssd_txt_get_value(txt, len, c.key, &value, &value_len);
		if (c.value == none)
		{
			EXPECT_EQ(AUD_ERR_NOTFOUND, err);
			continue;
		}
		ASSERT_EQ(AUD_SUCCESS, err);
		const auto *v = static_cast<const unsigned char *>(value);
		// The value must point into the record itself, within its bounds, not into a copy.
		ASSERT_TRUE(v >= data.data() && v + value_len <= data.data() + data.size()) << "value outside the record";
		EXPECT_EQ(c.value, std::string(reinterpret_cast<const char *>(v), value_len));
	}

	const void *value = nullptr;
	uint8_t value_len = 0;
	// get_value rejects a null record with a nonzero length and a null key, while contains_key
	// answers 0 for the same inputs.
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER, medianet_dnssd_txt_get_value(nullptr, 3, "id", &value, &value_len));
	EXPECT_EQ(AUD_ERR_INVALIDPARAMETER,
		medianet_dnssd_txt_get_value("\x01"
									 "a",
			2, nullptr, &value, &value_len));
	EXPECT_EQ(0, medianet_dnssd_txt_contains_key(nullptr, 3, "id"));
	EXPECT_EQ(0,
		medianet_dnssd_txt_contains_key("\x01"
										"a",
			2, nullptr));
}

} // namespace
