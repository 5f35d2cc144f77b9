#include "windows/TNumberEdit.h"

#include <QDropEvent>
#include <QMimeData>
#include <QValidator>
#include <limits>

#include "windows/core/FMainFormState.h"

namespace {

// The edit's own bound cuts a longer insertion in silence; this refuses it whole, on
// every way in, and the edit says so with inputRejected.
class TFieldLength : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int&) const override {
        return Input.size() > MaxFieldLength ? Invalid : Acceptable;
    }
};

} // namespace

TNumberEdit::TNumberEdit(const QString& Text, QWidget* Parent) : QLineEdit(Text, Parent) {
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(new TFieldLength(this));
    connect(this, &QLineEdit::inputRejected, this, [this] {
        InputRejected = true;
        emit Refused(QString::fromStdString(FieldTooLong()));
    });
}

bool TNumberEdit::DragFits(const QDragEnterEvent* Event) const {
    // A move within the box is left to the drop; data without text the edit refuses itself.
    if (Event->source() == this) return true;
    // A full box needs no text to refuse one, and the text, which may come from another
    // program, is asked for only once an entry.
    if (text().size() >= MaxFieldLength) return !Event->mimeData()->hasText();
    const QMimeData* data = Event->mimeData();
    return !data->hasText() || text().size() + data->text().size() <= MaxFieldLength;
}

// A drag is weighed as it enters: Qt sends no moves after a refused entry, and the box's
// text does not change while a drag hovers over it.
void TNumberEdit::dragEnterEvent(QDragEnterEvent* Event) {
    if (DragFits(Event)) {
        QLineEdit::dragEnterEvent(Event);
        return;
    }
    emit Refused(QString::fromStdString(FieldTooLong()));
    Event->setDropAction(Qt::IgnoreAction);
    Event->ignore();
}

// The edit accepts a drop whether or not the text went in, and the source of a move then
// deletes its copy: a refused drop is refused as a drop.
void TNumberEdit::dropEvent(QDropEvent* Event) {
    InputRejected = false;
    QLineEdit::dropEvent(Event);
    if (!InputRejected) return;
    Event->setDropAction(Qt::IgnoreAction);
    Event->ignore();
}
