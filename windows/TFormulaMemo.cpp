#include "windows/TFormulaMemo.h"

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
    if (Admits(plain.text())) QPlainTextEdit::insertFromMimeData(&plain);
}

void TFormulaMemo::keyPressEvent(QKeyEvent* Event) {
    const QString typed = Event->text();
    const bool adds = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter ||
                      (!typed.isEmpty() && typed.front().isPrint());
    if (adds && !Admits(typed.isEmpty() ? QStringLiteral("\n") : typed)) return;
    QPlainTextEdit::keyPressEvent(Event);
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
