#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// The save-changes question: Yes, No or Cancel. Each question makes a new one
// without owner and releases it once answered.
class TYesNotCancel : public QDialog {
    Q_OBJECT
public:
    // Modal results of the three buttons.
    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;
    static constexpr int mrCancel = 2;

    explicit TYesNotCancel(QWidget* parent = nullptr);

    QLabel* MessageLabel = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void OnCreateYesNotCancelDialog();

    // Closing the window by its frame or Escape counts as Cancel.
    void reject() override;
};

// Shows one question modally and returns its modal result (6, 7 or 2).
int AskYesNotCancel();
