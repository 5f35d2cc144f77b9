#include "windows/FParametricCurve.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>
#include <cmath>
#include <stdexcept>

#include "equations/FOde.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/FGPicker.h"
#include "windows/FMainForm.h"
#include "windows/TNumberEdit.h"
#include "windows/core/resstrings.h"

TParametricCurve* ParametricCurve = nullptr;

namespace {

QString Utf8(const char* Text) {
    return QString::fromUtf8(Text);
}

// A formula box in which Enter adds no line: the key goes on to the window.
class TEnterlessMemo : public TFormulaMemo {
public:
    using TFormulaMemo::TFormulaMemo;

protected:
    void keyPressEvent(QKeyEvent* Event) override {
        if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
            Event->ignore();
            return;
        }
        TFormulaMemo::keyPressEvent(Event);
    }
};

// A range field: any formula without letters, and it must give a finite
// number, or the step and the end test mean nothing.
double RangeValue(const QLineEdit* Edit) {
    double value = 0;
    EvaluateConstantExpression(TrimInput(Edit->text().toStdString()), value);
    if (!std::isfinite(value)) throw std::runtime_error(enotfinite);
    return value;
}

// Pascal's Min: a NaN in b comes through, so a broken step is seen as broken.
double MinOf(double a, double b) {
    return a < b ? a : b;
}

} // namespace

TParametricCurve::TParametricCurve(QWidget* parent) : QWidget(parent, Qt::Window) {
    BuildLayout();
    CreateParametricCurveForm();
    ParametricCurve = this;
}

TParametricCurve::~TParametricCurve() {
    OnDestroyParamCurve();
    if (ParametricCurve == this) ParametricCurve = nullptr;
}

void TParametricCurve::BuildLayout() {
    setFixedSize(477, 179);
    move(526, 630);

    QFont bold = font();
    bold.setBold(true);
    auto label = [&](int Left, int Top, const char* Text) {
        auto* l = new QLabel(QString::fromLatin1(Text), this);
        l->setFont(bold);
        l->move(Left, Top);
        l->adjustSize();
        return l;
    };
    auto memo = [&](int Top, const char* Text) {
        auto* m = new TEnterlessMemo(QString::fromLatin1(Text), this);
        m->setGeometry(47, Top, 418, 40);
        QPalette white = m->palette();
        white.setColor(QPalette::Base, Qt::white);
        m->setPalette(white);
        m->setTabChangesFocus(true);
        connect(m, &TFormulaMemo::Refused, this, [this](const QString& Why) { InfoBar->showMessage(Why); });
        return m;
    };
    auto edit = [&](int Left, const char* Text) {
        auto* e = new TNumberEdit(QString::fromLatin1(Text), this);
        e->setGeometry(Left, 92, 51, 24);
        connect(e, &TNumberEdit::Refused, this, [this](const QString& Why) { InfoBar->showMessage(Why); });
        return e;
    };
    auto button = [&](const QRect& Geometry, const QColor& TextColour) {
        auto* b = new QToolButton(this);
        b->setGeometry(Geometry);
        b->setAutoRaise(true);
        QPalette pal = b->palette();
        pal.setColor(QPalette::ButtonText, TextColour);
        b->setPalette(pal);
        return b;
    };

    Label5 = label(4, 8, "u(t)  =");
    uEdit = memo(4, "t cos(t)");
    Label1 = label(4, 48, "v(t) =");
    vEdit = memo(44, "sin(t)");
    tMinEdit = edit(47, "-4");
    uLabel = label(105, 97, "< t <");
    tMaxEdit = edit(155, "4");
    PickColorButton = button(QRect(358, 92, 104, 22), QColor(0, 0, 128));
    DrawButton = button(QRect(232, 120, 90, 28), QColor(0, 0, 255));
    connect(PickColorButton, &QToolButton::clicked, this, [this] { OnColorButton(); });
    connect(DrawButton, &QToolButton::clicked, this, [this] { OnEnterButton(); });

    InfoBar = new QStatusBar(this);
    InfoBar->setGeometry(0, height() - 25, width(), 25);
    InfoBar->setSizeGripEnabled(false);
}

