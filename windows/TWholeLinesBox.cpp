#include "windows/TWholeLinesBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// How many of Text's first characters fit in Width. Only so many are laid out as there
// are pixels: a long message is not laid out whole for every line it gives.
qsizetype FittingLength(const QString& Text, const QFont& Font, qreal Width) {
    QTextLayout layout(Text.left(static_cast<qsizetype>(Width) + 1), Font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(Width);
    layout.endLayout();
    return line.textLength();
}

// Text with every line wider than Width broken by line separators: after the last '/'
// that leaves the part within Width, else after the last character that does.
QString BreakLongLines(const QString& Text, const QFont& Font, qreal Width) {
    QStringList lines = Text.split(u'\n');
    for (QString& line : lines) {
        QString broken;
        for (;;) {
            const qsizetype fitting = FittingLength(line, Font, Width);
            if (fitting >= line.size()) break;
            const qsizetype slash = fitting > 0 ? line.lastIndexOf(u'/', fitting - 1) : -1;
            const qsizetype cut = slash >= 0 ? slash + 1 : std::max<qsizetype>(fitting, 1);
            broken += line.left(cut) + QChar::LineSeparator;
            line.remove(0, cut);
        }
        line.prepend(broken);
    }
    return lines.join(u'\n');
}

// The box's text as shown. What is selected is copied as the message has it: the breaks
// made for the screen are no part of it.
class TBoxText : public QTextEdit {
public:
    TBoxText(const QFont& Font, QWidget* Parent) : QTextEdit(Parent) {
        setObjectName(QStringLiteral("WholeLinesText"));
        setFont(Font);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setLineWrapMode(NoWrap);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        document()->setDocumentMargin(0);
    }

    // Shows Text in at most Room, each line whole where it fits in Room's width; a text
    // taller than Room scrolls. Takes the size the text needs, and all of Room's width
    // where a line had to be broken.
    void Fit(const QString& Text, const QSize& Room) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setPlainText(Text);
        int width = static_cast<int>(std::ceil(document()->idealWidth()));
        if (width > Room.width()) {
            setPlainText(BreakLongLines(Text, font(), Room.width()));
            width = Room.width();
        }
        if (document()->size().height() > Room.height()) {
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            setPlainText(BreakLongLines(Text, font(), Room.width() - verticalScrollBar()->sizeHint().width()));
            width = Room.width();
        }
        setFixedSize(width, std::min(static_cast<int>(std::ceil(document()->size().height())), Room.height()));
    }

protected:
    QMimeData* createMimeDataFromSelection() const override {
        QString text = textCursor().selectedText();
        text.remove(QChar::LineSeparator);
        text.replace(QChar::ParagraphSeparator, u'\n');
        auto* data = new QMimeData;
        data->setText(text);
        return data;
    }
};

// Qt's box breaks a line wider than half the screen at a slash, dot or hyphen, and one
// wider than the screen anywhere, and sizes itself anew on every layout request. Its label
// stays hidden; the text shows in a TBoxText in its place, and whenever Qt has sized the
// box, it goes back to the size that text needs on the screen.
class TWholeLinesBox : public QMessageBox {
public:
    TWholeLinesBox(QWidget* Parent, Icon BoxIcon, const QString& Text)
        : QMessageBox(BoxIcon, QStringLiteral("Velmora"), Text, Ok, Parent) {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* grid = qobject_cast<QGridLayout*>(layout());
        int row = 0, column = 0, rows = 1, columns = 1;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        label->hide();
        Shown = new TBoxText(label->font(), this);
        Shown->Fit(Text, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        grid->addWidget(Shown, row, column, rows, columns);
    }

protected:
    bool event(QEvent* Event) override {
        const bool handled = QMessageBox::event(Event);
        // Qt has sized and placed the box for its label by now.
        if (Event->type() == QEvent::Show) FitToScreen();
        if (Fitted && size() != layout()->totalMinimumSize()) setFixedSize(layout()->totalMinimumSize());
        return handled;
    }

private:
    // Gives the text the room the screen's free area leaves it, and keeps the box where Qt
    // centred it, moved as little as needed to lie inside that area.
    void FitToScreen() {
        const QRect area = screen()->availableGeometry();
        const QSize around = layout()->totalMinimumSize() - Shown->size() + frameGeometry().size() - size();
        Shown->Fit(text(), (area.size() - around).expandedTo(QSize(1, 1)));
        const QPoint centre = frameGeometry().center();
        setFixedSize(layout()->totalMinimumSize());
        Fitted = true;
        QRect frame = frameGeometry();
        frame.moveCenter(centre);
        frame.moveLeft(std::max(std::min(frame.left(), area.right() + 1 - frame.width()), area.left()));
        frame.moveTop(std::max(std::min(frame.top(), area.bottom() + 1 - frame.height()), area.top()));
        move(frame.topLeft());
    }

    TBoxText* Shown = nullptr;
    bool Fitted = false;
};

} // namespace

void ShowWholeLinesBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text) {
    TWholeLinesBox box(Parent, Icon, Text);
    box.exec();
}
