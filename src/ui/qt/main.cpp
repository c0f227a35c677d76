// The program: the Qt front end over the window logic, with the system's adapters.
#include <QApplication>
#include <cstdlib>

#include "adapters/linux/exit_signals.h"
#include "app/program.h"
#include "app/system_adapters.h"
#include "shells/linux/shells.h"
#include "ui/qt/application_identity.h"
#include "ui/qt/qt_view.h"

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
    vistorra::qt::QtView view(system->folders(), system->collation(), home != nullptr ? home : "/",
                              {exitSignals, [exitSignals] { return vistorra::takeExitSignals(exitSignals); }});
    return vistorra::runProgram(*system, *shells, view);
}
