// What a user sees of each window and box the program shows: the root window as the X server
// composes it, under real window managers (openbox; xfwm4 without and with its compositor).
// Each window's area on the screen must show what the window itself holds (its own capture),
// and that must be a drawing, not an empty box. With VISTORRA_SCREENSHOT_DIR set, the screen
// is saved there once per window (docs/ holds the xfwm4 ones of the options window and the
// browse dialog, cropped to the frame).
//
// The screen is read with GetImage on the root window (Qt's grab of window 0, as
// `import -window root` does). `xwd -root` is not used: Qt gives its windows a colormap of
// their own, and xwd then pieces the root image together window by window, which shows a
// window lying wholly inside another of the program's windows (the browse dialog over the
// options window, an error box) as a black box, or under a compositor as the window behind.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QScreen>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "qt_fixture.h"
#include "support/gated_folder_source.h"
#include "ui/qt/application_identity.h"
#include "x_session.h"

namespace vistorra {
namespace {

using testing::Child;
using testing::QtFixture;

struct WindowManager {
    const char* name;
    std::vector<std::string> argv;
};

const WindowManager kWindowManagers[] = {
    {"openbox", {"openbox"}},
    {"xfwm4", {"xfwm4", "--compositor=off"}},
    {"xfwm4-compositing", {"xfwm4", "--compositor=on"}},
};

xcb_connection_t* xConnection()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(xConnection())).data->root;
}

bool windowManagerRuns()
{
    xcb_connection_t* x = xConnection();
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr) {
        return false;
    }
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(x, xcb_get_property(x, 0, rootWindow(), atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = reply != nullptr && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    std::free(atom);
    return runs;
}

// The window's frame: its ancestor just below the root, in root coordinates. The window itself
// while the window manager has not reparented it yet.
QRect frameOf(xcb_window_t window, bool* framed)
{
    xcb_connection_t* x = xConnection();
    xcb_window_t top = window;
    *framed = false;
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, top), nullptr);
        if (tree == nullptr) {
            return {};
        }
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_NONE) {
            break;
        }
        top = parent;
        *framed = true;
    }
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x, xcb_get_geometry(x, top), nullptr);
    if (g == nullptr) {
        return {};
    }
    const QRect rect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return rect;
}

// How much of a capture is drawing: the share of pixels that differ from its commonest colour.
double inkShare(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y) & 0xffffff];
        }
    }
    int most = 0;
    for (int n : counts) {
        most = std::max(most, n);
    }
    const int all = image.width() * image.height();
    return all == 0 ? 0.0 : 1.0 - static_cast<double>(most) / all;
}

// The share of pixels of a that b has too (each channel within 8).
double sameShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull()) {
        return 0.0;
    }
    int same = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            same += std::abs(qRed(p) - qRed(q)) <= 8 && std::abs(qGreen(p) - qGreen(q)) <= 8 &&
                    std::abs(qBlue(p) - qBlue(q)) <= 8;
        }
    }
    return static_cast<double>(same) / (a.width() * a.height());
}

void saveShot(const QImage& image, const QString& name)
{
    const QByteArray dir = qgetenv("VISTORRA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        image.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}

class Screen : public ::testing::TestWithParam<WindowManager> {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "xcb");
        ASSERT_TRUE(xvfb_.ok());
        ASSERT_TRUE(bus_.ok());
        app_ = std::make_unique<QApplication>(argc_, argv_);
        qt::setApplicationIdentity();
        windowManager_ = std::make_unique<Child>(GetParam().argv);
        QElapsedTimer waited;
        waited.start();
        while (!windowManagerRuns() && waited.elapsed() < 30000) {
            QTest::qWait(50);
        }
        ASSERT_TRUE(windowManagerRuns()) << GetParam().name << " did not start";
    }

    // Waits until the window manager has framed the window and the screen shows in the window's
    // area what the window holds; then checks that it holds a drawing. The screen goes to
    // <window manager>-<name>.png, its frame alone to <name>.png for the xfwm4 run.
    void expectOnScreen(QWidget* window, const QString& name, double minimumInk)
    {
        ASSERT_NE(window, nullptr) << name.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
        const auto id = static_cast<xcb_window_t>(window->winId());
        QScreen* screen = window->screen();
        QImage own;
        QImage onScreen;
        QImage root;
        QRect frame;
        double same = 0.0;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            QTest::qWait(100);
            bool framed = false;
            frame = frameOf(id, &framed);
            if (!framed) {
                continue;
            }
            own = screen->grabWindow(window->winId()).toImage();
            root = screen->grabWindow(0).toImage();
            const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
            onScreen = root.copy(area);
            same = sameShare(own, onScreen);
            if (same > 0.98) {
                break;
            }
        }
        const std::string what = name.toStdString() + " under " + GetParam().name;
        EXPECT_GT(same, 0.98) << what << ": the screen does not show what the window holds";
        EXPECT_GT(inkShare(own), minimumInk) << what << ": the window holds no drawing";
        saveShot(root, QString("%1-%2.png").arg(GetParam().name, name));
        if (std::string_view(GetParam().name) == "xfwm4") {
            saveShot(root.copy(frame), name + ".png");
        }
    }

    // The application goes before its window manager and its X server do.
    void TearDown() override { app_.reset(); }

    testing::ExportedXvfb xvfb_;
    testing::ExportedSessionBus bus_;
    std::unique_ptr<Child> windowManager_;
    int argc_ = 1;
    char name_[12] = "screen-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

