// The tray icon with real notification areas on Xvfb: trayer (XEmbed), and the
// StatusNotifierItem host gtk-sni-tray-standalone with status-notifier-watcher on a private
// session bus. The icon appears, its menu works by a real click or through the menu's D-Bus
// interface, the icon's activation changes the wallpaper once, the program runs on without a
// host, and a host that comes later still gets the icon.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QStyleHints>

#include "qt_fixture.h"
#include "support/tiny_bmp.h"
#include "ui/qt/application_identity.h"
#include "x_session.h"

namespace vistorra {
namespace {

using testing::Child;
using testing::QtFixture;

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Starts trayer, the XEmbed tray; waits until it owns the tray selection.
std::unique_ptr<Child> startTrayer()
{
    auto trayer = std::make_unique<Child>(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                                                   "--widthtype", "request", "--height", "24"});
    return trayer;
}

// Gives the fixture one checked folder with one picture that decodes, so that every change
// reaches the (fake) desktop shell: one "set" per change.
void addOnePicture(QtFixture& f)
{
    f.dir.write("p/a.bmp", testing::tinyBmp(0x20, 0x80, 0xe0));
    f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append((f.dir.path() / "p").string()), Mark::Checked);
}

int changes(const QtFixture& f)
{
    int n = 0;
    for (const auto& call : f.shells.calls) {
        n += call.what == "set" ? 1 : 0;
    }
    return n;
}

class Tray : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("NO_AT_BRIDGE", "1"); // no accessibility bus for the GTK tray host
        ASSERT_TRUE(xvfb_.ok());
        app_ = std::make_unique<QApplication>(argc_, argv_);
        qt::setApplicationIdentity();
    }
    // The application goes before its X server does.
    void TearDown() override { app_.reset(); }
    testing::ExportedXvfb xvfb_;
    int argc_ = 1;
    char name_[12] = "tray-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

