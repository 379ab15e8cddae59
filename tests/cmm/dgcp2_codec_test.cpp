// DGCP2 header, status table and body encoding against hand-written bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmm/dgcp2_body_reader.h"
#include "cmm/dgcp2_body_writer.h"
#include "cmm/dgcp2_header.h"
#include "cmm/dgcp2_message.h"
#include "cmm/dgcp2_status.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the body out so comparisons are by value; EXPECT is used because the helper returns a
// value.
Bytes bodyOf(const dgcp2_message &m)
{
	dgcp2_body body;
	EXPECT_EQ(dgcp2_message_get_body(&m, &body), AUD_SUCCESS);
	return Bytes(body.data, body.data + body.size);
}

struct FreshMessage : ::testing::Test
{
	dgcp2_message m;
	void SetUp() override
	{
		std::memset(&m, 0xAA, sizeof m); // stale bytes must not leak into padding
		// The client port is set before init, which keeps it.
		ASSERT_EQ(dgcp2_message_set_client(&m, 0x1234, nullptr), AUD_SUCCESS);
		ASSERT_EQ(dgcp2_message_init(&m, 0x1001, 0x110), AUD_SUCCESS);
	}
};

TEST_F(FreshMessage, HeaderBytesAfterInitKeepClientPortAndId)
{
	const uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	ASSERT_EQ(dgcp2_message_set_client(&m, 0xBEEF, id), AUD_SUCCESS);
	ASSERT_EQ(dgcp2_message_init(&m, 0x1001, 0x0110), AUD_SUCCESS);
	ASSERT_EQ(dgcp2_message_set_seqnum(&m, 0x0203), AUD_SUCCESS);
	// Big-endian: version 0x1001, length 20, seqnum 0x0203, opcode 0x0110, status 0, client port
	// 0xBEEF, then the 8-byte id; a fresh message is just this 20-byte header.
	const Bytes expected = {
		0x10, 0x01, 0x00, 0x14, 0x02, 0x03, 0x01, 0x10, 0x00, 0x00, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8};
	EXPECT_EQ(Bytes(m.data, m.data + 20), expected);

	dgcp2_header h;
	ASSERT_EQ(dgcp2_header_read(m.data, 20, &h), AUD_SUCCESS);
	EXPECT_EQ(h.version, 0x1001);
	EXPECT_EQ(h.length, 20);
	EXPECT_EQ(h.seqnum, 0x0203);
	EXPECT_EQ(h.opcode, 0x0110);
	EXPECT_EQ(h.status, 0);
	EXPECT_EQ(h.client_port, 0xBEEF);
	EXPECT_EQ(0, std::memcmp(h.client_id, id, 8));

	uint8_t out[20];
	// Writing the parsed header reproduces the same 20 bytes; 19 bytes are too few to read one.
	ASSERT_EQ(dgcp2_header_write(&h, out, sizeof out), AUD_SUCCESS);
	EXPECT_EQ(Bytes(out, out + 20), expected);
	EXPECT_EQ(dgcp2_header_read(out, 19, &h), AUD_ERR_INVALIDDATA);
}

TEST(Dgcp2Message, ParseChecksSizeAgainstLengthField)
{
	// A 44-byte datagram whose length field (bytes 2 and 3) says 44 parses into a 24-byte body
	// that starts right after the 20-byte header and points into the buffer.
	Bytes d(44, 0);
	d[0] = 0x10, d[1] = 0x01, d[3] = 44;
	dgcp2_header h;
	dgcp2_body body;
	ASSERT_EQ(dgcp2_message_parse(d.data(), d.size(), &h, &body), AUD_SUCCESS);
	EXPECT_EQ(body.size, 24u);
	EXPECT_EQ(body.data, d.data() + 20);
	// The length field must equal the datagram size: 40 against 44 is refused, as is anything
	// shorter than a header.
	d[3] = 40; // says 40, is 44
	EXPECT_EQ(dgcp2_message_parse(d.data(), d.size(), &h, &body), AUD_ERR_INVALIDDATA);
	d[3] = 19;
	EXPECT_EQ(dgcp2_message_parse(d.data(), 19, &h, &body), AUD_ERR_INVALIDDATA);
}

