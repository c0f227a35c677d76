#pragma once
// The Qt front end over the window logic, with a temporary program folder, the real folder
// source and fakes of the clock and the desktop shell.

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>

#include "adapters/linux/locale_collation.h"
#include "adapters/linux/posix_directory_lister.h"
#include "adapters/linux/posix_folder_source.h"
#include "app/form_setting.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system.h"
#include "support/temp_dir.h"
#include "ui/qt/browse_dialog.h"
#include "ui/qt/qt_view.h"

namespace vistorra::testing {
using qt::OptionsWindow;

// One application per process; the platform is chosen by the environment before it exists.
inline QApplication& application()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    static int argc = 1;
    static char name[] = "vistorra-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: a QApplication torn down among the static destructors crashes.
    static auto* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return *app;
}

struct QtFixture {
    explicit QtFixture(std::string programDir = {}, PreparationContext preparation = {})
        : system(programDir.empty() ? dir.path().string() : programDir), view(folders, collation, dir.path().string()),
          form({.clock = clock,
                .lister = lister,
                .system = system,
                .shells = shells,
                .timeFormat = LongTimeFormat{},
                .preparation = preparation},
               view)
    {
        application();
        view.errorBoxHook = [this](const std::string& text) { errors.push_back(text); };
        form.setFolderSource(folders, collation);
        view.attach(form);
        form.FormCreate();
    }
    ~QtFixture()
    {
        view.detach();
        form.ExitSequence();
        // "Выход" makes Qt refuse every event loop until the application's own loop has run
        // again: it runs for an instant, so that the next test in this process starts afresh.
        if (form.ExitRequested) {
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
    }
    OptionsWindow& window() { return *view.options(); }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const auto& e : form.DirectoryStorage.entries()) {
            out.push_back(e.path);
        }
        return out;
    }

    TempDir dir;
    FakeClock clock{1'000'000};
    PosixDirectoryLister lister;
    PosixFolderSource folders;
    LocaleCollation collation; // the program's order of names, as main() wires it
    FakeSystemInfo system;
    FakeShellFactory shells;
    qt::QtView view;
    FormSetting form;
    std::vector<std::string> errors;
};

} // namespace vistorra::testing
