#include "windows/TFormulaMemo.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <stdexcept>

#include "windows/core/FMainFormState.h"

bool TFormulaMemo::canInsertFromMimeData(const QMimeData* Source) const {
    if (!Source || !Source->hasText()) return false;
    // Qt asks at every move of a drag; the box answers from what it read at the entry.
    if (Source == Hovering && HoverText) return !HoverText->isEmpty();
    return !Source->text().isEmpty();
}

// Ctrl+V, the menu's paste and the middle click hand Qt the data unasked, and Qt
// crashes on data that has no format at all, as an empty clipboard gives. Qt would also
// read a Markdown form offered first, whatever it is told about rich text, and turn the
// products of "u*v*w" into emphasis. Qt's own insertion scrolls to the cursor at once,
// which a drop asks for inside its edit block, before the lines are laid out again: Qt
// then reads a line the old layout lacks and crashes. A drop scrolls once its block ends.
void TFormulaMemo::insertFromMimeData(const QMimeData* Source) {
    if (!canInsertFromMimeData(Source)) return;
    const QString text = Source->text();
    InsertionRefused = !Admits(text);
    if (InsertionRefused) return;
    insertPlainText(text);
    if (!Dropping) ensureCursorVisible();
}

// A Qt drag source takes the answer given while the drag hovered as the drop's, and the
// source of a move then deletes its text: a drag the box cannot take is refused then. Qt
// sends no moves after a refused enter; a move within the box is weighed again at each
// move, as Ctrl may turn it into a copy. Each read of another program's text is a round
// trip to it, the longer the text the longer: the text is read once an entry, and a full
// box refuses it unread, so that the refusal reaches the source before it lets go.
void TFormulaMemo::dragEnterEvent(QDragEnterEvent* Event) {
    EndHover();
    DragRefused = false;
    if (DragFits(Event)) QPlainTextEdit::dragEnterEvent(Event);
}

void TFormulaMemo::dragMoveEvent(QDragMoveEvent* Event) {
    if (DragFits(Event)) QPlainTextEdit::dragMoveEvent(Event);
}

void TFormulaMemo::dragLeaveEvent(QDragLeaveEvent* Event) {
    EndHover();
    QPlainTextEdit::dragLeaveEvent(Event);
}

void TFormulaMemo::EndHover() {
    Hovering = nullptr;
    HoverText.reset();
}

bool TFormulaMemo::DragFits(QDragMoveEvent* Event) {
    const QMimeData* data = Event->mimeData();
    // A move within the box takes out what it puts in; data without text Qt refuses itself.
    const bool within = Event->source() == viewport() && Event->proposedAction() == Qt::MoveAction;
    if (data != Hovering) {
        EndHover();
        Hovering = data;
    }
    // Read once an entry; a full box refuses text from elsewhere unread.
    if (!HoverText && data->hasText() && (within || Length() < MaxFormulaLength)) HoverText = data->text();
    const bool fits =
        within || !data->hasText() || (HoverText && (HoverText->isEmpty() || Fits(*HoverText, 0)));
    // Said once a hover: the reason beeps.
    if (!fits && !DragRefused) emit Refused(QString::fromStdString(FormulaTooLong()));
    DragRefused = !fits;
    if (!fits) {
        Event->setDropAction(Qt::IgnoreAction);
        Event->ignore();
    }
    return fits;
}

// Qt accepts a drop whether or not the text went in, and the source of a move then
// deletes its copy: a drop the box refuses after all, as where it filled while the drag
// hovered, is refused as a drop.
void TFormulaMemo::dropEvent(QDropEvent* Event) {
    EndHover();
    InsertionRefused = false;
    Dropping = true;
    QPlainTextEdit::dropEvent(Event);
    Dropping = false;
    if (!InsertionRefused) return;
    Event->setDropAction(Qt::IgnoreAction);
    Event->ignore();
}

// The keys the text control takes as text, by its own rule: Enter, and a key whose text
// is printable, private use, a surrogate pair or a tab, unless the key is exactly Ctrl or
// Ctrl+Shift with it, the keypad bit and Alt included in that comparison. A format mark is
// text even then, as Ctrl+Shift types it on some keyboards. A tab that moves the focus
// never gets here.
QString TFormulaMemo::Inserted(const QKeyEvent* Event) const {
    if (Event->matches(QKeySequence::InsertParagraphSeparator) ||
        Event->matches(QKeySequence::InsertLineSeparator))
        return QStringLiteral("\n");
    const QString typed = Event->text();
    if (typed.isEmpty()) return {};
    const QChar first = typed.front();
    if (first.category() == QChar::Other_Format) return typed;
    const Qt::KeyboardModifiers modifiers = Event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) return {};
    const bool text = first.isPrint() || first.category() == QChar::Other_PrivateUse ||
                      (first.isHighSurrogate() && typed.size() > 1 && typed[1].isLowSurrogate()) ||
                      first == u'\t';
    return text ? typed : QString();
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

qsizetype TFormulaMemo::Length() const {
    // The document counts one more character than the text: its last paragraph's end.
    return document()->characterCount() - 1;
}

bool TFormulaMemo::Fits(const QString& Text, qsizetype Replaced) const {
    return Length() - Replaced + FormulaLength(Text) <= MaxFormulaLength;
}

bool TFormulaMemo::Admits(const QString& Text) {
    const QTextCursor cursor = textCursor();
    if (Fits(Text, cursor.selectionEnd() - cursor.selectionStart())) return true;
    emit Refused(QString::fromStdString(FormulaTooLong()));
    return false;
}

std::string TFormulaMemo::Formula() const {
    std::string text = TrimInput(toPlainText().toStdString());
    if (TooLongForAFormulaBox(text)) throw std::runtime_error(FormulaTooLong());
    return text;
}
