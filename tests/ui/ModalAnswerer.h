#pragma once
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <cmath>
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
// message box by OK. Counts what was shown, and notes each line of a box's text that the
// box, as laid out, has no room for: one it breaks or cuts off.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::deque<const char*> Buttons = {}) : Buttons(std::move(Buttons)) {
        qApp->installEventFilter(this);
    }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    int Questions = 0;
    std::vector<std::string> Boxes;
    std::vector<std::string> CutLines;

    // The text of each box in brackets, then each line not shown whole.
    std::string Seen() const {
        std::string out;
        for (const std::string& b : Boxes)
            out += " [" + b + "]";
        for (const std::string& line : CutLines)
            out += ", not shown whole: " + line;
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
                NoteCutLines(*box);
                box->button(QMessageBox::Ok)->click();
            });
        }
        return false;
    }

private:
    void NoteCutLines(const QMessageBox& Box) {
        const auto* label = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        const QFontMetricsF metrics(label->font());
        for (const QString& line : Box.text().split(u'\n'))
            if (std::ceil(metrics.horizontalAdvance(line)) > label->contentsRect().width())
                CutLines.push_back(line.toStdString());
    }

    std::deque<const char*> Buttons;
};
