#include "wallpaper/picture_extensions.h"

#include <algorithm>

#include "codecs/format_registry.h"

namespace vistorra {
namespace {

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The longest member with its dot; anything longer cannot match, which spares a lookup for
// most names that are not pictures.
constexpr std::size_t kLongestMember = 1 + kLongestExtension;

} // namespace

PictureExtensionSet PictureExtensionSet::fromRegistry(const CaseInsensitiveOrder* order)
{
    PictureExtensionSet set;
    set.order_ = order;
    for (const FormatRow& row : formatRegistry()) {
        std::string entry = ".";
        for (char c : row.extension) {
            entry.push_back(upperAscii(c));
        }
        set.entries_.push_back(std::move(entry));
    }
    if (order != nullptr) {
        const auto less = [order](const std::string& a, const std::string& b) { return order->compare(a, b) < 0; };
        const auto same = [order](const std::string& a, const std::string& b) { return order->compare(a, b) == 0; };
        std::sort(set.entries_.begin(), set.entries_.end(), less);
        set.entries_.erase(std::unique(set.entries_.begin(), set.entries_.end(), same), set.entries_.end());
        return set;
    }
    std::sort(set.entries_.begin(), set.entries_.end());
    set.entries_.erase(std::unique(set.entries_.begin(), set.entries_.end()), set.entries_.end());
    return set;
}

bool PictureExtensionSet::contains(std::string_view extension) const
{
    if (order_ != nullptr) {
        // The locale may give no weight to some characters, so no length rules a name out.
        const auto it = std::lower_bound(
            entries_.begin(), entries_.end(), extension,
            [this](const std::string& entry, std::string_view key) { return order_->compare(entry, key) < 0; });
        return it != entries_.end() && order_->compare(*it, extension) == 0;
    }
    if (extension.size() < 2 || extension.size() > kLongestMember) {
        return false;
    }
    char upper[kLongestMember];
    for (std::size_t i = 0; i < extension.size(); ++i) {
        upper[i] = upperAscii(extension[i]);
    }
    const std::string_view key(upper, extension.size());
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const std::string& entry, std::string_view k) { return entry < k; });
    return it != entries_.end() && *it == key;
}

std::string_view extensionOf(std::string_view name)
{
    const auto at = name.find_last_of(".\\:");
    if (at == std::string_view::npos || name[at] != '.') {
        return {};
    }
    return name.substr(at);
}

bool IsPictureName(std::string_view name, const PictureExtensionSet& extensions)
{
    const std::string_view extension = extensionOf(name);
    return !extension.empty() && extensions.contains(extension);
}

} // namespace vistorra
