#pragma once
// The Qt front end of FormSetting: the tray icon and its menu, the rotation timer, the
// options window, the browse dialog, the walk's progress and the error box. It forwards
// events to the handlers and shows the state; the decisions are FormSetting's.

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/form_setting.h"
#include "app/form_view.h"
#include "app/options_window_front_end.h"
#include "app/program.h"
#include "ui/qt/options_window.h"

namespace vistorra::qt {

inline constexpr const char* kTrayTooltip = "Программа по автоматической смене обоев рабочего стола";

// The notification area there is to take an icon, in Qt's order of preference: a
// StatusNotifierItem host on the session bus, else an XEmbed tray owning the X selection
// _NET_SYSTEM_TRAY_S<n>.
enum class TrayHost { None, StatusNotifier, XEmbed };
TrayHost trayHost();
inline bool trayHostPresent()
{
    return trayHost() != TrayHost::None;
}

// The signals that end the program: a descriptor that becomes readable when one came (-1 for
// none), and what empties it, telling whether one had come.
struct ExitSignals {
    int fd = -1;
    std::function<bool()> take;
};

class QtView final : public QObject, public OptionsWindowFrontEnd<OptionsWindow> {
public:
    QtView(FolderSource& folders, const NameCollation& collation, std::string home, ExitSignals exitSignals = {});
    ~QtView() override;

    // FrontEnd. attach builds the windows, the tray icon and the timer for form; the tray
    // icon is shown and the timer runs from here on, before FormCreate. SIGTERM, SIGINT and
    // SIGHUP then end the program as "Выход" does, in the event loop or in the one a change
    // waits in; one that came earlier is taken as soon as a loop runs.
    bool attach(FormSetting& form) override;
    int runEventLoop() override;
    void detach() override;

    // FormView
    void timerEnabledChanged() override;
    void showOptions() override;
    void terminateApplication() override;
    std::optional<std::string> runBrowseDialog() override;
    std::shared_ptr<AsideWait> makeAsideWait(AsideWork what) override;
    void foldersAppended(std::size_t first, std::size_t count) override;
    void walkStateChanged() override;
    void showError(const std::string& text) override;

    // For tests: the options window, made when it is first shown (nullptr before).
    OptionsWindow* options() { return options_.get(); }
    QSystemTrayIcon* tray() { return tray_; }
    QMenu* trayMenu() { return menu_.get(); }
    QAction* NChangeNow = nullptr;
    QAction* MActiveApp = nullptr;
    QAction* MOptions = nullptr;
    QAction* MExit = nullptr;
    QTimer TimerReload;
    QDialog* walkProgress() { return progress_; }
    // Set by tests: answers the browse dialog when it opens (it gets the dialog to drive).
    std::function<void(QDialog&)> browseDialogHook;
    // Set by tests: receives the error box's text instead of showing the box.
    std::function<void(const std::string&)> errorBoxHook;

private:
    void run(void (FormSetting::*handler)());
    void showTrayWhenPossible();
    void createTray(TrayHost host);
    void chooseDefaultItem();

    FolderSource& folders_;
    const NameCollation& collation_;
    std::string home_;
    FormSetting* form_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    QTimer trayHostPoll_;
    QTimer walkPump_;
    QDialog* progress_ = nullptr;
    QLabel* progressCount_ = nullptr;
    QLabel* progressPath_ = nullptr;
    ExitSignals exitSignals_;
    std::unique_ptr<QSocketNotifier> exitSignalNotifier_;
    std::vector<QPointer<QMessageBox>> errorBoxes_; // open ones, closed at exit
    QElapsedTimer lastActivation_;                  // the last Activate of a StatusNotifierItem host
};

} // namespace vistorra::qt
