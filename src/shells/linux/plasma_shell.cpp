// KDE Plasma: the wallpaper lives in each desktop containment's configuration, which the
// shell lets a script change through org.kde.PlasmaShell.evaluateScript.
#include <optional>
#include <string>

#include "shells/linux/dbus_shells.h"
#include "shells/linux/plasma_script.h"
#include "shells/linux/session_bus.h"

namespace vistorra {
namespace {

constexpr const char* kService = "org.kde.plasmashell";
constexpr int kCallTimeoutMs = 20000; // a script over many desktops takes a while

class PlasmaShell final : public DesktopShell {
public:
    explicit PlasmaShell(GObjectPtr<GDBusConnection> bus) : bus_(std::move(bus)) {}

    void setWallpaper(const std::string& path) override
    {
        // A new file name each time: Plasma does not reload a rewritten file under a name it
        // already shows.
        const std::string alias = pathForDesktop(path);
        GCharPtr url(g_filename_to_uri(alias.c_str(), nullptr, nullptr));
        if (url && alias.find('\0') == std::string::npos) {
            script_ = plasmaWallpaperScript(url.get());
        }
    }

    void applyChanges() override
    {
        if (!script_) {
            return;
        }
        GError* error = nullptr;
        GVariantPtr reply(g_dbus_connection_call_sync(bus_.get(), kService, "/PlasmaShell", "org.kde.PlasmaShell",
                                                      "evaluateScript", g_variant_new("(s)", script_->c_str()), nullptr,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                                      &error));
        GErrorPtr ignored(error);
    }

private:
    GObjectPtr<GDBusConnection> bus_;
    std::optional<std::string> script_;
};

class PlasmaShellFactory final : public DesktopShellFactory {
public:
    std::shared_ptr<DesktopShell> create() override
    {
        GObjectPtr<GDBusConnection> bus = openSessionBus();
        if (!nameHasOwner(bus.get(), kService)) {
            throw ShellError("the Plasma shell is not running");
        }
        return std::make_shared<PlasmaShell>(std::move(bus));
    }
};

} // namespace

std::unique_ptr<DesktopShellFactory> makePlasmaShellFactory()
{
    return std::make_unique<PlasmaShellFactory>();
}

} // namespace vistorra
