// Choosing the desktop shell from the session's environment, and the shells' refusals when
// their desktop's service is absent.
#include "shells/linux/shells.h"

#include <gtest/gtest.h>

#include <map>

#include "shells/linux/lxqt_shell.h"
#include "shells/linux/sway_shell.h"
#include "shells/linux/x11_root_shell.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using Environment = std::map<std::string, std::string>;

EnvironmentReader readerOf(Environment environment)
{
    return [environment = std::move(environment)](const char* name) {
        const auto it = environment.find(name);
        return it == environment.end() ? std::string() : it->second;
    };
}

TEST(DetectDesktop, NamesTheSessionsDesktop)
{
    const struct {
        Environment environment;
        DesktopKind expected;
    } cases[] = {
        {{{"XDG_CURRENT_DESKTOP", "GNOME"}}, DesktopKind::Gnome},
        {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, DesktopKind::Gnome},
        {{{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, DesktopKind::Gnome},
        {{{"XDG_CURRENT_DESKTOP", "Unity"}}, DesktopKind::Gnome},
        {{{"XDG_CURRENT_DESKTOP", "Pantheon"}}, DesktopKind::Gnome},
        {{{"XDG_CURRENT_DESKTOP", "GNOME-Flashback:GNOME"}}, DesktopKind::Gnome},
        {{{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, DesktopKind::Cinnamon},
        {{{"XDG_CURRENT_DESKTOP", "cinnamon"}}, DesktopKind::Cinnamon},
        {{{"XDG_CURRENT_DESKTOP", "MATE"}}, DesktopKind::Mate},
        {{{"XDG_CURRENT_DESKTOP", "XFCE"}}, DesktopKind::Xfce},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}}, DesktopKind::Plasma},
        {{{"XDG_CURRENT_DESKTOP", "LXQt"}}, DesktopKind::Lxqt},
        {{{"XDG_CURRENT_DESKTOP", "sway"}}, DesktopKind::Sway},
        {{{"XDG_CURRENT_DESKTOP", "Hyprland"}}, DesktopKind::Sway},
        {{{"XDG_CURRENT_DESKTOP", "river:wlroots"}}, DesktopKind::Sway},
        {{{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", ":0"}}, DesktopKind::X11Root},
        // The first name this program knows wins; unknown ones are passed over.
        {{{"XDG_CURRENT_DESKTOP", "Acme:KDE:GNOME"}}, DesktopKind::Plasma},
        {{{"XDG_CURRENT_DESKTOP", "::mate:"}}, DesktopKind::Mate},
        // The list beats the session name, the session name beats the sockets.
        {{{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DESKTOP_SESSION", "gnome"}}, DesktopKind::Xfce},
        {{{"DESKTOP_SESSION", "plasma"}, {"WAYLAND_DISPLAY", "wayland-0"}}, DesktopKind::Plasma},
        {{{"DESKTOP_SESSION", "/usr/share/xsessions/mate"}}, DesktopKind::Mate},
        {{{"DESKTOP_SESSION", "gnome-xorg"}}, DesktopKind::Gnome},
        {{{"DESKTOP_SESSION", "ubuntu-wayland"}}, DesktopKind::Gnome},
        {{{"DESKTOP_SESSION", "Lubuntu"}}, DesktopKind::Lxqt},
        {{{"DESKTOP_SESSION", "xfce.desktop"}}, DesktopKind::Xfce},
        {{{"XDG_CURRENT_DESKTOP", "Acme"}, {"DESKTOP_SESSION", "acme"}, {"DISPLAY", ":1"}}, DesktopKind::X11Root},
        {{{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}, {"DISPLAY", ":0"}}, DesktopKind::Sway},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}, DesktopKind::Sway},
        {{{"DISPLAY", ":0"}}, DesktopKind::X11Root},
        {{}, DesktopKind::Unknown},
        {{{"XDG_CURRENT_DESKTOP", "Acme"}}, DesktopKind::Unknown},
    };
    for (const auto& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.environment) {
            described += name + "=" + value + " ";
        }
        EXPECT_EQ(detectDesktop(readerOf(c.environment)), c.expected) << described;
    }
}

TEST(SwayShell, QuotesThePathForSwaysParserOrRefusesIt)
{
    EXPECT_EQ(swayBackgroundCommand("/home/u/Картинки/a b;c,d&(e)*~.bmp"),
              "output * bg \"'/home/u/Картинки/a b;c,d&(e)*~.bmp'\" fill");
    for (const char* path : {"", "/a/it's.bmp", "/a/\"q\".bmp", "/a/b\\c.bmp", "/a/$(reboot).bmp", "/a/$HOME.bmp",
                             "/a/`id`.bmp", "/a/line\nbreak.bmp", "/a/tab\t.bmp"}) {
        EXPECT_THROW(swayBackgroundCommand(path), ShellError) << path;
    }
}

TEST(ShellFactories, CreateThrowsWhenTheDesktopsServiceIsAbsent)
{
    testing::TempDir noProcesses;
    const struct {
        const char* what;
        std::unique_ptr<DesktopShellFactory> factory;
    } cases[] = {
        {"X11 without DISPLAY", makeX11RootShellFactory(readerOf({}))},
        {"sway without SWAYSOCK or WAYLAND_DISPLAY", makeSwayShellFactory(readerOf({{"DISPLAY", ":0"}}))},
        {"sway with a dead socket",
         makeSwayShellFactory(readerOf({{"SWAYSOCK", (noProcesses.path() / "no-such.sock").string()}}))},
        {"sway with a socket path too long for a socket address",
         makeSwayShellFactory(readerOf({{"SWAYSOCK", "/" + std::string(200, 's')}}))},
        {"LXQt without pcmanfm-qt and without DISPLAY",
         makeLxqtShellFactory(readerOf({}), noProcesses.path().string())},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.factory->create(), ShellError) << c.what;
    }
}

TEST(LxqtShell, FindsPcmanfmDesktopOfThisUserOnly)
{
    using namespace std::string_literals;
    testing::TempDir proc;
    EXPECT_FALSE(pcmanfmDesktopRunning(proc.path().string()));
    proc.write("17/cmdline", "pcmanfm-qt\0--profile=lxqt\0"s);
    proc.write("18/cmdline", "/usr/bin/pcmanfm-qtx\0--desktop\0"s);
    proc.write("self-ish/cmdline", "pcmanfm-qt\0--desktop\0"s);
    EXPECT_FALSE(pcmanfmDesktopRunning(proc.path().string()));
    proc.write("19/cmdline", "/usr/bin/pcmanfm-qt\0--profile=lxqt\0--desktop\0"s);
    EXPECT_TRUE(pcmanfmDesktopRunning(proc.path().string()));
    EXPECT_FALSE(pcmanfmDesktopRunning((proc.path() / "missing").string()));
}

} // namespace
} // namespace vistorra
