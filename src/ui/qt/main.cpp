// The program: the Qt front end over the window logic, with the system's adapters.
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "adapters/linux/exit_signals.h"
#include "app/form_setting.h"
#include "app/program.h"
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
    const vistorra::Platform& platform = system->platform();
    const auto shells = vistorra::makeSessionShellFactory();
    const char* home = std::getenv("HOME");
    vistorra::qt::QtView view(platform.folders, platform.collation, home != nullptr ? home : "/",
                              {exitSignals, [exitSignals] { return vistorra::takeExitSignals(exitSignals); }});

    const vistorra::qt::LaunchRequest request = vistorra::qt::parseLaunchRequest(argc, argv);
    std::unique_ptr<vistorra::qt::ApplicationService> service;
    vistorra::ProgramSteps steps;
    if (request.unique) {
        // One copy of the program per folder: a second start hands its request to the first.
        steps.beforeAttach = [&](vistorra::FormSetting& form) -> std::optional<int> {
            service = std::make_unique<vistorra::qt::ApplicationService>(
                [&form] { form.RunHandler([&] { form.MOptionsClick(); }); },
                [&form](const QString& action) { runDesktopAction(form, action); });
            std::error_code error;
            const std::string folder = std::filesystem::current_path(error).string();
            if (const auto handed =
                    vistorra::qt::claimOrHandOver(vistorra::qt::applicationBusName(folder), request, *service)) {
                return *handed ? 0 : 1;
            }
            return std::nullopt;
        };
        steps.afterCreate = [&](vistorra::FormSetting& form) {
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
        };
    }
    return vistorra::runProgram(platform, *shells, view, steps);
}
