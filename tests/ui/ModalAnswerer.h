#pragma once
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "windows/FYesNotCancel.h"

// Answers the program's modal windows as a user would once the event loop shows them:
// each save question by the next prepared button (Cancel when none is left), each
// message box by OK. Counts what was shown.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::deque<const char*> Buttons = {}) : Buttons(std::move(Buttons)) {
        qApp->installEventFilter(this);
    }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    int Questions = 0;
    std::vector<std::string> Boxes;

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
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        }
        return false;
    }

private:
    std::deque<const char*> Buttons;
};
