#pragma once
#include <QLineEdit>

// The box a number field (a limit, the bound, p, q, a parameter's range) is typed in. It
// never holds more than MaxFieldLength characters: a key, an input method's commit, a
// paste or a drop that would make it longer is refused whole, never cut, and Refused says
// why. A drag that cannot fit is refused while it hovers, so that its source keeps the text.
class TNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumberEdit(const QString& Text, QWidget* Parent = nullptr);

signals:
    void Refused(const QString& Why);

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    // Whether an entering drag may be dropped.
    bool DragFits(const QDragEnterEvent* Event) const;

    bool InputRejected = false;
};
