#include "shells/linux/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/desktop_shell.h"
#include "shells/linux/wallpaper_alias.h"

namespace vistorra {
namespace {

// D-Bus addresses escape every byte outside a small safe set as %XX.
std::string escapeAddressValue(const std::string& value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : value) {
        if (g_ascii_isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace

bool nameHasOwner(GDBusConnection* bus, const char* name)
{
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
    GErrorPtr owned(error);
    gboolean result = FALSE;
    if (reply) {
        g_variant_get(reply.get(), "(b)", &result);
    }
    return result;
}

std::string sessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return address;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return "unix:path=" + escapeAddressValue(socket);
        }
    }
    throw ShellError("no session bus");
}

GObjectPtr<GDBusConnection> openSessionBus()
{
    const std::string address = sessionBusAddress();
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    GErrorPtr owned(error);
    if (!bus) {
        throw ShellError(std::string("cannot reach the session bus: ") + (error ? error->message : "unknown error"));
    }
    // A private connection must not end the program when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    return bus;
}

bool serviceAvailable(GDBusConnection* bus, const char* name)
{
    if (nameHasOwner(bus, name)) {
        return true;
    }
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
    GErrorPtr owned(error);
    if (!reply) {
        return false;
    }
    GVariantIter* names = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    bool found = false;
    const gchar* each = nullptr;
    while (!found && g_variant_iter_loop(names, "&s", &each)) {
        found = g_strcmp0(each, name) == 0;
    }
    g_variant_iter_free(names);
    return found;
}

std::optional<std::string> utf8Path(const std::string& path)
{
    if (path.find('\0') != std::string::npos ||
        !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
        return std::nullopt;
    }
    return path;
}

std::string pathForDesktop(const std::string& preparedPath)
{
    std::string absolute = preparedPath;
    if (!absolute.empty() && absolute.front() != '/') {
        GCharPtr full(g_canonicalize_filename(preparedPath.c_str(), nullptr));
        absolute = full.get();
    }
    try {
        return makeWallpaperAlias(absolute);
    } catch (const ShellError&) {
        return absolute;
    }
}

} // namespace vistorra
