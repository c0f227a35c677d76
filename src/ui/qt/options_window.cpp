#include "ui/qt/options_window.h"

#include "app/window_places.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace vistorra::qt {
namespace {

const QColor kBlue(0, 0, 255);

// The images of the two flat buttons: a check mark (mark all) and an empty box (clear all).
QIcon markIcon(bool checked)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(0, 0, 11, 11);
    if (checked) {
        p.setPen(QPen(QColor(0, 0, 160), 2));
        p.drawLine(2, 6, 5, 9);
        p.drawLine(5, 9, 9, 2);
    }
    return QIcon(pixmap);
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& c)
{
    const auto channel = [](double s) { return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The labels' blue, lightened as far as a dark background needs for text to read at 4.5:1
// (pure blue is 2.4:1 on a dark grey); on the classic light face it stays pure blue.
QColor readableBlue(const QColor& background)
{
    constexpr double kTextContrast = 4.5;
    QColor blue = kBlue;
    for (int step = 1; step <= 20 && contrast(blue, background) < kTextContrast; ++step) {
        const int lift = 255 * step / 20;
        blue = QColor(lift, lift, 255);
    }
    return blue;
}

void paintBlue(QLabel* label, const QColor& background)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, readableBlue(background));
    label->setPalette(palette);
}

QLabel* blueLabel(const QString& text, QWidget* parent, int points = 8)
{
    auto* label = new QLabel(text, parent);
    QFont font = dialogFont(points);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Check marks drawn in the palette's text colour on its base, so that an unticked box shows
// under any palette: some styles outline it in a shade of the window colour, which vanishes
// on a dark theme.
class ReadableMarksStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorItemViewItemCheck && element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const int side = std::min({option->rect.width(), option->rect.height(), 13});
        QRect box(0, 0, side, side);
        box.moveCenter(option->rect.center());
        const QPalette& palette = option->palette;
        const QColor ink = palette.color(QPalette::Text);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(ink);
        painter->setBrush(palette.color(QPalette::Base));
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        if (option->state & State_On) {
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(QPen(ink, 2));
            const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
            painter->drawPolyline(QPolygonF(
                {QPointF(r.left(), r.center().y()), QPointF(r.left() + r.width() * 0.4, r.bottom()), r.topRight()}));
        } else if (option->state & State_NoChange) {
            painter->fillRect(box.adjusted(3, 3, -3, -3), palette.color(QPalette::Mid));
        }
        painter->restore();
    }
};

QRect rectOf(const WindowBox& box)
{
    return {box.left, box.top, box.width, box.height};
}

// A push button with the style's image beside its text, at its place in its panel.
QPushButton* imageButton(const QString& text, QStyle::StandardPixmap image, QWidget* parent, const WindowBox& place)
{
    auto* button = new QPushButton(parent->style()->standardIcon(image), text, parent);
    button->setAutoDefault(false);
    button->setGeometry(rectOf(place));
    return button;
}

} // namespace

QFont dialogFont(int points)
{
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"});
    font.setPointSize(points);
    return font;
}