void TParametricCurve::CreateParametricCurveForm() {
    setWindowTitle(Utf8(resstrings::eparametriccurve));
    PickColorButton->setText(Utf8(resstrings::epickcolor));
    DrawButton->setText(Utf8(resstrings::edrawit));
}

void TParametricCurve::OnEnterButton() {
    InfoBar->clearMessage();
    if (!MainForm || !MainForm->OdeLoaded || !CurrentOde) {
        InfoBar->showMessage(Utf8(resstrings::epleaseenterode));
        return;
    }
    UEvaluator = std::make_unique<TEvaluatorBytes_64>();
    VEvaluator = std::make_unique<TEvaluatorBytes_64>();
    struct Release {
        TParametricCurve& Window;
        ~Release() {
            Window.UEvaluator.reset();
            Window.VEvaluator.reset();
        }
    } release{*this};
    try {
        tMin = RangeValue(tMinEdit);
        tMax = RangeValue(tMaxEdit);
        if (!(tMin < tMax)) throw std::runtime_error(resstrings::etminlessthantmax);
        // One variable, no parameters: p and q are not letters of these formulas.
        GlobalParser->Parse(uEdit->Formula(), "T", "", 6, false);
        UEvaluator->LoadFunction(*GlobalParser);
        GlobalParser->Parse(vEdit->Formula(), "T", "", 6, false);
        VEvaluator->LoadFunction(*GlobalParser);
        DrawCurve();
        if (auto* form = dynamic_cast<TMainForm*>(MainForm)) form->MarkUnsaved();
        RepaintCurves();
    } catch (const std::exception& e) {
        InfoBar->showMessage(QString::fromUtf8(e.what()));
    }
}

void TParametricCurve::DrawCurve() {
    if (!CurrentOde || !MainForm || !UEvaluator || !VEvaluator) return;
    const double S = MainForm->DomainDiagonal / 30;
    const double h0 = (tMax - tMin) / 300;
    double t = tMin;
    Vector3 u{0, 0, 0}, v{0, 0, 0};
    auto evaluate = [&] {
        const double values[3] = {t, 1, 0};
        u = UEvaluator->ValueAndTwoDerivatives(values);
        v = VEvaluator->ValueAndTwoDerivatives(values);
    };
    // At most a thirtieth of the domain diagonal along the curve and about
    // 0.06 radians of turn per step.
    auto nextStep = [&] {
        const double q = u[1] * u[1] + v[1] * v[1];
        if (q <= 1e-30) return h0;
        double h = MinOf(S, S / std::sqrt(q));
        const double c = std::fabs(u[1] * v[2] - u[2] * v[1]);
        if (c > 1e-12) h = MinOf(h, 0.06 * q / c);
        return h;
    };

    evaluate();
    double h = nextStep();
    double point[2] = {u[0], v[0]};
    CurrentOde->AddAuxCurvePoint(point, true);
    std::int32_t count = 1;
    do {
        // A step that does not move t forward (zero, NaN, or lost in t's
        // precision) would never reach t max: the curve ends where it is.
        if (!(h > 0) || !std::isfinite(h) || !(t + h > t) || count >= MaxCurvePoints) break;
        t += h;
        evaluate();
        h = nextStep();
        point[0] = u[0];
        point[1] = v[0];
        CurrentOde->AddAuxCurvePoint(point, false);
        ++count;
    } while (!(t >= tMax));
}

void TParametricCurve::RepaintCurves() {
    auto* form = dynamic_cast<TMainForm*>(MainForm);
    // A running computation repaints the panel itself when its curve is done.
    if (!form || form->Computing()) return;
    form->PaintCurves();
}

void TParametricCurve::OnColorButton() {
    if (!gPicker) return;
    gPicker->show();
    gPicker->raise();
    gPicker->activateWindow();
}

void TParametricCurve::closeEvent(QCloseEvent* event) {
    OnCloseParametricCurve(event);
}

void TParametricCurve::OnCloseParametricCurve(QCloseEvent* event) {
    // Only hidden: the formulas and the range stay for the next use.
    event->accept();
    hide();
}

void TParametricCurve::OnDestroyParamCurve() {
    QApplication::beep();
}
