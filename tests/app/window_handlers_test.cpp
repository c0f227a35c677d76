#include <gtest/gtest.h>

#include "app/error_text.h"
#include "app/form_setting.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system.h"
#include "form_fixture.h"
#include "support/memory_disk.h"
#include "util/error.h"
#include "util/path.h"

namespace vistorra {
namespace {

using testing::FakeView;
using testing::Fixture;
using testing::MemoryDisk;

TEST(TrayMenu, StopAndStartFlipTheTimerAndTheCaption)
{
    MemoryDisk dir;
    Fixture f(dir, dir.root());
    EXPECT_TRUE(f.form.TimerReloadEnabled);
    EXPECT_EQ(f.form.MActiveAppCaption, "Остановить");
    f.form.MActiveAppClick();
    EXPECT_FALSE(f.form.TimerReloadEnabled);
    EXPECT_EQ(f.form.MActiveAppCaption, "Запустить");
    f.form.MActiveAppClick();
    EXPECT_TRUE(f.form.TimerReloadEnabled);
    EXPECT_EQ(f.form.MActiveAppCaption, "Остановить");
    EXPECT_EQ(f.view.timerChanges, 2);
}

// The options window's life: each row starts from a window state, runs one event, and says
// what the window and the program are left with. Minimising is the window system's alone and
// reaches no handler here; the Qt front end's test drives it through the real window.
TEST(WindowLifecycle, EventsTable)
{
    enum class Event { Options, CloseBox, Cancel, Exit, HideWhileMinimized };
    const struct {
        const char* name;
        bool showing;
        bool minimized;
        Event event;
        bool showingAfter;
        bool terminated;
        int recounts; // count label writes caused by the event
    } cases[] = {
        {"options on a hidden window shows it and recounts", false, false, Event::Options, true, false, 1},
        {"options on a shown window only brings it up", true, false, Event::Options, true, false, 0},
        {"close box hides", true, false, Event::CloseBox, false, false, 0},
        {"cancel hides", true, false, Event::Cancel, false, false, 0},
        {"close box on a hidden window does nothing", false, false, Event::CloseBox, false, false, 0},
        {"exit while shown hides and ends", true, false, Event::Exit, false, true, 0},
        {"exit while hidden ends", false, false, Event::Exit, false, true, 0},
        {"hidden while minimised clicks cancel, to no effect", true, true, Event::HideWhileMinimized, false, false, 0},
        {"exit while minimised ends", true, true, Event::Exit, false, true, 0},
    };
    for (const auto& c : cases) {
        MemoryDisk dir;
        Fixture f(dir, dir.root());
        f.view.showing = c.showing;
        f.view.minimized = c.minimized;
        const int labelsBefore = f.view.countLabelChanges;
        switch (c.event) {
        case Event::Options:
            f.form.MOptionsClick();
            break;
        case Event::CloseBox:
            f.form.Close();
            break;
        case Event::Cancel:
            f.form.FormDestroy();
            break;
        case Event::Exit:
            f.form.MExitClick();
            break;
        case Event::HideWhileMinimized:
            f.view.hideOptions();
            break;
        }
        EXPECT_EQ(f.view.showing, c.showingAfter) << c.name;
        EXPECT_EQ(f.view.terminated > 0, c.terminated) << c.name;
        EXPECT_EQ(f.view.countLabelChanges - labelsBefore, c.recounts) << c.name;
        EXPECT_EQ(f.form.ExitRequested, c.event == Event::Exit) << c.name;
    }
}

TEST(WindowLifecycle, FormCloseSetsTheActionToNoneUnlessExitWasAsked)
{
    MemoryDisk dir;
    Fixture f(dir, dir.root());
    CloseAction action = CloseAction::Hide;
    f.form.FormClose(action);
    EXPECT_EQ(action, CloseAction::None);
    f.form.ExitRequested = true;
    action = CloseAction::Hide;
    f.form.FormClose(action);
    EXPECT_EQ(action, CloseAction::Hide);
}

TEST(WindowLifecycle, ActivationAndShowingRecount)
{
    MemoryDisk dir;
    dir.write("pics/a.jpg", "x");
    dir.write("pics/b.png", "x");
    Fixture f(dir, dir.root());
    f.form.DirectoryStorage.append(dir.path("pics"));
    f.form.DirectoryStorage.setMark(0, Mark::Checked);
    f.form.FormActivate();
    EXPECT_EQ(f.form.PictureCount, 2);
    EXPECT_EQ(f.form.LCountJpg, "Сейчас в базе насчитано 2 рисунков.");
    f.form.DirectoryStorage.setMark(0, Mark::Unchecked);
    f.form.FormShow();
    EXPECT_EQ(f.form.PictureCount, 0);
}

TEST(ExitSequence, ReleasesTheShellAndClearsTheProgramFolder)
{
    MemoryDisk dir;
    Fixture f(dir, dir.root());
    f.form.ActiveDesktopRef = f.shells.create();
    EXPECT_EQ(f.shells.liveShells(), 1);
    f.form.MExitClick();
    f.form.ExitSequence();
    EXPECT_EQ(f.shells.liveShells(), 0);
    EXPECT_TRUE(f.form.ProgramDir.empty());
}

TEST(ErrorBox, HandlerFailuresAreShownAndTheProgramRunsOn)
{
    MemoryDisk dir;
    Fixture f(dir, dir.root());
    EXPECT_FALSE(f.form.RunHandler([] { throw Error("Cannot create file /x/folder.dat"); }));
    EXPECT_FALSE(f.form.RunHandler([] { throw 42; }));
    EXPECT_TRUE(f.form.RunHandler([] {}));
    ASSERT_EQ(f.view.errors.size(), 2u);
    EXPECT_EQ(f.view.errors[0], "Cannot create file /x/folder.dat.");
    EXPECT_EQ(f.view.errors[1], "Unknown error.");
}

TEST(ErrorBox, AddsAFullStopAfterALetterOrDigitOnly)
{
    const struct {
        std::string_view message;
        std::string_view shown;
    } cases[] = {
        {"Not enough timers available", "Not enough timers available."},
        {"'25:00:00' is not a valid time", "'25:00:00' is not a valid time."},
        {"Ошибка записи", "Ошибка записи."},
        {"Код 7", "Код 7."},
        {"Done.", "Done."},
        {"Нет доступа!", "Нет доступа!"},
        {"path /tmp/", "path /tmp/"},
        {"quoted 'x'", "quoted 'x'"},
        {"", ""},
        {"Ελλάδα", "Ελλάδα."},
        {"Crème brûlée", "Crème brûlée."},
        {"times ×", "times ×"},
        {"broken \xD0", "broken \xD0"},
        {"stray \x81", "stray \x81"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
    }
}

} // namespace
} // namespace vistorra
