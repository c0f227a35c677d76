#pragma once
// The Qt front end over the window logic, with a temporary program folder, the real folder
// source and fakes of the clock and the desktop shell.

#include <QApplication>
#include <QTest>
#include <memory>

#include "app/form_setting.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_system.h"
#include "platform/linux/locale_collation.h"
#include "platform/linux/posix_directory_lister.h"
#include "platform/linux/posix_folder_source.h"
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
    explicit QtFixture(std::string programDir = {})
        : system(programDir.empty() ? dir.path().string() : programDir), view(folders, collation, dir.path().string())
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
    FormSetting form{{clock, lister, system, shells, LongTimeFormat{}}, view};
    std::vector<std::string> errors;
};

} // namespace vistorra::testing
