// The program: the Qt front end over the window logic, with the system's adapters.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "adapters/linux/exit_signals.h"
#include "app/form_setting.h"
#include "app/system_adapters.h"
#include "shells/linux/shells.h"
#include "ui/qt/application_identity.h"
#include "ui/qt/desktop_application.h"
#include "ui/qt/qt_view.h"

namespace {

// How long a start from the menu waits for a notification area before it opens the options
// window of a program with no folders yet: the tray host polls every three seconds.
constexpr int kNoNotificationAreaGraceMs = 5000;

void runDesktopAction(vistorra::FormSetting& form, const QString& action)
{
    if (action == QLatin1String("change-now")) {
        form.RunHandler([&] { form.ChangeWallExecute(); });
    } else if (action == QLatin1String("options")) {
        form.RunHandler([&] { form.MOptionsClick(); });
    }
}

} // namespace

int main(int argc, char** argv)
{
    // First of all, so that no signal to end finds the program without its handler.
    const int exitSignals = vistorra::watchExitSignals();
    // The program writes nothing to the console, Qt's own diagnostics included.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Without any display the program still rotates the wallpaper, with no window to show.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication app(argc, argv); // also sets the C locale from the environment
    vistorra::qt::setApplicationIdentity();
    QApplication::setQuitOnLastWindowClosed(false);

    const auto system = vistorra::makeSystemAdapters();
    const auto shells = vistorra::makeSessionShellFactory();
    const char* home = std::getenv("HOME");

    vistorra::qt::QtView view(system->folders(), system->collation(), home != nullptr ? home : "/");
    vistorra::FormSetting form(vistorra::systemPlatform(*system, *shells), view);
    form.setFolderSource(system->folders(), system->collation());

    const vistorra::qt::LaunchRequest request = vistorra::qt::parseLaunchRequest(argc, argv);
    std::unique_ptr<vistorra::qt::ApplicationService> service;
    if (request.unique) {
        service = std::make_unique<vistorra::qt::ApplicationService>(
            [&form] { form.RunHandler([&] { form.MOptionsClick(); }); },
            [&form](const QString& action) { runDesktopAction(form, action); });
        std::error_code error;
        const std::string folder = std::filesystem::current_path(error).string();
        if (const auto handed =
                vistorra::qt::claimOrHandOver(vistorra::qt::applicationBusName(folder), request, *service)) {
            return *handed ? 0 : 1;
        }
    }
    // The tray icon and the timer exist before start-up runs; ticks wait for the loop.
    view.attach(form);
    // SIGTERM, SIGINT and SIGHUP end the program as "Выход" does, in the event loop or in the
    // one a change waits in; one that came earlier is taken as soon as a loop runs.
    std::unique_ptr<QSocketNotifier> exitSignalNotifier;
    if (exitSignals >= 0) {
        exitSignalNotifier = std::make_unique<QSocketNotifier>(exitSignals, QSocketNotifier::Read);
        QObject::connect(exitSignalNotifier.get(), &QSocketNotifier::activated, [&form, exitSignals] {
            if (vistorra::takeExitSignals(exitSignals) && !form.ExitRequested) {
                form.RunHandler([&] { form.MExitClick(); });
            }
        });
    }
    form.RunHandler([&] { form.FormCreate(); });
    if (request.unique) {
        if (!request.action.isEmpty()) {
            QTimer::singleShot(0, [&] { runDesktopAction(form, request.action); });
        }
        // A first start where no notification area shows the icon: the program could not be
        // reached at all, so its options window opens once for the folders to be added.
        QTimer::singleShot(kNoNotificationAreaGraceMs, [&] {
            if (view.tray() == nullptr && form.DirectoryStorage.count() == 0 && !form.ExitRequested) {
                form.RunHandler([&] { form.MOptionsClick(); });
                vistorra::qt::notifyNoNotificationArea();
            }
        });
    }

    // Ended already during start-up (a signal while the start-up change ran).
    const int status = form.ExitRequested ? 0 : QApplication::exec();

    view.detach();
    form.ExitSequence();
    if (view.workAbandoned()) {
        // A picture still being prepared on its thread is not waited for: the process ends
        // now. What the preparation leaves (a temporary file) the next one removes.
        std::_Exit(status);
    }
    return status;
}
