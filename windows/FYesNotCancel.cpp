/*
 * Asks whether to save changes in a small always-on-top modal dialog. Each of its three buttons
 * ends the dialog with its own result code. AskYesNotCancel builds a fresh dialog for each
 * question, runs it with exec and turns any result other than Yes or No into Cancel.
 */
#include "windows/FYesNotCancel.h"

#include <QLabel>
#include <QPushButton>
#include <memory>

#include "windows/core/resstrings.h"

TYesNotCancel::TYesNotCancel(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setFixedSize(339, 125);
    move(538, 418);

    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName("MessageLabel");
    QFont bold = MessageLabel->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    MessageLabel->setFont(bold);
    MessageLabel->move(28, 20);

    // Result is captured by value, so each button's handler keeps its own code after the lambda
    // returns.
    auto button = [&](const char* Name, int Left, int Result) {
        auto* b = new QPushButton(this);
        b->setObjectName(Name);
        b->setGeometry(Left, 60, 75, 25);
        connect(b, &QPushButton::clicked, this, [this, Result] { done(Result); });
        return b;
    };
    YesButton = button("YesButton", 28, mrYes);
    NoButton = button("NoButton", 132, mrNo);
    CancelButton = button("CancelButton", 232, mrCancel);
    // Yes is the default button, so Enter answers Yes.
    YesButton->setDefault(true);
    YesButton->setAutoDefault(true);
    // Only the No caption is fixed here; the other captions and the message come from resource
    // strings in OnCreateYesNotCancelDialog.
    NoButton->setText("No");

    OnCreateYesNotCancelDialog();
}

void TYesNotCancel::OnCreateYesNotCancelDialog() {
    using namespace resstrings;
    setWindowTitle(QString::fromUtf8(econfirm));
    MessageLabel->setText(QString::fromUtf8(ewanttosaveq));
    MessageLabel->adjustSize();
    YesButton->setText(QString::fromUtf8(eyes));
    CancelButton->setText(QString::fromUtf8(ecancel));
}

void TYesNotCancel::reject() {
    done(mrCancel);
}

int AskYesNotCancel() {
    // Released on every way out, also when showing it fails.
    auto dialog = std::make_unique<TYesNotCancel>();
    const int result = dialog->exec();
    // Anything unexpected from exec is treated as Cancel: for example, QDialog's Rejected value 0
    // becomes 2.
    return result == TYesNotCancel::mrYes || result == TYesNotCancel::mrNo ? result : TYesNotCancel::mrCancel;
}
