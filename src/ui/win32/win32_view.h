#pragma once
// The Win32 front end of FormSetting: the hidden main window, the tray icon and its menu,
// the rotation timer and the error box. It forwards events to the handlers and shows the
// state; the decisions are FormSetting's.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/form_setting.h"
#include "app/form_view.h"
#include "app/options_window_front_end.h"
#include "app/program.h"
#include "ui/win32/options_window.h"
#include "ui/win32/walk_progress.h"

namespace vistorra::win32 {

inline constexpr const wchar_t* kMainWindowClass = L"VistorraMainWindow";
inline constexpr const wchar_t* kTrayTooltip = L"Программа по автоматической смене обоев рабочего стола";

class Win32View final : public OptionsWindowFrontEnd<OptionsWindow> {
public:
    explicit Win32View(HINSTANCE instance);
    ~Win32View() override;
    Win32View(const Win32View&) = delete;
    Win32View& operator=(const Win32View&) = delete;

    // FrontEnd. attach makes the hidden main window, adds the tray icon and starts the
    // timer, before FormCreate; false when the window cannot be made. detach also destroys
    // the window.
    bool attach(FormSetting& form) override;
    int runEventLoop() override;
    void detach() override;

    // Keys that belong to the options window (Tab, Alt+Backspace): true when handled.
    bool preTranslate(MSG& message);

    // Dispatches the messages waiting, as the main loop would, for the wait of work aside;
    // false at the quit message.
    bool pumpMessagesAside();

    // FormView
    void timerEnabledChanged() override;
    void showOptions() override;
    void terminateApplication() override;
    std::optional<std::string> runBrowseDialog() override;
    void walkStateChanged() override;
    std::shared_ptr<AsideWait> makeAsideWait(AsideWork what) override;
    void showError(const std::string& text) override;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void run(void (FormSetting::*handler)());
    void onTrayMouse(UINT mouseMessage);
    void showTrayMenu();
    void runCommand(UINT id);
    bool addTrayIcon();
    void removeTrayIcon();
    void buildMenu();

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    HICON trayIcon_ = nullptr;
    UINT taskbarCreated_ = 0;
    bool trayIconAdded_ = false;
    bool rightButtonDown_ = false;
    bool timerRunning_ = false;
    FormSetting* form_ = nullptr;
    std::unique_ptr<WalkProgress> progress_;
};

} // namespace vistorra::win32
