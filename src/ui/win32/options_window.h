#pragma once
// The options window: the folder list with its three-state marks and extended selection, the
// masked interval field, the start-up check box and the buttons, laid out at 96 dots per inch
// and scaled to the system's. Every event goes to FormSetting's handlers.

#include <windows.h>
//
#include <commctrl.h>

#include <vector>

#include "app/form_setting.h"

namespace vistorra::win32 {

inline constexpr const wchar_t* kOptionsWindowClass = L"VistorraOptionsWindow";

class OptionsWindow {
public:
    // Owned by the application window, which carries the taskbar button while this one shows.
    OptionsWindow(HINSTANCE instance, FormSetting& form, HWND owner);
    ~OptionsWindow();
    OptionsWindow(const OptionsWindow&) = delete;
    OptionsWindow& operator=(const OptionsWindow&) = delete;

    HWND window() const { return window_; }
    // The application window was minimised (true) or restored: this window goes and comes
    // back with it, still showing for the window logic meanwhile.
    void followOwner(bool ownerMinimized);
    bool created() const { return window_ != nullptr; }
    // No event reaches the window logic from here on.
    void detach() { detached_ = true; }

    void showAndRaise();
    void hide();
    bool showing() const;
    bool minimized() const;

    void showCount();
    void showFolders();
    void showSettingsControls();

    // Keys that belong to the window as a whole (Tab between controls, Alt+Backspace): true
    // when message was handled here.
    bool preTranslate(MSG& message);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK intervalProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR self);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleIntervalKey(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onListNotify(NMHDR& header);
    void run(void (FormSetting::*handler)());
    void createControls();
    // Fonts and the marks' images for dpi_; the controls are given the new fonts.
    void makeScaledResources();
    void layout();
    void readSelection();
    void toggleMark(int index);
    void showInterval(int cursor);
    void typeInterval(const std::wstring& text);
    int scaled(int value) const { return MulDiv(value, dpi_, 96); }

    HINSTANCE instance_;
    FormSetting& form_;
    HWND window_ = nullptr;
    int dpi_ = 96;
    bool detached_ = false;
    bool hiding_ = false;
    // Hidden because the application window was minimised; still showing for the window logic.
    bool hiddenWithOwner_ = false;
    bool settingSelection_ = false;
    HFONT font_ = nullptr;
    HFONT boldFont_ = nullptr;
    HFONT titleFont_ = nullptr;
    HBRUSH face_ = nullptr;
    HIMAGELIST marks_ = nullptr;
    std::vector<HIMAGELIST> glyphs_; // the buttons' images, one list each
    HWND tooltips_ = nullptr;

    HWND LDirectory = nullptr;
    HWND BRemoveAll = nullptr;
    HWND BRemove = nullptr;
    HWND BAdd = nullptr;
    HWND DirectoryStorage = nullptr;
    HWND BSSelectAll = nullptr;
    HWND BSUnSelectAll = nullptr;
    HWND LCountJpg = nullptr;
    HWND Label1 = nullptr;
    HWND EInterval = nullptr;
    HWND CheckStartChange = nullptr;
    HWND BOk = nullptr;
    HWND BApply = nullptr;
    HWND BCancel = nullptr;
};

} // namespace vistorra::win32
