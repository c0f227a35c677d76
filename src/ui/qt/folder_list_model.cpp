#include "ui/qt/folder_list_model.h"

#include <QSize>

namespace vistorra::qt {

QString displayPath(const std::string& path)
{
    QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    for (QChar& c : text) {
        if (c.unicode() < 0x20) {
            c = QChar(0x2400 + c.unicode()); // the control pictures block: ␊ for a newline
        } else if (c.unicode() == 0x7F) {
            c = QChar(0x2421);
        }
    }
    return text;
}

FolderListModel::FolderListModel(FormSetting& form, QObject* parent)
    : QAbstractListModel(parent), form_(form), rows_(static_cast<int>(form.DirectoryStorage.count()))
{
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_ ||
        static_cast<std::size_t>(index.row()) >= form_.DirectoryStorage.count()) {
        return {};
    }
    const FolderEntry& entry = form_.DirectoryStorage.at(static_cast<std::size_t>(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return displayPath(entry.path);
    case Qt::CheckStateRole:
        switch (entry.mark) {
        case Mark::Checked:
            return Qt::Checked;
        case Mark::Grayed:
            return Qt::PartiallyChecked;
        case Mark::Unchecked:
            return Qt::Unchecked;
        }
        return Qt::Unchecked;
    case Qt::SizeHintRole:
        return QSize(0, 16);
    default:
        return {};
    }
}

bool FolderListModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    // Only the user's click or Space reaches here; the handler decides the new mark.
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= rows_) {
        return false;
    }
    const auto row = static_cast<std::size_t>(index.row());
    form_.RunHandler([&] { form_.DirectoryStorageClickCheck(row); });
    return true;
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

void FolderListModel::attachSelection(QItemSelectionModel* selection)
{
    selection_ = selection;
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                if (restoring_ || detached_) {
                    return;
                }
                auto apply = [this](const QItemSelection& ranges, bool value) {
                    for (const QItemSelectionRange& range : ranges) {
                        for (int row = range.top(); row <= range.bottom(); ++row) {
                            if (static_cast<std::size_t>(row) < form_.DirectoryStorage.count()) {
                                form_.DirectoryStorage.setSelected(static_cast<std::size_t>(row), value);
                            }
                        }
                    }
                };
                apply(deselected, false);
                apply(selected, true);
            });
}

void FolderListModel::detach()
{
    beginResetModel();
    detached_ = true;
    rows_ = 0;
    endResetModel();
}

void FolderListModel::appended(std::size_t first, std::size_t count)
{
    if (detached_) {
        return;
    }
    const int newRows = static_cast<int>(form_.DirectoryStorage.count());
    if (static_cast<int>(first) != rows_ || newRows != rows_ + static_cast<int>(count)) {
        changed();
        return;
    }
    beginInsertRows({}, rows_, newRows - 1);
    rows_ = newRows;
    endInsertRows();
}

void FolderListModel::changed()
{
    if (detached_) {
        return;
    }
    const int newRows = static_cast<int>(form_.DirectoryStorage.count());
    if (newRows == rows_) {
        if (rows_ > 0) {
            emit dataChanged(index(0), index(rows_ - 1), {Qt::CheckStateRole});
        }
        return;
    }
    beginResetModel();
    rows_ = newRows;
    endResetModel();
    restoreSelection();
}

void FolderListModel::restoreSelection()
{
    if (selection_ == nullptr) {
        return;
    }
    QItemSelection ranges;
    int start = -1;
    for (int row = 0; row <= rows_; ++row) {
        const bool selected = row < rows_ && form_.DirectoryStorage.at(static_cast<std::size_t>(row)).selected;
        if (selected && start < 0) {
            start = row;
        } else if (!selected && start >= 0) {
            ranges.select(index(start), index(row - 1));
            start = -1;
        }
    }
    restoring_ = true;
    selection_->select(ranges, QItemSelectionModel::ClearAndSelect);
    restoring_ = false;
}

} // namespace vistorra::qt
