#pragma once
// What the toolkit-free window logic asks of the front end that shows it. The Qt layer
// implements it; tests use a recording fake. Every call comes on the user-interface thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/aside_runner.h"

namespace vistorra {

class FormView {
public:
    virtual ~FormView() = default;

    // The count label's text changed (FormSetting::LCountJpg).
    virtual void countLabelChanged() {}
    // The rotation timer was enabled or disabled: start the 1 s timer afresh, or stop it; the
    // tray menu's stop/start caption changed with it.
    virtual void timerEnabledChanged() {}
    // Entries were added, removed, or their marks or selection set by the program.
    virtual void folderListChanged() {}
    // The interval field or the start-up check box was set by the program.
    virtual void settingsControlsChanged() {}

    // --- The options window's life (asked by the window handlers) ------------------------
    virtual bool optionsShowing() const { return false; }
    virtual bool optionsMinimized() const { return false; }
    // Show the options window and bring it to the front; its show event then comes back as
    // FormSetting::FormShow.
    virtual void showOptions() {}
    virtual void hideOptions() {}
    // End the message loop; the exit sequence runs after it.
    virtual void terminateApplication() {}

    // --- Folder browse dialog and its walk ---------------------------------------------
    // Shows a new browse dialog modally; the folder chosen when it ended with OK (bytes as
    // the system spells the path), nullopt when it ended any other way.
    virtual std::optional<std::string> runBrowseDialog() { return std::nullopt; }
    // count entries were appended at first..first+count-1; nothing else changed.
    virtual void foldersAppended(std::size_t first, std::size_t count)
    {
        (void)first;
        (void)count;
        folderListChanged();
    }
    // A walk started, made progress, or ended (FormSetting::WalkRunning tells which).
    virtual void walkStateChanged() {}

    // --- Work the user-interface thread waits for -----------------------------------------
    // A wait for one piece of work that runs aside (AsideRunner): events that come meanwhile
    // reach the handlers, each of which decides what it may do while a change runs. Without a
    // user interface there is none, and the work simply runs here.
    virtual std::shared_ptr<AsideWait> makeAsideWait(AsideWork what)
    {
        (void)what;
        return nullptr;
    }

    // --- Errors ---------------------------------------------------------------------------
    // Show the error box captioned with the application title; text is final (ErrorBoxText).
    virtual void showError(const std::string& text) { (void)text; }
};

} // namespace vistorra
