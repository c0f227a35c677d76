#pragma once
// The folder list as the options window's check list shows it. The entries live in
// FormSetting::DirectoryStorage; this model only presents them, with the row count it has
// last announced, so the view never sees a row it was not told of.

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include "app/form_setting.h"

namespace vistorra::qt {

// A path for display only: invalid UTF-8 shows as U+FFFD and control characters (a newline
// in a folder name) as visible symbols; the bytes themselves stay in the folder list.
QString displayPath(const std::string& path);

class FolderListModel final : public QAbstractListModel {
public:
    explicit FolderListModel(FormSetting& form, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The selection model of the view: the user's selection goes into the entries' selected
    // flags, and comes back from them after the list was rebuilt.
    void attachSelection(QItemSelectionModel* selection);

    // Shows an empty list from here on and forwards nothing: the window logic is going away.
    void detach();

    void appended(std::size_t first, std::size_t count);
    // Entries removed or marks set: rebuilds, or repaints when only marks changed.
    void changed();

private:
    void restoreSelection();

    FormSetting& form_;
    int rows_ = 0;
    QItemSelectionModel* selection_ = nullptr;
    bool restoring_ = false;
    bool detached_ = false;
};

} // namespace vistorra::qt
