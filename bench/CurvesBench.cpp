// Pointer moves over the curves panel and repaints of its back buffer, through
// the real main window (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "equations/FGetPointsInR2.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "windows/FMainForm.h"
#include "windows/TCanvasPanel.h"

namespace {

void EnsureProgram() {
    static int argc = 1;
    static char name[] = "velmora_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    if (!GlobalParser) InitFunctionParserUnit();
    if (!EvaluatorF) InitEvaluatorUnit();
    if (!GetPointsInR2) InitGetPointsInR2();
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

    // The admissible derivatives as the implicit kinds find them: common zeros of
    // F and G over the last two variables in [-b, b]^2, with the evaluators'
    // directional derivatives.
    void LinkCommonZeros(std::int32_t Kind) {
        form.Equation.GetDirections = [this, Kind](Directions& d, Vector2& v, const Vector2& p) {
            const std::size_t n = Kind == 2 ? 4 : 6;
            double values[12] = {p[0], p[1], v[0], v[1]};
            const auto set = [&, n](const Vector2& x, const Vector2& dir) {
                values[n - 2] = x[0];
                values[n - 1] = x[1];
                for (std::size_t i = 0; i < n; ++i)
                    values[n + i] = 0;
                values[2 * n - 2] = dir[0];
                values[2 * n - 1] = dir[1];
            };
            const PlaneFunc F = [&](double& f, const Vector2& x) {
                set(x, {0, 0});
                f = EvaluatorF->ValueFunction(std::span<const double>(values, n));
            };
            const PlaneFunc G = [&](double& g, const Vector2& x) {
                set(x, {0, 0});
                g = EvaluatorG->ValueFunction(std::span<const double>(values, n));
            };
            const PlaneDerivative DF = [&](const Vector2& x, const Vector2& dir) {
                set(x, dir);
                return EvaluatorF->ValueAndDerivative(std::span<const double>(values, 2 * n))[1];
            };
            const PlaneDerivative DG = [&](const Vector2& x, const Vector2& dir) {
                set(x, dir);
                return EvaluatorG->ValueAndDerivative(std::span<const double>(values, 2 * n))[1];
            };
            const double b = form.MaxCorner[2];
            GetPointsInR2->GetPoints(F, G, {-b, -b}, 1e-7, b / 100, DF, DG, {b, b}, 40, 600);
            d.Last = -1;
            for (std::int32_t i = 0;
                 i <= GetPointsInR2->LastIndex && i < static_cast<std::int32_t>(d.Items.size()); ++i)
                d.Items[++d.Last] = GetPointsInR2->Points[i];
        };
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
    f.form.Equation.GetDirections = [&](Directions& d, Vector2&, const Vector2& p) {
        d.Items[0] = {EvaluatorF->ValueFunction(p), EvaluatorG->ValueFunction(p)};
        d.Last = 0;
    };
    std::size_t i = 0;
    for (auto _ : state)
        Send(f.form.Curves, QEvent::MouseMove, Path[i++ % 4], Qt::NoButton);
}
BENCHMARK(BM_PointerMoveExplicit)->Unit(benchmark::kMicrosecond);

void BM_PointerMoveImplicitFirstOrder(benchmark::State& state) {
    EnsureProgram();
    // The kind's default equations.
    LoadedForm f(2, "u'^2/(1+v^2)+ u' v' u- u v'", "u^2- v^2+ 2 u'^3- (u-v) v' + v'^3");
    f.LinkCommonZeros(2);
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
    if (Kind == 3)
        f.LinkCommonZeros(3);
    else
        f.form.Equation.GetDirections = [](Directions& d, Vector2& v, const Vector2&) {
            v[0] = std::atan2(v[1], v[0]);
            d.Last = -1;
        };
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

// The repaint of the panel: white fill, 100 stored curves of 5000 points drawn
// as antialiased polylines into the back buffer, copy onto the panel. The
// argument is the distance of neighbouring points in tenths of a pixel; the
// integrator puts them about ten pixels apart.
void BM_RepaintHundredCurves(benchmark::State& state) {
    EnsureProgram();
    LoadedForm f(0, "u", "v");
    const double step = static_cast<double>(state.range(0)) / 10;
    std::vector<std::vector<TPointF>> curves(100);
    for (std::size_t c = 0; c < curves.size(); ++c) {
        // Rings about the centre, each point step pixels from the last.
        const double r = 30 + 2.1 * static_cast<double>(c);
        for (int k = 0; k < 5000; ++k) {
            const double t = k * step / r;
            curves[c].push_back(
                {static_cast<float>(250 + r * std::cos(t)), static_cast<float>(250 + r * std::sin(t))});
        }
    }
    f.form.Equation.Paint = [&](std::int32_t) {
        for (const auto& c : curves)
            f.form.CurvesBm->DrawPolyLineAntialias(c, 0xFF000000u, 1);
    };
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
