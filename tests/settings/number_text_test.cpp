/*
 * Checks which texts parseNumberText takes as a whole 32-bit number and which give nullopt. One
 * sign may come first, then decimal digits, or hexadecimal ones after $ or 0x; blanks, leftover
 * characters and values out of range are refused, not cut or clamped.
 */
#include "settings/number_text.h"

#include <gtest/gtest.h>

namespace vistorra {
namespace {

TEST(NumberText, ReadsDecimalAndHexadecimalFormsAndNothingElse)
{
    // The lowest value is spelled -2147483647 - 1 because 2147483648 alone does not fit a 32-bit
    // int. A minus is applied after the wrap: $FFFFFFFF is -1, so -$FFFFFFFF is 1.
    const struct {
        std::string_view text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},
        {"7", 7},
        {"+7", 7},
        {"-5", -5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$A", 10},
        {"$a", 10},
        {"0xff", 255},
        {"0X1F", 31},
        {"-$10", -16},
        // Hexadecimal takes all 32 bits and wraps, as the classic conversion does.
        {"$7FFFFFFF", 2147483647},
        {"$80000000", -2147483647 - 1},
        {"$FFFFFFFF", -1},
        {"-$FFFFFFFF", 1},
        {"$000000000001", 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$100000000", std::nullopt},
        {"99999999999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"yes", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$G", std::nullopt},
        {"12a", std::nullopt},
        {"1.0", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"+-1", std::nullopt},
        {"x10", std::nullopt},
        {"0b1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseNumberText(c.text), c.value) << c.text;
    }
}

} // namespace
} // namespace vistorra
