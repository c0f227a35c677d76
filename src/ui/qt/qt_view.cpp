#include "ui/qt/qt_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStyleHints>
#include <QVBoxLayout>
#include <atomic>
#include <cstdlib>
#include <xcb/xcb.h>

#include "ui/qt/app_icon.h"
#include "ui/qt/browse_dialog.h"

namespace vistorra::qt {
namespace {

constexpr int kTimerPeriodMs = 1000;
constexpr int kWalkPumpMs = 50;
constexpr int kTrayHostPollMs = 3000;

// The walk's progress window: closing it is its Cancel.
class ProgressDialog final : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> onCancel;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (onCancel) {
            onCancel();
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape must not just hide the window while the walk goes on.
        if (event->key() == Qt::Key_Escape) {
            if (onCancel) {
                onCancel();
            }
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

} // namespace

QtView::QtView(FolderSource& folders, const NameCollation& collation, std::string home, ExitSignals exitSignals)
    : folders_(folders), collation_(collation), home_(std::move(home)), exitSignals_(std::move(exitSignals))
{
}

QtView::~QtView()
{
    detach();
}

void QtView::run(void (FormSetting::*handler)())
{
    if (form_ == nullptr) {
        return;
    }
    form_->RunHandler([&] { (form_->*handler)(); });
}

bool QtView::attach(FormSetting& form)
{
    form_ = &form;

    menu_ = std::make_unique<QMenu>();
    NChangeNow = menu_->addAction(QStringLiteral("Сменить сейчас!"));
    QFont bold = NChangeNow->font();
    bold.setBold(true);
    NChangeNow->setFont(bold);
    menu_->setDefaultAction(NChangeNow);
    MActiveApp = menu_->addAction(QString::fromStdString(form.MActiveAppCaption));
    MOptions = menu_->addAction(QStringLiteral("Опции..."));
    MExit = menu_->addAction(QStringLiteral("Выход"));
    // Menu commands run after the menu has closed, as queued calls.
    connect(
        NChangeNow, &QAction::triggered, this, [this] { run(&FormSetting::ChangeWallExecute); }, Qt::QueuedConnection);
    connect(
        MActiveApp, &QAction::triggered, this, [this] { run(&FormSetting::MActiveAppClick); }, Qt::QueuedConnection);
    connect(
        MOptions, &QAction::triggered, this, [this] { run(&FormSetting::MOptionsClick); }, Qt::QueuedConnection);
    connect(
        MExit, &QAction::triggered, this, [this] { run(&FormSetting::MExitClick); }, Qt::QueuedConnection);

    showTrayWhenPossible();

    TimerReload.setInterval(kTimerPeriodMs);
    TimerReload.setTimerType(Qt::CoarseTimer);
    connect(&TimerReload, &QTimer::timeout, this, [this] {
        if (form_ != nullptr && form_->TimerReloadEnabled) {
            run(&FormSetting::TimerReloadTimer);
        }
    });
    TimerReload.start();

    walkPump_.setInterval(kWalkPumpMs);
    connect(&walkPump_, &QTimer::timeout, this, [this] {
        if (form_ != nullptr) {
            form_->RunHandler([this] { form_->WalkPump(); });
        }
    });

    if (exitSignals_.fd >= 0) {
        exitSignalNotifier_ = std::make_unique<QSocketNotifier>(exitSignals_.fd, QSocketNotifier::Read);
        connect(exitSignalNotifier_.get(), &QSocketNotifier::activated, this, [this] {
            if (exitSignals_.take() && form_ != nullptr && !form_->ExitRequested) {
                run(&FormSetting::MExitClick);
            }
        });
    }
    return true;
}

int QtView::runEventLoop()
{
    return QApplication::exec();
}

void QtView::showTrayWhenPossible()
{
    // Qt chooses between a StatusNotifierItem and an XEmbed icon once, when its first tray
    // icon is made. So without a tray host the icon is not made yet: a cheap check every few
    // seconds (no Qt tray call) waits for a host of either kind, and the icon is made then.
    if (const TrayHost host = trayHost(); host != TrayHost::None) {
        createTray(host);
        return;
    }
    trayHostPoll_.setInterval(kTrayHostPollMs);
    connect(&trayHostPoll_, &QTimer::timeout, this, [this] {
        if (const TrayHost host = trayHost(); host != TrayHost::None) {
            trayHostPoll_.stop();
            createTray(host);
        }
    });
    trayHostPoll_.start();
}

void QtView::createTray(TrayHost host)
{
    tray_ = new QSystemTrayIcon(makeAppIcon(), this);
    tray_->setToolTip(QString::fromUtf8(kTrayTooltip));
    tray_->setContextMenu(menu_.get());
    // An XEmbed icon gets the mouse itself: Qt reports a single left click as Trigger, which
    // does nothing, and a double click as DoubleClick, which chooses. A StatusNotifierItem host
    // keeps the mouse to itself and asks the item to Activate at its own gesture (a click on
    // most panels); Qt reports that as Trigger and never as DoubleClick.
    const QSystemTrayIcon::ActivationReason choosing =
        host == TrayHost::StatusNotifier ? QSystemTrayIcon::Trigger : QSystemTrayIcon::DoubleClick;
    // Those panels send Activate for each click of a double click too: an Activate within the
    // system's double-click interval of the one before belongs to the same gesture.
    const bool eachClickActivates = host == TrayHost::StatusNotifier;
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this, choosing, eachClickActivates](QSystemTrayIcon::ActivationReason reason) {
                if (reason != choosing) {
                    return;
                }
                if (eachClickActivates) {
                    const bool sameGesture =
                        lastActivation_.isValid() &&
                        lastActivation_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
                    lastActivation_.start();
                    if (sameGesture) {
                        return;
                    }
                }
                chooseDefaultItem();
            });
    tray_->show();
}

void QtView::chooseDefaultItem()
{
    // The menu's default item when it is enabled ("Сменить сейчас!"); without one, the icon's
    // own command, which is the same change.
    QAction* item = menu_ ? menu_->defaultAction() : nullptr;
    if (item != nullptr && item->isEnabled()) {
        item->trigger();
        return;
    }
    run(&FormSetting::ChangeWallExecute);
}

TrayHost trayHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
        const QDBusMessage reply = bus.call(get, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
            qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool()) {
            return TrayHost::StatusNotifier;
        }
    }
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return TrayHost::None;
    }
    xcb_connection_t* connection = x11->connection();
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    if (const int dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':')) {
        screen = display.mid(dot + 1).toInt();
    }
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (atom == nullptr) {
        return TrayHost::None;
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool present = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return present ? TrayHost::XEmbed : TrayHost::None;
}

