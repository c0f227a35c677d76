#include "settings/time_text.h"

#include <gtest/gtest.h>

namespace vistorra {
namespace {

constexpr DurationMs kMinute = 60'000;
constexpr DurationMs kSecond = 1'000;

LongTimeFormat plain()
{
    return {};
}

LongTimeFormat padded()
{
    LongTimeFormat format;
    format.leadingZeroHours = true;
    return format;
}

LongTimeFormat twelveHourAfter()
{
    LongTimeFormat format;
    format.twelveHour = true;
    format.leadingZeroHours = true;
    return format;
}

LongTimeFormat twelveHourBefore()
{
    LongTimeFormat format;
    format.twelveHour = true;
    format.markerBeforeTime = true;
    format.amMarker = "vorm.";
    format.pmMarker = "nachm.";
    format.timeSeparator = ".";
    format.decimalSeparator = ",";
    return format;
}

TEST(TimeText, WritesTheLongTimeFormat)
{
    LongTimeFormat noMarkers = twelveHourAfter();
    noMarkers.amMarker = noMarkers.pmMarker = "";
    const struct {
        DurationMs time;
        LongTimeFormat format;
        std::string_view text;
    } cases[] = {
        {kOneHourMs, plain(), "1:00:00"},
        {90 * kMinute, plain(), "1:30:00"},
        {0, plain(), "0:00:00"},
        {kOneDayMs - kSecond, plain(), "23:59:59"},
        {kOneHourMs + 999, plain(), "1:00:00"},
        {kOneDayMs + kOneHourMs, plain(), "1:00:00"},
        {-kOneHourMs, plain(), "23:00:00"},
        {kOneHourMs, padded(), "01:00:00"},
        {0, twelveHourAfter(), "12:00:00 AM"},
        {13 * kOneHourMs + 5 * kSecond, twelveHourAfter(), "01:00:05 PM"},
        {12 * kOneHourMs, twelveHourAfter(), "12:00:00 PM"},
        {14 * kOneHourMs + 7 * kMinute, twelveHourBefore(), "nachm. 2.07.00"},
        {11 * kOneHourMs, twelveHourBefore(), "vorm. 11.00.00"},
        // A twelve-hour locale without markers would write 1 AM and 1 PM alike.
        {13 * kOneHourMs, noMarkers, "01:00:00 PM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatTimeText(c.time, c.format), c.text) << c.time;
    }
}

TEST(TimeText, ReadsValidTimesOfDay)
{
    const struct {
        std::string_view text;
        LongTimeFormat format;
        DurationMs time;
    } cases[] = {
        {"1:00:00", plain(), kOneHourMs},
        {"01:30:00", plain(), 90 * kMinute},
        {"00:00:00", plain(), 0},
        {"23:59:59", plain(), kOneDayMs - kSecond},
        {"7", plain(), 7 * kOneHourMs},
        {"7:05", plain(), 7 * kOneHourMs + 5 * kMinute},
        {"1:00:00.250", plain(), kOneHourMs + 250},
        {"  1 : 02 : 03 . 4  ", plain(), kOneHourMs + 2 * kMinute + 3 * kSecond + 4},
        {"0000000000000000000001:00", plain(), kOneHourMs},
        {"1:00:00 PM", plain(), 13 * kOneHourMs},
        {"1:00:00pm", plain(), 13 * kOneHourMs},
        {"PM 1:00:00", plain(), 13 * kOneHourMs},
        {"12:00:00 AM", plain(), 0},
        {"12:30 am", plain(), 30 * kMinute},
        {"12:00:00 PM", plain(), 12 * kOneHourMs},
        {"11 PM", plain(), 23 * kOneHourMs},
        {"nachm. 2.07.00", twelveHourBefore(), 14 * kOneHourMs + 7 * kMinute},
        {"2.07.00,5 NACHM.", twelveHourBefore(), 14 * kOneHourMs + 7 * kMinute + 5},
        {"PM 2.07", twelveHourBefore(), 14 * kOneHourMs + 7 * kMinute},
        {"14.07.00", twelveHourBefore(), 14 * kOneHourMs + 7 * kMinute},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseTimeText(c.text, c.format), std::optional<DurationMs>(c.time)) << c.text;
    }
}

TEST(TimeText, RejectsWhatIsNotATimeOfDay)
{
    const std::string_view cases[] = {
        "",
        "   ",
        "99:99:99",
        "24:00:00",
        "1:60:00",
        "1:00:60",
        "1:00:00.1000",
        "1:",
        "1::00",
        ":30",
        "1:00:00:00",
        "1:00:00.",
        "1:00:00 XM",
        "1:00:00 PM PM",
        "PM 1:00:00 AM",
        "0:30 AM",
        "13:00 PM",
        "1.00.00",
        "1:00:00x",
        "-1:00:00",
        "+1:00:00",
        "1 00 00",
        "yes",
        "99999999999999999999999999999999999999:00:00",
        "1:99999999999999999999999999999999999999",
        "１:00:00",
        std::string_view("1:00\0:00", 8),
    };
    for (const auto text : cases) {
        EXPECT_EQ(parseTimeText(text, plain()), std::nullopt) << text;
    }
}

TEST(TimeText, ReadsBackEverySecondOfTheDayAsWritten)
{
    for (const LongTimeFormat& format : {plain(), padded(), twelveHourAfter(), twelveHourBefore()}) {
        for (DurationMs time = 0; time < kOneDayMs; time += kSecond) {
            const std::string text = formatTimeText(time, format);
            ASSERT_EQ(parseTimeText(text, format), std::optional<DurationMs>(time)) << text;
        }
    }
}

} // namespace
} // namespace vistorra
