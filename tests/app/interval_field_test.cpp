#include "app/interval_field.h"

#include <gtest/gtest.h>

namespace vistorra {
namespace {

TEST(IntervalField, SetsEachPartIntoItsPairFromTheRight)
{
    const struct {
        std::string_view timeText;
        std::string_view shown;
    } cases[] = {
        {"1:00:00", "01:00:00"},     {"01:30:00", "01:30:00"},   {"23:59:59", "23:59:59"},
        {"0:00:00", "00:00:00"},     {"123:4:5", "23:04:05"},    {"1:00:00 PM", "13:00:00"},
        {"12:15:00 AM", "00:15:00"}, {"PM 2:05:00", "14:05:00"}, {"7", "07:00:00"},
    };
    for (const auto& c : cases) {
        IntervalField field;
        field.setFromTimeText(c.timeText);
        EXPECT_EQ(field.displayText(), c.shown) << c.timeText;
    }
}

TEST(IntervalField, ReadsBlanksWhereZerosShowAndAppliesTheShownText)
{
    IntervalField field;
    field.setFromTimeText("1:00:00");
    EXPECT_EQ(field.text(), " 1:  :  ");
    EXPECT_EQ(field.appliedText(), "01:00:00");

    IntervalField unfilled;
    EXPECT_EQ(unfilled.text(), "  :  :  ");
    EXPECT_EQ(unfilled.appliedText(), "00:00:00");
}

TEST(IntervalField, TypingFillsDigitPositionsOnly)
{
    IntervalField field('.');
    EXPECT_TRUE(field.typeDigit(0, '9'));
    EXPECT_FALSE(field.typeDigit(2, '9')) << "a separator cannot be typed over";
    EXPECT_FALSE(field.typeDigit(3, 'x')) << "only digits go in";
    EXPECT_TRUE(field.typeDigit(7, '5'));
    EXPECT_EQ(field.displayText(), "90.00.05");
    field.clearDigit(0);
    EXPECT_EQ(field.displayText(), "00.00.05");
}

} // namespace
} // namespace vistorra
