#pragma once
// What the toolkit-free window logic asks of the front end that shows it. The Qt layer
// implements it; tests use a recording fake. Every call comes on the user-interface thread.

#include <string>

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
};

} // namespace vistorra
