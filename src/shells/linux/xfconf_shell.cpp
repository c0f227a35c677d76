// XFCE: xfdesktop keeps one wallpaper per monitor and workspace in the xfconf channel
// "xfce4-desktop", under /backdrop/screen<n>/monitor<name>/workspace<n>/last-image, and
// redraws when one of them changes. Every such key gets the new picture, so it shows on every
// monitor and workspace. The keys for the style of the picture are left alone.
#include <optional>
#include <set>
#include <string>

#include "shells/linux/dbus_shells.h"
#include "shells/linux/session_bus.h"

namespace vistorra {
namespace {

constexpr const char* kService = "org.xfce.Xfconf";
constexpr const char* kPath = "/org/xfce/Xfconf";
constexpr const char* kInterface = "org.xfce.Xfconf";
constexpr const char* kChannel = "xfce4-desktop";
constexpr int kCallTimeoutMs = 10000;
constexpr std::string_view kLastImage = "/last-image";

// "/backdrop/screen0/monitorHDMI-1/workspace2/" when key lies under a workspace of a monitor.
std::optional<std::string> workspacePrefix(std::string_view key)
{
    static constexpr std::string_view kRoot = "/backdrop/";
    static constexpr std::string_view kLevels[] = {"screen", "monitor", "workspace"};
    if (key.substr(0, kRoot.size()) != kRoot) {
        return std::nullopt;
    }
    std::size_t at = kRoot.size();
    for (std::string_view level : kLevels) {
        const std::size_t end = key.find('/', at);
        if (end == std::string_view::npos || end - at <= level.size() || key.substr(at, level.size()) != level) {
            return std::nullopt;
        }
        at = end + 1;
    }
    return std::string(key.substr(0, at));
}

// The last-image keys to write: every one there is; failing that, one under each workspace
// that has other backdrop keys; failing that, the first workspace of the first monitor in
// the numbered form, which is all that can be known without asking xfdesktop.
std::set<std::string> lastImageKeys(GDBusConnection* bus)
{
    std::set<std::string> existing;
    std::set<std::string> derived;
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, kService, kPath, kInterface, "GetAllProperties", g_variant_new("(ss)", kChannel, "/backdrop"),
        G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
    GErrorPtr owned(error);
    if (reply) {
        GVariantIter* properties = nullptr;
        g_variant_get(reply.get(), "(a{sv})", &properties);
        const gchar* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_loop(properties, "{&sv}", &name, &value)) {
            const std::string_view key(name);
            if (key.size() > kLastImage.size() && key.substr(key.size() - kLastImage.size()) == kLastImage) {
                existing.insert(std::string(key));
            } else if (auto prefix = workspacePrefix(key)) {
                derived.insert(*prefix + "last-image");
            }
        }
        g_variant_iter_free(properties);
    }
    if (!existing.empty()) {
        return existing;
    }
    if (!derived.empty()) {
        return derived;
    }
    return {"/backdrop/screen0/monitor0/workspace0/last-image"};
}

class XfconfShell final : public DesktopShell {
public:
    explicit XfconfShell(GObjectPtr<GDBusConnection> bus) : bus_(std::move(bus)) {}

    void setWallpaper(const std::string& path) override { path_ = utf8Path(pathForDesktop(path)); }

    void applyChanges() override
    {
        if (!path_) {
            return;
        }
        for (const std::string& key : lastImageKeys(bus_.get())) {
            GError* error = nullptr;
            GVariantPtr reply(g_dbus_connection_call_sync(
                bus_.get(), kService, kPath, kInterface, "SetProperty",
                g_variant_new("(ssv)", kChannel, key.c_str(), g_variant_new_string(path_->c_str())), nullptr,
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
            GErrorPtr ignored(error);
        }
    }

private:
    GObjectPtr<GDBusConnection> bus_;
    std::optional<std::string> path_;
};

class XfconfShellFactory final : public DesktopShellFactory {
public:
    std::shared_ptr<DesktopShell> create() override
    {
        GObjectPtr<GDBusConnection> bus = openSessionBus();
        if (!serviceAvailable(bus.get(), kService)) {
            throw ShellError("the XFCE settings service org.xfce.Xfconf is not available");
        }
        return std::make_shared<XfconfShell>(std::move(bus));
    }
};

} // namespace

std::unique_ptr<DesktopShellFactory> makeXfceShellFactory()
{
    return std::make_unique<XfconfShellFactory>();
}

} // namespace vistorra
