// The D-Bus desktop shells against the real settings stores (dconf through GSettings, xfconfd)
// on a private session bus, and Plasma's shell through a stand-in that speaks its protocol.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "shells/dbus_test_support.h"
#include "shells/linux/dbus_shells.h"
#include "shells/linux/plasma_script.h"
#include "shells/linux/wallpaper_alias.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using testing::BareBus;
using testing::inodeOf;
using testing::runCommand;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeSolidBmp;

const std::string kChecks = VISTORRA_TEST_SOURCES;

// A program folder whose name has what paths may hold: spaces, quotes, a backslash, a
// percent sign, a hash, a newline, Cyrillic.
std::string awkwardFolder(const TempDir& dir)
{
    return dir.mkdir("Мои \"обои\" o'k \\ 100% #1\nend").string();
}

std::string uriToPath(const std::string& uri)
{
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    std::string result = path ? path : "";
    g_free(path);
    return result;
}

std::string pathToUri(const std::string& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

// ---------------------------------------------------------------- GNOME, Cinnamon, MATE

void xfconfSetForTest();
std::string xfconfLastImageForTest();

struct GSettingsCase {
    const char* name;
    DesktopKind kind;
    const char* schema;
    std::vector<const char*> keys; // all hold the picture
    bool uri;
};

// One key read back by the gsettings tool, in a process of its own, from the real store.
std::string gsettingsGet(const char* schema, const char* key)
{
    const auto result = runCommand({"gsettings", "get", schema, key});
    EXPECT_EQ(result.status, 0) << result.err;
    GVariant* value = g_variant_parse(nullptr, result.out.c_str(), nullptr, nullptr, nullptr);
    if (!value) {
        return "<unparsable: " + result.out + ">";
    }
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    return text;
}

void PrintTo(const GSettingsCase& c, std::ostream* out)
{
    *out << c.name;
}

class GSettingsShellTest : public ::testing::TestWithParam<GSettingsCase> {};

TEST_P(GSettingsShellTest, EveryChangeReachesTheStoreAsANewValueAndLeavesTheStyle)
{
    const GSettingsCase& c = GetParam();
    TempDir dir;
    const std::string prepared = awkwardFolder(dir) + "/Orravist.bmp";
    writeSolidBmp(prepared, 2, 2, 255, 0, 0);
    ASSERT_EQ(runCommand({"gsettings", "set", c.schema, "picture-options", "centered"}).status, 0);

    // Watched from a second settings object, as the desktop watches it.
    GSettings* watcher = g_settings_new(c.schema);
    int changes = 0;
    const std::string signal = std::string("changed::") + c.keys.front();
    g_signal_connect(watcher, signal.c_str(),
                     G_CALLBACK(+[](GSettings*, gchar*, gpointer count) { ++*static_cast<int*>(count); }), &changes);
    g_free(g_settings_get_string(watcher, c.keys.front())); // a key is watched once it has been read

    auto factory = makeGnomeShellFactory(c.kind);
    std::vector<std::string> seen;
    for (int change = 1; change <= 2; ++change) {
        auto shell = factory->create();
        shell->setWallpaper(prepared);
        shell->applyChanges();

        const std::string value = gsettingsGet(c.schema, c.keys.front());
        const std::string path = c.uri ? uriToPath(value) : value;
        EXPECT_EQ(inodeOf(path), inodeOf(prepared)) << "the setting does not name the prepared file: " << value;
        if (c.uri) {
            EXPECT_EQ(value, pathToUri(path)) << "not a well-formed file URI";
        }
        for (const char* key : c.keys) {
            EXPECT_EQ(gsettingsGet(c.schema, key), value) << key;
        }
        seen.push_back(value);

        const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        while (changes < change && g_get_monotonic_time() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        EXPECT_EQ(changes, change) << "change " << change << " was not announced";
    }
    EXPECT_NE(seen[0], seen[1]) << "the same value twice is not seen as a change";
    EXPECT_EQ(gsettingsGet(c.schema, "picture-options"), "centered");
    g_object_unref(watcher);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, GSettingsShellTest,
    ::testing::Values(
        GSettingsCase{
            "Gnome", DesktopKind::Gnome, "org.gnome.desktop.background", {"picture-uri", "picture-uri-dark"}, true},
        GSettingsCase{"Cinnamon", DesktopKind::Cinnamon, "org.cinnamon.desktop.background", {"picture-uri"}, true},
        GSettingsCase{"Mate", DesktopKind::Mate, "org.mate.background", {"picture-filename"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder name that is not UTF-8 fits a URI (percent-encoded) but no text setting: the
// desktops that want a plain path are left as they were, quietly, like a refused change.
TEST(DBusShells, FolderNameThatIsNotUtf8)
{
    TempDir dir;
    const std::string prepared = dir.mkdir("bad\xff\xfename").string() + "/Orravist.bmp";
    writeSolidBmp(prepared, 1, 1, 5, 5, 5);
    xfconfSetForTest();
    const std::string mateBefore = gsettingsGet("org.mate.background", "picture-filename");
    // GNOME last: only the newest two names of the picture are kept.
    for (auto make : {+[] { return makeGnomeShellFactory(DesktopKind::Mate); }, +[] { return makeXfceShellFactory(); },
                      +[] { return makeGnomeShellFactory(DesktopKind::Gnome); }}) {
        auto shell = make()->create();
        EXPECT_NO_THROW(shell->setWallpaper(prepared));
        EXPECT_NO_THROW(shell->applyChanges());
    }
    const std::string uri = gsettingsGet("org.gnome.desktop.background", "picture-uri");
    EXPECT_NE(uri.find("bad%FF%FEname"), std::string::npos) << uri;
    EXPECT_EQ(inodeOf(uriToPath(uri)), inodeOf(prepared));
    EXPECT_EQ(gsettingsGet("org.mate.background", "picture-filename"), mateBefore);
    EXPECT_EQ(xfconfLastImageForTest(), "/old.png");
}

// These change process-wide state that GIO reads once (the schema list, the settings store),
// so each runs in a process of its own; a failure to find them must be an error, not an abort.
class GSettingsMissingTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    static void expectRefusedByAll()
    {
        for (DesktopKind kind : {DesktopKind::Gnome, DesktopKind::Cinnamon, DesktopKind::Mate}) {
            try {
                makeGnomeShellFactory(kind)->create();
                std::fprintf(stderr, "created a shell for desktop %d\n", static_cast<int>(kind));
                std::exit(1);
            } catch (const ShellError&) {
            }
        }
        std::exit(0);
    }
};

TEST_F(GSettingsMissingTest, SchemaNotInstalledIsAnError)
{
    TempDir empty;
    EXPECT_EXIT(
        {
            ::setenv("XDG_DATA_DIRS", empty.path().c_str(), 1);
            expectRefusedByAll();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GSettingsMissingTest, SettingsKeptOnlyInMemoryIsAnError)
{
    EXPECT_EXIT(
        {
            ::setenv("GSETTINGS_BACKEND", "memory", 1);
            expectRefusedByAll();
        },
        ::testing::ExitedWithCode(0), "");
}

// GNOME before 42 has no key for the dark style: only picture-uri is written.
TEST_F(GSettingsMissingTest, GnomeSchemaWithoutDarkKeyGetsTheOneKey)
{
    TempDir dir;
    dir.write("schemas/org.gnome.desktop.background.gschema.xml",
              "<schemalist><schema id='org.gnome.desktop.background' path='/org/gnome/desktop/background/'>"
              "<key name='picture-uri' type='s'><default>''</default></key>"
              "<key name='picture-options' type='s'><default>'zoom'</default></key>"
              "</schema></schemalist>");
    const std::string schemas = (dir.path() / "schemas").string();
    ASSERT_EQ(runCommand({"glib-compile-schemas", schemas}).status, 0);
    const std::string prepared = dir.path().string() + "/Orravist.bmp";
    writeSolidBmp(prepared, 1, 1, 0, 0, 0);
    EXPECT_EXIT(
        {
            ::setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1);
            ::setenv("XDG_DATA_DIRS", dir.path().c_str(), 1);
            auto shell = makeGnomeShellFactory(DesktopKind::Gnome)->create();
            shell->setWallpaper(prepared);
            shell->applyChanges();
            GSettings* settings = g_settings_new("org.gnome.desktop.background");
            gchar* uri = g_settings_get_string(settings, "picture-uri");
            const bool ok = inodeOf(uriToPath(uri)) == inodeOf(prepared);
            std::fprintf(stderr, "picture-uri is %s\n", uri);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- every desktop: no service

struct FactoryCase {
    const char* name;
    std::unique_ptr<DesktopShellFactory> (*make)();
};

const FactoryCase kAllFactories[] = {
    {"Gnome", [] { return makeGnomeShellFactory(DesktopKind::Gnome); }},
    {"Cinnamon", [] { return makeGnomeShellFactory(DesktopKind::Cinnamon); }},
    {"Mate", [] { return makeGnomeShellFactory(DesktopKind::Mate); }},
    {"Xfce", [] { return makeXfceShellFactory(); }},
    {"Plasma", [] { return makePlasmaShellFactory(); }},
};

// The tests' own session bus starts on demand only the settings stores, whatever else the
// machine has installed (a file manager that xfdesktop would start, other desktops' daemons).
TEST(PrivateSession, StartsOnlyTheSettingsStoresOnDemand)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    std::vector<std::string> names;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) {
        names.emplace_back(name);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    g_object_unref(bus);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ca.desrt.dconf", "org.freedesktop.DBus", "org.xfce.Xfconf"}));
}

TEST(DBusShellFactories, NoSessionBusIsAnErrorAndStartsNoBus)
{
    TempDir runtime; // no bus socket in it
    ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedEnv display("DISPLAY", ":0"); // where GIO would otherwise try to autolaunch a bus
    for (const FactoryCase& c : kAllFactories) {
        EXPECT_THROW(c.make()->create(), ShellError) << c.name;
    }
}

TEST(DBusShellFactories, BusWithoutTheDesktopsServicesIsAnError)
{
    BareBus bus;
    ASSERT_FALSE(bus.address().empty());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    for (const FactoryCase& c : kAllFactories) {
        EXPECT_THROW(c.make()->create(), ShellError) << c.name;
    }
}

// ---------------------------------------------------------------- XFCE

constexpr const char* kXfconf = "org.xfce.Xfconf";

GVariant* xfconfCall(const char* method, GVariant* parameters, const GVariantType* reply)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GError* error = nullptr;
    GVariant* result = g_dbus_connection_call_sync(bus, kXfconf, "/org/xfce/Xfconf", kXfconf, method, parameters, reply,
                                                   G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_EQ(error, nullptr) << method << ": " << (error ? error->message : "");
    if (error) {
        g_error_free(error);
    }
    g_object_unref(bus);
    return result;
}

void xfconfSet(const std::string& key, GVariant* value)
{
    GVariant* reply = xfconfCall("SetProperty", g_variant_new("(ssv)", "xfce4-desktop", key.c_str(), value), nullptr);
    if (reply) {
        g_variant_unref(reply);
    }
}

// Every property of the desktop's channel, as text.
std::map<std::string, std::string> xfconfDesktop()
{
    std::map<std::string, std::string> properties;
    GVariant* reply =
        xfconfCall("GetAllProperties", g_variant_new("(ss)", "xfce4-desktop", "/"), G_VARIANT_TYPE("(a{sv})"));
    if (!reply) {
        return properties;
    }
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a{sv})", &iter);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            properties[key] = g_variant_get_string(value, nullptr);
        } else {
            gchar* text = g_variant_print(value, FALSE);
            properties[key] = text;
            g_free(text);
        }
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return properties;
}

constexpr const char* kTestImageKey = "/backdrop/screen0/monitorA/workspace0/last-image";

void xfconfSetForTest()
{
    xfconfSet(kTestImageKey, g_variant_new_string("/old.png"));
}

std::string xfconfLastImageForTest()
{
    return xfconfDesktop()[kTestImageKey];
}

std::string changeOnXfce(const std::string& prepared)
{
    auto shell = makeXfceShellFactory()->create();
    shell->setWallpaper(prepared);
    shell->applyChanges();
    return prepared;
}

TEST(XfconfShell, EveryMonitorAndWorkspaceGetsEveryChangeAsANewValue)
{
    TempDir dir;
    const std::string prepared = awkwardFolder(dir) + "/Orravist.bmp";
    writeSolidBmp(prepared, 2, 2, 0, 255, 0);
    const std::vector<std::string> images = {
        "/backdrop/screen0/monitorHDMI-1/workspace0/last-image",
        "/backdrop/screen0/monitorHDMI-1/workspace1/last-image",
        "/backdrop/screen0/monitoreDP-1/workspace0/last-image",
        "/backdrop/screen0/monitoreDP-1/workspace3/last-image",
    };
    for (const std::string& key : images) {
        xfconfSet(key, g_variant_new_string("/usr/share/backgrounds/old.png"));
    }
    xfconfSet("/backdrop/screen0/monitorHDMI-1/workspace0/image-style", g_variant_new_int32(1));
    xfconfSet("/backdrop/screen0/monitorHDMI-1/workspace0/image-path-note", g_variant_new_string("kept"));

    std::vector<std::string> seen;
    for (int change = 0; change < 2; ++change) {
        changeOnXfce(prepared);
        const auto after = xfconfDesktop();
        const std::string& first = after.at(images.front());
        EXPECT_EQ(inodeOf(first), inodeOf(prepared)) << first;
        for (const std::string& key : images) {
            EXPECT_EQ(after.at(key), first) << key;
        }
        EXPECT_EQ(after.at("/backdrop/screen0/monitorHDMI-1/workspace0/image-style"), "1");
        EXPECT_EQ(after.at("/backdrop/screen0/monitorHDMI-1/workspace0/image-path-note"), "kept");
        EXPECT_EQ(after.size(), images.size() + 2) << "properties were added";
        seen.push_back(first);
    }
    EXPECT_NE(seen[0], seen[1]);
}

// Before xfdesktop has stored any picture, the workspaces it has other settings for get one;
// with no settings at all, the first workspace of the first monitor in the numbered form.
TEST(XfconfShell, WithoutStoredPicturesTheKnownWorkspacesGetOne)
{
    TempDir dir;
    const std::string prepared = dir.path().string() + "/Orravist.bmp";
    writeSolidBmp(prepared, 1, 1, 0, 0, 255);

    changeOnXfce(prepared);
    auto after = xfconfDesktop();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(inodeOf(after["/backdrop/screen0/monitor0/workspace0/last-image"]), inodeOf(prepared));

    xfconfSet("/backdrop/screen0/monitorDP-2/workspace1/image-style", g_variant_new_int32(5));
    xfconfSet("/backdrop/screen0/monitorDP-2/workspace1/color-style", g_variant_new_int32(0));
    xfconfSet("/backdrop/screen0/monitorDP-2/single-workspace-mode", g_variant_new_boolean(TRUE));
    GVariant* reset = xfconfCall(
        "ResetProperty",
        g_variant_new("(ssb)", "xfce4-desktop", "/backdrop/screen0/monitor0/workspace0/last-image", FALSE), nullptr);
    if (reset) {
        g_variant_unref(reset);
    }
    changeOnXfce(prepared);
    after = xfconfDesktop();
    EXPECT_EQ(after.size(), 4u);
    EXPECT_EQ(inodeOf(after["/backdrop/screen0/monitorDP-2/workspace1/last-image"]), inodeOf(prepared));
}

// ---------------------------------------------------------------- KDE Plasma

// Plasma's shell as seen on the bus: org.kde.plasmashell owning /PlasmaShell with
// org.kde.PlasmaShell.evaluateScript(s). It records each script, and refuses them on demand
// as the real one does when widgets are locked.
class PlasmaShellDouble {
public:
    explicit PlasmaShellDouble(bool refuse) : refuse_(refuse), thread_([this] { run(); })
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return started_; });
    }
    ~PlasmaShellDouble()
    {
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return loop_ != nullptr || !owned_; });
        }
        if (loop_) {
            g_main_loop_quit(loop_);
        }
        thread_.join();
    }
    bool owned() const { return owned_; }
    std::vector<std::string> scripts()
    {
        std::lock_guard lock(mutex_);
        return scripts_;
    }

private:
    void run()
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node =
            g_dbus_node_info_new_for_xml("<node><interface name='org.kde.PlasmaShell'><method name='evaluateScript'>"
                                         "<arg type='s' name='script' direction='in'/></method></interface></node>",
                                         nullptr);
        static const GDBusInterfaceVTable kVTable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               GDBusMethodInvocation* invocation,
               gpointer self) { static_cast<PlasmaShellDouble*>(self)->evaluate(parameters, invocation); },
            nullptr,
            nullptr,
            {}};
        g_dbus_connection_register_object(bus, "/PlasmaShell", node->interfaces[0], &kVTable, this, nullptr, nullptr);
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.kde.plasmashell", 4u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        {
            std::lock_guard lock(mutex_);
            owned_ = result == 1;
            loop_ = loop;
            started_ = true;
        }
        ready_.notify_all();
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    void evaluate(GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        const gchar* script = nullptr;
        g_variant_get(parameters, "(&s)", &script);
        {
            std::lock_guard lock(mutex_);
            scripts_.emplace_back(script);
        }
        if (refuse_) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "Widgets are locked");
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    const bool refuse_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    std::atomic<bool> owned_ = false;
    GMainLoop* loop_ = nullptr;
    std::vector<std::string> scripts_;
    std::thread thread_;
};

