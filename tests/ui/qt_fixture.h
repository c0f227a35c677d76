#pragma once
// The Qt front end over the window logic, with a temporary program folder, the real folder
// source and fakes of the clock and the desktop shell.

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>

#include "adapters/linux/locale_collation.h"
#include "adapters/linux/posix_directory_lister.h"
#include "adapters/linux/posix_folder_source.h"
#include "adapters/posix/posix_files.h"
#include "app/form_setting.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system.h"
#include "support/gated_folder_source.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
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

// Ends a box's modal loop that would otherwise keep a test waiting for good: if a modal window
// is still up when the bound runs out, it is closed and fired() says so, and the test fails
// in its own time instead of at the test runner's limit.
class ModalLoopGuard {
public:
    explicit ModalLoopGuard(int boundMs = 60000)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                fired_ = true;
                modal->close();
            }
        });
        timer_.start(boundMs);
    }
    bool fired() const { return fired_; }

private:
    QTimer timer_;
    bool fired_ = false;
};

// The program's error box that is open now, nullptr when none is.
inline QMessageBox* openErrorBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "ErrorBox" && w->isVisible()) {
            return qobject_cast<QMessageBox*>(w);
        }
    }
    return nullptr;
}

struct QtFixture {
    explicit QtFixture(std::string programDir = {}, PreparationContext preparation = {})
        : system(programDir.empty() ? dir.path().string() : programDir), view(folders, collation, dir.path().string()),
          form(TestPlatform{files, clock, lister, system, walkFolders, collation, preparation}, shells, view)
    {
        application();
        view.errorBoxHook = [this](const std::string& text) { errors.push_back(text); };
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
    // Types 24 into the hours of the interval field and presses "Применить", whose error box
    // then says that 24:00:00 is not a valid time.
    void applyAnInvalidInterval()
    {
        view.showOptions();
        window().EInterval->setFocus();
        window().EInterval->setCursorPosition(0);
        QTest::keyClicks(window().EInterval, "24");
        QTest::mouseClick(window().BApply, Qt::LeftButton);
    }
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
    // What the walk lists: the folders, until a test puts a gate in its way.
    GatedFolderSource walkFolders{GatedFolderSource::kOpen, folders};
    LocaleCollation collation; // the program's order of names, as main() wires it
    FakeSystemInfo system;
    PosixFiles files;
    FakeShellFactory shells;
    qt::QtView view;
    FormSetting form;
    std::vector<std::string> errors;
};

} // namespace vistorra::testing
