// The wallpaper as a desktop draws it, on a virtual X display with a private session bus, the
// screen read back pixel by pixel: xfdesktop driven through xfconfd, and gnome-flashback's
// background driven through GSettings (dconf).
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "shells/dbus_test_support.h"
#include "shells/linux/dbus_shells.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using testing::Child;
using testing::runCommand;
using testing::TempDir;
using testing::writeSolidBmp;

// What a desktop takes at the most to start or to draw a picture: only a fault takes this long,
// however loaded the machine.
constexpr int kGenerousSeconds = 120;

// An Xvfb of its own, named by DISPLAY while it lives, whose screen is read back pixel by pixel.
class VirtualDisplay {
public:
    VirtualDisplay() : server_({"200x150x24"}), name_(server_.display()) { ::setenv("DISPLAY", name_.c_str(), 1); }
    ~VirtualDisplay() { ::unsetenv("DISPLAY"); }
    bool ok() const { return !name_.empty(); }

    // The colour of one screen pixel as "#RRGGBB".
    std::string pixel(int x, int y) const
    {
        const auto result = runCommand({"import", "-display", name_, "-window", "root", "-crop",
                                        "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:-"});
        // "# ImageMagick pixel enumeration: ..." then "0,0: (255,0,0)  #FF0000  red".
        const auto line = result.out.find('\n');
        const auto hash = line == std::string::npos ? line : result.out.find('#', line);
        return hash == std::string::npos ? "none: " + result.out + result.err : result.out.substr(hash, 7);
    }

    // Waits up to timeoutSeconds for the pixel to take the colour; true when it did.
    bool waitForPixel(int x, int y, const std::string& colour, int timeoutSeconds) const
    {
        const gint64 deadline = g_get_monotonic_time() + timeoutSeconds * G_USEC_PER_SEC;
        while (!sameColour(pixel(x, y), colour)) {
            if (g_get_monotonic_time() >= deadline) {
                return false;
            }
            g_usleep(200 * 1000);
        }
        return true;
    }

    // xfdesktop shades a picture a little as it draws it: #FF0000 shows as #F40606.
    static bool sameColour(const std::string& seen, const std::string& expected)
    {
        if (seen.size() != 7 || expected.size() != 7) {
            return false;
        }
        for (int channel = 0; channel < 3; ++channel) {
            const int a = std::stoi(seen.substr(1 + 2 * channel, 2), nullptr, 16);
            const int b = std::stoi(expected.substr(1 + 2 * channel, 2), nullptr, 16);
            if (std::abs(a - b) > 16) {
                return false;
            }
        }
        return true;
    }

private:
    testing::Xvfb server_;
    std::string name_;
};

bool xfdesktopHasStoredAPicture()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "GetAllProperties",
                                    g_variant_new("(ss)", "xfce4-desktop", "/backdrop"), G_VARIANT_TYPE("(a{sv})"),
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    bool found = false;
    if (reply) {
        GVariant* properties = g_variant_get_child_value(reply, 0);
        found = g_variant_n_children(properties) > 0;
        g_variant_unref(properties);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return found;
}

// Hands the desktop solid pictures, always under the same name, and checks that each one
// reaches the screen. A desktop may store its first picture before it listens for changes:
// until a grey picture shows, it is not ready.
void expectEveryChangeOfTheSameFileShows(const VirtualDisplay& display, DesktopShellFactory& factory)
{
    TempDir dir;
    const std::string prepared = dir.path().string() + "/Orravist.bmp";
    const auto change = [&](unsigned char r, unsigned char g, unsigned char b) {
        writeSolidBmp(prepared, 40, 30, r, g, b);
        auto shell = factory.create();
        shell->setWallpaper(prepared);
        shell->applyChanges();
    };
    const gint64 deadline = g_get_monotonic_time() + kGenerousSeconds * G_USEC_PER_SEC;
    bool ready = false;
    while (!ready && g_get_monotonic_time() < deadline) {
        change(128, 128, 128);
        ready = display.waitForPixel(100, 75, "#808080", 2);
    }
    ASSERT_TRUE(ready) << "the desktop never drew a picture; the screen shows " << display.pixel(100, 75);

    const struct {
        unsigned char r, g, b;
        const char* colour;
    } changes[] = {{255, 0, 0, "#FF0000"}, {0, 0, 255, "#0000FF"}, {0, 255, 0, "#00FF00"}};
    for (const auto& next : changes) {
        change(next.r, next.g, next.b);
        EXPECT_TRUE(display.waitForPixel(100, 75, next.colour, kGenerousSeconds))
            << "expected " << next.colour << ", the screen shows " << display.pixel(100, 75);
        EXPECT_TRUE(VirtualDisplay::sameColour(display.pixel(1, 1), next.colour)) << display.pixel(1, 1);
    }
}

TEST(DesktopPixels, Xfdesktop)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    Child desktop({"xfdesktop", "--disable-wm-check"});
    const gint64 deadline = g_get_monotonic_time() + kGenerousSeconds * G_USEC_PER_SEC;
    bool started = false;
    while (!(started = xfdesktopHasStoredAPicture()) && g_get_monotonic_time() < deadline) {
        g_usleep(100 * 1000);
    }
    ASSERT_TRUE(started) << "xfdesktop stored no picture within " << kGenerousSeconds << " s";
    expectEveryChangeOfTheSameFileShows(display, *makeXfceShellFactory());
}

bool schemaInstalled(const char* id)
{
    GSettingsSchema* schema = g_settings_schema_source_lookup(g_settings_schema_source_get_default(), id, TRUE);
    if (schema) {
        g_settings_schema_unref(schema);
    }
    return schema != nullptr;
}

// gnome-flashback with only its root-window background module: without a window manager its
// desktop window would stay 1x1 pixel. The picture fills the screen (zoom), without a fade.
void keepOnlyFlashbacksRootBackground()
{
    GSettings* flashback = g_settings_new("org.gnome.gnome-flashback");
    GSettingsSchema* schema = nullptr;
    g_object_get(flashback, "settings-schema", &schema, nullptr);
    gchar** keys = g_settings_schema_list_keys(schema);
    for (gchar** name = keys; *name != nullptr; ++name) {
        GSettingsSchemaKey* key = g_settings_schema_get_key(schema, *name);
        if (g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN)) {
            g_settings_set_boolean(flashback, *name, FALSE);
        }
        g_settings_schema_key_unref(key);
    }
    g_strfreev(keys);
    g_settings_schema_unref(schema);
    g_settings_set_boolean(flashback, "root-background", TRUE);
    GSettings* fade = g_settings_new("org.gnome.gnome-flashback.desktop.background");
    g_settings_set_boolean(fade, "fade", FALSE);
    GSettings* background = g_settings_new("org.gnome.desktop.background");
    g_settings_set_string(background, "picture-options", "zoom");
    g_settings_sync();
    for (GSettings* settings : {flashback, fade, background}) {
        g_object_unref(settings);
    }
}

TEST(DesktopPixels, GnomeFlashbackRootBackground)
{
    ASSERT_TRUE(schemaInstalled("org.gnome.gnome-flashback") &&
                schemaInstalled("org.gnome.gnome-flashback.desktop.background"))
        << "gnome-flashback is not installed (scripts/setup installs it)";
    keepOnlyFlashbacksRootBackground();
    VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    Child desktop({"gnome-flashback"}, {"XDG_CURRENT_DESKTOP=GNOME-Flashback:GNOME"});
    expectEveryChangeOfTheSameFileShows(display, *makeGnomeShellFactory(DesktopKind::Gnome));
}

} // namespace
} // namespace vistorra
