#pragma once
// The interval field: a line edit that shows and edits an IntervalField. Digits overwrite
// the position at the cursor, the separators are stepped over and cannot be changed, and
// Backspace and Delete blank a position, which then shows "0".

#include <QLineEdit>

#include "app/interval_field.h"

namespace vistorra::qt {

class IntervalEdit final : public QLineEdit {
public:
    IntervalEdit(IntervalField& field, QWidget* parent = nullptr);
    // Shows the field's text again after the program set it.
    void refresh();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void showAt(int cursor);
    void typeText(const QString& text);

    IntervalField& field_;
};

} // namespace vistorra::qt
