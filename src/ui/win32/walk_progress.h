#pragma once
// The progress of the browse dialog's walk: the number of folders found, the folder being
// read and "Отмена", which stops the walk. While it shows, its owner takes no input.

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace vistorra::win32 {

class WalkProgress {
public:
    WalkProgress(HINSTANCE instance, std::function<void()> onCancel);
    ~WalkProgress();
    WalkProgress(const WalkProgress&) = delete;
    WalkProgress& operator=(const WalkProgress&) = delete;

    // Shows the window over owner (disabled until hide) with the walk's state.
    void show(HWND owner, std::size_t found, const std::string& folder);
    void hide();
    bool showing() const { return window_ != nullptr && IsWindowVisible(window_); }
    // Escape, Enter and Tab in the window: true when message was handled here.
    bool preTranslate(MSG& message);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    std::function<void()> onCancel_;
    HWND window_ = nullptr;
    HWND owner_ = nullptr;
    HWND count_ = nullptr;
    HWND folder_ = nullptr;
    HFONT font_ = nullptr;
};

} // namespace vistorra::win32
