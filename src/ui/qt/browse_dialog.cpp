#include "ui/qt/browse_dialog.h"

#include <QHeaderView>
#include <QStyle>
#include <algorithm>

#include "ui/qt/folder_list_model.h"
#include "ui/qt/options_window.h"

namespace vistorra::qt {
namespace {

constexpr int kPathRole = Qt::UserRole;       // the folder's path, its exact bytes
constexpr int kFilledRole = Qt::UserRole + 1; // its children have been listed

std::string pathOf(const QTreeWidgetItem* item)
{
    const QByteArray bytes = item->data(0, kPathRole).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

BrowseDialog::BrowseDialog(FolderSource& source, const NameCollation& collation, const std::string& home,
                           QWidget* parent)
    : QDialog(parent), source_(source), collation_(collation)
{
    setObjectName("FormBrowse");
    setWindowTitle(QStringLiteral("FormBrowse"));
    setFont(dialogFont());
    // The client area of a 278 x 314 frame.
    resize(270, 287);
    move(449, 183);

    ShellTree = new QTreeWidget(this);
    ShellTree->setObjectName("ShellTree");
    ShellTree->setGeometry(8, 8, 257, 233);
    ShellTree->setHeaderHidden(true);
    ShellTree->setIndentation(19);
    ShellTree->setIconSize(QSize(16, 16));
    ShellTree->setUniformRowHeights(true);
    BBrowsOk = new QPushButton(QStringLiteral("OK"), this);
    BBrowsOk->setObjectName("BBrowsOk");
    BBrowsOk->setGeometry(104, 256, 75, 25);
    BBrowsCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BBrowsCancel->setObjectName("BBrowsCancel");
    BBrowsCancel->setGeometry(192, 256, 75, 25);
    // Enter presses OK, as in any dialog of the desktop (or the button that has the focus).
    BBrowsOk->setDefault(true);
    setTabOrder(ShellTree, BBrowsOk);
    setTabOrder(BBrowsOk, BBrowsCancel);

    changeDelay_.setSingleShot(true);
    changeDelay_.setInterval(kChangeDelayMs);
    connect(&changeDelay_, &QTimer::timeout, this, [this] { makeCurrent(ShellTree->currentItem()); });
    connect(ShellTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { fill(item); });
    connect(ShellTree, &QTreeWidget::currentItemChanged, this, [this] { changeDelay_.start(); });
    connect(ShellTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        changeDelay_.stop();
        makeCurrent(item);
    });
    connect(BBrowsOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BBrowsCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* root = new QTreeWidgetItem(ShellTree, {QStringLiteral("/")});
    root->setData(0, kPathRole, QByteArray("/"));
    root->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    {
        // The start selection is the root itself: no delay, it is already current.
        const QSignalBlocker blocker(ShellTree);
        ShellTree->setCurrentItem(root);
    }
    root->setExpanded(true);
    if (QTreeWidgetItem* homeItem = revealPath(home)) {
        homeItem->setExpanded(true);
    }
    ShellTree->scrollToItem(root);
}

void BrowseDialog::fill(QTreeWidgetItem* item)
{
    if (item->data(0, kFilledRole).toBool()) {
        return;
    }
    item->setData(0, kFilledRole, true);
    const std::string path = pathOf(item);
    std::vector<Subfolder> children = source_.subfolders(path).value_or(std::vector<Subfolder>{});
    std::sort(children.begin(), children.end(),
              [&](const Subfolder& a, const Subfolder& b) { return collation_.less(a.name, b.name); });
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(children.size()));
    for (const Subfolder& child : children) {
        const std::string childFull = childPath(path, child.name);
        auto* node = new QTreeWidgetItem({displayPath(child.name)});
        node->setData(0, kPathRole, QByteArray(childFull.data(), static_cast<qsizetype>(childFull.size())));
        node->setIcon(0, folderIcon);
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        items.push_back(node);
    }
    item->addChildren(items);
    if (children.empty()) {
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    }
}

QTreeWidgetItem* BrowseDialog::revealPath(const std::string& path)
{
    QTreeWidgetItem* item = ShellTree->topLevelItem(0);
    if (path.empty() || path[0] != '/') {
        return nullptr;
    }
    std::size_t pos = 1;
    while (item != nullptr && pos < path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        const std::string name = path.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) {
            continue;
        }
        fill(item);
        item->setExpanded(true);
        QTreeWidgetItem* next = nullptr;
        const std::string wanted = childPath(pathOf(item), name);
        for (int i = 0; i < item->childCount(); ++i) {
            if (pathOf(item->child(i)) == wanted) {
                next = item->child(i);
                break;
            }
        }
        item = next;
    }
    return item;
}

void BrowseDialog::makeCurrent(QTreeWidgetItem* item)
{
    if (item != nullptr) {
        current_ = pathOf(item);
    }
}

} // namespace vistorra::qt
