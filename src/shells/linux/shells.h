#pragma once
// The desktop shells of Linux sessions: one factory per desktop's own way of setting the
// wallpaper, and the choice among them by the session's environment.

#include <functional>
#include <memory>
#include <string>

#include "platform/desktop_shell.h"

namespace vistorra {

enum class DesktopKind {
    Unknown,  // nothing recognised: the X11 root window when there is a display
    X11Root,  // a plain X11 session or window manager: root pixmap with _XROOTPMAP_ID
    Gnome,    // GNOME, Ubuntu, Budgie, Unity, Pantheon, GNOME Flashback: org.gnome.desktop.background
    Cinnamon, // org.cinnamon.desktop.background
    Mate,     // org.mate.background, a plain path
    Xfce,     // xfconf xfce4-desktop, every monitor and workspace
    Plasma,   // org.kde.PlasmaShell evaluateScript
    Lxqt,     // pcmanfm-qt's desktop
    Sway,     // sway and other wlroots compositors
};

// Reads one environment variable; empty when unset. Tests pass their own.
using EnvironmentReader = std::function<std::string(const char* name)>;

// This process's own environment.
EnvironmentReader processEnvironment();

// The desktop of the session described by XDG_CURRENT_DESKTOP, DESKTOP_SESSION,
// WAYLAND_DISPLAY, SWAYSOCK and DISPLAY.
DesktopKind detectDesktop(const EnvironmentReader& environment);

// The factory for a desktop. Its create() throws ShellError when that desktop's service is
// absent (no display, no session bus, schema not installed, no compositor socket).
std::unique_ptr<DesktopShellFactory> makeShellFactory(DesktopKind kind);

// The factory for the session this process runs in.
std::unique_ptr<DesktopShellFactory> makeSessionShellFactory();

} // namespace vistorra
