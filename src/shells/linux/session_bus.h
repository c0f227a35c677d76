#pragma once
// What the D-Bus desktop shells share: owning GLib objects, reaching the session bus without
// letting GIO start a bus of its own, and asking whether a service can answer.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

namespace vistorra {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the per-user socket in
// XDG_RUNTIME_DIR. Throws ShellError when neither is there; GIO would otherwise autolaunch a
// private bus that no desktop listens on.
std::string sessionBusAddress();

// A private connection to the session bus for one shell object; throws ShellError.
GObjectPtr<GDBusConnection> openSessionBus();

// True when name has an owner now.
bool nameHasOwner(GDBusConnection* bus, const char* name);

// True when name has an owner now, or when the bus can start its service on demand.
bool serviceAvailable(GDBusConnection* bus, const char* name);

// The file name of path as UTF-8, the encoding every desktop setting and D-Bus string
// needs; empty when the bytes are not UTF-8 (the desktop cannot be told such a name).
std::optional<std::string> utf8Path(const std::string& path);

// The path the desktop is given for one change: a new name for the prepared file each time
// (see wallpaper_alias.h), or the path itself when no new name can be made.
std::string pathForDesktop(const std::string& preparedPath);

} // namespace vistorra