TEST_F(Tray, XEmbedIconMenuAndDoubleClickByRealClicks)
{
    auto trayer = startTrayer();
    testing::application();
    ASSERT_TRUE(waitFor([] { return qt::trayHostPresent(); }, 10000)) << "trayer did not take the tray selection";
    QtFixture f;
    ASSERT_NE(f.view.tray(), nullptr);
    ASSERT_TRUE(waitFor([&] { return f.view.tray()->geometry().width() > 0; }, 10000)) << "icon not embedded";
    EXPECT_EQ(f.view.tray()->toolTip(), "Программа по автоматической смене обоев рабочего стола");
    // The icon's own window, embedded in trayer's panel: the only visible window of ours.
    // Qt may replace that window while the embedding settles, so it is looked up anew.
    const auto findIconWindow = [] { return xdotool({"search", "--onlyvisible", "--classname", "tray-test"}); };
    QString iconWindow;

    // trayer maps the embedded window a little after it reports the embedding, and a click
    // before that goes to the panel: the right click is repeated until the menu opens.
    int contextClicks = 0;
    int leftClicks = 0;
    int doubleClicks = 0;
    QObject::connect(f.view.tray(), &QSystemTrayIcon::activated, [&](QSystemTrayIcon::ActivationReason r) {
        contextClicks += r == QSystemTrayIcon::Context;
        leftClicks += r == QSystemTrayIcon::Trigger;
        doubleClicks += r == QSystemTrayIcon::DoubleClick;
    });
    const auto openMenuByRightClick = [&] {
        for (int attempt = 0; attempt < 10 && !f.view.trayMenu()->isVisible(); ++attempt) {
            QTest::qWait(500);
            iconWindow = findIconWindow().section('\n', 0, 0);
            xdotool({"mousemove", "--window", iconWindow, "8", "8", "click", "3"});
            waitFor([&] { return f.view.trayMenu()->isVisible(); }, 1000);
        }
    };
    // Once other windows of ours are up, the icon is found by its place.
    const auto openMenuByRightClickOnTheIconsPlace = [&] {
        const QPoint centre = f.view.tray()->geometry().center();
        for (int attempt = 0; attempt < 10 && !f.view.trayMenu()->isVisible(); ++attempt) {
            xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "3"});
            waitFor([&] { return f.view.trayMenu()->isVisible(); }, 1000);
        }
    };
    const auto clickMenuItem = [&](QAction* action) {
        const QRect item = f.view.trayMenu()->actionGeometry(action);
        const QPoint itemCentre = f.view.trayMenu()->mapToGlobal(item.center());
        xdotool({"mousemove", QString::number(itemCentre.x()), QString::number(itemCentre.y()), "click", "1"});
    };
    openMenuByRightClick();
    ASSERT_TRUE(f.view.trayMenu()->isVisible())
        << "a right click did not open the menu; clicks seen: " << contextClicks << "; icon window "
        << xdotool({"getwindowgeometry", iconWindow}).toStdString() << "; pointer "
        << xdotool({"getmouselocation"}).toStdString();
    clickMenuItem(f.view.MOptions);
    EXPECT_TRUE(waitFor([&] { return f.view.options() != nullptr && f.view.options()->isVisible(); }, 5000))
        << "\"Опции...\" did not show the window";
    EXPECT_FALSE(f.view.trayMenu()->isVisible());
    f.window().hide();

    // A single left click does nothing. A left double click a second later (so that the two
    // are never taken for one gesture) changes the wallpaper once and opens no menu. Commands
    // run as queued calls: once the icon has reported a click, waiting a moment lets any
    // command it started run.
    addOnePicture(f);
    xdotool({"mousemove", "--window", iconWindow, "8", "8", "click", "1"});
    ASSERT_TRUE(waitFor([&] { return leftClicks == 1; }, 10000)) << "the click did not reach the icon";
    QTest::qWait(1000);
    EXPECT_EQ(changes(f), 0) << "a single click changed the wallpaper";
    xdotool({"mousemove", "--window", iconWindow, "8", "8", "click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(waitFor([&] { return doubleClicks == 1; }, 10000)) << "the double click did not reach the icon";
    EXPECT_TRUE(waitFor([&] { return changes(f) > 0; }, 10000)) << "the double click changed nothing";
    QTest::qWait(200);
    EXPECT_EQ(changes(f), 1);
    EXPECT_EQ(f.form.LCountJpg, "Сейчас в базе насчитано 1 рисунков.");
    EXPECT_FALSE(f.view.trayMenu()->isVisible());

    // An error box open (an invalid interval applied) leaves the icon working: a right click
    // opens the menu and its "Выход" ends the program.
    f.view.errorBoxHook = nullptr;
    const testing::ModalLoopGuard guard;
    f.applyAnInvalidInterval();
    ASSERT_FALSE(guard.fired()) << "the error box ran a modal loop of its own";
    ASSERT_NE(testing::openErrorBox(), nullptr) << "no error box";
    openMenuByRightClickOnTheIconsPlace();
    ASSERT_TRUE(f.view.trayMenu()->isVisible()) << "with the error box open, a right click opened no menu";
    clickMenuItem(f.view.MExit);
    EXPECT_TRUE(waitFor([&] { return f.form.ExitRequested; }, 10000)) << "\"Выход\" did nothing";
}

TEST_F(Tray, WithoutAHostTheProgramRunsAndALaterXEmbedHostGetsTheIcon)
{
    testing::application();
    QtFixture f;
    EXPECT_EQ(f.view.tray(), nullptr);
    EXPECT_TRUE(f.view.TimerReload.isActive());
    f.view.MOptions->trigger(); // the menu's commands still work from the options side
    QTest::qWait(50);
    EXPECT_TRUE(f.window().isVisible());

    auto trayer = startTrayer();
    ASSERT_TRUE(waitFor([&] { return f.view.tray() != nullptr; }, 15000)) << "no icon after the host appeared";
    EXPECT_TRUE(waitFor([&] { return f.view.tray()->geometry().width() > 0; }, 10000)) << "icon not embedded";
}

// A call on the session bus that keeps this thread's events going meanwhile: the icon being
// asked lives in this very process and answers from its event loop.
QDBusMessage callKeepingEventsGoing(const QDBusMessage& message)
{
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, 5000);
    waitFor([&] { return pending.isFinished(); }, 6000);
    return pending.reply();
}

