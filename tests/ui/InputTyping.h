#pragma once
#include <QApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QWindow>
#include <cstdint>
#include <tuple>
#include <utility>

#include "windows/FMainForm.h"

// Selects the kind and types the formulas, the domain [-2, 2]^2 and the bound,
// as a user does before pressing Enter; a null G leaves the second formula as
// the kind has it.
inline void TypeInput(TMainForm& Form, std::int32_t Kind, const char* F, const char* G, const char* Bound) {
    Form.ChangeODEType(Form.KindItem(Kind));
    Form.f1Memo->setPlainText(F);
    if (G) Form.f2Memo->setPlainText(G);
    Form.uMinEdit->setText("-2");
    Form.uMaxEdit->setText("2");
    Form.vMinEdit->setText("-2");
    Form.vMaxEdit->setText("2");
    Form.wMaxEdit->setText(Bound);
}

// A text of Length characters that is a sum of Term, a letter or a digit: a formula of
// that letter the parser takes at any length, or a number.
inline QString SumOf(const char* Term, int Length) {
    return (Length % 2 ? QString(Term) : QString("10")) + ("+" + QString(Term)).repeated((Length - 1) / 2);
}

// A move, press or release of the mouse in Widget at At, Button the one that changes and
// Held those held with it, delivered at once.
inline void SendMouse(QWidget* Widget, QEvent::Type Type, QPoint At, Qt::MouseButton Button,
                      Qt::MouseButtons Held, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
    QMouseEvent e(Type, QPointF(At), QPointF(Widget->mapToGlobal(At)), Button, Held, Keys);
    QApplication::sendEvent(Widget, &e);
}

// A mouse event for Widget at At, posted: it waits in the queue for the next dispatch of
// input, as one given while a computation runs waits for its poll.
inline void PostMouse(QWidget* Widget, QEvent::Type Type, QPoint At, Qt::MouseButton Button) {
    const Qt::MouseButtons held = Type == QEvent::MouseButtonPress ? Qt::MouseButtons(Button) : Qt::NoButton;
    QCoreApplication::postEvent(Widget, new QMouseEvent(Type, QPointF(At), QPointF(Widget->mapToGlobal(At)),
                                                        Button, held, Qt::NoModifier));
}

// A click of the left button in the middle of Widget, posted.
inline void PostClick(QWidget* Widget) {
    const QPoint at = Widget->rect().center();
    PostMouse(Widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    PostMouse(Widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

// Text an input method commits into Box, as at the end of a dead key or a composition.
inline void CommitInput(QWidget* Box, const QString& Text) {
    QInputMethodEvent commit;
    commit.setCommitString(Text);
    QApplication::sendEvent(Box, &commit);
}

// What the program's window tells another program that drags data over it, as it tells
// the windowing system: whether the drag may be dropped and as what.
struct TAnswer {
    bool Accepted;
    Qt::DropAction Action;
};

inline const Qt::DropActions OfferedDrop = Qt::CopyAction | Qt::MoveAction;

// Data dragged from another program over Box's window at At, in the window, and let go
// there: the window's answers while the drag hovers and to the drop, and what the drop was
// proposed as.
inline std::tuple<TAnswer, TAnswer, Qt::DropAction> DropFromAnotherProgram(QWidget* Box, QPoint At,
                                                                           const QMimeData* Data) {
    QWindow* window = Box->window()->windowHandle();
    QDragEnterEvent enter(At, OfferedDrop, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(At, OfferedDrop, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    // What the windowing system hears: no action for a drag the window did not take.
    const TAnswer hover{move.isAccepted(), move.isAccepted() ? move.dropAction() : Qt::IgnoreAction};
    // Qt lets go of a drag refused while it hovered without a drop.
    if (!hover.Accepted) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(window, &leave);
        return {hover, {false, Qt::IgnoreAction}, move.proposedAction()};
    }
    QDropEvent drop(At, OfferedDrop, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return {hover, {drop.isAccepted(), drop.dropAction()}, drop.proposedAction()};
}

// Plain text that counts how often it is read: each read of another program's drag is a
// round trip to that program.
class TCountedText : public QMimeData {
public:
    explicit TCountedText(QString Text) : Text(std::move(Text)) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    mutable int Reads = 0;

protected:
    QVariant retrieveData(const QString& Format, QMetaType Type) const override {
        (void)Type;
        if (!Format.startsWith(QStringLiteral("text/plain"))) return {};
        ++Reads;
        return Text;
    }

private:
    QString Text;
};
