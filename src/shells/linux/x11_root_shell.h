#pragma once
// The wallpaper of a plain X11 session: a pixmap as the root window's background, published
// through _XROOTPMAP_ID and ESETROOT_PMAP_ID for terminals and panels that show it through.
// The picture is centred on each monitor; the shell object that showed it paints it again
// for the new layout when the monitors change, until the next change replaces the object.

#include <memory>
#include <string>

#include "shells/linux/shells.h"

namespace vistorra {

// create() throws ShellError when DISPLAY is unset or its server cannot be reached.
std::unique_ptr<DesktopShellFactory> makeX11RootShellFactory(EnvironmentReader environment = processEnvironment());

// Shows the BMP file at bmpPath on every screen of display, centred at its own size on each
// monitor, black around, and frees the pixmap of the previous setter. Draws from picture, the
// file's contents already in memory, when given. Throws ShellError with the reason on failure.
void setX11RootWallpaper(const std::string& display, const std::string& bmpPath,
                         std::shared_ptr<const Bitmap> picture = nullptr);

} // namespace vistorra
