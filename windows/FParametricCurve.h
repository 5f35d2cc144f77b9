#pragma once
#include <QWidget>
#include <cstdint>
#include <memory>

#include "windows/TFormulaMemo.h"

class QLabel;
class QLineEdit;
class QStatusBar;
class QToolButton;
class TEvaluatorBytes_64;

// Adds auxiliary curves (u(t), v(t)) to the current equation object; the
// curves panel draws them dashed. Closing the window only hides it.
class TParametricCurve : public QWidget {
    Q_OBJECT
public:
    explicit TParametricCurve(QWidget* parent = nullptr);
    ~TParametricCurve() override;

    QLabel* Label5 = nullptr;
    TFormulaMemo* uEdit = nullptr;
    QLabel* Label1 = nullptr;
    TFormulaMemo* vEdit = nullptr;
    QLineEdit* tMinEdit = nullptr;
    QLabel* uLabel = nullptr;
    QLineEdit* tMaxEdit = nullptr;
    QToolButton* PickColorButton = nullptr;
    QToolButton* DrawButton = nullptr;
    QStatusBar* InfoBar = nullptr;

    // The range of the last draw.
    double tMin = 0;
    double tMax = 0;
    // Made at each press of the draw button, released at its end.
    std::unique_ptr<TEvaluatorBytes_64> UEvaluator;
    std::unique_ptr<TEvaluatorBytes_64> VEvaluator;

    // A curve stops growing here even if its step keeps shrinking without
    // reaching t max.
    static constexpr std::int32_t MaxCurvePoints = 1000000;

    void CreateParametricCurveForm();
    void OnEnterButton();
    void OnColorButton();
    void DrawCurve();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void OnCloseParametricCurve(QCloseEvent* event);
    void OnDestroyParamCurve();
    void RepaintCurves();
};

// Made by the main window on first use; lives as long as the main window.
extern TParametricCurve* ParametricCurve;
