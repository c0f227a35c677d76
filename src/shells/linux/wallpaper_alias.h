#pragma once
// Desktops ignore a wallpaper setting whose value has not changed (GSettings and xfconf send
// no change signal for an identical value, and Plasma does not reload a rewritten file under
// the same name). Each change therefore hands the desktop a new name for the same file: a
// hard link to the prepared file, numbered, in a hidden folder beside it that the picture
// count never enters.

#include <string>

namespace vistorra {

inline constexpr const char* kAliasFolderName = ".vistorra-wallpaper";

// Makes a new name for preparedPath ("<folder>/.vistorra-wallpaper/wallpaper-<n>.bmp", n one
// more than the highest there) and removes all but the newest two, so the name the desktop
// still shows stays valid until it has switched. Falls back to a copy where the file system
// has no hard links. Throws ShellError when no name can be made.
std::string makeWallpaperAlias(const std::string& preparedPath);

} // namespace vistorra