TEST(Dgcp2Status, NamesAndErrors)
{
	struct Row
	{
		uint16_t status;
		const char *name;
		aud_error error;
	};
	// Codes without a name print "?", and nearby codes share an error: 16 and 22 both give
	// AUD_ERR_VERSION, 32 and 35 AUD_ERR_MSGSIZE, while 0xFFFF maps to AUD_ERR_SYSTEM.
	const Row rows[] = {
		{0, "Request", AUD_SUCCESS},
		{1, "Response", AUD_SUCCESS},
		{2, "Event", AUD_SUCCESS},
		{16, "?", AUD_ERR_VERSION},
		{22, "?", AUD_ERR_VERSION},
		{17, "?", AUD_ERR_SYSTEM},
		{32, "?", AUD_ERR_MSGSIZE},
		{35, "?", AUD_ERR_MSGSIZE},
		{48, "Opcode error", AUD_ERR_INVALIDDATA},
		{49, "Unrecognised opcode", AUD_ERR_INVALIDDATA},
		{50, "Unsupported opcode", AUD_ERR_NOTSUPPORTED},
		{64, "?", AUD_ERR_INVALIDDATA},
		{128, "Server error", AUD_ERR_SYSTEM},
		{129, "Not connected", AUD_ERR_NOTCONN},
		{130, "Too many clients", AUD_ERR_NOBUFS},
		{0x100, "Invalid API", AUD_ERR_INVALIDDATA},
		{0x101, "Invalid Data", AUD_ERR_INVALIDDATA},
		{0x102, "Invalid State", AUD_ERR_INVALIDSTATE},
		{0x103, "System error", AUD_ERR_SYSTEM},
		{0xFFFF, "?", AUD_ERR_SYSTEM},
	};
	for (const Row &r : rows)
	{
		EXPECT_STREQ(dgcp2_status_name(r.status), r.name) << r.status;
		EXPECT_EQ(dgcp2_status_to_error(r.status), r.error) << r.status;
	}
}

