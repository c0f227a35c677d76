#include "wallpaper/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace vistorra {
namespace {

TEST(RandomGenerator, TheSameSeedGivesTheSameSequence)
{
    RandomGenerator a;
    RandomGenerator b;
    a.seed(12345);
    b.seed(12345);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(a.next(1000), b.next(1000));
    }
}

TEST(RandomGenerator, StaysInRangeAndGivesEveryValueAboutEqually)
{
    RandomGenerator random;
    random.seed(7);
    constexpr std::uint32_t kRange = 10;
    constexpr int kDraws = 100000;
    std::vector<int> seen(kRange);
    for (int i = 0; i < kDraws; ++i) {
        const auto value = random.next(kRange);
        ASSERT_LT(value, kRange);
        ++seen[value];
    }
    for (int count : seen) {
        // Expected 10,000 each; 5 standard deviations is about 475.
        EXPECT_NEAR(count, kDraws / kRange, 500);
    }
}

TEST(RandomGenerator, RangeOfOneAlwaysGivesZeroAndHugeRangesWork)
{
    RandomGenerator random;
    random.seed(0);
    EXPECT_EQ(random.next(1), 0u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LT(random.next(0x7FFFFFFF), 0x7FFFFFFFu);
    }
}

} // namespace
} // namespace vistorra
