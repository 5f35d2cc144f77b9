#pragma once
#include <QWidget>

class QLabel;
class QPlainTextEdit;

// The user manual under a title block. Made hidden at start-up; closing it
// only hides it.
class TManual : public QWidget {
    Q_OBJECT
public:
    explicit TManual(QWidget* parent = nullptr);
    ~TManual() override;

    QLabel* titleLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* PurposeLabel = nullptr;
    QLabel* MyNameLabel = nullptr;
    QLabel* AddressLabel1 = nullptr;
    QLabel* AddressLabel2 = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* RichEdit1 = nullptr;

    void OnCreateManual();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildLayout();
};

// The manual's text: Spanish, in short lines for a fixed-pitch box.
extern const char* const ManualText;

extern TManual* Manual;
