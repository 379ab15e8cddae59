/*
 * Tests statusBodyLongEnough, which checks from a status body's version and type words whether the
 * body holds every field read for that type, and manfVersionsModelNameRoom. Bodies are zero-filled
 * with the version in bytes 0..1 and the type in bytes 2..3, big-endian, and put16 writes counts
 * and offsets the same way.
 */
#include "controller/StatusBodyCheck.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// A body shorter than 4 bytes gets no header and stays all zero.
std::vector<uint8_t> body (uint16_t version, uint16_t type, std::size_t length)
{
    std::vector<uint8_t> b (length, 0);
    if (length >= 4)
    {
        b[0] = static_cast<uint8_t> (version >> 8);
        b[1] = static_cast<uint8_t> (version);
        b[2] = static_cast<uint8_t> (type >> 8);
        b[3] = static_cast<uint8_t> (type);
    }
    return b;
}

void put16 (std::vector<uint8_t>& b, std::size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t> (v >> 8);
    b[at + 1] = static_cast<uint8_t> (v);
}
}

TEST (StatusBodyCheck, FixedSizeBodies)
{
    struct Case
    {
        uint16_t version;
        uint16_t type;
        std::size_t ok;
    };
    // ok is the exact length accepted, and one byte less must be refused.
    const Case cases[] = {
        { 0x0734, 0x0080, 16 },   // SRATE_STATUS: rate at 12..15
        { 0x0734, 0x00C0, 16 },   // MANF_VERSIONS_STATUS: manufacturer id at 8..15
        { 0x0100, 0x0020, 15 },   // CLOCKING_STATUS before clock ids: 12..14
        { 0x0200, 0x0020, 34 },   // with clock ids up to 33
        { 0x0704, 0x0020, 48 },   // extension offset 46..47 (0 here)
        { 0x0734, 0x0099, 8 },    // a type the controller does not read
    };
    for (const auto& c : cases)
    {
        auto ok = body (c.version, c.type, c.ok);
        EXPECT_TRUE (statusBodyLongEnough (ok.data(), ok.size())) << std::hex << c.type << " " << c.version;
        auto shortBody = body (c.version, c.type, c.ok - 1);
        // For the unread type, 8 bytes is the whole minimum; the 7-byte body is refused in the
        // head check below.
        if (c.ok > 8)
        {
            EXPECT_FALSE (statusBodyLongEnough (shortBody.data(), shortBody.size())) << std::hex << c.type;
        }
    }
    auto head = body (0x0734, 0x0080, 7);
    EXPECT_FALSE (statusBodyLongEnough (head.data(), head.size()));
    EXPECT_FALSE (statusBodyLongEnough (nullptr, 100));
}

TEST (StatusBodyCheck, ClockingExtensionMustBeInside)
{
    auto b = body (0x0705, 0x0020, 100);
    // An offset of 68 puts the field at 98..99, so the offset counts from byte 30, and a 99-byte
    // body cuts the field.
    put16 (b, 46, 68);   // externalSyncState at 98..99
    EXPECT_TRUE (statusBodyLongEnough (b.data(), 100));
    EXPECT_FALSE (statusBodyLongEnough (b.data(), 99));
    put16 (b, 46, 0xFFF0);   // far outside the body
    EXPECT_FALSE (statusBodyLongEnough (b.data(), 100));
    // The version becomes 0x0704, below the versions whose extension offset is read.
    b[1] = 0x04;   // 0x0704: no extension field read at all
    EXPECT_TRUE (statusBodyLongEnough (b.data(), 100));
}

TEST (StatusBodyCheck, InterfaceRecordsMustBeInside)
{
    // The count at bytes 8..9 gives 28-byte records from byte 12. With a count of 0, the count
    // field itself needs 10 bytes.
    auto b = body (0x0734, 0x0011, 12 + 28 * 2);
    put16 (b, 8, 2);
    EXPECT_TRUE (statusBodyLongEnough (b.data(), b.size()));
    EXPECT_FALSE (statusBodyLongEnough (b.data(), b.size() - 1));
    put16 (b, 8, 0);
    EXPECT_TRUE (statusBodyLongEnough (b.data(), 10));
    EXPECT_FALSE (statusBodyLongEnough (b.data(), 9));
    put16 (b, 8, 0xFFFF);
    EXPECT_FALSE (statusBodyLongEnough (b.data(), b.size()));
}

TEST (StatusBodyCheck, ModelNameRoom)
{
    // Room is zero up to 180 bytes, then the length past 180, capped at 128: 181 gives 1, and 308
    // already reaches 128.
    EXPECT_EQ (manfVersionsModelNameRoom (16), 0u);
    EXPECT_EQ (manfVersionsModelNameRoom (180), 0u);
    EXPECT_EQ (manfVersionsModelNameRoom (181), 1u);
    EXPECT_EQ (manfVersionsModelNameRoom (308), 128u);
    EXPECT_EQ (manfVersionsModelNameRoom (1448), 128u);
}
