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

// Typing or pasting over a selection, as a masked edit does: the selected positions are
// blanked first, the separators are stepped over, and every digit of the text is taken.
TEST(IntervalField, TypingAndPastingOverASelection)
{
    const struct {
        std::string_view before;
        int selectionStart;
        int selectionLength;
        std::string_view typed;
        std::string_view after;
        int cursor;
    } cases[] = {
        {"01:00:00", 0, 8, "5", "50:00:00", 1},        // select all, type a digit
        {"23:45:12", 0, 0, "51:00:00", "51:00:00", 8}, // paste a time at the start
        {"23:45:12", 0, 8, "51:00:00", "51:00:00", 8}, // paste over everything
        {"23:45:12", 3, 2, "7", "23:70:12", 4},        // the minutes selected
        {"23:45:12", 1, 4, "9", "29:00:12", 2},        // a selection across a separator
        {"23:45:12", 6, 0, "123", "23:45:12", 8},      // no room past the end: 1 and 2
        {"23:45:12", 0, 8, "x", "23:45:12", 0},        // no digit: the selection stays
        {"23:45:12", 2, 0, "4", "23:45:12", 4},        // the cursor on a separator steps over it
    };
    for (const auto& c : cases) {
        IntervalField field;
        field.setFromTimeText(c.before);
        const int cursor = field.typeText(c.selectionStart, c.selectionLength, c.typed);
        EXPECT_EQ(field.displayText(), c.after) << c.before << " + " << c.typed;
        EXPECT_EQ(cursor, c.cursor) << c.before << " + " << c.typed;
    }
}

} // namespace
} // namespace vistorra
