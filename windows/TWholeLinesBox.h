#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

// Shows a modal message box with an OK button that never reaches past the screen's free
// area. A line that fits is shown whole; a longer one is broken where it must be, after a
// '/' where one is in reach, so that a file's name is cut only between its folders. The
// text can be selected, and is copied as it is, without those breaks.
void ShowWholeLinesBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text);
