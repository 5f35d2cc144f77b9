#pragma once
#include <QMainWindow>

#include "windows/core/FMainFormState.h"

class TMainForm : public QMainWindow, public TMainFormState {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;
};
