#pragma once
// The options window "Опции Vistorra": every control at its place, forwarding its events to
// the handlers of FormSetting and showing its state.

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "app/form_setting.h"
#include "ui/qt/folder_list_model.h"
#include "ui/qt/interval_edit.h"

namespace vistorra::qt {

// The window's font: 8 point of the classic dialog face where it exists, else the closest
// sans face of the system (Liberation Sans, metric twin of Arial).
QFont dialogFont(int points = 8);

class OptionsWindow final : public QWidget {
public:
    explicit OptionsWindow(FormSetting& form, QWidget* parent = nullptr);

    // Shows the window (normal if it was minimised) and brings it to the front.
    void showAndRaise();

    // Stops forwarding events: the window logic goes before the widgets at exit.
    void detach();

    void showCount();
    void showFolders() { model_->changed(); }
    void showSettingsControls();
    bool showing() const { return isVisible(); }
    bool minimized() const { return isMinimized(); }
    FolderListModel& model() { return *model_; }

    // The controls, by their names, for the front end and its tests.
    QWidget* topPanel;
    QWidget* rightPanel;
    QWidget* bottomPanel;
    QLabel* LDirectory = nullptr;
    QPushButton* BRemoveAll;
    QPushButton* BRemove;
    QPushButton* BAdd;
    QListView* DirectoryStorage;
    QToolButton* BSSelectAll;
    QToolButton* BSUnSelectAll;
    QLabel* LCountJpg = nullptr;
    QLabel* Label1 = nullptr;
    IntervalEdit* EInterval;
    QCheckBox* CheckStartChange;
    QPushButton* BOk;
    QPushButton* BApply;
    QPushButton* BCancel;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void run(void (FormSetting::*handler)());
    // The labels' blue, made readable on the window's face of the current palette.
    void showPaletteColours();

    FormSetting& form_;
    FolderListModel* model_;
    bool detached_ = false;
};

} // namespace vistorra::qt