// Runs script in a JavaScript engine with desktopCount stand-in desktops; true when each
// ends up showing expectedImage with the image plugin and nothing else was written.
bool scriptSetsEveryDesktop(const std::string& script, const std::string& expectedImage, int desktopCount)
{
    TempDir dir;
    const std::string file = dir.write("script.js", script).string();
    const auto result =
        runCommand({"node", kChecks + "/plasma_script_check.js", file, expectedImage, std::to_string(desktopCount)});
    EXPECT_EQ(result.err, "");
    return result.status == 0;
}

TEST(PlasmaShell, EachChangeRunsAScriptThatShowsTheNewNameOnEveryDesktop)
{
    PlasmaShellDouble plasma(false);
    ASSERT_TRUE(plasma.owned());
    TempDir dir;
    const std::string prepared = awkwardFolder(dir) + "/Orravist.bmp";
    writeSolidBmp(prepared, 2, 2, 9, 9, 9);

    auto factory = makePlasmaShellFactory();
    for (int change = 0; change < 2; ++change) {
        auto shell = factory->create();
        shell->setWallpaper(prepared);
        shell->applyChanges();
    }
    const auto scripts = plasma.scripts();
    ASSERT_EQ(scripts.size(), 2u);
    std::vector<std::string> images;
    for (const std::string& script : scripts) {
        const std::string folder = prepared.substr(0, prepared.rfind('/') + 1) + kAliasFolderName;
        bool matched = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string url = pathToUri(entry.path().string());
            if (script.find(url) != std::string::npos) {
                EXPECT_TRUE(scriptSetsEveryDesktop(script, url, 3)) << script;
                EXPECT_EQ(inodeOf(entry.path()), inodeOf(prepared));
                images.push_back(url);
                matched = true;
            }
        }
        EXPECT_TRUE(matched) << "no current name of the picture in\n" << script;
    }
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NE(images[0], images[1]) << "Plasma would not reload the same name";
}