void QtView::detach()
{
    exitSignalNotifier_.reset();
    walkPump_.stop();
    trayHostPoll_.stop();
    TimerReload.stop();
    if (tray_ != nullptr) {
        tray_->hide();
        delete tray_;
        tray_ = nullptr;
    }
    for (const QPointer<QMessageBox>& box : errorBoxes_) {
        delete box.data();
    }
    errorBoxes_.clear();
    // From here on no event reaches the window logic, which may be gone before the widgets.
    if (options_) {
        options_->detach();
    }
    form_ = nullptr;
}

void QtView::timerEnabledChanged()
{
    if (MActiveApp != nullptr) {
        MActiveApp->setText(QString::fromStdString(form_->MActiveAppCaption));
    }
    // Enabling starts the timer afresh: the first tick comes one period later.
    if (form_->TimerReloadEnabled) {
        TimerReload.start();
    } else {
        TimerReload.stop();
    }
}

void QtView::foldersAppended(std::size_t first, std::size_t count)
{
    if (options_) {
        options_->model().appended(first, count);
    }
}

void QtView::showOptions()
{
    // Made at its first showing: an idle program in the tray loads no fonts or styles for it.
    if (!options_ && form_ != nullptr) {
        options_ = std::make_unique<OptionsWindow>(*form_);
        options_->setWindowIcon(makeAppIcon());
    }
    if (options_) {
        options_->showAndRaise();
    }
}

