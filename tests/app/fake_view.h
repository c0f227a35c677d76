#pragma once
// A front end without a display: keeps the options window's visible and minimised state as
// a window system would, and records what the window logic asked of it.

#include <optional>
#include <string>
#include <vector>

#include "app/form_setting.h"
#include "app/form_view.h"

namespace vistorra::testing {

class FakeView final : public FormView {
public:
    FormSetting* form = nullptr; // the window logic to tell about hide events
    bool showing = false;
    bool minimized = false;
    int terminated = 0;
    int listChanges = 0;
    int countLabelChanges = 0;
    int timerChanges = 0;
    std::vector<std::string> errors;
    std::optional<std::string> browseAnswer; // what the next browse dialog ends with
    int browseDialogs = 0;

    bool optionsShowing() const override { return showing; }
    bool optionsMinimized() const override { return minimized; }
    void showOptions() override
    {
        if (!showing) {
            showing = true;
            minimized = false;
            if (form != nullptr) {
                form->FormShow();
            }
        }
    }
    void hideOptions() override
    {
        if (!showing) {
            return;
        }
        showing = false;
        if (form != nullptr) {
            form->FormHide();
        }
    }
    void terminateApplication() override { ++terminated; }
    std::optional<std::string> runBrowseDialog() override
    {
        ++browseDialogs;
        return browseAnswer;
    }
    void folderListChanged() override { ++listChanges; }
    void countLabelChanged() override { ++countLabelChanges; }
    void timerEnabledChanged() override { ++timerChanges; }
    void showError(const std::string& text) override { errors.push_back(text); }
};

} // namespace vistorra::testing