TEST(PlasmaShell, RefusedScriptIsNotAFailure)
{
    PlasmaShellDouble plasma(true);
    ASSERT_TRUE(plasma.owned());
    TempDir dir;
    const std::string prepared = dir.path().string() + "/Orravist.bmp";
    writeSolidBmp(prepared, 1, 1, 1, 2, 3);
    auto shell = makePlasmaShellFactory()->create();
    shell->setWallpaper(prepared);
    EXPECT_NO_THROW(shell->applyChanges());
    EXPECT_EQ(plasma.scripts().size(), 1u);
}

TEST(PlasmaShell, NoShellRunningIsAnError)
{
    EXPECT_THROW(makePlasmaShellFactory()->create(), ShellError);
}

// What a JavaScript engine reads back from each literal is the text put in, whatever it
// holds; bytes that are not UTF-8 come back as U+FFFD.
TEST(JavaScriptStringLiteral, EngineReadsBackTheText)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"file:///home/user/Orravist.bmp", "file:///home/user/Orravist.bmp"},
        {"\"; desktops = null; \"", "\"; desktops = null; \""},
        {"it's", "it's"},
        {"back\\slash\\", "back\\slash\\"},
        {"line\nbreak\r\ttab", "line\nbreak\r\ttab"},
        {std::string("nul\0byte\x01\x1f\x7f", 12), std::string("nul\0byte\x01\x1f\x7f", 12)},
        {"</script><!--", "</script><!--"},
        {"обои ☃ 😀", "обои ☃ 😀"},
        {"sep\u2028para\u2029", "sep\u2028para\u2029"},
        {"bad \xff \xc0\xaf \xed\xa0\x80 \xe2\x82", "bad \uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD"},
        {"${x}`", "${x}`"},
    };
    std::string literals;
    for (const auto& [text, expected] : cases) {
        const std::string literal = javaScriptStringLiteral(text);
        for (char c : literal) {
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << "raw control character in " << literal;
        }
        EXPECT_EQ(literal.find("\u2028"), std::string::npos);
        EXPECT_EQ(literal.find("\u2029"), std::string::npos);
        literals += literal + "\n";
    }
    TempDir dir;
    const std::string file = dir.write("literals.txt", literals).string();
    const auto result = runCommand({"node", kChecks + "/js_literal_check.js", file});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    for (const auto& [text, expected] : cases) {
        std::string hex;
        std::getline(lines, hex);
        std::string expectedHex;
        for (unsigned char c : expected) {
            static constexpr char kHex[] = "0123456789abcdef";
            expectedHex += kHex[c >> 4];
            expectedHex += kHex[c & 15];
        }
        EXPECT_EQ(hex, expectedHex) << javaScriptStringLiteral(text);
    }
}

} // namespace
} // namespace vistorra
