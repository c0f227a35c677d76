// The Qt layer's wiring, on Qt's offscreen platform: each control reaches its handler and
// each state change reaches the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

#include "qt_fixture.h"
#include "support/gated_folder_source.h"
#include "support/gated_postscript.h"

namespace vistorra {
namespace {

using testing::QtFixture;

class QtWiring : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("QT_QPA_PLATFORM", "offscreen"); }
};

QPoint rowCheckBox(QListView* list, int row)
{
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    return QPoint(rect.left() + 8, rect.center().y());
}

TEST_F(QtWiring, TrayMenuItemsAndTheStopStartCaption)
{
    QtFixture f;
    QMenu* menu = f.view.trayMenu();
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(f.view.NChangeNow->text(), "Сменить сейчас!");
    EXPECT_EQ(menu->defaultAction(), f.view.NChangeNow);
    EXPECT_TRUE(f.view.NChangeNow->font().bold());
    EXPECT_EQ(f.view.MActiveApp->text(), "Остановить");
    EXPECT_EQ(f.view.MOptions->text(), "Опции...");
    EXPECT_EQ(f.view.MExit->text(), "Выход");
    EXPECT_TRUE(f.view.TimerReload.isActive());
    EXPECT_EQ(f.view.TimerReload.interval(), 1000);

    f.view.MActiveApp->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.view.MActiveApp->text(), "Запустить");
    EXPECT_FALSE(f.view.TimerReload.isActive());
    f.view.MActiveApp->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.view.MActiveApp->text(), "Остановить");
    EXPECT_TRUE(f.view.TimerReload.isActive());
    EXPECT_GT(f.view.TimerReload.remainingTime(), 900) << "a restarted timer waits a whole period";

    f.view.MOptions->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.window().isVisible());
    EXPECT_EQ(f.window().windowTitle(), "Опции Vistorra");

    f.window().close(); // the close box hides
    EXPECT_FALSE(f.window().isVisible());
    EXPECT_FALSE(f.form.ExitRequested);

    f.view.MOptions->trigger();
    QCoreApplication::processEvents();
    f.view.MExit->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.form.ExitRequested);
    EXPECT_FALSE(f.window().isVisible());
}

// Minimising is the window system's: the window stays, minimised, with its taskbar entry, and
// "Опции..." brings it back. Qt tells the window by a hide event of the window system's own,
// which must not count as the program hiding the window (that would click "Отмена").
TEST_F(QtWiring, MinimisingKeepsTheWindow)
{
    QtFixture f;
    f.view.MOptions->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.window().isVisible());
    // The activation's recount (aside, in a loop of its own) may come after the show's.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window()));
    QCoreApplication::processEvents();
    f.form.LCountJpg.clear();

    f.window().setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.window().isMinimized());
    EXPECT_TRUE(f.window().isVisible()) << "minimising hid the window";
    EXPECT_TRUE(f.view.optionsShowing());
    EXPECT_FALSE(f.form.ExitRequested);
    EXPECT_EQ(f.form.LCountJpg, "") << "minimising recounted";

    f.view.MOptions->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.window().isMinimized());
    EXPECT_TRUE(f.window().isVisible());
}

TEST_F(QtWiring, ListButtonsMarksAndSelection)
{
    QtFixture f;
    f.dir.write("p/a.jpg", "x");
    const std::string p = (f.dir.path() / "p").string();
    for (int i = 0; i < 3; ++i) {
        f.form.DirectoryStorage.append(p + std::to_string(i));
    }
    f.form.DirectoryStorage.append(p);
    f.view.folderListChanged();
    f.view.showOptions();
    QListView* list = f.window().DirectoryStorage;
    ASSERT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).height(), 16);

    // A click on the check box of the last row marks it and recounts.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCheckBox(list, 3));
    EXPECT_EQ(f.form.DirectoryStorage.at(3).mark, Mark::Checked);
    EXPECT_EQ(f.window().LCountJpg->text(), "Сейчас в базе насчитано 1 рисунков.");
    // A grayed mark goes to checked.
    f.form.DirectoryStorage.setMark(0, Mark::Grayed);
    f.view.folderListChanged();
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCheckBox(list, 0));
    EXPECT_EQ(f.form.DirectoryStorage.at(0).mark, Mark::Checked);

    // Ctrl+click selects the first and third rows; "Удалить" leaves the second and fourth.
    const auto rowPoint = [&](int row) { return list->visualRect(list->model()->index(row, 0)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(2));
    EXPECT_TRUE(f.form.DirectoryStorage.at(0).selected);
    EXPECT_TRUE(f.form.DirectoryStorage.at(2).selected);
    QTest::mouseClick(f.window().BRemove, Qt::LeftButton);
    EXPECT_EQ(f.paths(), (std::vector<std::string>{p + "1", p}));
    EXPECT_EQ(list->model()->rowCount(), 2);

    QTest::mouseClick(f.window().BSUnSelectAll, Qt::LeftButton);
    EXPECT_EQ(f.form.DirectoryStorage.at(1).mark, Mark::Unchecked);
    QTest::mouseClick(f.window().BSSelectAll, Qt::LeftButton);
    EXPECT_EQ(f.form.DirectoryStorage.at(0).mark, Mark::Checked);
    EXPECT_EQ(f.window().LCountJpg->text(), "Сейчас в базе насчитано 1 рисунков.");
    QTest::mouseClick(f.window().BRemoveAll, Qt::LeftButton);
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(f.window().LCountJpg->text(), "Сейчас в базе насчитано 0 рисунков.");
}

