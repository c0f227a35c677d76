#pragma once
// The folder browse dialog "FormBrowse": a tree of the file system's folders (hidden ones
// included, each level in name order), filled as nodes are opened. The chosen folder follows
// the tree's selection once it has rested for 500 ms, or at once on a double click.

#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <string>

#include "platform/folder_source.h"

namespace vistorra::qt {

class BrowseDialog final : public QDialog {
public:
    BrowseDialog(FolderSource& source, const NameCollation& collation, const std::string& home,
                 QWidget* parent = nullptr);

    // The folder that OK appends: "/" at the start.
    const std::string& currentFolder() const { return current_; }
    static constexpr int kChangeDelayMs = 500;

    QTreeWidget* ShellTree;
    QPushButton* BBrowsOk;
    QPushButton* BBrowsCancel;

    // The tree node of a path, opening the nodes on the way; nullptr when it is not there.
    QTreeWidgetItem* revealPath(const std::string& path);

private:
    void fill(QTreeWidgetItem* item);
    void makeCurrent(QTreeWidgetItem* item);

    FolderSource& source_;
    const NameCollation& collation_;
    std::string current_ = "/";
    QTimer changeDelay_;
};

} // namespace vistorra::qt
