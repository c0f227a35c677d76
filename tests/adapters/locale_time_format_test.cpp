#include "adapters/linux/locale_time_format.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "settings/time_text.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using testing::ScopedEnvironment;

// The formats below are those that glibc's locale data give for T_FMT, T_FMT_AMPM, AM_STR,
// PM_STR and RADIXCHAR.
TEST(LocaleTimeFormat, IsTakenFromTheLocalesStrftimeFormats)
{
    const struct {
        const char* name;
        const char* timeFormat;
        const char* twelveHourFormat;
        const char* am;
        const char* pm;
        const char* radix;
        const char* oneThirtyPm; // 13:30:05 written in the format
    } cases[] = {
        {"C", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM", ".", "13:30:05"},
        {"en_US", "%r", "%I:%M:%S %p", "AM", "PM", ".", "01:30:05 PM"},
        {"de_DE", "%T", "", "", "", ",", "13:30:05"},
        {"fi_FI", "%H.%M.%S", "", "", "", ",", "13.30.05"},
        {"no leading zero", "%k:%M:%S", "", "", "", ".", "13:30:05"},
        {"glibc flag", "%-I:%M:%S %p", "", "am", "pm", ".", "1:30:05 pm"},
        {"marker first", "%p %l:%M:%S", "", "vorm.", "nachm.", ".", "nachm. 1:30:05"},
        {"twelve-hour through %r with the marker first", "%r", "%p %I:%M:%S", "AM", "PM", ".", "PM 01:30:05"},
        // The minutes and seconds carry words of their own: the plain separator stands in.
        {"ko_KR", "%H시 %M분 %S초", "%p %I시 %M분 %S초", "오전", "오후", ".", "13:30:05"},
        {"ja_JP", "%H時%M分%S秒", "%p%I時%M分%S秒", "午前", "午後", ".", "13:30:05"},
        {"a letter between the parts", "%Hh%M", "", "", "", ".", "13:30:05"},
        {"twelve-hour without markers", "%I:%M:%S %p", "", "", "", ".", "01:30:05 PM"},
        {"no time at all", "%Y", "", "", "", "", "13:30:05"},
        {"empty", "", "", "", "", "", "13:30:05"},
        {"hours only", "%H", "", "", "", "", "13:30:05"},
        {"a stray percent", "%H:%M:%", "", "", "", "", "13:30:05"},
        {"%r inside the twelve-hour format", "%r", "%r", "AM", "PM", "", "01:30:05 PM"},
    };
    const DurationMs time = 13 * kOneHourMs + 30 * 60'000 + 5'000;
    for (const auto& c : cases) {
        const LongTimeFormat format = longTimeFormatFrom(c.timeFormat, c.twelveHourFormat, c.am, c.pm, c.radix);
        EXPECT_EQ(formatTimeText(time, format), c.oneThirtyPm) << c.name;
        EXPECT_EQ(parseTimeText(formatTimeText(time, format), format), std::optional<DurationMs>(time)) << c.name;
        if (*c.radix != '\0') {
            EXPECT_EQ(format.decimalSeparator, c.radix) << c.name;
        }
    }
}

TEST(LocaleTimeFormat, ReadsTheEnvironmentsLocale)
{
    {
        ScopedEnvironment locale("LC_ALL", "C.UTF-8");
        const LongTimeFormat format = localeLongTimeFormat();
        EXPECT_EQ(formatTimeText(kOneHourMs, format), "01:00:00");
        EXPECT_EQ(format.decimalSeparator, ".");
    }
    {
        // A locale that is not installed falls back to the plain one.
        ScopedEnvironment locale("LC_ALL", "xx_NOWHERE.UTF-8");
        const LongTimeFormat format = localeLongTimeFormat();
        EXPECT_EQ(parseTimeText(formatTimeText(kOneHourMs, format), format), std::optional<DurationMs>(kOneHourMs));
    }
}

// Real locales, compiled into a private folder so that the test needs nothing installed
// system-wide beyond glibc's locale sources (about a second of localedef each).
TEST(LocaleTimeFormat, ReadsRealLocales)
{
    testing::TempDir dir;
    for (const char* name : {"en_US", "de_DE"}) {
        if (!testing::compileLocale(dir.path().string(), name)) {
            GTEST_SKIP() << "localedef cannot build " << name;
        }
    }
    ScopedEnvironment path("LOCPATH", dir.path().c_str());
    const testing::LocpathLoads loads;
    const DurationMs time = 13 * kOneHourMs + 30 * 60'000 + 5'000;
    {
        ScopedEnvironment locale("LC_ALL", "en_US.UTF-8");
        const LongTimeFormat format = localeLongTimeFormat();
        EXPECT_EQ(formatTimeText(time, format), "01:30:05 PM");
        EXPECT_EQ(parseTimeText("1:30:05 pm", format), std::optional<DurationMs>(time));
    }
    {
        ScopedEnvironment locale("LC_ALL", "de_DE.UTF-8");
        const LongTimeFormat format = localeLongTimeFormat();
        EXPECT_EQ(formatTimeText(time, format), "13:30:05");
        EXPECT_EQ(format.decimalSeparator, ",");
        EXPECT_EQ(parseTimeText("13:30:05,250", format), std::optional<DurationMs>(time + 250));
    }
}

} // namespace
} // namespace vistorra
