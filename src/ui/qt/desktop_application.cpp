#include "ui/qt/desktop_application.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>
#include <QVariantMap>
#include <cstdlib>
#include <unistd.h>

namespace vistorra::qt {
namespace {

constexpr const char* kApplicationInterface = "org.freedesktop.Application";
constexpr int kHandOverTimeoutMs = 20000;

// FNV-1a: a short, stable name for a folder's path.
std::uint64_t folderHash(const std::string& folder)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : folder) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

// What the desktop passes on to the window it activates (the launching token), when set.
QVariantMap platformData()
{
    QVariantMap data;
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token != nullptr && *token != '\0') {
        data.insert(QStringLiteral("activation-token"), QString::fromUtf8(token));
    }
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id != nullptr && *id != '\0') {
        data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(id));
    }
    return data;
}

} // namespace

LaunchRequest parseLaunchRequest(int argc, char** argv)
{
    LaunchRequest request;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--unique")) {
            request.unique = true;
        } else if (argument.startsWith(QLatin1String("--action="))) {
            request.action = argument.mid(9);
        }
    }
    return request;
}

QString applicationBusName(const std::string& folder)
{
    return QStringLiteral("org.vistorra.vistorra.Folder_%1").arg(folderHash(folder), 16, 16, QLatin1Char('0'));
}

QString applicationObjectPath(const QString& busName)
{
    return QLatin1Char('/') + QString(busName).replace(QLatin1Char('.'), QLatin1Char('/'));
}

ApplicationService::ApplicationService(std::function<void()> activate,
                                       std::function<void(const QString&)> activateAction)
    : activate_(std::move(activate)), activateAction_(std::move(activateAction))
{
}

bool ApplicationService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() != QLatin1String(kApplicationInterface)) {
        return false;
    }
    // The session bus admits only its user, but a bus may be set up to admit others: the
    // program obeys only its own user's clients.
    const auto caller = connection.interface()->serviceUid(message.service());
    if (!caller.isValid() || caller.value() != ::getuid()) {
        connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not this user's client")));
        return true;
    }
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (member == QLatin1String("Activate") || member == QLatin1String("Open")) {
        QTimer::singleShot(0, [this] { activate_(); });
    } else if (member == QLatin1String("ActivateAction") && !arguments.isEmpty()) {
        const QString action = arguments.first().toString();
        QTimer::singleShot(0, [this, action] { activateAction_(action); });
    } else {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }
    connection.send(message.createReply());
    return true;
}

QString ApplicationService::introspect(const QString&) const
{
    return QStringLiteral(R"(<interface name="org.freedesktop.Application">
  <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
  <method name="Open"><arg type="as" name="uris" direction="in"/><arg type="a{sv}" name="platform_data" direction="in"/></method>
  <method name="ActivateAction"><arg type="s" name="action_name" direction="in"/><arg type="av" name="parameter" direction="in"/><arg type="a{sv}" name="platform_data" direction="in"/></method>
</interface>
)");
}

std::optional<bool> claimOrHandOver(const QString& busName, const LaunchRequest& request, ApplicationService& service)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    const QString path = applicationObjectPath(busName);
    // Served before the name is taken, so that a caller who sees the name finds the object.
    bus.registerVirtualObject(path, &service);
    const auto claimed = bus.interface()->registerService(busName, QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered) {
        return std::nullopt;
    }
    bus.unregisterObject(path);
    QDBusMessage call = QDBusMessage::createMethodCall(busName, path, QLatin1String(kApplicationInterface),
                                                       request.action.isEmpty() ? QStringLiteral("Activate")
                                                                                : QStringLiteral("ActivateAction"));
    if (request.action.isEmpty()) {
        call << platformData();
    } else {
        // No parameter: an empty array of variants ("av").
        QDBusArgument noParameter;
        noParameter.beginArray(QMetaType::fromType<QDBusVariant>());
        noParameter.endArray();
        call << request.action << QVariant::fromValue(noParameter) << platformData();
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void notifyNoNotificationArea()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Vistorra") << 0u << QStringLiteral("vistorra") << QStringLiteral("Vistorra")
         << QString::fromUtf8("Значок программы не виден: у рабочего стола нет области уведомлений. В GNOME "
                              "установите и включите расширение AppIndicator (пакет "
                              "gnome-shell-extension-appindicator). Окно «Опции...» откроется и при новом "
                              "запуске программы из меню.")
         << QStringList{} << QVariantMap{} << -1;
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

} // namespace vistorra::qt