OptionsWindow::OptionsWindow(FormSetting& form, QWidget* parent) : QWidget(parent), form_(form)
{
    setObjectName("FormSetting");
    setWindowTitle(QStringLiteral("Опции Vistorra"));
    setFont(dialogFont());
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    topPanel = new QWidget(this);
    rightPanel = new QWidget(this);
    bottomPanel = new QWidget(this);

    LDirectory = blueLabel(QStringLiteral("Папки с рисунками:"), topPanel, 10);
    LDirectory->move(kOptionsWindow.directoryLabel.left, kOptionsWindow.directoryLabel.top);
    BRemoveAll = imageButton(QStringLiteral("Удалить все"), QStyle::SP_TrashIcon, topPanel, kOptionsWindow.removeAll);
    BRemove = imageButton(QStringLiteral("Удалить"), QStyle::SP_DialogDiscardButton, topPanel, kOptionsWindow.remove);
    BAdd = imageButton(QStringLiteral("Добавить"), QStyle::SP_FileDialogNewFolder, topPanel, kOptionsWindow.add);

    DirectoryStorage = new QListView(this);
    DirectoryStorage->setObjectName("DirectoryStorage");
    model_ = new FolderListModel(form_, this);
    DirectoryStorage->setModel(model_);
    model_->attachSelection(DirectoryStorage->selectionModel());
    DirectoryStorage->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DirectoryStorage->setUniformItemSizes(true);
    DirectoryStorage->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DirectoryStorage->setToolTip(QStringLiteral("Список сканируемых папок \nна наличие рисунков, если снята \n"
                                                "пометка, то папка не сканируется"));

    BSSelectAll = new QToolButton(rightPanel);
    BSSelectAll->setGeometry(rectOf(kOptionsWindow.selectAll));
    BSSelectAll->setIcon(markIcon(true));
    BSSelectAll->setToolTip(QStringLiteral("Выделить все папки"));
    BSUnSelectAll = new QToolButton(rightPanel);
    BSUnSelectAll->setGeometry(rectOf(kOptionsWindow.unselectAll));
    BSUnSelectAll->setIcon(markIcon(false));
    BSUnSelectAll->setToolTip(QStringLiteral("Убрать все пометки с папок"));
    for (QToolButton* flat : {BSSelectAll, BSUnSelectAll}) {
        flat->setAutoRaise(true);
        flat->setFocusPolicy(Qt::NoFocus);
        flat->setIconSize(QSize(12, 12));
    }

    LCountJpg = blueLabel(QString::fromStdString(form_.LCountJpg), bottomPanel);
    LCountJpg->move(kOptionsWindow.countLabel.left, kOptionsWindow.countLabel.top);
    Label1 = blueLabel(QStringLiteral("Интервал смены\nобоев"), bottomPanel);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(rectOf(kOptionsWindow.intervalLabel));
    EInterval = new IntervalEdit(form_.EInterval, bottomPanel);
    EInterval->setObjectName("EInterval");
    QFont bold = dialogFont();
    bold.setBold(true);
    EInterval->setFont(bold);
    EInterval->setGeometry(rectOf(kOptionsWindow.interval));
    CheckStartChange = new QCheckBox(QStringLiteral("Менять обои при старте"), bottomPanel);
    CheckStartChange->setGeometry(rectOf(kOptionsWindow.startChange));
    BOk = imageButton(QStringLiteral("ОК"), QStyle::SP_DialogOkButton, bottomPanel, kOptionsWindow.ok);
    BApply = imageButton(QStringLiteral("Применить"), QStyle::SP_DialogApplyButton, bottomPanel, kOptionsWindow.apply);
    BCancel = imageButton(QStringLiteral("Отмена"), QStyle::SP_DialogCancelButton, bottomPanel, kOptionsWindow.cancel);

    const char* names[] = {"topPanel", "rightPanel",  "bottomPanel",   "LDirectory", "BRemoveAll", "BRemove",
                           "BAdd",     "BSSelectAll", "BSUnSelectAll", "LCountJpg",  "Label1",     "CheckStartChange",
                           "BOk",      "BApply",      "BCancel"};
    QWidget* widgets[] = {topPanel, rightPanel,  bottomPanel,   LDirectory, BRemoveAll, BRemove,
                          BAdd,     BSSelectAll, BSUnSelectAll, LCountJpg,  Label1,     CheckStartChange,
                          BOk,      BApply,      BCancel};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        widgets[i]->setObjectName(names[i]);
    }

    // Tab order: the list, the top panel, then the bottom panel.
    QWidget::setTabOrder(DirectoryStorage, BRemoveAll);
    QWidget::setTabOrder(BRemoveAll, BRemove);
    QWidget::setTabOrder(BRemove, BAdd);
    QWidget::setTabOrder(BAdd, EInterval);
    QWidget::setTabOrder(EInterval, BOk);
    QWidget::setTabOrder(BOk, BApply);
    QWidget::setTabOrder(BApply, BCancel);
    QWidget::setTabOrder(BCancel, CheckStartChange);

    connect(BAdd, &QPushButton::clicked, this, [this] { run(&FormSetting::BAddClick); });
    connect(BRemove, &QPushButton::clicked, this, [this] { run(&FormSetting::BRemoveClick); });
    connect(BRemoveAll, &QPushButton::clicked, this, [this] { run(&FormSetting::BRemoveAllClick); });
    connect(BSSelectAll, &QToolButton::clicked, this, [this] { run(&FormSetting::BSSelectAllClick); });
    connect(BSUnSelectAll, &QToolButton::clicked, this, [this] { run(&FormSetting::BSUnSelectAllClick); });
    connect(BApply, &QPushButton::clicked, this, [this] { run(&FormSetting::BApplyClick); });
    connect(BOk, &QPushButton::clicked, this, [this] { run(&FormSetting::BOkClick); });
    connect(BCancel, &QPushButton::clicked, this, [this] { run(&FormSetting::FormDestroy); });
    connect(CheckStartChange, &QCheckBox::toggled, this, [this](bool on) {
        if (!detached_) {
            form_.CheckStartChange = on;
        }
    });

    auto* changeNow = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Backspace), this);
    changeNow->setContext(Qt::WindowShortcut);
    connect(changeNow, &QShortcut::activated, this, [this] { run(&FormSetting::ChangeWallExecute); });

    auto* marks = new ReadableMarksStyle;
    marks->setParent(this);
    DirectoryStorage->setStyle(marks);
    CheckStartChange->setStyle(marks);
    showPaletteColours();

    showSettingsControls();
    resize(kOptionsWindow.clientWidth, kOptionsWindow.clientHeight);
    move(kOptionsWindow.frame.left, kOptionsWindow.frame.top);
}