void QtView::terminateApplication()
{
    // exit, not quit: quit only asks (a window that refuses to close cancels it) and does
    // nothing before the main loop runs, while "Выход" and the exit signals end the program in
    // any case, during the start-up change too. Every event loop ends, a change's among them.
    QCoreApplication::exit(0);
}

std::optional<std::string> QtView::runBrowseDialog()
{
    // A fresh dialog each time, so it always opens at the top of the tree; it is freed when
    // it ends rather than kept hidden until exit.
    BrowseDialog dialog(folders_, collation_, home_, options_.get());
    dialog.setWindowModality(Qt::WindowModal);
    if (browseDialogHook) {
        QTimer::singleShot(0, &dialog, [this, &dialog] { browseDialogHook(dialog); });
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.currentFolder();
}

namespace {

// A nested event loop, quit from the worker's thread through the application's event queue.
class QtAsideWait final : public AsideWait, public std::enable_shared_from_this<QtAsideWait> {
public:
    void wake() override
    {
        woken_.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(
            qApp,
            [self = shared_from_this()] {
                if (self->loop_ != nullptr) {
                    self->loop_->quit();
                }
            },
            Qt::QueuedConnection);
    }
    bool wait() override
    {
        // Events go on meanwhile, as in the main loop. The loop ends when the work ends, or when
        // the program ends (QCoreApplication::exit ends every loop, or this one at once when it
        // already has).
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
        return woken_.load(std::memory_order_acquire);
    }

private:
    std::atomic<bool> woken_{false};
    QEventLoop* loop_ = nullptr; // read and written on the user-interface thread only
};

} // namespace

std::shared_ptr<AsideWait> QtView::makeAsideWait(AsideWork)
{
    return std::make_shared<QtAsideWait>();
}

void QtView::walkStateChanged()
{
    if (!form_->WalkRunning()) {
        walkPump_.stop();
        if (progress_ != nullptr) {
            progress_->hide();
        }
        return;
    }
    if (progress_ == nullptr) {
        auto* dialog = new ProgressDialog(options_.get());
        dialog->setObjectName("WalkProgress");
        dialog->setWindowTitle(QString::fromUtf8(kApplicationTitle));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->onCancel = [this] { run(&FormSetting::CancelWalk); };
        auto* layout = new QVBoxLayout(dialog);
        progressCount_ = new QLabel(dialog);
        progressPath_ = new QLabel(dialog);
        progressPath_->setMinimumWidth(360);
        progressPath_->setTextFormat(Qt::PlainText);
        auto* cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
        cancel->setObjectName("WalkCancel");
        connect(cancel, &QPushButton::clicked, dialog, [this] { run(&FormSetting::CancelWalk); });
        layout->addWidget(progressCount_);
        layout->addWidget(progressPath_);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        progress_ = dialog;
    }
    if (!walkPump_.isActive()) {
        walkPump_.start();
    }
    const FolderWalk& walk = *form_->Walk;
    progressCount_->setText(QStringLiteral("Найдено папок: %1").arg(walk.foundCount()));
    const QString path = displayPath(walk.currentFolder());
    progressPath_->setText(progressPath_->fontMetrics().elidedText(path, Qt::ElideMiddle, 360));
    if (!progress_->isVisible()) {
        progress_->show();
    }
}

void QtView::showError(const std::string& text)
{
    if (errorBoxHook) {
        errorBoxHook(text);
        return;
    }
    // Not run in a loop of its own: a modal loop would leave the tray icon without its menu
    // ("Выход" included) until the box is dismissed. Over the options window the box takes that
    // window's input only; without it, nothing's.
    QWidget* over = optionsShowing() ? options_.get() : nullptr;
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                                QString::fromStdString(text), QMessageBox::Ok, over);
    box->setObjectName("ErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(over != nullptr ? Qt::WindowModal : Qt::NonModal);
    errorBoxes_.push_back(box);
    box->show();
}

} // namespace vistorra::qt
