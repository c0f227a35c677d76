// The tray menu's commands and the life of the options window.
#include "app/error_text.h"
#include "app/form_setting.h"

#include <exception>

namespace vistorra {

void FormSetting::MActiveAppClick()
{
    TimerReloadEnabled = !TimerReloadEnabled;
    MActiveAppCaption = TimerReloadEnabled ? kStopCaption : kStartCaption;
    view_.timerEnabledChanged();
}

void FormSetting::MOptionsClick()
{
    view_.showOptions();
}

void FormSetting::MExitClick()
{
    ExitRequested = true;
    Close();
}

void FormSetting::Close()
{
    CloseAction action = CloseAction::Hide;
    FormClose(action);
    if (action == CloseAction::None) {
        return;
    }
    // The options window is the main window: closing it for good ends the program.
    view_.terminateApplication();
}

void FormSetting::FormClose(CloseAction& action)
{
    if (!ExitRequested) {
        action = CloseAction::None;
    }
    if (view_.optionsShowing()) {
        view_.hideOptions();
    }
}

void FormSetting::FormDestroy()
{
    Close();
}

void FormSetting::FormHide()
{
    if (view_.optionsMinimized()) {
        FormDestroy();
    }
}

void FormSetting::FormShow()
{
    BaseScanExecute();
}

void FormSetting::FormActivate()
{
    BaseScanExecute();
}

bool FormSetting::RunHandler(FunctionRef<void()> handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        view_.showError(ErrorBoxText(e.what()));
    } catch (...) {
        view_.showError(ErrorBoxText("Unknown error"));
    }
    return false;
}

void FormSetting::ExitSequence()
{
    if (Walk) {
        Walk->cancel();
        Walk.reset();
    }
    FormDestroy();
    ProgramDir.clear();
    ActiveDesktopRef.reset();
}

} // namespace vistorra