TEST_F(QtWiring, OkStaysOpenWhenApplyFailsAndShowsTheError)
{
    testing::TempDir gone;
    QtFixture f((gone.path() / "missing").string());
    f.view.showOptions();
    QTest::mouseClick(f.window().BOk, Qt::LeftButton);
    EXPECT_TRUE(f.window().isVisible());
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0].back(), '.');
    QTest::mouseClick(f.window().BCancel, Qt::LeftButton);
    EXPECT_FALSE(f.window().isVisible());
}

// The error box leaves the tray working: with the box of a failed "Применить" open, the
// tray menu takes a click and "Выход" ends the program.
TEST_F(QtWiring, AnOpenErrorBoxLeavesTheTrayMenuWorking)
{
    QtFixture f;
    f.view.errorBoxHook = nullptr;
    const testing::ModalLoopGuard guard;
    f.applyAnInvalidInterval();
    ASSERT_FALSE(guard.fired()) << "the error box ran a modal loop of its own";
    QMessageBox* box = testing::openErrorBox();
    ASSERT_NE(box, nullptr) << "the click returned with no error box open";
    EXPECT_EQ(box->windowTitle(), "Смена обоев");
    EXPECT_EQ(box->text(), "'24:00:00' is not a valid time.");

    QMenu* menu = f.view.trayMenu();
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(f.view.MExit).center());
    QTRY_VERIFY_WITH_TIMEOUT(f.form.ExitRequested, 5000);
    EXPECT_FALSE(f.window().isVisible());
}

TEST_F(QtWiring, IntervalFieldTypesDigitsOnlyAndKeepsTheSeparators)
{
    QtFixture f;
    f.view.showOptions();
    QLineEdit* edit = f.window().EInterval;
    EXPECT_EQ(edit->text(), "01:00:00");
    edit->setFocus();
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, "0x03");
    EXPECT_EQ(edit->text(), "00:30:00");
    EXPECT_EQ(f.form.EInterval.appliedText(), "00:30:00");
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "00:30:00");
    EXPECT_EQ(f.form.EInterval.text(), "  :3 :  ");
    edit->setCursorPosition(2);
    QTest::keyClicks(edit, "45");
    EXPECT_EQ(edit->text(), "00:45:00");
    EXPECT_EQ(edit->text().size(), 8);

    // A digit typed over a selection replaces it whole; a pasted time takes every digit.
    edit->selectAll();
    QTest::keyClicks(edit, "5");
    EXPECT_EQ(edit->text(), "50:00:00");
    QGuiApplication::clipboard()->setText("23:45:12");
    edit->setCursorPosition(0);
    QTest::keySequence(edit, QKeySequence::Paste);
    EXPECT_EQ(edit->text(), "23:45:12");
    EXPECT_EQ(f.form.EInterval.appliedText(), "23:45:12");
}

TEST_F(QtWiring, AltBackspaceChangesTheWallpaperWhileTheWindowIsActive)
{
    QtFixture f;
    f.dir.write("p/a.jpg", "x");
    f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append((f.dir.path() / "p").string()), Mark::Checked);
    f.view.showOptions();
    QApplication::setActiveWindow(&f.window());
    f.window().EInterval->setFocus();
    f.form.LCountJpg.clear();
    QTest::keyClick(&f.window(), Qt::Key_Backspace, Qt::AltModifier);
    // The change begins with a recount, which writes the count label.
    EXPECT_EQ(f.form.LCountJpg, "Сейчас в базе насчитано 1 рисунков.");
    EXPECT_EQ(f.window().EInterval->text(), "01:00:00");
}

