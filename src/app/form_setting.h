#pragma once
// The program's main window logic, without a toolkit: it owns the application state, the
// state of the options window's controls, and every handler. The front end forwards events
// to these handlers and shows the state; it holds no logic of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/function_ref.h"

#include "app/aside_runner.h"
#include "app/browse_walk.h"
#include "app/form_view.h"
#include "app/interval_field.h"
#include "app/system_adapters.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/desktop_shell.h"
#include "platform/directory_lister.h"
#include "platform/files.h"
#include "platform/folder_source.h"
#include "platform/system.h"
#include "platform/time_format.h"
#include "settings/folder_list.h"
#include "settings/profile_file.h"
#include "wallpaper/picture_extensions.h"
#include "wallpaper/prepare.h"
#include "wallpaper/random.h"
#include "wallpaper/scan.h"

namespace vistorra {

class ChangeBudget;

inline constexpr const char* kApplicationTitle = "Смена обоев";
inline constexpr const char* kStopCaption = "Остановить";
// "Применить" when a folder's name can be stored neither as it is nor by its short name.
inline constexpr const char* kFolderNotSavedMessage = "The folder \"%s\" was not saved: folder.dat cannot hold its "
                                                      "name in the system's code page, and it has no short name";
inline constexpr const char* kStartCaption = "Запустить";

// What the platform's Close proposes to FormClose, and what FormClose may change it to.
enum class CloseAction { None, Hide, Free, Minimize };

class FormSetting {
public:
    // Runs on the system's services, showing itself through view, with the desktop shells the
    // front end chose.
    FormSetting(Platform platform, DesktopShellFactory& shells, FormView& view);

    // --- Application state -------------------------------------------------------------
    std::string ProgramDir;                    // absolute, ends in one separator
    std::unique_ptr<ProfileFile> SettingsFile; // ProgramDir + "Init.ini"
    LocalTimeMs LastChangeTime = 0;            // start-up, then each timed change
    DurationMs ChangeInterval = 0;             // below one day
    std::int32_t PictureCount = 0;             // pictures found by the last count
    PictureExtensionSet PictureExtensions;
    bool ExitRequested = false;
    std::shared_ptr<DesktopShell> ActiveDesktopRef; // held from one change to the next
    RandomGenerator Random;

    // --- State of the options window's controls ----------------------------------------
    FolderList DirectoryStorage;
    IntervalField EInterval;
    bool CheckStartChange = false;
    std::string LCountJpg;
    bool TimerReloadEnabled = true;
    std::string MActiveAppCaption = kStopCaption;

    // --- Start-up ----------------------------------------------------------------------
    // Builds the state from the current directory and the two settings files, then changes
    // the wallpaper or only counts, as the start-up choice says. Errors other than those of
    // loading the folder list escape to the caller, which shows them.
    void FormCreate();

    // --- Counting and picking ----------------------------------------------------------
    // Recounts the pictures of the checked folders and writes the count label. The listing
    // runs aside (a folder on a slow or hung mount freezes nothing); a recount asked for
    // meanwhile runs once more after it, over the list as it is then. "Выход" abandons it.
    void BaseScanExecute();
    bool CountRunning() const { return countRunning_; }
    // The number of pictures directly in folder: the count of BaseScanExecute is made of it,
    // folder by folder. It runs aside, so it reads only what it is given.
    static std::int64_t DirScan(const std::string& folder, DirectoryLister& lister,
                                const PictureExtensionSet& extensions);
    // The full path of a picture drawn at random with equal chances, numbered in the count's
    // order; empty when there is none.
    std::string PickPicture();

    // --- Wallpaper change and rotation -------------------------------------------------
    // Recounts, picks, prepares Orravist.bmp and hands it to a new desktop shell object, which
    // then stays in ActiveDesktopRef. A failed attempt starts over with a new recount and pick,
    // within the bounds of app/change_wall.h; failures of those steps never reach the caller,
    // and the change leaves LastChangeTime alone.
    //
    // The preparation, which for a large photo takes seconds, runs aside while the user
    // interface answers (AsideRunner), and so does the shell's step when the shell
    // allows it (painting a large picture on the X root window); every other step runs here,
    // in this order. While
    // a change runs, another one asked for (the menu, a double click, the shortcut) is not
    // started: the running one is the change asked for. "Выход" meanwhile abandons it: the
    // program ends without waiting for the work aside, and the shell is not called after it.
    void ChangeWallExecute();
    bool ChangeRunning() const { return changeRunning_; }
    // The rotation timer's tick: once ChangeInterval has passed since LastChangeTime, moves
    // LastChangeTime to now and changes the wallpaper. A tick that comes while a change runs
    // does nothing, so the change that follows a long one is the next tick's.
    void TimerReloadTimer();

