/*
 * Times the arc-length first-order equation object on three jobs: the direction search at four
 * points, a full click that draws the solutions from one point, and the discriminant. Session does
 * all setup in its constructor. It installs its own main-window state, starts the evaluator,
 * curve-descent and integrator singletons, compiles the formula into EvaluatorF with p = q = 2,
 * and creates the equation object last. Its destructor frees that object first, then the
 * singletons, and then restores MainForm.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "equations/FImplicitCurveDescent.h"
#include "equations/FOdeNf.h"
#include "equations/FRunKut.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "windows/core/FMainFormState.h"

// The arc-length first-order kind with its default formula, p = q = 2, on the default
// domain |u|, |v| < 2 and |w| < pi.
namespace {

constexpr char DefaultF[] = "(u^2 + 2v) cos(w)^2 + sen(u v) sen( w/2)  +  (v^2 - pu) sin(2w)^2";

class Session {
public:
    Session() : Previous(MainForm) {
        State.CurvesBm = std::make_unique<TPageBitmap>(500, 500);
        MainForm = &State;
        InitEvaluatorUnit();
        InitImplicitCurveDescent();
        // Fixing the seed makes every run repeat the same descent, so the found counts compare
        // across runs.
        ImplicitCurveDescent->SetFixedSeed(12345);
        CreateRunKut();
        TFunctionParserBytes_64 parser;
        parser.Parse(DefaultF, "UVW", "PQ", 6, false);
        EvaluatorF->LoadFunction(parser);
        const double pq[2] = {2, 2};
        EvaluatorF->SetParameters(pq);
        // The equation object is created only after the evaluators and the integrator are ready.
        // The destructor resets it before they are freed.
        Ode = std::make_unique<TOdeNf>();
        Ode->SetBounds({-2, -2, -3.141592653589793}, {2, 2, 3.141592653589793});
    }
    ~Session() {
        Ode.reset();
        FreeRunKut();
        DoneImplicitCurveDescent();
        FreeGlobalEvaluators();
        MainForm = Previous;
    }
    std::unique_ptr<TOdeNf> Ode;

private:
    TMainFormState State;
    TMainFormState* Previous;
};

constexpr std::array<Vector2, 4> Points{{{0.5, 0.3}, {-1.2, 1.1}, {1.7, -0.6}, {-0.3, -1.8}}};

// What every pointer move over the curves panel costs.
void BM_OdeNfGetDirections(benchmark::State& state) {
    Session s;
    std::int64_t found = 0;
    for (auto _ : state)
        for (const Vector2& p : Points) {
            Directions dirs;
            // This kind's GetDirections is given a zero velocity here.
            Vector2 unused{0, 0};
            s.Ode->GetDirections(dirs, unused, p);
            found += dirs.Last + 1;
        }
    state.counters["found_per_call"] = static_cast<double>(found) / (state.iterations() * Points.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Points.size()));
}
BENCHMARK(BM_OdeNfGetDirections)->Unit(benchmark::kMicrosecond);

// One click: every admissible angle, both ways.
void BM_OdeNfClick(benchmark::State& state) {
    Session s;
    std::int64_t points = 0;
    for (auto _ : state) {
        // Clearing the solution list first stops each click's curves from piling onto the previous
        // ones, so the count below is per click.
        s.Ode->Clear(true, false, false);
        s.Ode->DrawSolution({0.5, 0.3}, {0, 0});
        for (std::int32_t i = 0; i <= s.Ode->SolutionCurves.Last; ++i)
            points += s.Ode->SolutionCurves.Items[i].Last + 1;
    }
    // The points of all solution curves, summed over the iterations, averaged per click.
    state.counters["points_per_click"] = static_cast<double>(points) / state.iterations();
}
BENCHMARK(BM_OdeNfClick)->Unit(benchmark::kMillisecond);

void BM_OdeNfDiscriminant(benchmark::State& state) {
    Session s;
    std::int64_t curves = 0;
    for (auto _ : state) {
        s.Ode->ComputeDiscriminant();
        // Discriminant3D.Last is a last index, so Last + 1 is the number of curves. The total is
        // averaged per iteration at the end.
        curves += s.Ode->Discriminant3D.Last + 1;
    }
    state.counters["curves"] = static_cast<double>(curves) / state.iterations();
}
BENCHMARK(BM_OdeNfDiscriminant)->Unit(benchmark::kMillisecond);

} // namespace
