#include "windows/TFormulaMemo.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include "windows/core/FMainFormState.h"

bool TFormulaMemo::canInsertFromMimeData(const QMimeData* Source) const {
    return Source && Source->hasText() && !Source->text().isEmpty();
}

// Ctrl+V, the menu's paste and the middle click hand Qt the data unasked, and Qt
// crashes on data that has no format at all, as an empty clipboard gives. Qt would also
// read a Markdown form offered first, whatever it is told about rich text, and turn the
// products of "u*v*w" into emphasis.
void TFormulaMemo::insertFromMimeData(const QMimeData* Source) {
    if (!canInsertFromMimeData(Source)) return;
    QMimeData plain;
    plain.setText(Source->text());
    InsertionRefused = !Admits(plain.text());
    if (!InsertionRefused) QPlainTextEdit::insertFromMimeData(&plain);
}

// Qt accepts a drop whether or not the text went in, and the source of a move then
// deletes its copy: a refused text would be lost in both places.
void TFormulaMemo::dropEvent(QDropEvent* Event) {
    InsertionRefused = false;
    QPlainTextEdit::dropEvent(Event);
    if (!InsertionRefused) return;
    Event->setDropAction(Qt::IgnoreAction);
    Event->ignore();
}

// The keys the text control takes as text: Enter, and any key whose text is not a
// control character, but for Ctrl shortcuts. A format mark is text even then, as Ctrl+Shift
// types it on some keyboards.
QString TFormulaMemo::Inserted(const QKeyEvent* Event) const {
    if (Event->matches(QKeySequence::InsertParagraphSeparator) ||
        Event->matches(QKeySequence::InsertLineSeparator))
        return QStringLiteral("\n");
    const QString typed = Event->text();
    if (typed.isEmpty()) return {};
    const QChar first = typed.front();
    if (first.category() == QChar::Other_Format) return typed;
    const Qt::KeyboardModifiers modifiers = Event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) return {};
    if (first == u'\t') return tabChangesFocus() ? QString() : typed;
    return first.category() == QChar::Other_Control ? QString() : typed;
}

void TFormulaMemo::keyPressEvent(QKeyEvent* Event) {
    const QString inserted = Inserted(Event);
    if (!inserted.isEmpty() && !Admits(inserted)) return;
    QPlainTextEdit::keyPressEvent(Event);
}

// A commit replaces the selection or the composition shown, which is not yet in the
// box. What it replaces around the cursor is not counted off: at the bound such a commit
// is refused rather than let through.
void TFormulaMemo::inputMethodEvent(QInputMethodEvent* Event) {
    if (Event->commitString().isEmpty() || Admits(Event->commitString())) {
        QPlainTextEdit::inputMethodEvent(Event);
        return;
    }
    // The composition goes with the refused text.
    QInputMethodEvent cleared;
    QPlainTextEdit::inputMethodEvent(&cleared);
}

bool TFormulaMemo::Admits(const QString& Text) {
    // The document counts one more character than the text: its last paragraph's end.
    const QTextCursor cursor = textCursor();
    const qsizetype kept =
        document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    // A line break "\r\n" becomes one character.
    if (kept + Text.size() - Text.count(QStringLiteral("\r\n")) <= MaxFormulaLength) return true;
    emit Refused(QString::fromStdString(FormulaTooLong()));
    return false;
}
