#pragma once
// The folder browse dialog: the shell's tree of its namespace, from the desktop down.

#include <windows.h>

#include <optional>
#include <string>

namespace vistorra::win32 {

// Shows the dialog modally over owner; the chosen file-system folder when it ended with OK
// (without a trailing backslash, except for a drive's root), nullopt otherwise.
std::optional<std::string> runBrowseDialog(HWND owner);

// A folder path as the dialog returned it, in the form the program keeps: "C:\A\" becomes
// "C:\A", "C:\" stays.
std::wstring withoutTrailingBackslash(std::wstring path);

} // namespace vistorra::win32