// One level of a com.canonical.dbusmenu layout, (ia{sv}av): finds the id of the item labelled label.
int findMenuItem(const QDBusArgument& arg, const QString& label)
{
    int id = 0;
    QVariantMap properties;
    int found = -1;
    arg.beginStructure();
    arg >> id >> properties;
    if (properties.value("label").toString() == label) {
        found = id;
    }
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        const int inChild = findMenuItem(qvariant_cast<QDBusArgument>(child.variant()), label);
        if (inChild >= 0) {
            found = inChild;
        }
    }
    arg.endArray();
    arg.endStructure();
    return found;
}

// A property of the StatusNotifierWatcher; an invalid QVariant while none answers.
QVariant watcherProperty(const char* name)
{
    QDBusMessage get = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << "org.kde.StatusNotifierWatcher" << name;
    const QDBusMessage reply = callKeepingEventsGoing(get);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
}

// A StatusNotifierItem notification area on the private session bus: a watcher, then a host
// that registers with it. The host comes only once the watcher answers: a host that finds no
// watcher answering as it starts gives up for good (gtk-sni-tray-standalone's own --watcher
// starts one on a thread of its own and does not wait for it, which loses on a busy machine).
class StatusNotifierArea {
public:
    // Empty when the watcher answers; what went wrong otherwise.
    std::string startWatcher()
    {
        watcher_ = Child({"status-notifier-watcher"});
        if (!waitFor([] { return watcherProperty("ProtocolVersion").isValid(); }, 30000)) {
            return "the watcher does not answer";
        }
        return {};
    }
    // Empty when the host has registered with the watcher.
    std::string startHost()
    {
        host_ = Child({"gtk-sni-tray-standalone"});
        if (!waitFor([] { return watcherProperty("IsStatusNotifierHostRegistered").toBool(); }, 30000)) {
            return "the host did not register";
        }
        return {};
    }

private:
    Child watcher_;
    Child host_;
};

// The StatusNotifierItem that the watcher lists first, once the item answers on the bus:
// its service and object path, and the path of its menu.
struct RegisteredItem {
    QString service;
    QString path;
    QString menuPath;
    std::string problem; // empty when the item was found
};

RegisteredItem waitForRegisteredItem()
{
    RegisteredItem found;
    QString item;
    const bool listed = waitFor(
        [&] {
            const QStringList items = watcherProperty("RegisteredStatusNotifierItems").toStringList();
            item = items.value(0);
            return !items.isEmpty();
        },
        30000);
    if (!listed) {
        found.problem = "the watcher lists no item";
        return found;
    }
    // The item is named "service" or "service/path".
    const qsizetype slash = item.indexOf('/');
    found.service = slash < 0 ? item : item.left(slash);
    found.path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);

    // Under load the item can be registered a moment before it answers: ask again for a while.
    QDBusMessage menuReply;
    waitFor(
        [&] {
            QDBusMessage get =
                QDBusMessage::createMethodCall(found.service, found.path, "org.freedesktop.DBus.Properties", "Get");
            get << "org.kde.StatusNotifierItem"
                << "Menu";
            menuReply = callKeepingEventsGoing(get);
            return menuReply.type() == QDBusMessage::ReplyMessage;
        },
        30000);
    if (menuReply.type() != QDBusMessage::ReplyMessage) {
        found.problem = "the item does not answer: " + menuReply.errorMessage().toStdString();
        return found;
    }
    found.menuPath =
        qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(menuReply.arguments().value(0)).variant()).path();
    return found;
}

