#include "codecs/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace vistorra {
namespace {

constexpr std::array<std::uint8_t, 8> kBytes{0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0xFF, 0xFF};

TEST(ByteReader, ReadsBothByteOrders)
{
    ByteReader le(kBytes);
    EXPECT_EQ(le.u16le(), 0x0201u);
    EXPECT_EQ(le.u8(), 0x03u);
    EXPECT_EQ(le.position(), 3u);
    ByteReader be(kBytes);
    EXPECT_EQ(be.u32be(), 0x01020304u);
    EXPECT_EQ(be.i32le(), -2);
    EXPECT_EQ(be.remaining(), 0u);
    ByteReader mixed(kBytes);
    EXPECT_EQ(mixed.u32le(), 0x04030201u);
    EXPECT_EQ(mixed.u16be(), 0xFEFFu);
    EXPECT_TRUE(mixed.ok());
}

TEST(ByteReader, ReadPastTheEndFailsForGoodAndConsumesNothing)
{
    ByteReader reader(kBytes);
    reader.skip(6);
    EXPECT_EQ(reader.u32le(), 0u);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.position(), 6u);
    // Later reads that would fit still fail: the first failure sticks.
    EXPECT_EQ(reader.u8(), 0u);
    EXPECT_TRUE(reader.subspan(1).empty());
    EXPECT_FALSE(reader.ok());
}

TEST(ByteReader, SubspanSkipAndSeekAreChecked)
{
    ByteReader reader(kBytes);
    const auto head = reader.subspan(3);
    ASSERT_EQ(head.size(), 3u);
    EXPECT_EQ(head[2], 0x03);
    reader.seek(8);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0u);
    reader.seek(9);
    EXPECT_FALSE(reader.ok());

    ByteReader huge(kBytes);
    huge.skip(SIZE_MAX);
    EXPECT_FALSE(huge.ok());
    ByteReader tooLong(kBytes);
    EXPECT_TRUE(tooLong.subspan(9).empty());
    EXPECT_FALSE(tooLong.ok());
}

} // namespace
} // namespace vistorra
