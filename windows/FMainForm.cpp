#include "windows/FMainForm.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Velmora");
    setFixedSize(874, 785);
    MainForm = this;
}

TMainForm::~TMainForm() {
    if (MainForm == this) MainForm = nullptr;
}
