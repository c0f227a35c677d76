#pragma once
// The desktops whose wallpaper is a setting behind the session bus: the GNOME family
// (GNOME, Ubuntu, Budgie, Unity, Pantheon, GNOME Flashback), Cinnamon and MATE through
// GSettings, XFCE through xfconf, KDE Plasma through its shell's scripting interface.

#include <memory>

#include "shells/linux/shells.h"

namespace vistorra {

// kind is Gnome, Cinnamon or Mate.
std::unique_ptr<DesktopShellFactory> makeGnomeShellFactory(DesktopKind kind);
std::unique_ptr<DesktopShellFactory> makeXfceShellFactory();
std::unique_ptr<DesktopShellFactory> makePlasmaShellFactory();

} // namespace vistorra
