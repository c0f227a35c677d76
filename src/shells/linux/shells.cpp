#include "shells/linux/shells.h"

#include <cstdlib>
#include <string_view>

#include "shells/linux/dbus_shells.h"
#include "shells/linux/lxqt_shell.h"
#include "shells/linux/sway_shell.h"
#include "shells/linux/x11_root_shell.h"

namespace vistorra {
namespace {

struct DesktopName {
    std::string_view name; // lower case
    DesktopKind kind;
};

// The names sessions give themselves in XDG_CURRENT_DESKTOP and DESKTOP_SESSION.
constexpr DesktopName kDesktopNames[] = {
    {"gnome", DesktopKind::Gnome},
    {"gnome-flashback", DesktopKind::Gnome},
    {"gnome-classic", DesktopKind::Gnome},
    {"ubuntu", DesktopKind::Gnome},
    {"budgie", DesktopKind::Gnome},
    {"budgie-desktop", DesktopKind::Gnome},
    {"unity", DesktopKind::Gnome},
    {"pantheon", DesktopKind::Gnome},
    {"pop", DesktopKind::Gnome},
    {"x-cinnamon", DesktopKind::Cinnamon},
    {"cinnamon", DesktopKind::Cinnamon},
    {"cinnamon2d", DesktopKind::Cinnamon},
    {"mate", DesktopKind::Mate},
    {"xfce", DesktopKind::Xfce},
    {"xfce4", DesktopKind::Xfce},
    {"xubuntu", DesktopKind::Xfce},
    {"kde", DesktopKind::Plasma},
    {"plasma", DesktopKind::Plasma},
    {"plasmawayland", DesktopKind::Plasma},
    {"plasmax11", DesktopKind::Plasma},
    {"kde-plasma", DesktopKind::Plasma},
    {"lxqt", DesktopKind::Lxqt},
    {"lubuntu", DesktopKind::Lxqt},
    {"sway", DesktopKind::Sway},
    {"wlroots", DesktopKind::Sway},
    {"hyprland", DesktopKind::Sway},
    {"river", DesktopKind::Sway},
    {"wayfire", DesktopKind::Sway},
    {"labwc", DesktopKind::Sway},
    {"dwl", DesktopKind::Sway},
    {"i3", DesktopKind::X11Root},
    {"openbox", DesktopKind::X11Root},
    {"fluxbox", DesktopKind::X11Root},
    {"icewm", DesktopKind::X11Root},
    {"awesome", DesktopKind::X11Root},
    {"bspwm", DesktopKind::X11Root},
    {"dwm", DesktopKind::X11Root},
    {"herbstluftwm", DesktopKind::X11Root},
    {"xmonad", DesktopKind::X11Root},
    {"windowmaker", DesktopKind::X11Root},
    {"fvwm", DesktopKind::X11Root},
    {"jwm", DesktopKind::X11Root},
};

std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

DesktopKind kindOfName(std::string_view name)
{
    const std::string lower = lowerAscii(name);
    for (const auto& known : kDesktopNames) {
        if (known.name == lower) {
            return known.kind;
        }
    }
    return DesktopKind::Unknown;
}

// DESKTOP_SESSION may be a path to the session file and may carry a variant ("gnome-xorg",
// "ubuntu-wayland", "plasma.desktop").
DesktopKind kindOfSession(std::string_view session)
{
    session = session.substr(session.find_last_of('/') + 1);
    if (const auto dot = session.find('.'); dot != std::string_view::npos) {
        session = session.substr(0, dot);
    }
    if (const DesktopKind kind = kindOfName(session); kind != DesktopKind::Unknown) {
        return kind;
    }
    const auto dash = session.find('-');
    return dash == std::string_view::npos ? DesktopKind::Unknown : kindOfName(session.substr(0, dash));
}

} // namespace

EnvironmentReader processEnvironment()
{
    return [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
}

DesktopKind detectDesktop(const EnvironmentReader& environment)
{
    // A colon-separated list, most specific first ("ubuntu:GNOME", "Budgie:GNOME").
    const std::string current = environment("XDG_CURRENT_DESKTOP");
    for (std::size_t start = 0; start <= current.size();) {
        const std::size_t end = std::min(current.find(':', start), current.size());
        if (const DesktopKind kind = kindOfName(std::string_view(current).substr(start, end - start));
            kind != DesktopKind::Unknown) {
            return kind;
        }
        start = end + 1;
    }
    if (const DesktopKind kind = kindOfSession(environment("DESKTOP_SESSION")); kind != DesktopKind::Unknown) {
        return kind;
    }
    // An unnamed Wayland compositor shows no X root window (not even through Xwayland); swaybg
    // works on any that offers the layer shell.
    if (!environment("SWAYSOCK").empty() || !environment("WAYLAND_DISPLAY").empty()) {
        return DesktopKind::Sway;
    }
    if (!environment("DISPLAY").empty()) {
        return DesktopKind::X11Root;
    }
    return DesktopKind::Unknown;
}

std::unique_ptr<DesktopShellFactory> makeShellFactory(DesktopKind kind)
{
    switch (kind) {
    case DesktopKind::Gnome:
    case DesktopKind::Cinnamon:
    case DesktopKind::Mate:
        return makeGnomeShellFactory(kind);
    case DesktopKind::Xfce:
        return makeXfceShellFactory();
    case DesktopKind::Plasma:
        return makePlasmaShellFactory();
    case DesktopKind::Lxqt:
        return makeLxqtShellFactory();
    case DesktopKind::Sway:
        return makeSwayShellFactory();
    case DesktopKind::X11Root:
    case DesktopKind::Unknown:
        break;
    }
    return makeX11RootShellFactory();
}

std::unique_ptr<DesktopShellFactory> makeSessionShellFactory()
{
    return makeShellFactory(detectDesktop(processEnvironment()));
}

} // namespace vistorra