TEST_P(Screen, EveryWindowAndBoxReachesTheScreen)
{
    QtFixture f;
    f.view.errorBoxHook = nullptr;
    f.dir.mkdir("home/Pictures/Holidays");
    f.dir.mkdir("home/Documents");
    f.dir.mkdir("walk/a/b");
    f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append("/home/user/Pictures"), Mark::Checked);
    f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append("/home/user/Pictures/Holidays"), Mark::Checked);
    f.form.DirectoryStorage.append("/home/user/Pictures/Old");
    f.view.folderListChanged();
    f.view.showOptions();
    expectOnScreen(&f.window(), "options-window", 0.05);

    // The browse dialog as "Добавить" opens it, over the options window; its OK starts a walk
    // that is held after its first listing, so that its progress stays up.
    testing::GatedFolderSource& gated = f.walkFolders;
    gated.gateAfter(1);
    const std::string walked = (f.dir.path() / "walk").string();
    f.view.browseDialogHook = [&](QDialog& d) {
        auto& dialog = static_cast<qt::BrowseDialog&>(d);
        dialog.revealPath((f.dir.path() / "home").string());
        expectOnScreen(&dialog, "browse-dialog", 0.05);
        QTreeWidgetItem* item = dialog.revealPath(walked);
        ASSERT_NE(item, nullptr);
        emit dialog.ShellTree->itemDoubleClicked(item, 0);
        dialog.BBrowsOk->click();
    };
    QTest::mouseClick(f.window().BAdd, Qt::LeftButton);
    ASSERT_TRUE(f.form.WalkRunning());
    ASSERT_TRUE(gated.waitUntilReached());
    expectOnScreen(f.view.walkProgress(), "walk-progress", 0.02);
    gated.open();
    QTRY_VERIFY_WITH_TIMEOUT(!f.form.WalkRunning(), 20000);

    f.view.showError("'24:00:00' is not a valid time.");
    QMessageBox* box = testing::openErrorBox();
    expectOnScreen(box, "error-box", 0.02);
    if (box != nullptr) {
        box->close();
    }
}

// WCAG's contrast ratio of two colours, from their relative luminance.
double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of what is drawn in rect against its background (the commonest colour there):
// that of the pixel that stands out most, the core of a glyph or of a line.
double inkContrast(const QImage& image, const QRect& rect)
{
    const QImage part = image.copy(rect);
    QHash<QRgb, int> counts;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            ++counts[part.pixel(x, y) | 0xff000000];
        }
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        best = std::max(best, contrast(it.key(), background));
    }
    return best;
}

// Under a dark palette (the GTK platform theme with Adwaita's dark variant, as a desktop's
// dark theme reaches Qt), every label of the options window and every mark of its list stays
// readable on the screen: text at 4.5:1 or more against what is behind it, the marks'
// outlines at 3:1 or more.
class DarkScreen : public Screen {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
        qputenv("GTK_THEME", "Adwaita:dark");
        Screen::SetUp();
    }
    void TearDown() override
    {
        Screen::TearDown();
        qunsetenv("QT_QPA_PLATFORMTHEME");
        qunsetenv("GTK_THEME");
    }
};

TEST_P(DarkScreen, EveryLabelAndMarkOfTheOptionsWindowIsReadable)
{
    QtFixture f;
    f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append("/home/user/Pictures"), Mark::Checked);
    f.form.DirectoryStorage.append("/home/user/Pictures/Old");
    f.view.folderListChanged();
    f.view.showOptions();
    auto& w = f.window();
    ASSERT_LT(w.palette().color(QPalette::Window).lightness(), 128) << "the dark palette did not reach Qt";
    expectOnScreen(&w, "options-window-dark", 0.05);
    const QImage screen = w.screen()->grabWindow(0).toImage();
    const QPoint origin = w.mapToGlobal(QPoint(0, 0));
    const auto onScreen = [&](QWidget* widget, QRect rect) {
        return rect.translated(widget->mapTo(&w, QPoint(0, 0)) + origin);
    };

    for (QLabel* label : {w.LDirectory, w.LCountJpg, w.Label1}) {
        EXPECT_GE(inkContrast(screen, onScreen(label, label->rect())), 4.5) << label->objectName().toStdString();
    }
    EXPECT_GE(inkContrast(screen, onScreen(w.CheckStartChange, w.CheckStartChange->rect())), 4.5)
        << "the start-up check box";
    for (int row = 0; row < 2; ++row) {
        const QRect rect = w.DirectoryStorage->visualRect(w.DirectoryStorage->model()->index(row, 0));
        const QRect mark(rect.left(), rect.top(), rect.height(), rect.height());
        EXPECT_GE(inkContrast(screen, onScreen(w.DirectoryStorage->viewport(), mark)), 3.0)
            << "the mark of row " << row;
        EXPECT_GE(inkContrast(screen, onScreen(w.DirectoryStorage->viewport(), rect.adjusted(rect.height(), 0, 0, 0))),
                  4.5)
            << "the path of row " << row;
    }
    for (QToolButton* flat : {w.BSSelectAll, w.BSUnSelectAll}) {
        EXPECT_GE(inkContrast(screen, onScreen(flat, flat->rect())), 3.0) << "a flat button's mark";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, DarkScreen, ::testing::Values(kWindowManagers[1]),
                         [](const ::testing::TestParamInfo<WindowManager>&) { return std::string("xfwm4"); });

INSTANTIATE_TEST_SUITE_P(WindowManagers, Screen, ::testing::ValuesIn(kWindowManagers),
                         [](const ::testing::TestParamInfo<WindowManager>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace vistorra
