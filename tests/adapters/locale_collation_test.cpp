// The order of folder names in the browse dialog's tree and in its walk: what a file manager
// shows, the locale's collation without regard to case and with digits in numeric order.
#include "adapters/linux/locale_collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using testing::ScopedEnvironment;

std::vector<std::string> sorted(std::vector<std::string> names, const NameCollation& order)
{
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return order.less(a, b); });
    return names;
}

// The program starts in the user's locale (the toolkit sets it from the environment).
void startIn(const char* locale)
{
    ::setenv("LC_ALL", locale, 1);
    std::setlocale(LC_ALL, "");
}

class LocaleCollationTest : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    ScopedEnvironment all_{"LC_ALL", "C.UTF-8"};
};

TEST_F(LocaleCollationTest, CaseDoesNotCountAndDigitsCountAsNumbers)
{
    startIn("C.UTF-8");
    const LocaleCollation order;
    EXPECT_EQ(sorted({"Pictures", "home", "Documents", "арбуз", "Яблоко", "Ёлка"}, order),
              (std::vector<std::string>{"Documents", "home", "Pictures", "арбуз", "Яблоко", "Ёлка"}));
    EXPECT_EQ(sorted({"10", "2", "1", "photos 10", "photos 9", "Photos 9a", "photos 100", "v1.10", "v1.9"}, order),
              (std::vector<std::string>{"1", "2", "10", "photos 9", "Photos 9a", "photos 10", "photos 100", "v1.9",
                                        "v1.10"}));
    // Digits come before letters; a name that is the start of another comes first.
    EXPECT_EQ(sorted({"b", "a2", "a", "7", "a10b", "a10"}, order),
              (std::vector<std::string>{"7", "a", "a2", "a10", "a10b", "b"}));
}

TEST_F(LocaleCollationTest, NamesTheOrderCallsEqualStillHaveOneOrder)
{
    startIn("C.UTF-8");
    const LocaleCollation order;
    // Case variants and leading zeros: the bytes decide, so that the order never depends on
    // the order the system listed the names in.
    const std::vector<std::string> expected = {"A1", "a01", "a1", "ABC", "Abc", "abc"};
    std::vector<std::string> names = expected;
    std::reverse(names.begin(), names.end());
    EXPECT_EQ(sorted(names, order), expected);
    std::rotate(names.begin(), names.begin() + 2, names.end());
    EXPECT_EQ(sorted(names, order), expected);
}

// Any bytes may form a name: invalid UTF-8, long runs of digits, control characters. The order
// must stay a strict weak order over them (sorting relies on it), and must not crash.
TEST_F(LocaleCollationTest, IsAStrictOrderOverAnyBytes)
{
    startIn("C.UTF-8");
    const LocaleCollation order;
    const std::vector<std::string> names = {
        "",
        "a",
        "A",
        "\xff",
        "a\xfe",
        "\xc3",
        "\xc3\xa9",
        "\xe2\x82",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        std::string(300, '9'),
        "1" + std::string(300, '0'),
        "0000",
        "0",
        "00",
        "18446744073709551616",
        "18446744073709551615",
        "x\ty",
        "x\ny",
        "x y",
        ".hidden",
        "-",
        "Ω",
        "ω",
        "ǅ",
        "ß",
        "ss",
    };
    for (const auto& a : names) {
        EXPECT_FALSE(order.less(a, a)) << a;
        for (const auto& b : names) {
            if (a != b) {
                EXPECT_NE(order.less(a, b), order.less(b, a)) << a << " / " << b;
            }
            for (const auto& c : names) {
                if (order.less(a, b) && order.less(b, c)) {
                    EXPECT_TRUE(order.less(a, c)) << a << " < " << b << " < " << c;
                }
            }
        }
    }
    EXPECT_TRUE(order.less("18446744073709551615", "18446744073709551616"));
    EXPECT_TRUE(order.less("18446744073709551616", "1" + std::string(300, '0')));
}

// Letters are ordered as the user's language orders them: Russian sorts "ё" with "е", where
// code points put it after "я".
TEST_F(LocaleCollationTest, FollowsTheUsersLanguage)
{
    const std::vector<std::string> names = {"жук", "Ёж", "ель", "Яма", "10 ёлок", "2 ели"};
    startIn("C.UTF-8");
    EXPECT_EQ(sorted(names, LocaleCollation{}),
              (std::vector<std::string>{"2 ели", "10 ёлок", "ель", "жук", "Яма", "Ёж"}));

    testing::TempDir dir;
    ASSERT_TRUE(testing::compileLocale(dir.path().string(), "ru_RU")) << "localedef and glibc's locale sources";
    ScopedEnvironment path("LOCPATH", dir.path().c_str());
    const testing::LocpathLoads loads;
    startIn("ru_RU.UTF-8");
    EXPECT_EQ(sorted(names, LocaleCollation{}),
              (std::vector<std::string>{"2 ели", "10 ёлок", "Ёж", "ель", "жук", "Яма"}));
}

} // namespace
} // namespace vistorra
