#include "ui/qt/interval_edit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace vistorra::qt {

IntervalEdit::IntervalEdit(IntervalField& field, QWidget* parent) : QLineEdit(parent), field_(field)
{
    setMaxLength(IntervalField::kLength);
    // Menu edits and drops would bypass the mask.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    refresh();
}

void IntervalEdit::refresh()
{
    showAt(cursorPosition());
}

void IntervalEdit::showAt(int cursor)
{
    setText(QString::fromStdString(field_.displayText()));
    setCursorPosition(std::clamp(cursor, 0, IntervalField::kLength));
}

bool IntervalEdit::event(QEvent* event)
{
    // Alt+Backspace belongs to the window's shortcut (change the wallpaper now), not to the edit.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace && (key->modifiers() & Qt::AltModifier)) {
            return false;
        }
    }
    return QLineEdit::event(event);
}

void IntervalEdit::typeText(const QString& text)
{
    // Only ASCII digits count; any other character stands in as a non-digit.
    std::string ascii;
    for (QChar c : text) {
        ascii.push_back(c.unicode() <= 0x7F ? static_cast<char>(c.unicode()) : '?');
    }
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
    showAt(field_.typeText(start, length, ascii));
}

void IntervalEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        typeText(QGuiApplication::clipboard()->text());
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (event->modifiers() & Qt::AltModifier) {
            event->ignore();
            return;
        }
        if (hasSelectedText()) {
            const int start = selectionStart();
            field_.clearDigits(start, static_cast<int>(selectedText().size()));
            showAt(start);
            return;
        }
        int cursor = cursorPosition();
        if (key == Qt::Key_Backspace) {
            do {
                --cursor;
            } while (cursor >= 0 && IntervalField::digitIndexOf(cursor) < 0);
            if (cursor < 0) {
                return;
            }
            field_.clearDigit(cursor);
            showAt(cursor);
        } else {
            cursor = IntervalField::nextDigitPosition(cursor);
            field_.clearDigit(cursor);
            showAt(cursor);
        }
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Only digits go in; anything else printable is refused, as by the field's mask.
        if (text.at(0).isDigit()) {
            typeText(text);
        }
        return;
    }
    // Cursor movement, selection, copy, Tab and the rest as in any line edit; cut and undo
    // would break the fixed layout, so they do nothing.
    if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
        event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfWord)) {
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void IntervalEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty()) {
        typeText(event->commitString());
    }
    event->accept();
}

} // namespace vistorra::qt
