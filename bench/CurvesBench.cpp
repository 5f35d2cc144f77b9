// Pointer moves over the curves panel and repaints of its back buffer, through
// the real main window (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "equations/FGetPointsInR2.h"
#include "equations/FImplicitCurveDescent.h"
#include "equations/FOde.h"
#include "equations/FRunKut.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "windows/FMainForm.h"
#include "windows/TCanvasPanel.h"

namespace {

// The application object itself is main's.
void EnsureProgram() {
    if (!GlobalParser) InitFunctionParserUnit();
    if (!EvaluatorF) InitEvaluatorUnit();
    if (!GetPointsInR2) InitGetPointsInR2();
    if (!ImplicitCurveDescent) InitImplicitCurveDescent();
    if (!RunKut) CreateRunKut();
}

// The main window with an input loaded (Enter loads the evaluators).
struct LoadedForm {
    TMainForm form;

    LoadedForm(std::int32_t Kind, const char* F, const char* G) {
        form.ChangeODEType(form.KindItem(Kind));
        form.f1Memo->setPlainText(F);
        form.f2Memo->setPlainText(G);
        form.OnEnterButton();
        if (!form.OdeLoaded) throw std::runtime_error(form.StatusText);
    }
};

void Send(QWidget* w, QEvent::Type Type, QPoint Pos, Qt::MouseButtons Buttons) {
    const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(Type, QPointF(Pos), QPointF(Pos), button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Alternates between pixels of the panel so that every move erases and draws.
const QPoint Path[4] = {{120, 140}, {300, 260}, {410, 90}, {200, 380}};

void BM_PointerMoveExplicit(benchmark::State& state) {
    EnsureProgram();
    LoadedForm f(0, "u^2 + sin(v)", "u v sqrt(1+v^2)");
    std::size_t i = 0;
    for (auto _ : state)
        Send(f.form.Curves, QEvent::MouseMove, Path[i++ % 4], Qt::NoButton);
}
BENCHMARK(BM_PointerMoveExplicit)->Unit(benchmark::kMicrosecond);

void BM_PointerMoveImplicitFirstOrder(benchmark::State& state) {
    EnsureProgram();
    // The kind's default equations.
    LoadedForm f(2, "u'^2/(1+v^2)+ u' v' u- u v'", "u^2- v^2+ 2 u'^3- (u-v) v' + v'^3");
    std::size_t i = 0;
    for (auto _ : state)
        Send(f.form.Curves, QEvent::MouseMove, Path[i++ % 4], Qt::NoButton);
}
BENCHMARK(BM_PointerMoveImplicitFirstOrder)->Unit(benchmark::kMillisecond);

// A velocity drag: rubber band, admissible derivatives at the start point and
// the directions view, on every move.
void DragBench(benchmark::State& state, std::int32_t Kind, const char* F, const char* G) {
    EnsureProgram();
    LoadedForm f(Kind, F, G);
    Send(f.form.Curves, QEvent::MouseButtonPress, {250, 250}, Qt::LeftButton);
    std::size_t i = 0;
    for (auto _ : state)
        Send(f.form.Curves, QEvent::MouseMove, Path[i++ % 4], Qt::LeftButton);
    Send(f.form.Curves, QEvent::MouseButtonRelease, {250, 250}, Qt::NoButton);
}

void BM_PointerDragImplicitSecondOrder(benchmark::State& state) {
    DragBench(state, 3, "u\" cos(v) + v\" sin(u) + u' sin(2u) - v'cos(2u)", "cos(v\") + u' v' sin(u)");
}
BENCHMARK(BM_PointerDragImplicitSecondOrder)->Unit(benchmark::kMillisecond);

void BM_PointerDragImplicitSecondOrderPolynomial(benchmark::State& state) {
    DragBench(state, 3, "u\" u + v\" v^2 + u' u - v' v", "v\"^3 + u' v' u - u\"");
}
BENCHMARK(BM_PointerDragImplicitSecondOrderPolynomial)->Unit(benchmark::kMillisecond);

void BM_PointerDragArcLengthSecondOrder(benchmark::State& state) {
    DragBench(state, 7, "2(u^2 x^3+v^2)(-1+ p sqrt(u^2+v^2))+ x - v cos(w)+u sin(w)", "0");
}
BENCHMARK(BM_PointerDragArcLengthSecondOrder)->Unit(benchmark::kMillisecond);

// The directions view alone, kind 2 (2 x 364 x 364 evaluations).
void BM_FillDirectionsImplicitFirstOrder(benchmark::State& state) {
    EnsureProgram();
    LoadedForm f(2, "u'^2/(1+v^2)+ u' v' u- u v'", "u^2- v^2+ 2 u'^3- (u-v) v' + v'^3");
    for (auto _ : state)
        f.form.FillDirectionsBox(0.5, 0.3, 0, 0);
}
BENCHMARK(BM_FillDirectionsImplicitFirstOrder)->Unit(benchmark::kMillisecond);

// The repaint of the panel: white fill, the equation object draws 100 stored
// curves of 5000 points into the back buffer, copy onto the panel. The
// argument is the distance of neighbouring points in tenths of a pixel; the
// integrator puts them about ten pixels apart.
void BM_RepaintHundredCurves(benchmark::State& state) {
    EnsureProgram();
    LoadedForm f(0, "u", "v");
    const double step = static_cast<double>(state.range(0)) / 10;
    // Stored in the equation object as the integrator would store them.
    for (int c = 0; c < 100; ++c) {
        // Rings about the centre, each point step pixels from the last.
        const double r = (30 + 2.1 * c) / 125;
        for (int k = 0; k < 5000; ++k) {
            const double t = k * step / 125 / r;
            const double p[2] = {r * std::cos(t), r * std::sin(t)};
            CurrentOde->AddCurvePoint(p, k == 0);
        }
    }
    for (auto _ : state)
        f.form.PaintCurves();
}
BENCHMARK(BM_RepaintHundredCurves)->Arg(3)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_FillDirectionsImplicitSecondOrder(benchmark::State& state) {
    EnsureProgram();
    LoadedForm f(3, "u\" cos(v) + v\" sin(u) + u' sin(2u) - v'cos(2u)", "cos(v\") + u' v' sin(u)");
    for (auto _ : state)
        f.form.FillDirectionsBox(0.5, 0.3, 1, 1);
}
BENCHMARK(BM_FillDirectionsImplicitSecondOrder)->Unit(benchmark::kMillisecond);

// The same view with polynomial formulas: the share of the five sines and
// cosines above.
void BM_FillDirectionsImplicitSecondOrderPolynomial(benchmark::State& state) {
    EnsureProgram();
    LoadedForm f(3, "u\" u + v\" v^2 + u' u - v' v", "v\"^3 + u' v' u - u\"");
    for (auto _ : state)
        f.form.FillDirectionsBox(0.5, 0.3, 1, 1);
}
BENCHMARK(BM_FillDirectionsImplicitSecondOrderPolynomial)->Unit(benchmark::kMillisecond);

} // namespace
