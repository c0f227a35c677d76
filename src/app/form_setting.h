#pragma once
// The program's main window logic, without a toolkit: it owns the application state, the
// state of the options window's controls, and every handler. The front end forwards events
// to these handlers and shows the state; it holds no logic of its own.

#include <cstdint>
#include <memory>
#include <string>

#include "app/form_view.h"
#include "app/interval_field.h"
#include "platform/clock.h"
#include "platform/desktop_shell.h"
#include "platform/directory_lister.h"
#include "platform/system.h"
#include "platform/time_format.h"
#include "settings/folder_list.h"
#include "settings/profile_file.h"
#include "wallpaper/picture_extensions.h"
#include "wallpaper/random.h"

namespace vistorra {

class ChangeBudget;

// The operating system's services, as adapters the caller owns.
struct Platform {
    Clock& clock;
    DirectoryLister& lister;
    SystemInfo& system;
    DesktopShellFactory& shells;
    LongTimeFormat timeFormat;
};

inline constexpr const char* kApplicationTitle = "Смена обоев";
inline constexpr const char* kStopCaption = "Остановить";
inline constexpr const char* kStartCaption = "Запустить";

class FormSetting {
public:
    FormSetting(Platform platform, FormView& view);

    // --- Application state -------------------------------------------------------------
    std::string ProgramDir;                      // absolute, ends in one separator
    std::unique_ptr<ProfileFile> SettingsFile;   // ProgramDir + "Init.ini"
    LocalTimeMs LastChangeTime = 0;              // start-up, then each timed change
    DurationMs ChangeInterval = 0;               // below one day
    std::int32_t PictureCount = 0;               // pictures found by the last count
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
    // Recounts the pictures of the checked folders and writes the count label.
    void BaseScanExecute();
    // Adds the number of pictures directly in folder to PictureCount.
    void DirScan(const std::string& folder);
    // The full path of a picture drawn at random with equal chances, numbered in the count's
    // order; empty when there is none.
    std::string PickPicture();

    // --- Wallpaper change and rotation -------------------------------------------------
    // Recounts, picks, prepares Orravist.bmp and hands it to a new desktop shell object, which
    // then stays in ActiveDesktopRef. A failed attempt starts over with a new recount and pick,
    // within the bounds of app/change_wall.h; failures of those steps never reach the caller,
    // and the change leaves LastChangeTime alone.
    void ChangeWallExecute();
    // The rotation timer's tick: once ChangeInterval has passed since LastChangeTime, moves
    // LastChangeTime to now and changes the wallpaper.
    void TimerReloadTimer();

    // --- Settings save -----------------------------------------------------------------
    // Writes folder.dat, the marks, the interval and the start-up choice, in that order, and
    // sets ChangeInterval; throws Error with the message to show when a step fails.
    void BApplyClick();

    const Platform& platform() const { return platform_; }
    FormView& view() { return view_; }

private:
    enum class ChangeOutcome { Shown, NoPictures, GaveUp };
    ChangeOutcome changeWallWithin(ChangeBudget& budget);

    Platform platform_;
    FormView& view_;
};

} // namespace vistorra
