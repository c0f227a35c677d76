#pragma once
// The wallpaper of sway (through its IPC socket) and of other wlroots compositors (a swaybg
// child on the layer-shell background).

#include <memory>
#include <string>

#include "shells/linux/shells.h"

namespace vistorra {

// create() uses sway's IPC when SWAYSOCK names a live socket, else swaybg when WAYLAND_DISPLAY
// is set and swaybg is installed; otherwise it throws ShellError.
std::unique_ptr<DesktopShellFactory> makeSwayShellFactory(EnvironmentReader environment = processEnvironment());

// The sway command that shows the file at path on every output. Sway splits commands at ';'
// and ',', strips quotes, replaces $variables and then word-expands the file name (running
// $(...) and `...`), so the path goes inside single quotes inside double quotes; a path with a
// character that cannot be quoted that way (quotes, backslash, '$', '`', control characters)
// throws ShellError.
std::string swayBackgroundCommand(const std::string& path);

// Runs one command through sway's IPC socket. Throws ShellError when the socket cannot be
// talked to, the reply is not sway's, or sway reports the command failed.
void runSwayCommand(const std::string& socketPath, const std::string& command);

} // namespace vistorra
