#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

// Shows a modal message box with an OK button that shows every line of Text whole, so
// that a file's name in it can be read and copied as it is.
void ShowWholeLinesBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text);
