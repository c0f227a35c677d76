// The GNOME family: the wallpaper is a GSettings key stored by dconf. GNOME and its relatives
// read a file URI (and, since GNOME 42, a second one for the dark style), Cinnamon a URI
// under its own schema, MATE a plain path. The picture's style keys are left alone.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <optional>
#include <string>
#include <vector>

#include "shells/linux/dbus_shells.h"
#include "shells/linux/session_bus.h"

namespace vistorra {
namespace {

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

struct Desktop {
    const char* schema;
    bool uri;                          // a file:// URI, else a plain path
    std::vector<const char*> required; // keys a usable schema has
    std::vector<const char*> optional; // keys written when the installed schema has them
};

const Desktop& desktopFor(DesktopKind kind)
{
    static const Desktop kGnome{"org.gnome.desktop.background", true, {"picture-uri"}, {"picture-uri-dark"}};
    static const Desktop kCinnamon{"org.cinnamon.desktop.background", true, {"picture-uri"}, {}};
    static const Desktop kMate{"org.mate.background", false, {"picture-filename"}, {}};
    switch (kind) {
    case DesktopKind::Cinnamon:
        return kCinnamon;
    case DesktopKind::Mate:
        return kMate;
    default:
        return kGnome;
    }
}

bool isStringKey(GSettingsSchema* schema, const char* name)
{
    if (!g_settings_schema_has_key(schema, name)) {
        return false;
    }
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, name);
    const bool isString = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING);
    g_settings_schema_key_unref(key);
    return isString;
}

class GSettingsShell final : public DesktopShell {
public:
    GSettingsShell(GObjectPtr<GSettings> settings, std::vector<const char*> keys, bool uri)
        : settings_(std::move(settings)), keys_(std::move(keys)), uri_(uri)
    {
        // Both keys of the GNOME schema change together, in one write.
        g_settings_delay(settings_.get());
    }

    void setWallpaper(const std::string& path) override
    {
        const std::optional<std::string> value = valueFor(pathForDesktop(path));
        if (!value) {
            return;
        }
        for (const char* key : keys_) {
            g_settings_set_string(settings_.get(), key, value->c_str());
        }
    }

    void applyChanges() override
    {
        g_settings_apply(settings_.get());
        g_settings_sync();
    }

private:
    std::optional<std::string> valueFor(const std::string& path) const
    {
        if (!uri_) {
            return utf8Path(path);
        }
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (!uri || path.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        return std::string(uri.get());
    }

    GObjectPtr<GSettings> settings_;
    std::vector<const char*> keys_;
    bool uri_;
};

class GSettingsShellFactory final : public DesktopShellFactory {
public:
    explicit GSettingsShellFactory(DesktopKind kind) : desktop_(desktopFor(kind)) {}

    std::shared_ptr<DesktopShell> create() override
    {
        // Without a bus dconf keeps writes in memory and no desktop ever sees them.
        GObjectPtr<GDBusConnection> bus = openSessionBus();

        // g_settings_new aborts the process on a schema that is not installed.
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        SchemaPtr schema(source ? g_settings_schema_source_lookup(source, desktop_.schema, TRUE) : nullptr);
        if (!schema) {
            throw ShellError(std::string("settings schema ") + desktop_.schema + " is not installed");
        }
        if (!g_settings_schema_get_path(schema.get())) {
            throw ShellError(std::string("settings schema ") + desktop_.schema + " has no fixed path");
        }
        std::vector<const char*> keys;
        for (const char* key : desktop_.required) {
            if (!isStringKey(schema.get(), key)) {
                throw ShellError(std::string("settings schema ") + desktop_.schema + " has no text key " + key);
            }
            keys.push_back(key);
        }
        for (const char* key : desktop_.optional) {
            if (isStringKey(schema.get(), key)) {
                keys.push_back(key);
            }
        }

        GSettingsBackend* backend = g_settings_backend_get_default(); // owned by us: a new reference
        const std::string backendType = G_OBJECT_TYPE_NAME(backend);
        g_object_unref(backend);
        if (backendType == "GMemorySettingsBackend") {
            throw ShellError("settings are kept in memory only: no settings store is installed");
        }
        if (backendType == "DConfSettingsBackend" && !serviceAvailable(bus.get(), "ca.desrt.dconf")) {
            throw ShellError("the settings service ca.desrt.dconf is not available");
        }

        GObjectPtr<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
        return std::make_shared<GSettingsShell>(std::move(settings), std::move(keys), desktop_.uri);
    }

private:
    const Desktop& desktop_;
};

} // namespace

std::unique_ptr<DesktopShellFactory> makeGnomeShellFactory(DesktopKind kind)
{
    return std::make_unique<GSettingsShellFactory>(kind);
}

} // namespace vistorra
