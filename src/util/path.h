#pragma once
// Paths as the program spells them: UTF-8 text (bytes as the system gives them on POSIX),
// with the system's separator. Every place that takes a path apart or puts one together goes
// through here, so the rules of both systems live in one file:
// - POSIX: "/" separates; the root is "/".
// - Windows: "\" separates and "/" is read as one too; a drive root keeps its one
//   backslash ("C:\"), as the POSIX root keeps "/"; "C:" alone names the drive's current
//   folder, so a name after it needs no separator to be a base name.

#include <string>
#include <string_view>

namespace vistorra::path {

enum class Style { Posix, Windows };

#ifdef _WIN32
inline constexpr Style kNative = Style::Windows;
#else
inline constexpr Style kNative = Style::Posix;
#endif

// The separator this style writes.
constexpr char separator(Style style = kNative)
{
    return style == Style::Windows ? '\\' : '/';
}

// Whether c separates folders in this style.
constexpr bool isSeparator(char c, Style style = kNative)
{
    return c == '/' || (style == Style::Windows && c == '\\');
}

// folder, one separator, name: no separator is added after one that folder already ends in
// ("/" + "a" is "/a", "C:\" + "a" is "C:\a"), and none to an empty folder.
std::string join(std::string_view folder, std::string_view name, Style style = kNative);

// folder ending in exactly the separator it already has or one added: "/tmp" gives "/tmp/",
// "C:\" stays "C:\". An empty folder stays empty.
std::string withTrailingSeparator(std::string folder, Style style = kNative);

// The last part of path: what follows its last separator (and on Windows a drive's colon).
std::string_view baseName(std::string_view path, Style style = kNative);

// The extension of path's base name without its dot: the text after the last ".", empty when
// the base name has none ("a.b.png" gives "png", "photo." and "photo" give "").
std::string_view extension(std::string_view path, Style style = kNative);

} // namespace vistorra::path
