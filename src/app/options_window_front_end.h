#pragma once
// What both front ends do alike with their options window for the window logic: it is made
// at its first showing (by the front end, which knows how), and from then on told of every
// change of the state it shows and asked whether it is showing. Window has showCount(),
// showFolders(), showSettingsControls(), showing(), minimized() and hide().

#include <memory>

#include "app/program.h"

namespace vistorra {

template <typename Window> class OptionsWindowFrontEnd : public FrontEnd {
public:
    void countLabelChanged() override
    {
        if (options_) {
            options_->showCount();
        }
    }
    void folderListChanged() override
    {
        if (options_) {
            options_->showFolders();
        }
    }
    void settingsControlsChanged() override
    {
        if (options_) {
            options_->showSettingsControls();
        }
    }
    bool optionsShowing() const override { return options_ && options_->showing(); }
    bool optionsMinimized() const override { return options_ && options_->minimized(); }
    void hideOptions() override
    {
        if (options_) {
            options_->hide();
        }
    }

protected:
    ~OptionsWindowFrontEnd() = default;

    std::unique_ptr<Window> options_;
};

} // namespace vistorra
