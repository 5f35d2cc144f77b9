#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "equations/FOde.h"
#include "equations/FOdeExplicit.h"
#include "equations/FOdeLagrangeHamilton.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "platform/TPanelCanvas.h"
#include "windows/core/FMainFormState.h"

namespace {

// The main window's state with its curves buffer and panel, without a display.
class BenchForm : public TMainFormState {
public:
    BenchForm() : Previous(MainForm) {
        CurvesBm = std::make_unique<TPageBitmap>(500, 500);
        CurvesBm->Fill(0xFFFFFFFFu);
        CurvesCanvas = &Panel;
        MainForm = this;
    }
    ~BenchForm() override { MainForm = Previous; }
    TPanelCanvas Panel{500, 500};

private:
    TMainFormState* Previous;
};

// Everything a pass needs: window state, integrator, evaluators.
class Environment {
public:
    Environment() {
        CreateRunKut();
        InitEvaluatorUnit();
    }
    ~Environment() {
        FreeGlobalEvaluators();
        FreeRunKut();
    }
    static void Load(TEvaluatorBytes_64& Evaluator, const std::string& Formula, const std::string& Variables,
                     std::int32_t Kind) {
        TFunctionParserBytes_64 parser;
        parser.Parse(Formula, Variables, "PQ", Kind, false);
        Evaluator.LoadFunction(parser);
    }
    BenchForm Form;
};

// Times DrawSolution on a fresh list each iteration and reports the points of one call.
void RunPasses(benchmark::State& state, TOde& ode, const Vector2& Start, const Vector2& Velocity) {
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    std::int64_t points = 0;
    for (auto _ : state) {
        ode.Clear(true, false, false);
        ode.DrawSolution(Start, Velocity);
        for (std::int32_t i = 0; i <= ode.SolutionCurves.Last; ++i)
            points += ode.SolutionCurves.Items[i].Last + 1;
    }
    state.counters["points"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kAvgIterations);
}

} // namespace

// A slow inward spiral of the explicit first-order kind: the forward pass runs to the
// 5000-point limit, the backward pass leaves the domain after a few hundred points.
static void BM_OdeEfSpiralPass(benchmark::State& state) {
    Environment env;
    Environment::Load(*EvaluatorF, "-v - 0.0019*u", "UV", 0);
    Environment::Load(*EvaluatorG, "u - 0.0019*v", "UV", 0);
    TOdeEf ode;
    RunPasses(state, ode, {1, 0}, {0, 0});
}
BENCHMARK(BM_OdeEfSpiralPass)->Unit(benchmark::kMillisecond);

// Explicit second order u'' = -u, v'' = -2v: a Lissajous figure that never closes, so the
// pass ends at the 5000-point limit.
static void BM_OdeEsLissajousPass(benchmark::State& state) {
    Environment env;
    Environment::Load(*EvaluatorF, "-u", "UVWX", 1);
    Environment::Load(*EvaluatorG, "-2*v", "UVWX", 1);
    TOdeEs ode;
    RunPasses(state, ode, {1, 0}, {0, 1});
}
BENCHMARK(BM_OdeEsLissajousPass)->Unit(benchmark::kMillisecond);

// The same motion from a Lagrangian: nine second-derivative calls per right-hand side.
static void BM_OdeLLissajousPass(benchmark::State& state) {
    Environment env;
    Environment::Load(*EvaluatorF, "(w^2+x^2)/2 - (u^2+2*v^2)/2", "UVWX", 5);
    TOdeL ode;
    RunPasses(state, ode, {1, 0}, {0, 1});
}
BENCHMARK(BM_OdeLLissajousPass)->Unit(benchmark::kMillisecond);

// And from a Hamiltonian: four first-derivative calls per right-hand side.
static void BM_OdeHLissajousPass(benchmark::State& state) {
    Environment env;
    Environment::Load(*EvaluatorF, "(x^2+y^2)/2 + (u^2+2*v^2)/2", "UVXY", 4);
    TOdeH ode;
    RunPasses(state, ode, {1, 0}, {0, 1});
}
BENCHMARK(BM_OdeHLissajousPass)->Unit(benchmark::kMillisecond);

// Paint of 100 stored curves of 5000 points each on the 500 x 500 back buffer. The
// argument is the parameter step in hundredths: 6 puts the points about 14 pixels apart,
// as the integrator spaces them on a square domain (7000 pixels of line per curve); 1
// puts them about 2 pixels apart.
static void BM_OdePaint100Curves(benchmark::State& state) {
    const double step = static_cast<double>(state.range(0)) / 100;
    BenchForm form;
    TOdeEf ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    for (int c = 0; c < 100; ++c)
        for (int i = 0; i < 5000; ++i) {
            const double t = i * step;
            const double p[2] = {1.8 * std::cos(t + c), 1.8 * std::sin(std::sqrt(2.0) * t) * (c + 1) / 100};
            ode.AddCurvePoint(p, i == 0);
        }
    for (auto _ : state) {
        form.CurvesBm->Fill(0xFFFFFFFFu);
        ode.Paint(1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OdePaint100Curves)->Arg(6)->Arg(1)->Unit(benchmark::kMillisecond);
