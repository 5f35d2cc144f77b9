#pragma once
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdint>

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

// Text an input method commits into Box, as at the end of a dead key or a composition.
inline void CommitInput(QWidget* Box, const QString& Text) {
    QInputMethodEvent commit;
    commit.setCommitString(Text);
    QApplication::sendEvent(Box, &commit);
}
