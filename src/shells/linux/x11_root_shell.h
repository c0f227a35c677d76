#pragma once
// The wallpaper of a plain X11 session: a pixmap as the root window's background, published
// through _XROOTPMAP_ID and ESETROOT_PMAP_ID for terminals and panels that show it through.

#include <memory>
#include <string>

#include "shells/linux/shells.h"

namespace vistorra {

// create() throws ShellError when DISPLAY is unset or its server cannot be reached.
std::unique_ptr<DesktopShellFactory> makeX11RootShellFactory(EnvironmentReader environment = processEnvironment());

// Shows the BMP file at bmpPath on every screen of display, centred at its own size on black,
// and frees the pixmap of the previous setter. Throws ShellError with the reason on failure.
void setX11RootWallpaper(const std::string& display, const std::string& bmpPath);

} // namespace vistorra
