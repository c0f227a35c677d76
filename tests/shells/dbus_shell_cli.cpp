// Hands one picture to one desktop's shell, as a wallpaper change does: for trying the
// shells by hand and for the checks against real desktops that do not run in CI.
//   dbus_shell_cli gnome|cinnamon|mate|xfce|plasma PICTURE
#include <cstdio>
#include <cstring>

#include "shells/linux/dbus_shells.h"

int main(int argc, char** argv)
{
    using namespace vistorra;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s gnome|cinnamon|mate|xfce|plasma PICTURE\n", argv[0]);
        return 2;
    }
    std::unique_ptr<DesktopShellFactory> factory;
    const std::string desktop = argv[1];
    if (desktop == "gnome") {
        factory = makeGnomeShellFactory(DesktopKind::Gnome);
    } else if (desktop == "cinnamon") {
        factory = makeGnomeShellFactory(DesktopKind::Cinnamon);
    } else if (desktop == "mate") {
        factory = makeGnomeShellFactory(DesktopKind::Mate);
    } else if (desktop == "xfce") {
        factory = makeXfceShellFactory();
    } else if (desktop == "plasma") {
        factory = makePlasmaShellFactory();
    } else {
        std::fprintf(stderr, "unknown desktop %s\n", argv[1]);
        return 2;
    }
    try {
        auto shell = factory->create();
        shell->setWallpaper(argv[2]);
        shell->applyChanges();
    } catch (const ShellError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
