#pragma once

#include <memory>

#include "platform/desktop_shell.h"
#include "platform/linux/shells.h"

namespace vistorra {

std::unique_ptr<DesktopShellFactory> makeGnomeShellFactory(DesktopKind kind); // Gnome, Cinnamon, Mate
std::unique_ptr<DesktopShellFactory> makeXfceShellFactory();
std::unique_ptr<DesktopShellFactory> makePlasmaShellFactory();

} // namespace vistorra
