// The profile text layer: lookups and every kind of edit on arbitrary bytes. After an edit
// the key must read back as written, and the other sections must be left as they were.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/profile_text.h"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vistorra::profile_text;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The first line of the input names the section and key to work on.
    const auto brk = text.find('\n');
    const std::string_view head = brk == std::string_view::npos ? text : text.substr(0, brk);
    const auto equals = head.find('=');
    const std::string section(head.substr(0, equals == std::string_view::npos ? head.size() : equals));
    const std::string key(equals == std::string_view::npos ? std::string_view("Key") : head.substr(equals + 1));

    if (const auto raw = findValue(text, section, key)) {
        check(cleanValue(*raw, 2047).size() <= 2047);
    }
    std::size_t keys = 0;
    forEachKey(text, section, [&](std::string_view, std::string_view) { ++keys; });

    if (const auto updated = setValue(text, section, key, "new value")) {
        const auto raw = findValue(*updated, section, key);
        check(raw && cleanValue(*raw, 2047) == "new value");
        if (section.size() != 7) {
            check(findValue(*updated, "Another", "Key") == findValue(text, "Another", "Key"));
        }
    }

    const std::string erased = eraseSection(text, section);
    check(!findValue(erased, section, key));
    check(erased.size() <= text.size());

    if (const auto replaced = replaceSection(text, section, {{"Count", "2"}, {"Item0", "1"}, {"Item1", "'2'"}})) {
        std::size_t seen = 0;
        forEachKey(*replaced, section, [&](std::string_view, std::string_view) { ++seen; });
        check(seen == 3);
        const auto item = findValue(*replaced, section, "item1");
        check(item && cleanValue(*item, 2047) == "2");
    }
    return 0;
}
