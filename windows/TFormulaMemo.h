#pragma once
#include <QPlainTextEdit>

// The box a formula of several lines is typed in. Only plain text can be pasted or
// dropped into it: clipboard or selection data without text, an empty clipboard among
// them, changes nothing, and of data that also offers a rich form only the text is taken.
// The box never holds more than MaxFormulaLength characters; an insertion that would
// make it longer is refused, and Refused says why.
class TFormulaMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

signals:
    void Refused(const QString& Why);

protected:
    bool canInsertFromMimeData(const QMimeData* Source) const override;
    void insertFromMimeData(const QMimeData* Source) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    // Whether Text may replace the selection; says why not where it may not.
    bool Admits(const QString& Text);
};
