#include "util/path.h"

namespace vistorra::path {

std::string join(std::string_view folder, std::string_view name, Style style)
{
    std::string joined(folder);
    if (!joined.empty() && !isSeparator(joined.back(), style)) {
        joined.push_back(separator(style));
    }
    joined.append(name);
    return joined;
}

std::string withTrailingSeparator(std::string folder, Style style)
{
    if (!folder.empty() && !isSeparator(folder.back(), style)) {
        folder.push_back(separator(style));
    }
    return folder;
}

std::string_view baseName(std::string_view path, Style style)
{
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (isSeparator(c, style) || (style == Style::Windows && c == ':')) {
            return path.substr(i);
        }
    }
    return path;
}

std::string_view extension(std::string_view path, Style style)
{
    const std::string_view name = baseName(path, style);
    const auto dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

} // namespace vistorra::path
