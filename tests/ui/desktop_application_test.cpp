// The program started as its menu entry starts it (--unique, in its data folder), on Xvfb with
// a private session bus and no notification area: a second start reaches the running copy
// over org.freedesktop.Application and ends, and the running copy does what was asked; a
// first start that nothing can reach opens its options window and says how to get an icon.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <xcb/xcb.h>

#include "support/child.h"
#include "support/temp_dir.h"
#include "support/tiny_bmp.h"
#include "ui/qt/desktop_application.h"
#include "x_session.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::TempDir;
using testing::waitUntil;

const std::string kProgram = std::string(VISTORRA_PROGRAMS) + "/vistorra";

// What a command prints, up to its end.
std::string output(const std::vector<std::string>& argv)
{
    TempDir dir;
    const std::string file = (dir.path() / "out").string();
    std::string command = "exec";
    for (const auto& a : argv) {
        command += " '" + a + "'";
    }
    Child shell({"sh", "-c", command + " > '" + file + "' 2>/dev/null"});
    shell.wait(std::chrono::seconds(30));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool busNameOwned(const QString& name)
{
    return output({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.NameHasOwner", "string:" + name.toStdString()})
               .find("boolean true") != std::string::npos;
}

// The colour the root window shows at the middle of the options window of process pid, as
// the server composes it; nullopt while no such window is mapped.
std::optional<std::uint32_t> optionsWindowOnScreen(pid_t pid)
{
    std::istringstream ids(
        output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Опции Vistorra$"}));
    std::string id;
    if (!(ids >> id)) {
        return std::nullopt;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::optional<std::uint32_t> colour;
    const xcb_window_t window = static_cast<xcb_window_t>(std::stoul(id));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (auto* place =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr)) {
        if (auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
            const auto x = static_cast<std::int16_t>(place->dst_x + geometry->width / 2);
            const auto y = static_cast<std::int16_t>(place->dst_y + geometry->height / 2);
            if (auto* image = xcb_get_image_reply(
                    c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, x, y, 1, 1, ~0u), nullptr)) {
                const std::uint8_t* d = xcb_get_image_data(image);
                colour = static_cast<std::uint32_t>(d[2]) << 16 | d[1] << 8 | d[0];
                std::free(image);
            }
            std::free(geometry);
        }
        std::free(place);
    }
    xcb_disconnect(c);
    return colour;
}

// The options window shows on the screen: the root is black there without it.
bool optionsWindowShows(pid_t pid)
{
    const auto colour = optionsWindowOnScreen(pid);
    return colour && *colour != 0;
}

class DesktopApplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xvfb.ok());
        ASSERT_TRUE(bus.ok());
        busName = qt::applicationBusName(fs::canonical(dir.path()).string());
    }

    // A data folder whose list holds one folder of one picture; no change at start.
    void writeSettingsWithAPicture()
    {
        dir.write("pictures/a.bmp", testing::tinyBmp(10, 20, 30));
        dir.write("folder.dat", dir.withSlash() + "pictures\r\n");
        dir.write("Init.ini", "[System]\r\nInterval=1:00:00\r\nCheckStartChange=0\r\n"
                              "[TFormSettingDirectoryStorage]\r\nCount=1\r\nItem0=1\r\n");
    }

    Child start(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), kProgram);
        return Child(arguments, {}, true, dir.path().string());
    }

    testing::ExportedXvfb xvfb;
    testing::ExportedSessionBus bus;
    TempDir dir;
    QString busName;
};

TEST_F(DesktopApplication, ASecondStartReachesTheRunningCopyAndEnds)
{
    writeSettingsWithAPicture();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::function<bool(pid_t)> done;
    } cases[] = {
        {"plain start: the options window", {"--unique"}, optionsWindowShows},
        {"\"Опции...\" action", {"--unique", "--action=options"}, optionsWindowShows},
        {"\"Сменить сейчас!\" action",
         {"--unique", "--action=change-now"},
         [this](pid_t) { return fs::exists(dir.path() / "Orravist.bmp"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.path() / "Orravist.bmp");
        Child first = start({"--unique"});
        ASSERT_TRUE(waitUntil([&] { return busNameOwned(busName); }, std::chrono::seconds(30)));
        EXPECT_FALSE(c.done(first.pid())) << "done before the second start";

        Child second = start(c.arguments);
        EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0) << "the second start should hand over and end";
        EXPECT_TRUE(waitUntil([&] { return c.done(first.pid()); }, std::chrono::seconds(30)));
        EXPECT_EQ(first.wait(std::chrono::milliseconds(0)), -1) << "the running copy ended";
    }
}

TEST_F(DesktopApplication, StartsInOtherFoldersOrByHandRunOnTheirOwn)
{
    writeSettingsWithAPicture();
    Child first = start({"--unique"});
    ASSERT_TRUE(waitUntil([&] { return busNameOwned(busName); }, std::chrono::seconds(30)));

    // Another data folder has a name of its own; a start by hand claims none.
    TempDir other;
    const QString otherName = qt::applicationBusName(fs::canonical(other.path()).string());
    EXPECT_NE(otherName, busName);
    Child elsewhere({kProgram, "--unique"}, {}, true, other.path().string());
    EXPECT_TRUE(waitUntil([&] { return busNameOwned(otherName); }, std::chrono::seconds(30)));
    // The copy by hand makes the start-up change its settings ask for: it did not hand over.
    dir.write("Init.ini", "[System]\r\nInterval=1:00:00\r\nCheckStartChange=1\r\n"
                          "[TFormSettingDirectoryStorage]\r\nCount=1\r\nItem0=1\r\n");
    Child byHand = start({});
    EXPECT_TRUE(waitUntil([&] { return fs::exists(dir.path() / "Orravist.bmp"); }, std::chrono::seconds(30)));
    EXPECT_EQ(byHand.wait(std::chrono::milliseconds(0)), -1) << "the copy started by hand ended";
    EXPECT_FALSE(optionsWindowShows(first.pid()));
}

TEST_F(DesktopApplication, AFirstStartThatNothingCanReachOpensItsOptionsAndSaysHowToGetAnIcon)
{
    // No folder list yet, no notification area. The notification goes to the session bus,
    // where a monitor sees it (no notification daemon runs).
    const std::string calls = (dir.path() / "notify.txt").string();
    Child monitor({"sh", "-c",
                   "exec dbus-monitor --session \"interface='org.freedesktop.Notifications',member='Notify'\" > '" +
                       calls + "'"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(calls) && fs::file_size(calls) > 0; }, std::chrono::seconds(30)));

    Child program = start({"--unique"});
    EXPECT_TRUE(waitUntil([&] { return optionsWindowShows(program.pid()); }, std::chrono::seconds(60)));
    EXPECT_TRUE(waitUntil(
        [&] {
            std::ifstream in(calls);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().find("gnome-shell-extension-appindicator") != std::string::npos;
        },
        std::chrono::seconds(30)));
}

} // namespace
} // namespace vistorra