TEST_F(Tray, ALaterStatusNotifierHostGetsTheIconAndItsMenuWorksOverDBus)
{
    testing::ExportedSessionBus bus;
    ASSERT_TRUE(bus.ok());
    testing::application();
    StatusNotifierArea area;
    ASSERT_EQ(area.startWatcher(), "");
    QtFixture f;
    EXPECT_EQ(f.view.tray(), nullptr) << "a watcher without a host is no notification area";

    ASSERT_EQ(area.startHost(), "");
    // The program looks for a host every three seconds.
    ASSERT_TRUE(waitFor([&] { return f.view.tray() != nullptr; }, 30000)) << "no icon after the host appeared";

    QDBusConnection session = QDBusConnection::sessionBus();
    const RegisteredItem found = waitForRegisteredItem();
    ASSERT_EQ(found.problem, "");
    const QString& service = found.service;
    const QString& menuPath = found.menuPath;

    QDBusMessage layout = QDBusMessage::createMethodCall(service, menuPath, "com.canonical.dbusmenu", "GetLayout");
    layout << 0 << -1 << QStringList();
    const QDBusMessage layoutReply = callKeepingEventsGoing(layout);
    ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage) << layoutReply.errorMessage().toStdString();
    const int options = findMenuItem(qvariant_cast<QDBusArgument>(layoutReply.arguments().value(1)), "Опции...");
    ASSERT_GE(options, 0);

    QDBusMessage click = QDBusMessage::createMethodCall(service, menuPath, "com.canonical.dbusmenu", "Event");
    click << options << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    session.call(click, QDBus::NoBlock);
    EXPECT_TRUE(waitFor([&] { return f.view.options() != nullptr && f.view.options()->isVisible(); }, 20000))
        << "\"Опции...\" over D-Bus did nothing";
}

// A StatusNotifierItem host keeps the mouse to itself and asks the item to Activate (on most
// panels at a left click): that chooses the menu's default item, one change, as a double click
// on an XEmbed tray does.
TEST_F(Tray, AStatusNotifierHostsActivationChangesTheWallpaperOnce)
{
    testing::ExportedSessionBus bus;
    ASSERT_TRUE(bus.ok());
    testing::application();
    StatusNotifierArea area;
    ASSERT_EQ(area.startWatcher(), "");
    ASSERT_EQ(area.startHost(), "");
    QtFixture f;
    ASSERT_NE(f.view.tray(), nullptr);
    const RegisteredItem found = waitForRegisteredItem();
    ASSERT_EQ(found.problem, "");
    // The host names the item by the application's name.
    QDBusMessage getTitle =
        QDBusMessage::createMethodCall(found.service, found.path, "org.freedesktop.DBus.Properties", "Get");
    getTitle << "org.kde.StatusNotifierItem"
             << "Title";
    const QDBusMessage title = callKeepingEventsGoing(getTitle);
    EXPECT_EQ(qvariant_cast<QDBusVariant>(title.arguments().value(0)).variant().toString(), "Смена обоев");
    addOnePicture(f);

    QDBusMessage activate =
        QDBusMessage::createMethodCall(found.service, found.path, "org.kde.StatusNotifierItem", "Activate");
    activate << 0 << 0;
    const QDBusMessage reply = callKeepingEventsGoing(activate);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The item has answered, so the command is queued: it runs at the next turn of the loop.
    EXPECT_TRUE(waitFor([&] { return changes(f) > 0; }, 10000)) << "Activate changed nothing";
    QTest::qWait(200);
    EXPECT_EQ(changes(f), 1);
    EXPECT_FALSE(f.view.trayMenu()->isVisible());

    // Those panels send Activate for each click of a double click: two 100 ms apart are one
    // gesture, one change; two 2 s apart are two. A system's double-click interval of 1 s keeps
    // both verdicts clear of a slow bus on a loaded machine.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(1000);
    const auto activateAndWait = [&](int ms) {
        EXPECT_EQ(callKeepingEventsGoing(activate).type(), QDBusMessage::ReplyMessage);
        QTest::qWait(ms);
    };
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    activateAndWait(100);
    activateAndWait(0);
    EXPECT_TRUE(waitFor([&] { return changes(f) > 1; }, 10000));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300);
    EXPECT_EQ(changes(f), 2) << "a double click changed twice";
    activateAndWait(2000);
    activateAndWait(0);
    EXPECT_TRUE(waitFor([&] { return changes(f) > 3; }, 10000)) << "two single clicks 2 s apart";
    EXPECT_EQ(changes(f), 4);
}

} // namespace
} // namespace vistorra
