#include "windows/TWholeLinesBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>

namespace {

// Qt's box breaks a line wider than half the screen at a slash, dot or hyphen, and one
// wider than the screen anywhere. Whenever it has sized itself so, its lines go back to
// whole and it takes the width they need.
class TWholeLinesBox : public QMessageBox {
public:
    TWholeLinesBox(QWidget* Parent, Icon BoxIcon, const QString& Text)
        : QMessageBox(BoxIcon, QStringLiteral("Velmora"), Text, Ok, Parent),
          Label(findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {}

protected:
    bool event(QEvent* Event) override {
        const bool handled = QMessageBox::event(Event);
        if (Label && Label->wordWrap()) {
            Label->setWordWrap(false);
            layout()->activate();
            setFixedSize(layout()->totalMinimumSize());
            // The layout request these changes post would have the box break the lines again.
            QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
        }
        return handled;
    }

private:
    QLabel* Label;
};

} // namespace

void ShowWholeLinesBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text) {
    TWholeLinesBox box(Parent, Icon, Text);
    box.exec();
}