TEST_F(QtWiring, BrowseDialogStartsAtTheRootWithTheHomeOpenAndWaitsOutTheDelay)
{
    QtFixture f;
    f.dir.mkdir("home/b/c");
    f.dir.mkdir("home/.hidden");
    f.dir.mkdir("home/a");
    const std::string home = (f.dir.path() / "home").string();
    qt::BrowseDialog dialog(f.folders, f.collation, home);
    EXPECT_EQ(dialog.windowTitle(), "FormBrowse");
    QTreeWidgetItem* root = dialog.ShellTree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "/");
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(dialog.ShellTree->currentItem(), root);
    EXPECT_EQ(dialog.currentFolder(), "/");
    QTreeWidgetItem* homeItem = dialog.revealPath(home);
    ASSERT_NE(homeItem, nullptr);
    EXPECT_TRUE(homeItem->isExpanded());
    ASSERT_EQ(homeItem->childCount(), 3);
    EXPECT_EQ(homeItem->child(0)->text(0), ".hidden");
    EXPECT_EQ(homeItem->child(1)->text(0), "a");
    EXPECT_EQ(homeItem->child(2)->text(0), "b");

    dialog.ShellTree->setCurrentItem(homeItem->child(2));
    EXPECT_EQ(dialog.currentFolder(), "/") << "the choice waits until the selection rests";
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(dialog.currentFolder()), QString::fromStdString(home + "/b"),
                              3000);
    emit dialog.ShellTree->itemDoubleClicked(homeItem->child(1), 0);
    EXPECT_EQ(dialog.currentFolder(), home + "/a");
}

TEST_F(QtWiring, EnterInTheBrowseDialogPressesOk)
{
    QtFixture f;
    qt::BrowseDialog dialog(f.folders, f.collation, f.dir.path().string());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    dialog.ShellTree->setFocus();
    QTest::keyClick(dialog.ShellTree, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

// The tree and the walk list a folder's subfolders in one order, a file manager's: case does
// not count, and digits count as numbers.
TEST_F(QtWiring, TreeAndWalkListSubfoldersInTheSameOrder)
{
    QtFixture f;
    const std::vector<std::string> order = {"2", "10", "home", "Pictures", "Документы"};
    for (const char* name : {"Pictures", "Документы", "10", "home", "2"}) {
        f.dir.mkdir(std::string("T/") + name);
    }
    const std::string t = (f.dir.path() / "T").string();

    qt::BrowseDialog dialog(f.folders, f.collation, t);
    QTreeWidgetItem* item = dialog.revealPath(t);
    ASSERT_NE(item, nullptr);
    std::vector<std::string> shown;
    for (int i = 0; i < item->childCount(); ++i) {
        shown.push_back(item->child(i)->text(0).toStdString());
    }
    EXPECT_EQ(shown, order);

    f.form.BBrowsOkClick(t);
    QTRY_VERIFY_WITH_TIMEOUT(!f.form.WalkRunning(), 20000);
    std::vector<std::string> walked;
    for (const std::string& path : f.paths()) {
        walked.push_back(path.substr(std::min(path.size(), t.size() + 1)));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"", "2", "10", "home", "Pictures", "Документы"}));
}

TEST_F(QtWiring, AddRunsTheDialogThenTheWalkWithProgressAndRecountsAtTheEnd)
{
    QtFixture f;
    f.dir.write("A/B/D/x.jpg", "x");
    f.dir.write("A/C/y.png", "x");
    const std::string a = (f.dir.path() / "A").string();
    f.view.showOptions();
    f.view.browseDialogHook = [&](QDialog& d) {
        auto& dialog = static_cast<qt::BrowseDialog&>(d);
        QTreeWidgetItem* item = dialog.revealPath(a);
        ASSERT_NE(item, nullptr);
        emit dialog.ShellTree->itemDoubleClicked(item, 0);
        dialog.BBrowsOk->click();
    };
    QTest::mouseClick(f.window().BAdd, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!f.form.WalkRunning(), 5000);
    EXPECT_EQ(f.paths(), (std::vector<std::string>{a, a + "/B", a + "/B/D", a + "/C"}));
    EXPECT_EQ(f.window().DirectoryStorage->model()->rowCount(), 4);
    EXPECT_EQ(f.window().LCountJpg->text(), "Сейчас в базе насчитано 2 рисунков.");
    ASSERT_NE(f.view.walkProgress(), nullptr);
    EXPECT_FALSE(f.view.walkProgress()->isVisible());

    f.view.browseDialogHook = [](QDialog& d) { static_cast<qt::BrowseDialog&>(d).BBrowsCancel->click(); };
    QTest::mouseClick(f.window().BAdd, Qt::LeftButton);
    EXPECT_EQ(f.paths().size(), 4u);
}

