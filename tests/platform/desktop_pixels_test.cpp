// The wallpaper as a desktop draws it: xfdesktop on a virtual X display, driven through
// xfconfd on a private session bus, and the screen read back pixel by pixel.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dbus_test_support.h"
#include "platform/linux/dbus_shells.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using testing::runCommand;
using testing::TempDir;
using testing::writeSolidBmp;

// A child process killed with the test.
class Child {
public:
    explicit Child(std::vector<std::string> argv, int* readFd = nullptr)
    {
        std::vector<gchar*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(
                nullptr, args.data(), nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, &pid_, nullptr, readFd, nullptr, &error)) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
            g_error_free(error);
        }
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    GPid pid_ = 0;
};

// A virtual display of its own: Xvfb picks a free number and tells it on a pipe.
class VirtualDisplay {
public:
    VirtualDisplay()
        : server_({"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "200x150x24"}, &fd_)
    {
        char c = 0;
        while (fd_ >= 0 && ::read(fd_, &c, 1) == 1 && c != '\n') {
            number_ += c;
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
        name_ = ":" + number_;
        ::setenv("DISPLAY", name_.c_str(), 1);
    }
    ~VirtualDisplay() { ::unsetenv("DISPLAY"); }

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
    int fd_ = -1;
    Child server_;
    std::string number_;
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

TEST(XfdesktopPixels, EveryChangeOfTheSameFileShowsTheNewPicture)
{
    VirtualDisplay display;
    Child desktop({"xfdesktop", "--disable-wm-check"});
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!xfdesktopHasStoredAPicture() && g_get_monotonic_time() < deadline) {
        g_usleep(100 * 1000);
    }
    ASSERT_TRUE(xfdesktopHasStoredAPicture()) << "xfdesktop did not start";

    TempDir dir;
    const std::string prepared = dir.path().string() + "/Orravist.bmp";
    auto factory = makeXfceShellFactory();
    const auto change = [&](unsigned char r, unsigned char g, unsigned char b) {
        writeSolidBmp(prepared, 40, 30, r, g, b);
        auto shell = factory->create();
        shell->setWallpaper(prepared);
        shell->applyChanges();
    };

    // xfdesktop stores its first picture before it listens for changes: until a grey picture
    // shows, it is not ready.
    bool ready = false;
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
        change(128, 128, 128);
        ready = display.waitForPixel(100, 75, "#808080", 2);
    }
    ASSERT_TRUE(ready) << "xfdesktop never drew a picture; the screen shows " << display.pixel(100, 75);

    const struct {
        unsigned char r, g, b;
        const char* colour;
    } changes[] = {{255, 0, 0, "#FF0000"}, {0, 0, 255, "#0000FF"}, {0, 255, 0, "#00FF00"}};
    for (const auto& next : changes) {
        change(next.r, next.g, next.b);
        EXPECT_TRUE(display.waitForPixel(100, 75, next.colour, 15))
            << "expected " << next.colour << ", the screen shows " << display.pixel(100, 75);
        EXPECT_TRUE(VirtualDisplay::sameColour(display.pixel(1, 1), next.colour)) << display.pixel(1, 1);
    }
}

} // namespace
} // namespace vistorra
