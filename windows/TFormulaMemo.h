#pragma once
#include <QPlainTextEdit>
#include <optional>
#include <string>

// The box a formula of several lines is typed in. Only plain text can be pasted or
// dropped into it: clipboard or selection data without text, an empty clipboard among
// them, changes nothing, and of data that also offers a rich form only the text is taken.
// The box never holds more than MaxFormulaLength characters: a key, an input method's
// commit, a paste or a drop that would make it longer is refused, and Refused says why.
// A drag whose text would not fit is refused while it hovers, so that the text stays
// where it was dragged from; its text is asked for at most once an entry, and where the
// box is full, not at all unless the drag is a move within the box.
class TFormulaMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

    // The formula without blanks at either end; throws the reason where it is longer than
    // the box takes, however the box came to hold it.
    std::string Formula() const;

signals:
    void Refused(const QString& Why);

protected:
    bool canInsertFromMimeData(const QMimeData* Source) const override;
    void insertFromMimeData(const QMimeData* Source) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void inputMethodEvent(QInputMethodEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dragLeaveEvent(QDragLeaveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    // Whether Text may replace Replaced characters of the box.
    bool Fits(const QString& Text, qsizetype Replaced) const;
    // Whether Text may replace the selection; says why not where it may not.
    bool Admits(const QString& Text);
    // What a key puts in the box: nothing for an editing key or a shortcut.
    QString Inserted(const QKeyEvent* Event) const;
    // Whether the drag hovering over the box may be dropped; refuses it where not.
    bool DragFits(QDragMoveEvent* Event);
    // The characters the box holds, a line break counting one.
    qsizetype Length() const;
    // Forgets the drag that hovered: a drop or a new entry reads its text again.
    void EndHover();

    bool InsertionRefused = false;
    // A drop is inserting: it scrolls to the cursor itself once the text is laid out.
    bool Dropping = false;
    bool DragRefused = false;
    // The data of the drag hovering over the box, and its text once read.
    const QMimeData* Hovering = nullptr;
    std::optional<QString> HoverText;
};
