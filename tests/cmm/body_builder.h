// A small, independent writer of DGCP2 bodies and datagrams for the tests:
// it follows the wire layouts directly and shares no code with src/cmm, so
// that the fake manager and the fixtures do not depend on the encoder under
// test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cmmtest {

class BodyBuilder
{
  public:
	std::vector<uint8_t> bytes;

	uint16_t array(std::vector<uint16_t> slots)
	{
		uint16_t at = align(2);
		put16(static_cast<uint16_t>(slots.size()));
		for (uint16_t s : slots)
			put16(s);
		return at;
	}

	void setSlot(uint16_t array, size_t index, uint16_t value)
	{
		size_t at = array + 2 + 2 * index;
		bytes[at] = static_cast<uint8_t>(value >> 8);
		bytes[at + 1] = static_cast<uint8_t>(value);
	}

	uint16_t text(const std::string &s)
	{
		uint16_t at = align(2);
		bytes.insert(bytes.end(), s.begin(), s.end());
		bytes.push_back(0);
		if (bytes.size() & 1)
			bytes.push_back(0);
		return at;
	}

	uint16_t u32(uint32_t v)
	{
		uint16_t at = align(4);
		put16(static_cast<uint16_t>(v >> 16));
		put16(static_cast<uint16_t>(v));
		return at;
	}

	uint16_t wide(const std::string &s)
	{
		std::vector<uint32_t> chars(s.begin(), s.end());
		return wideChars(chars);
	}

	uint16_t wideChars(const std::vector<uint32_t> &chars)
	{
		uint16_t at = align(4);
		for (uint32_t c : chars)
			u32(c);
		u32(0);
		return at;
	}

	uint16_t raw(const std::vector<uint8_t> &data)
	{
		uint16_t at = align(2);
		bytes.insert(bytes.end(), data.begin(), data.end());
		if (bytes.size() & 1)
			bytes.push_back(0);
		return at;
	}

	struct Iface
	{
		std::string name;
		std::vector<uint8_t> mac;
	};

	// array of 1 -> array of n -> each array of 2 -> wide name, -> 6 bytes
	uint16_t interfaceTree(const std::vector<Iface> &list)
	{
		uint16_t tree = array({0});
		uint16_t entries = array(std::vector<uint16_t>(list.size(), 0));
		setSlot(tree, 0, entries);
		for (size_t i = 0; i < list.size(); i++)
		{
			uint16_t entry = array({0, 0});
			setSlot(entries, i, entry);
			setSlot(entry, 0, wide(list[i].name));
			setSlot(entry, 1, raw(list[i].mac));
		}
		return tree;
	}

  private:
	uint16_t align(size_t to)
	{
		while (bytes.size() % to)
			bytes.push_back(0);
		return static_cast<uint16_t>(bytes.size());
	}

	void put16(uint16_t v)
	{
		bytes.push_back(static_cast<uint8_t>(v >> 8));
		bytes.push_back(static_cast<uint8_t>(v));
	}
};

// A whole datagram: the 20-byte header (client id zero) and the body.
inline std::vector<uint8_t> datagram(uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t status, uint16_t port,
	const std::vector<uint8_t> &body)
{
	std::vector<uint8_t> d;
	size_t length = 20 + body.size();
	for (uint16_t v : {version, static_cast<uint16_t>(length), seqnum, opcode, status, port})
	{
		d.push_back(static_cast<uint8_t>(v >> 8));
		d.push_back(static_cast<uint8_t>(v));
	}
	d.resize(20, 0);
	d.insert(d.end(), body.begin(), body.end());
	return d;
}

inline uint16_t load16(const std::vector<uint8_t> &d, size_t at)
{
	return static_cast<uint16_t>(d[at] << 8 | d[at + 1]);
}

} // namespace cmmtest
