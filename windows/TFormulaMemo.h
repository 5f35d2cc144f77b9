#pragma once
#include <QPlainTextEdit>

// The box a formula of several lines is typed in. Only text can be pasted into it:
// clipboard or selection data without text, an empty clipboard among them, changes
// nothing.
class TFormulaMemo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData* Source) const override;
    void insertFromMimeData(const QMimeData* Source) override;
};