    // --- Settings save -----------------------------------------------------------------
    // Writes folder.dat, the marks, the interval and the start-up choice, in that order, and
    // sets ChangeInterval; throws Error with the message to show when a step fails. A folder
    // that folder.dat cannot name is left out of both files, and named in an Error thrown once
    // the rest is saved.
    void BApplyClick();

    // --- Tray menu and window lifecycle --------------------------------------------------
    // Stops or starts the rotation timer and sets the menu item's caption to match.
    void MActiveAppClick();
    // Shows the options window and brings it to the front.
    void MOptionsClick();
    // ExitRequested := true, then Close: the window hides and the program ends.
    void MExitClick();
    // The platform's close of the options window (close box, Alt+F4, "Отмена", "Выход"):
    // FormClose with the action hide; unless it says none, the application ends.
    void Close();
    void FormClose(CloseAction& action);
    // The window's destroy event and the click of "Отмена": Close.
    void FormDestroy();
    // The window was hidden (by the program, not by minimising): if it is minimised,
    // "Отмена" is clicked.
    void FormHide();
    // The window was shown, or became the active window: recount.
    void FormShow();
    void FormActivate();

    // --- Options window ------------------------------------------------------------------
    // Opens the browse dialog; on its OK the chosen folder and its subtree are appended
    // (BBrowsOkClick) and, once the walk has ended, the pictures are recounted.
    void BAddClick();
    void BRemoveClick();
    void BRemoveAllClick();
    void BSSelectAllClick();
    void BSUnSelectAllClick();
    // "Применить", then "Отмена" only when "Применить" succeeded.
    void BOkClick();
    // The user toggled the mark of entry index: unchecked to checked, checked to unchecked,
    // grayed to checked; then recount. Marks set by the program do not come here.
    void DirectoryStorageClickCheck(std::size_t index);

    // --- Folder browse dialog's walk ----------------------------------------------------
    // The walk lists the platform's folders in its order of names.
    // Appends folder, checked, and starts the walk of everything below it.
    void BBrowsOkClick(const std::string& folder);
    bool WalkRunning() const { return Walk != nullptr; }
    // On the user-interface thread, while a walk runs: appends the finds made since the last
    // call, checked, in walk order (at most maxEntries); when the walk has ended, recounts.
    void WalkPump(std::size_t maxEntries = 4096);
    // Stops the walk; what was appended stays, and the pictures are recounted.
    void CancelWalk();
    std::unique_ptr<FolderWalk> Walk;

    // --- Errors and exit ---------------------------------------------------------------
    // Runs a handler; a failure that escapes it is shown in the error box and the program
    // runs on. Returns false when the handler failed.
    bool RunHandler(FunctionRef<void()> handler);
    // After the message loop: the walk stops, Close once more (no further effect),
    // ProgramDir cleared and ActiveDesktopRef released. The front end has already removed
    // the tray icon and stopped the timer.
    void ExitSequence();

    const Platform& platform() const { return platform_; }
    FormView& view() { return view_; }
    // The runner of the work aside, which knows whether some was left running at the exit.
    const AsideRunner& asideRunner() const { return aside_; }
    AsideRunner& asideRunner() { return aside_; }

private:
    // Holds a flag set from its making to the end of the scope, however the scope ends.
    class Raised {
    public:
        explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
        ~Raised() { flag_ = false; }
        Raised(const Raised&) = delete;
        Raised& operator=(const Raised&) = delete;

    private:
        bool& flag_;
    };

    Files& files() const { return platform_.files; }
    enum class ChangeOutcome { Shown, NoPictures, GaveUp, Abandoned };
    ChangeOutcome changeWallWithin(ChangeBudget& budget);
    // Runs work aside and rethrows what it threw. False when the
    // program ended before it did; the work then owns all it uses.
    bool waitAside(AsideWork what, std::function<void()> work);
    // Sets PictureCount and writes the count label.
    void showCount(std::int32_t count);
    // Counts and draws a picture aside, leaving out those that failed; false when abandoned.
    bool drawAside(const FailedPictures& failed, PictureDraw& draw);
    // Prepares Orravist.bmp from picture aside; prepared gets the picture as written.
    bool prepareAside(const std::string& picture, std::shared_ptr<const Bitmap>& prepared);
    // Hands the prepared file, and its picture when at hand, to the shell: aside when the
    // shell allows it, else here.
    bool showPrepared(const std::shared_ptr<DesktopShell>& shell, const std::string& prepared,
                      std::shared_ptr<const Bitmap> picture);

    Platform platform_;
    DesktopShellFactory& shells_;
    FormView& view_;
    bool changeRunning_ = false;
    bool countRunning_ = false;
    bool recountAsked_ = false;
    // Declared last, so destroyed first: it joins the work left running, which holds copies of
    // what it uses, never these members.
    AsideRunner aside_;
};

} // namespace vistorra
