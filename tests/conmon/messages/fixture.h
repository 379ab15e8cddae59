// Helpers for writing byte-exact fixtures by hand: hex strings, and little-
// or big-endian values placed at the offsets of a layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

// "03 15 2c 00" -> {0x03, 0x15, 0x2c, 0x00}; blanks and '|' are ignored.
inline Bytes hex(const char *text)
{
	Bytes out;
	int nibble = -1;
	for (const char *p = text; *p; p++)
	{
		int v;
		if (*p >= '0' && *p <= '9')
			v = *p - '0';
		else if (*p >= 'a' && *p <= 'f')
			v = *p - 'a' + 10;
		else if (*p >= 'A' && *p <= 'F')
			v = *p - 'A' + 10;
		else
			continue;
		if (nibble < 0)
			nibble = v;
		else
		{
			out.push_back(static_cast<uint8_t>(nibble << 4 | v));
			nibble = -1;
		}
	}
	return out;
}

inline Bytes cat(Bytes a, const Bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

inline Bytes zeros(size_t n)
{
	return Bytes(n, 0);
}

// Characters of text without terminator.
inline Bytes ascii(const char *text)
{
	return Bytes(text, text + std::strlen(text));
}

// Writers at an offset (the vector must be long enough).
inline void le16(Bytes &b, size_t off, uint16_t v)
{
	b.at(off) = v & 0xff;
	b.at(off + 1) = v >> 8;
}

inline void le32(Bytes &b, size_t off, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		b.at(off + i) = (v >> (8 * i)) & 0xff;
}

inline void be16(Bytes &b, size_t off, uint16_t v)
{
	b.at(off) = v >> 8;
	b.at(off + 1) = v & 0xff;
}

inline void be32(Bytes &b, size_t off, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		b.at(off + i) = (v >> (24 - 8 * i)) & 0xff;
}

inline void put(Bytes &b, size_t off, const Bytes &v)
{
	for (size_t i = 0; i < v.size(); i++)
		b.at(off + i) = v[i];
}

inline void text(Bytes &b, size_t off, const char *t)
{
	put(b, off, ascii(t));
}

// A local message of total bytes with its head filled in (length field = total).
inline Bytes local(uint16_t version, uint16_t opcode, uint16_t status, size_t total, uint16_t seqnum = 0)
{
	Bytes b(total < 10 ? 10 : total, 0);
	le16(b, 0, version);
	le16(b, 2, static_cast<uint16_t>(total));
	le16(b, 4, seqnum);
	le16(b, 6, opcode);
	le16(b, 8, status);
	b.resize(total);
	return b;
}

} // namespace fixture