void OptionsWindow::detach()
{
    detached_ = true;
    model_->detach();
}

void OptionsWindow::run(void (FormSetting::*handler)())
{
    if (detached_) {
        return;
    }
    form_.RunHandler([&] { (form_.*handler)(); });
}

void OptionsWindow::showAndRaise()
{
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

void OptionsWindow::showCount()
{
    LCountJpg->setText(QString::fromStdString(form_.LCountJpg));
    LCountJpg->adjustSize();
}

void OptionsWindow::showSettingsControls()
{
    EInterval->refresh();
    const QSignalBlocker blocker(CheckStartChange);
    CheckStartChange->setChecked(form_.CheckStartChange);
}

void OptionsWindow::resizeEvent(QResizeEvent* event)
{
    // The panels follow the window as anchored: top and bottom keep their height and take the
    // full width, the right panel keeps its width, the list fills the rest; in the bottom
    // panel the three buttons keep their distance from the right edge.
    const int w = width();
    const int h = height();
    topPanel->setGeometry(0, 0, w, kOptionsWindow.topPanel);
    bottomPanel->setGeometry(0, h - kOptionsWindow.bottomPanel, w, kOptionsWindow.bottomPanel);
    const int middle = std::max(0, h - kOptionsWindow.topPanel - kOptionsWindow.bottomPanel);
    rightPanel->setGeometry(w - kOptionsWindow.rightPanel, kOptionsWindow.topPanel, kOptionsWindow.rightPanel, middle);
    DirectoryStorage->setGeometry(0, kOptionsWindow.topPanel, std::max(0, w - kOptionsWindow.rightPanel), middle);
    const int shift = w - kOptionsWindow.clientWidth;
    BOk->move(kOptionsWindow.ok.left + shift, kOptionsWindow.ok.top);
    BApply->move(kOptionsWindow.apply.left + shift, kOptionsWindow.apply.top);
    BCancel->move(kOptionsWindow.cancel.left + shift, kOptionsWindow.cancel.top);
    QWidget::resizeEvent(event);
}

void OptionsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        run(&FormSetting::FormShow);
    }
}

void OptionsWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A window system's hide (minimising) is not the program hiding the window.
    if (!event->spontaneous()) {
        run(&FormSetting::FormHide);
    }
}

void OptionsWindow::closeEvent(QCloseEvent* event)
{
    // The window is never closed for good by the window system: Close hides it, or ends the
    // program after "Выход".
    event->ignore();
    run(&FormSetting::Close);
}

void OptionsWindow::showPaletteColours()
{
    const QColor face = palette().color(QPalette::Window);
    for (QLabel* label : {LDirectory, LCountJpg, Label1}) {
        if (label != nullptr) { // the window's own palette is set before its labels exist
            paintBlue(label, face);
        }
    }
}

void OptionsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The desktop's theme may change while the program runs.
    if (event->type() == QEvent::PaletteChange) {
        showPaletteColours();
    }
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        run(&FormSetting::FormActivate);
    }
}

} // namespace vistorra::qt