TEST_F(FreshMessage, Uint32AfterBodyEndingAtSixIsPaddedToEight)
{
	uint16_t root, at;
	// An array of two slots takes 6 bytes; a uint32 starts on a multiple of 4, so two zero pad
	// bytes put it at 8 and the body ends at 12, giving a length of 32.
	ASSERT_EQ(dgcp2_message_add_array(&m, 2, &root), AUD_SUCCESS);
	ASSERT_EQ(dgcp2_message_add_uint32(&m, 0xDEADBEEF, &at), AUD_SUCCESS);
	ASSERT_EQ(dgcp2_message_set_slot(&m, root, 1, at), AUD_SUCCESS);
	EXPECT_EQ(root, 0);
	EXPECT_EQ(at, 8);
	EXPECT_EQ(bodyOf(m), (Bytes{0, 2, 0, 0, 0, 8, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF}));
	EXPECT_EQ(dgcp2_message_get_length(&m), 32);
	// Slot 2 is past a two-slot array, and offset 1 is not where an array starts.
	EXPECT_EQ(dgcp2_message_set_slot(&m, root, 2, 1), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(dgcp2_message_set_slot(&m, 1, 0, 1), AUD_ERR_INVALIDPARAMETER);
}

TEST_F(FreshMessage, TextAndBytesArePaddedToEvenLength)
{
	uint16_t a, b, c, d;
	// Text takes its zero and is padded to even length: "abc" fills 0 to 3, "abcd" 4 to 9 with one
	// pad byte, three bytes 10 to 13 with one pad, and a null pointer writes 2 zero bytes at 14.
	ASSERT_EQ(dgcp2_message_add_text(&m, "abc", &a), AUD_SUCCESS);
	ASSERT_EQ(dgcp2_message_add_text(&m, "abcd", &b), AUD_SUCCESS);
	ASSERT_EQ(dgcp2_message_add_bytes(&m, "\x01\x02\x03", 3, &c), AUD_SUCCESS);
	ASSERT_EQ(dgcp2_message_add_bytes(&m, nullptr, 2, &d), AUD_SUCCESS);
	EXPECT_EQ(a, 0);
	EXPECT_EQ(b, 4);
	EXPECT_EQ(c, 10);
	EXPECT_EQ(d, 14);
	EXPECT_EQ(bodyOf(m), (Bytes{'a', 'b', 'c', 0, 'a', 'b', 'c', 'd', 0, 0, 1, 2, 3, 0, 0, 0}));
}

TEST_F(FreshMessage, WideTextLayout)
{
	const uint16_t name[] = {'H', 0x00E9, 0};
	uint16_t root, at;
	// An empty array takes 2 bytes; wide text starts on a multiple of 4, so it lands at 4, each
	// character taking 4 bytes.
	ASSERT_EQ(dgcp2_message_add_array(&m, 0, &root), AUD_SUCCESS);
	ASSERT_EQ(dgcp2_message_add_wide_text(&m, name, 63, &at), AUD_SUCCESS);
	EXPECT_EQ(at, 4);
	EXPECT_EQ(bodyOf(m), (Bytes{0, 0, 0, 0, 0, 0, 0, 'H', 0, 0, 0, 0xE9, 0, 0, 0, 0}));
	// max_chars cuts a text that has no zero within it
	const uint16_t longer[] = {'a', 'b', 'c'};
	// With max_chars 2, "ab" plus a zero takes 12 bytes at 16, so the body is 28 bytes.
	ASSERT_EQ(dgcp2_message_add_wide_text(&m, longer, 2, &at), AUD_SUCCESS);
	EXPECT_EQ(at, 16);
	EXPECT_EQ(dgcp2_message_get_length(&m), 20 + 28);
}

TEST_F(FreshMessage, ItemsPastTheBodyLimitFailWithMsgsize)
{
	std::string big(2000, 'x');
	// Header 20 plus 1452 body bytes gives the limit of 1472; a failed add leaves the length as it
	// was.
	ASSERT_EQ(dgcp2_message_add_text(&m, big.c_str(), nullptr), AUD_ERR_MSGSIZE);
	EXPECT_EQ(dgcp2_message_get_length(&m), 20);

	// 1450 bytes then a 2-byte array fills the body exactly
	ASSERT_EQ(dgcp2_message_add_bytes(&m, nullptr, 1450, nullptr), AUD_SUCCESS);
	// After 1450 bytes only 2 remain: a uint32 needs 2 pad bytes plus 4, but an empty array needs
	// exactly 2.
	EXPECT_EQ(dgcp2_message_add_uint32(&m, 1, nullptr), AUD_ERR_MSGSIZE); // 2 padding + 4
	ASSERT_EQ(dgcp2_message_add_array(&m, 0, nullptr), AUD_SUCCESS);
	EXPECT_EQ(dgcp2_message_get_length(&m), 1472);
	// The body is full: even an empty text needs its zero and an empty wide text needs 4 bytes,
	// yet adding zero bytes still succeeds.
	EXPECT_EQ(dgcp2_message_add_text(&m, "", nullptr), AUD_ERR_MSGSIZE);
	EXPECT_EQ(dgcp2_message_add_bytes(&m, nullptr, 0, nullptr), AUD_SUCCESS);
	const uint16_t empty[] = {0};
	EXPECT_EQ(dgcp2_message_add_wide_text(&m, empty, 63, nullptr), AUD_ERR_MSGSIZE);
	EXPECT_EQ(dgcp2_message_add_array(&m, 0xFFFF, nullptr), AUD_ERR_MSGSIZE);
	EXPECT_EQ(dgcp2_message_get_length(&m), 1472);
}

// ---- reader ----

struct Reader : ::testing::Test
{
	// 0: array of 2 {0x0006, 0x000C}
	// 6: "hi\0" + pad          10: 2 bytes
	// 12: wide "A", U+1F600, 0  24: uint32 0x01020304    28: text without zero
	Bytes bytes = {0, 2, 0, 6, 0, 12, 'h', 'i', 0, 0, 0xAB, 0xCD, 0, 0, 0, 'A', 0, 1, 0xF6, 0x00, 0, 0, 0, 0, 1, 2, 3,
		4, 'x', 'y'};
	// body points into bytes, which is declared first and so constructed first.
	dgcp2_body body{bytes.data(), bytes.size()};
};

TEST_F(Reader, ArrayOffsetAndSizeRules)
{
	dgcp2_array a;
	ASSERT_EQ(dgcp2_body_read_array(&body, 0, &a), AUD_SUCCESS);
	EXPECT_EQ(a.count, 2);
	uint16_t v;
	ASSERT_EQ(dgcp2_array_get_slot(&a, 1, &v), AUD_SUCCESS);
	EXPECT_EQ(v, 12);
	EXPECT_EQ(dgcp2_array_get_slot(&a, 2, &v), AUD_ERR_INVALIDPARAMETER);

	// Odd offsets and offsets with no room for a count are parameter errors; a count whose slots
	// run past the end, as at 28 and 24, is a data error.
	EXPECT_EQ(dgcp2_body_read_array(&body, 1, &a), AUD_ERR_INVALIDPARAMETER);  // odd
	EXPECT_EQ(dgcp2_body_read_array(&body, 30, &a), AUD_ERR_INVALIDPARAMETER); // count outside
	EXPECT_EQ(dgcp2_body_read_array(&body, 28, &a), AUD_ERR_INVALIDDATA);      // 0x7879 slots
	EXPECT_EQ(dgcp2_body_read_array(&body, 24, &a), AUD_ERR_INVALIDDATA);      // 0x0102 slots
	dgcp2_body empty{nullptr, 0};
	EXPECT_EQ(dgcp2_body_read_array(&empty, 0, &a), AUD_ERR_INVALIDPARAMETER);
}

TEST_F(Reader, TextRules)
{
	char buf[8];
	ASSERT_EQ(dgcp2_body_read_text(&body, 6, buf, sizeof buf), AUD_SUCCESS);
	EXPECT_STREQ(buf, "hi");
	// A 2-byte buffer holds one character plus its zero.
	ASSERT_EQ(dgcp2_body_read_text(&body, 6, buf, 2), AUD_SUCCESS);
	EXPECT_STREQ(buf, "h");                                                           // cut to the buffer
	EXPECT_EQ(dgcp2_body_read_text(&body, 7, buf, sizeof buf), AUD_ERR_INVALIDDATA);  // odd
	// "xy" at 28 runs to the end without a zero; the buffer is emptied on failure.
	EXPECT_EQ(dgcp2_body_read_text(&body, 28, buf, sizeof buf), AUD_ERR_INVALIDDATA); // no zero
	EXPECT_STREQ(buf, "");
	EXPECT_EQ(dgcp2_body_read_text(&body, 30, buf, sizeof buf), AUD_ERR_INVALIDDATA); // outside
}

TEST_F(Reader, Uint32AndBytesRules)
{
	uint32_t v;
	ASSERT_EQ(dgcp2_body_read_uint32(&body, 24, &v), AUD_SUCCESS);
	EXPECT_EQ(v, 0x01020304u);
	// At 24 the bytes 01 02 03 04 are read big-endian; 28 leaves only 2 of the 4 bytes needed.
	EXPECT_EQ(dgcp2_body_read_uint32(&body, 26, &v), AUD_ERR_INVALIDDATA); // not a multiple of 4
	EXPECT_EQ(dgcp2_body_read_uint32(&body, 28, &v), AUD_ERR_INVALIDDATA); // runs past the end

	uint8_t b[2];
	ASSERT_EQ(dgcp2_body_read_bytes(&body, 10, b, 2), AUD_SUCCESS);
	EXPECT_EQ(b[0], 0xAB);
	// Two bytes from 29 would need offset 30, one past the 30-byte body.
	EXPECT_EQ(dgcp2_body_read_bytes(&body, 29, b, 2), AUD_ERR_INVALIDDATA);
}

TEST_F(Reader, WideTextRules)
{
	uint16_t buf[8];
	// Each wide character takes 4 bytes; U+1F600 comes out as a UTF-16 surrogate pair.
	ASSERT_EQ(dgcp2_body_read_wide_text(&body, 12, buf, 8), AUD_SUCCESS);
	EXPECT_EQ(buf[0], 'A');
	EXPECT_EQ(buf[1], 0xD83D); // U+1F600 as a surrogate pair
	EXPECT_EQ(buf[2], 0xDE00);
	EXPECT_EQ(buf[3], 0);
	// Three units would need 'A', the pair and a zero, so the pair is dropped rather than split.
	ASSERT_EQ(dgcp2_body_read_wide_text(&body, 12, buf, 3), AUD_SUCCESS);
	EXPECT_EQ(buf[0], 'A');
	EXPECT_EQ(buf[1], 0); // the pair does not fit: cut before it
	EXPECT_EQ(dgcp2_body_read_wide_text(&body, 14, buf, 8), AUD_ERR_INVALIDDATA); // not 4-aligned
	EXPECT_EQ(dgcp2_body_read_wide_text(&body, 24, buf, 8), AUD_ERR_INVALIDDATA); // no zero
	// The buffer is emptied when no zero is found.
	EXPECT_EQ(buf[0], 0);

	// 0x7F000000 lies above the Unicode range, so it is replaced by U+FFFD.
	Bytes beyond = {0x7F, 0, 0, 0, 0, 0, 0, 0};
	dgcp2_body b{beyond.data(), beyond.size()};
	ASSERT_EQ(dgcp2_body_read_wide_text(&b, 0, buf, 8), AUD_SUCCESS);
	EXPECT_EQ(buf[0], 0xFFFD);
}

TEST(Dgcp2WideText, LongTextIsCutTo63Characters)
{
	Bytes bytes;
	for (int i = 0; i < 100; i++)
		bytes.insert(bytes.end(), {0, 0, 0, 'w'});
	bytes.insert(bytes.end(), {0, 0, 0, 0});
	dgcp2_body body{bytes.data(), bytes.size()};
	uint16_t buf[64];
	// Filling with 0xFF shows that the reader writes the terminator at index 63 rather than it
	// being left over.
	std::memset(buf, 0xFF, sizeof buf);
	ASSERT_EQ(dgcp2_body_read_wide_text(&body, 0, buf, 64), AUD_SUCCESS);
	EXPECT_EQ(buf[62], 'w');
	EXPECT_EQ(buf[63], 0);
}

} // namespace
