// The options window and the browse dialog as real windows on an X server: every control at
// its place with its text, drawn in its colours. What the screen shows of them is
// screen_test's.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "qt_fixture.h"
#include "ui/qt/application_identity.h"
#include "x_session.h"

namespace vistorra {
namespace {

using testing::QtFixture;

struct Expected {
    QWidget* widget;
    QRect place; // relative to its panel, or to the window for the panels and the list
    QString text;
};

QString textOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return button->text();
    }
    return {};
}

// Counts pure blue pixels (the labels' colour) inside rect of the image.
int bluePixels(const QImage& image, const QRect& rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.blue() > 200 && c.red() < 60 && c.green() < 60;
        }
    }
    return n;
}

// The widget that Tab moves to from w.
QWidget* nextTabStop(const QWidget* w)
{
    QWidget* next = w->nextInFocusChain();
    while (next != w && !(next->focusPolicy() & Qt::TabFocus)) {
        next = next->nextInFocusChain();
    }
    return next;
}

class X11Windows : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", "xcb");
        xvfb_ = new testing::ExportedXvfb();
        static int argc = 1;
        static char name[] = "x11-windows-test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        // As the program does, before any window: the X11 class of a window is fixed when the
        // first one is made.
        qt::setApplicationIdentity();
    }
    // The application goes before its X server does.
    static void TearDownTestSuite()
    {
        delete app_;
        delete xvfb_;
    }
    static testing::ExportedXvfb* xvfb_;
    static QApplication* app_;
};
testing::ExportedXvfb* X11Windows::xvfb_ = nullptr;
QApplication* X11Windows::app_ = nullptr;

TEST_F(X11Windows, OptionsWindowLayout)
{
    ASSERT_TRUE(xvfb_->ok());
    QtFixture f;
    f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append("/home/user/Pictures"), Mark::Checked);
    f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append("/home/user/Pictures/Holidays"), Mark::Checked);
    f.form.DirectoryStorage.append("/home/user/Pictures/Old");
    f.view.folderListChanged();
    f.view.showOptions();
    auto& w = f.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.size(), QSize(517, 312));
    EXPECT_EQ(w.windowTitle(), "Опции Vistorra");

    const Expected controls[] = {
        {w.topPanel, {0, 0, 517, 37}, {}},
        {w.DirectoryStorage, {0, 37, 492, 210}, {}},
        {w.rightPanel, {492, 37, 25, 210}, {}},
        {w.bottomPanel, {0, 247, 517, 65}, {}},
        {w.BRemoveAll, {173, 5, 99, 25}, "Удалить все"},
        {w.BRemove, {277, 5, 99, 25}, "Удалить"},
        {w.BAdd, {384, 5, 99, 25}, "Добавить"},
        {w.BSSelectAll, {3, 48, 16, 49}, {}},
        {w.BSUnSelectAll, {3, 112, 16, 49}, {}},
        {w.Label1, {5, 31, 101, 26}, "Интервал смены\nобоев"},
        {w.EInterval, {112, 36, 57, 21}, {}},
        {w.CheckStartChange, {360, 8, 145, 17}, "Менять обои при старте"},
        {w.BOk, {196, 32, 107, 25}, "ОК"},
        {w.BApply, {308, 32, 99, 25}, "Применить"},
        {w.BCancel, {412, 32, 99, 25}, "Отмена"},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.widget->geometry(), c.place) << c.widget->objectName().toStdString();
        EXPECT_EQ(textOf(c.widget), c.text) << c.widget->objectName().toStdString();
        EXPECT_TRUE(c.widget->isVisible()) << c.widget->objectName().toStdString();
    }
    EXPECT_EQ(w.LDirectory->pos(), QPoint(8, 16));
    EXPECT_EQ(w.LDirectory->text(), "Папки с рисунками:");
    EXPECT_EQ(w.LDirectory->font().pointSize(), 10);
    EXPECT_TRUE(w.LDirectory->font().bold());
    EXPECT_EQ(w.LCountJpg->pos(), QPoint(8, 8));
    EXPECT_EQ(w.LCountJpg->text(), "Сейчас в базе насчитано 0 рисунков.");
    EXPECT_EQ(w.EInterval->text(), "01:00:00");
    EXPECT_EQ(w.font().pointSize(), 8);
    EXPECT_EQ(w.BSSelectAll->toolTip(), "Выделить все папки");
    EXPECT_EQ(w.BSUnSelectAll->toolTip(), "Убрать все пометки с папок");
    EXPECT_EQ(w.BSSelectAll->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w.DirectoryStorage->toolTip(),
              "Список сканируемых папок \nна наличие рисунков, если снята \nпометка, то папка не сканируется");

    // Tab order: the list, the top panel's buttons, then the bottom panel's controls.
    const QWidget* order[] = {w.DirectoryStorage, w.BRemoveAll, w.BRemove,         w.BAdd, w.EInterval, w.BOk,
                              w.BApply,           w.BCancel,    w.CheckStartChange};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        EXPECT_EQ(nextTabStop(order[i]), order[i + 1]) << i;
    }

    QTest::qWait(100);
    const QImage shot = w.screen()->grabWindow(w.winId()).toImage();
    ASSERT_EQ(shot.size(), QSize(517, 312));
    EXPECT_GT(bluePixels(shot, w.LDirectory->geometry()), 50) << "the heading is drawn in blue";
    EXPECT_GT(bluePixels(shot, w.Label1->geometry().translated(0, 247)), 30);

    // Anchors: a larger window keeps the bottom buttons at their distance from the right and
    // bottom edges and gives the list the room.
    w.resize(617, 412);
    QTest::qWait(50);
    EXPECT_EQ(w.BCancel->geometry(), QRect(512, 32, 99, 25));
    EXPECT_EQ(w.bottomPanel->geometry(), QRect(0, 347, 617, 65));
    EXPECT_EQ(w.DirectoryStorage->geometry(), QRect(0, 37, 592, 310));
    EXPECT_EQ(w.EInterval->geometry(), QRect(112, 36, 57, 21));

    w.showMinimized();
    QTest::qWait(100);
    EXPECT_TRUE(w.isVisible() || w.isMinimized()) << "minimising does not hide the window for good";
    EXPECT_FALSE(f.form.ExitRequested);
}

