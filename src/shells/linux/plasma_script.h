#pragma once
// The script Plasma's shell runs to change the wallpaper. The picture's address goes into it
// as a string literal, so it is escaped for JavaScript, never pasted in as it is.

#include <string>
#include <string_view>

namespace vistorra {

// text as a double-quoted JavaScript string literal: quotes, backslashes, control characters
// and the line separators U+2028 and U+2029 escaped; bytes that are not UTF-8 become U+FFFD.
std::string javaScriptStringLiteral(std::string_view text);

// Sets the image wallpaper on every desktop (every screen and activity) to fileUrl, leaving
// the way it is fitted to the screen as it was.
std::string plasmaWallpaperScript(std::string_view fileUrl);

} // namespace vistorra