// The walk is held after its first three finds until it is asked to stop, so "Выход" comes
// while it runs.
TEST_F(QtWiring, ExitDuringAWalkEndsCleanly)
{
    QtFixture f;
    for (int i = 0; i < 50; ++i) {
        f.dir.mkdir("W/" + std::to_string(i) + "/x");
    }
    testing::GatedFolderSource& gated = f.walkFolders;
    gated.gateAfter(3);
    f.view.showOptions();
    f.form.BBrowsOkClick((f.dir.path() / "W").string());
    ASSERT_TRUE(f.form.WalkRunning());
    FolderWalk* walk = f.form.Walk.get();
    gated.openWhen([walk] { return walk->cancelRequested(); });
    ASSERT_TRUE(gated.waitUntilReached());
    EXPECT_TRUE(f.view.walkProgress()->isVisible());
    f.view.MExit->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.form.ExitRequested);
    EXPECT_TRUE(f.form.WalkRunning());
    f.view.detach();
    f.form.ExitSequence();
    EXPECT_FALSE(f.form.WalkRunning());
    EXPECT_LE(f.paths().size(), 4u);
}

// ---- While a picture is prepared ----------------------------------------------------------

// Runs the event loop until condition holds; false when it did not within the bound.
bool processEventsUntil(const std::function<bool()>& condition, int boundMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

int wallpaperSets(const QtFixture& f)
{
    return static_cast<int>(std::count_if(f.shells.calls.begin(), f.shells.calls.end(),
                                          [](const auto& call) { return call.what == "set"; }));
}

// The only picture is drawn by a gated PostScript service: its preparation waits at the gate
// until the test, answering events of the user interface meanwhile, opens it. Were the
// preparation not aside, no event would come before the gate's deadline, ten seconds on.
struct HeldPreparation {
    HeldPreparation() : f({}, {.limits = {}, .system = gate})
    {
        f.dir.write("p/held.eps", testing::kPostScriptOnlyEps);
        f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append((f.dir.path() / "p").string()), Mark::Checked);
        f.form.ChangeInterval = 0; // every tick finds a change due
        // What the test does once the preparation is held, from the user interface's events.
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [this] {
            if (gate.someoneWaiting()) {
                probe.stop();
                whileHeld();
            }
        });
        probe.start();
    }

    testing::GatedPostScript gate{std::chrono::seconds(10)};
    QtFixture f;
    QTimer probe;
    std::function<void()> whileHeld;
};

TEST_F(QtWiring, TheUserInterfaceAnswersWhileAPictureIsPrepared)
{
    HeldPreparation held;
    QtFixture& f = held.f;
    std::vector<std::string> seen;
    LocalTimeMs lastChange = 0;
    held.whileHeld = [&] {
        seen.push_back("events while preparing");
        f.view.trayMenu()->popup(QPoint(10, 10));
        seen.push_back(f.view.trayMenu()->isVisible() ? "menu open" : "menu closed");
        f.view.trayMenu()->hide();
        // Another change asked for, and the timer's ticks: none starts a change, and the
        // schedule stays where the running change's tick put it.
        f.clock.advance(5000);
        lastChange = f.form.LastChangeTime;
        f.view.NChangeNow->trigger();
        QTimer::singleShot(1500, [&] {
            seen.push_back(f.form.LastChangeTime == lastChange ? "schedule kept" : "schedule moved");
            f.view.MActiveApp->trigger(); // other commands act at once: this one stops the ticks
        });
        QTimer::singleShot(1600, [&] {
            seen.push_back(f.view.MActiveApp->text().toStdString());
            held.gate.open();
        });
    };

    f.view.TimerReload.start(); // the first tick starts the change
    ASSERT_TRUE(processEventsUntil([&] { return wallpaperSets(f) > 0; }));
    QTest::qWait(100);

    EXPECT_EQ(seen, (std::vector<std::string>{"events while preparing", "menu open", "schedule kept", "Запустить"}));
    EXPECT_EQ(wallpaperSets(f), 1);
    EXPECT_EQ(held.gate.reached(), 1) << "a second change was started";
    EXPECT_FALSE(f.form.ChangeRunning());
}

// Whether a thread of this process bears the preparation's name.
bool preparationThreadRuns()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == kPreparationThreadName) {
            return true;
        }
    }
    return false;
}

TEST_F(QtWiring, ExitWhileAPictureIsPreparedEndsAtOnceWithoutWaitingForIt)
{
    HeldPreparation held;
    QtFixture& f = held.f;
    held.whileHeld = [&] { f.view.MExit->trigger(); };

    f.view.NChangeNow->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return f.form.ExitRequested && !f.form.ChangeRunning(); }));

    EXPECT_TRUE(f.form.asideRunner().workAbandoned());
    EXPECT_TRUE(held.gate.someoneWaiting()) << "the preparation ended before the exit did";
    EXPECT_EQ(f.shells.created, 0);
    EXPECT_EQ(wallpaperSets(f), 0);
    // The preparation left running finishes on its own once let through, and leaves the
    // prepared file as it was: no change follows to show it.
    held.gate.open();
    EXPECT_TRUE(processEventsUntil([] { return !preparationThreadRuns(); }));
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "Orravist.bmp"));
}

} // namespace
} // namespace vistorra