// A property of a window as the X server holds it: the name of its type and its bytes.
struct XProperty {
    std::string type;
    std::string bytes;
};

XProperty readProperty(xcb_window_t window, const char* name)
{
    xcb_connection_t* x = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const auto atom = [x](const char* atomName) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(atomName)), atomName), nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    };
    XProperty property;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (reply == nullptr) {
        return property;
    }
    property.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    xcb_get_atom_name_reply_t* type = xcb_get_atom_name_reply(x, xcb_get_atom_name(x, reply->type), nullptr);
    if (type != nullptr) {
        property.type.assign(xcb_get_atom_name_name(type),
                             static_cast<std::size_t>(xcb_get_atom_name_name_length(type)));
    }
    std::free(type);
    std::free(reply);
    return property;
}

// The text of WM_NAME. Xlib writes it as Latin-1 (STRING) when it can, else as compound text:
// escape sequences that switch the right half of the byte range between character sets. The
// titles here need Latin-1 (ESC - A) and Cyrillic (ISO 8859-5, ESC - L) only.
QString wmNameText(const XProperty& property)
{
    if (property.type == "UTF8_STRING") {
        return QString::fromStdString(property.bytes);
    }
    if (property.type == "STRING") {
        return QString::fromLatin1(property.bytes.data(), static_cast<qsizetype>(property.bytes.size()));
    }
    if (property.type != "COMPOUND_TEXT") {
        return QStringLiteral("<%1>").arg(QString::fromStdString(property.type));
    }
    QString text;
    char rightHalf = 'A';
    const std::string& b = property.bytes;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c == 0x1B && i + 2 < b.size() && b[i + 1] == '-') {
            rightHalf = b[i + 2];
            i += 2;
        } else if (c == 0x1B && i + 2 < b.size() && b[i + 1] == '(') {
            i += 2; // the left half is ASCII throughout here
        } else if (c < 0xA0 || rightHalf == 'A') {
            text += QChar(c);
        } else if (rightHalf == 'L' && c != 0xA0 && c != 0xAD && c != 0xF0 && c != 0xFD) {
            text += QChar(0x0400 + (c - 0xA0)); // ISO 8859-5: the Cyrillic block in order
        } else {
            text += QChar(0xFFFD);
        }
    }
    return text;
}

// What the window manager reads from the X server: each title exactly as its window sets it,
// and the program's name as the class of its windows, by which the desktop groups them and
// names them in its taskbar.
TEST_F(X11Windows, TheWindowManagerSeesTheTitlesAsTheWindowsSetThem)
{
    ASSERT_TRUE(xvfb_->ok());
    QtFixture f;
    f.view.showOptions();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window()));
    qt::BrowseDialog dialog(f.folders, f.collation, f.dir.path().string(), &f.window());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    const std::pair<QWidget*, std::string> windows[] = {{&f.window(), "Опции Vistorra"}, {&dialog, "FormBrowse"}};
    for (const auto& [window, title] : windows) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        const XProperty netName = readProperty(id, "_NET_WM_NAME");
        EXPECT_EQ(netName.type, "UTF8_STRING") << title;
        EXPECT_EQ(netName.bytes, title);
        EXPECT_EQ(wmNameText(readProperty(id, "WM_NAME")).toStdString(), title);
        const XProperty wmClass = readProperty(id, "WM_CLASS");
        EXPECT_EQ(wmClass.bytes, std::string("x11-windows-test\0Смена обоев\0", 39)) << title;
    }
}

TEST_F(X11Windows, BrowseDialogLayout)
{
    ASSERT_TRUE(xvfb_->ok());
    QtFixture f;
    f.dir.mkdir("home/Pictures/Holidays");
    f.dir.mkdir("home/Documents");
    f.dir.mkdir("home/.config");
    qt::BrowseDialog dialog(f.folders, f.collation, (f.dir.path() / "home").string());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.size(), QSize(270, 287));
    EXPECT_EQ(dialog.windowTitle(), "FormBrowse");
    EXPECT_EQ(dialog.ShellTree->geometry(), QRect(8, 8, 257, 233));
    EXPECT_EQ(dialog.BBrowsOk->geometry(), QRect(104, 256, 75, 25));
    EXPECT_EQ(dialog.BBrowsOk->text(), "OK");
    EXPECT_EQ(dialog.BBrowsCancel->geometry(), QRect(192, 256, 75, 25));
    EXPECT_EQ(dialog.BBrowsCancel->text(), "Отмена");
    EXPECT_EQ(dialog.ShellTree->indentation(), 19);
    EXPECT_EQ(dialog.BBrowsOk->nextInFocusChain(), dialog.BBrowsCancel);
    // The close box cancels.
    dialog.close();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
} // namespace vistorra
