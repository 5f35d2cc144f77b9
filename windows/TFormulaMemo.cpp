#include "windows/TFormulaMemo.h"

#include <QMimeData>

bool TFormulaMemo::canInsertFromMimeData(const QMimeData* Source) const {
    return Source && Source->hasText() && !Source->text().isEmpty();
}

// Ctrl+V, the menu's paste and the middle click hand Qt the data unasked, and Qt
// crashes on data that has no format at all, as an empty clipboard gives.
void TFormulaMemo::insertFromMimeData(const QMimeData* Source) {
    if (canInsertFromMimeData(Source)) QPlainTextEdit::insertFromMimeData(Source);
}
