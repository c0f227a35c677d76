#pragma once
// The program started from its menu entry, in its data folder, as a desktop application: one
// copy per data folder, reachable on the session bus through org.freedesktop.Application. A
// second start from the menu hands its request to the running copy and ends; its options
// window then opens, or the desktop action's menu command runs. Started by hand, without
// --unique, the program runs as an independent copy as it always has.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace vistorra::qt {

// What a start asks for, from its command line.
struct LaunchRequest {
    bool unique = false; // --unique: one copy per data folder (the menu entry's launcher)
    // The desktop action: "change-now" ("Сменить сейчас!") or "options" ("Опции..."), from
    // --action=NAME; empty for a plain start.
    QString action;
};
LaunchRequest parseLaunchRequest(int argc, char** argv);

// The bus name and object path of the copy running in folder: a name of its own for every
// data folder, so that copies in different folders never meet.
QString applicationBusName(const std::string& folder);
QString applicationObjectPath(const QString& busName);

// Serves org.freedesktop.Application for the running copy. activate opens the options
// window; activateAction runs a desktop action's command. Both are called from the event
// loop after the caller has its answer, since a change may take a while.
class ApplicationService final : public QDBusVirtualObject {
public:
    ApplicationService(std::function<void()> activate, std::function<void(const QString&)> activateAction);
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    std::function<void()> activate_;
    std::function<void(const QString&)> activateAction_;
};

// Claims busName for this copy and serves the interface at its object path. Returns
// std::nullopt when this copy now owns the name (or there is no session bus: the copy runs
// on its own), else whether the running copy took the request.
std::optional<bool> claimOrHandOver(const QString& busName, const LaunchRequest& request, ApplicationService& service);

// Tells the user, through the desktop's notifications, how to get the program's icon shown.
void notifyNoNotificationArea();

} // namespace vistorra::qt
