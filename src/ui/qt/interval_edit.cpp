#include "ui/qt/interval_edit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace vistorra::qt {
namespace {

// The next digit position at or after cursor, skipping a separator; kLength at the end.
int nextDigitPosition(int cursor)
{
    while (cursor < IntervalField::kLength && IntervalField::digitIndexOf(cursor) < 0) {
        ++cursor;
    }
    return cursor;
}

} // namespace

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
    int cursor = hasSelectedText() ? selectionStart() : cursorPosition();
    for (QChar c : text) {
        cursor = nextDigitPosition(cursor);
        if (cursor >= IntervalField::kLength || c.unicode() > 0x7F ||
            !field_.typeDigit(cursor, static_cast<char>(c.unicode()))) {
            break;
        }
        ++cursor;
    }
    showAt(cursor);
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
            for (int i = start; i < start + selectedText().size(); ++i) {
                field_.clearDigit(i);
            }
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
            cursor = nextDigitPosition(cursor);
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
