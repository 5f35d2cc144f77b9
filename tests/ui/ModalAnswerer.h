#pragma once
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "windows/FYesNotCancel.h"

// Start, made longer by folders until it is wider, in the font of the program's boxes,
// than the given share of the screen.
inline QString NameWiderThan(QString Start, qreal ScreenShare) {
    const QFontMetricsF metrics(QApplication::font());
    const qreal width = ScreenShare * QGuiApplication::primaryScreen()->availableGeometry().width();
    while (metrics.horizontalAdvance(Start) <= width)
        Start += QStringLiteral("/curvas-planas.v2");
    return Start;
}

// Answers the program's modal windows as a user would once the event loop shows them:
// each save question by the next prepared button (Cancel when none is left), each
// message box by OK. Counts what was shown, and notes what keeps a box's text from being
// read whole on the screen: the box reaching past the screen's free area, a shown line
// cut off, lines hidden with no way to scroll to them, a line broken though the box could
// be wider, broken before it must be or not after a '/' within reach, and a selection of
// the whole text that copies anything else.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::deque<const char*> Buttons = {}) : Buttons(std::move(Buttons)) {
        qApp->installEventFilter(this);
    }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    int Questions = 0;
    std::vector<std::string> Boxes;
    std::vector<std::string> Faults;

    // The text of each box in brackets, then each fault.
    std::string Seen() const {
        std::string out;
        for (const std::string& b : Boxes)
            out += " [" + b + "]";
        for (const std::string& fault : Faults)
            out += ", " + fault;
        return out;
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Show) return false;
        if (auto* question = qobject_cast<TYesNotCancel*>(Watched)) {
            ++Questions;
            const char* button = "CancelButton";
            if (!Buttons.empty()) {
                button = Buttons.front();
                Buttons.pop_front();
            }
            QTimer::singleShot(0, question,
                               [question, button] { question->findChild<QPushButton*>(button)->click(); });
        } else if (auto* box = qobject_cast<QMessageBox*>(Watched)) {
            Boxes.push_back(box->text().toStdString());
            QTimer::singleShot(0, box, [this, box] {
                NoteFaults(*box);
                box->button(QMessageBox::Ok)->click();
            });
        }
        return false;
    }

private:
    void NoteFaults(const QMessageBox& Box) {
        const QRect area = Box.screen()->availableGeometry();
        if (!area.contains(Box.frameGeometry())) Faults.push_back("the box reaches past the screen");
        auto* shown = Box.findChild<QTextEdit*>(QStringLiteral("WholeLinesText"));
        if (!shown || !shown->isVisible()) {
            Faults.push_back("no selectable text");
            return;
        }
        const qreal width = shown->viewport()->width();
        // Measured as a laid-out line is for being cut off: with the ink of its last glyph,
        // which may reach past its advance.
        const auto fits = [&](const QString& Line) {
            QTextLayout layout(Line, shown->font());
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(1e6);
            layout.endLayout();
            return line.naturalTextWidth() <= width;
        };
        for (QTextBlock block = shown->document()->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            std::vector<QString> parts;
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                parts.push_back(
                    block.text().mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
                if (line.naturalTextWidth() > width)
                    Faults.push_back("cut off: " + parts.back().toStdString());
            }
            for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
                const QString& part = parts[i];
                const QString& next = parts[i + 1];
                // What the line could have kept: after a '/', up to the next one.
                const qsizetype slash = next.indexOf(u'/');
                const qsizetype more = !part.endsWith(u'/') ? 1 : slash >= 0 ? slash + 1 : next.size();
                if (Box.frameGeometry().width() < area.width())
                    Faults.push_back("broken in a box narrower than the screen: " + part.toStdString());
                else if (part.contains(u'/') && !part.endsWith(u'/'))
                    Faults.push_back("not broken after a '/': " + part.toStdString());
                else if (fits(part + next.left(more)))
                    Faults.push_back("broken before it must be: " + part.toStdString());
            }
        }
        if (shown->document()->size().height() > shown->viewport()->height() &&
            !shown->verticalScrollBar()->isVisible())
            Faults.push_back("lines hidden below the box");
        shown->selectAll();
        shown->copy();
        const QString copied = QGuiApplication::clipboard()->text();
        if (copied != Box.text()) Faults.push_back("copied as: " + copied.toStdString());
    }

    std::deque<const char*> Buttons;
};
