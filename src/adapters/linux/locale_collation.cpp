#include "adapters/linux/locale_collation.h"

#include <algorithm>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <wchar.h>
#include <wctype.h>

namespace vistorra {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A name is compared part by part: runs of digits, and the text between them.
struct Part {
    bool number;
    std::string_view bytes;
};

Part takePart(std::string_view& rest)
{
    const bool number = isDigit(rest.front());
    std::size_t end = 1;
    while (end < rest.size() && isDigit(rest[end]) == number) {
        ++end;
    }
    const Part part{number, rest.substr(0, end)};
    rest.remove_prefix(end);
    return part;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// By value, however many digits: leading zeros dropped, then more digits is more.
int compareNumbers(std::string_view a, std::string_view b)
{
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return sign(a.compare(b));
}

// A byte that does not begin a valid UTF-8 sequence stands for itself as U+DC00 + byte, as no
// valid text can, so that a broken name still has one fixed place in the order.
constexpr wchar_t kEscapedByte = 0xDC00;

// The text decoded from UTF-8 and folded to lower case by the locale's rules.
std::wstring foldedText(std::string_view bytes, locale_t locale)
{
    std::wstring text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t smallest = 0;
        if (lead >= 0x01 && lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            c = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            c = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            c = lead & 0x07;
            smallest = 0x10000;
        }
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        valid = valid && c >= smallest && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            text.push_back(static_cast<wchar_t>(kEscapedByte + lead));
            ++i;
            continue;
        }
        text.push_back(static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale)));
        i += length;
    }
    return text;
}

} // namespace

LocaleCollation::LocaleCollation()
{
    const int categories = LC_COLLATE_MASK | LC_CTYPE_MASK;
    locale_t locale = newlocale(categories, "", nullptr);
    if (locale == nullptr) {
        locale = newlocale(categories, "C.UTF-8", nullptr);
    }
    if (locale == nullptr) {
        locale = newlocale(categories, "C", nullptr);
    }
    // Case is folded by Unicode's rules even where the environment names a locale without them,
    // such as the plain C locale, which knows only ASCII.
    if (locale != nullptr && std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") != 0) {
        if (locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale)) {
            locale = unicode;
        }
    }
    locale_ = locale;
}

LocaleCollation::~LocaleCollation()
{
    if (locale_ != nullptr) {
        freelocale(locale_);
    }
}

int LocaleCollation::compare(std::string_view a, std::string_view b) const
{
    while (!a.empty() && !b.empty()) {
        const Part pa = takePart(a);
        const Part pb = takePart(b);
        if (pa.number != pb.number) {
            return pa.number ? -1 : 1; // digits before letters
        }
        int order = 0;
        if (pa.number) {
            order = compareNumbers(pa.bytes, pb.bytes);
        } else if (locale_ != nullptr) {
            order =
                sign(wcscoll_l(foldedText(pa.bytes, locale_).c_str(), foldedText(pb.bytes, locale_).c_str(), locale_));
        } else {
            order = sign(pa.bytes.compare(pb.bytes));
        }
        if (order != 0) {
            return order;
        }
    }
    // A name that is the beginning of the other comes first.
    return a.empty() ? (b.empty() ? 0 : -1) : 1;
}

} // namespace vistorra
