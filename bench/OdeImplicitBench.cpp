/*
 * Times three implicit-type kinds: how long their equation objects take to find directions, and
 * how long the first-order kind takes to compute its discriminant. Each benchmark builds a
 * Session, which installs its own main-window state and starts the evaluator and curve-search
 * singletons. It then loads F and G through Session::Load and calls the equation object's method
 * at the four fixed points. The Session's destructor undoes all of this in reverse order.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "equations/FGetPointsInR2.h"
#include "equations/FImplicitCurveDescent.h"
#include "equations/FOdeArcLength.h"
#include "equations/FOdeImplicit.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "windows/core/FMainFormState.h"

// The implicit and arc-length kinds with their default formulas, compiled as the input
// panel compiles them, on the default domain |u|, |v| < 2.
namespace {

class Session {
public:
    // Previous keeps whatever MainForm pointed to, so the destructor can restore it. MainForm is
    // pointed at State, with its 500 x 500 curves buffer, before any equation object is built in a
    // benchmark body.
    Session() : Previous(MainForm) {
        State.CurvesBm = std::make_unique<TPageBitmap>(500, 500);
        MainForm = &State;
        InitEvaluatorUnit();
        InitGetPointsInR2();
        InitImplicitCurveDescent();
        // A fixed seed makes the descent give the same results on every run, so timings and found
        // counts can be compared across runs.
        ImplicitCurveDescent->SetFixedSeed(12345);
    }
    // Frees the singletons in the reverse order of the constructor, and only then restores the
    // saved MainForm.
    ~Session() {
        DoneImplicitCurveDescent();
        DoneGetPointsInR2();
        FreeGlobalEvaluators();
        MainForm = Previous;
    }
    // Parses Formula with the given variable letters, the parameters P and Q and the kind. It
    // loads the result into EvaluatorG when IntoG is set, else into EvaluatorF, and sets both
    // parameters to 2.
    static void Load(bool IntoG, const char* Formula, const char* Variables, int Kind) {
        TFunctionParserBytes_64 parser;
        parser.Parse(Formula, Variables, "PQ", Kind, false);
        auto& e = IntoG ? EvaluatorG : EvaluatorF;
        e->LoadFunction(parser);
        const double pq[2] = {2, 2};
        e->SetParameters(pq);
    }

private:
    TMainFormState State;
    TMainFormState* Previous;
};

// The same four start points serve every benchmark in the file, one in each quadrant of the
// domain.
constexpr std::array<Vector2, 4> Points{{{0.5, 0.3}, {-1.2, 1.1}, {1.7, -0.6}, {-0.3, -1.8}}};

void BM_OdeIfGetDirections(benchmark::State& state) {
    Session session;
    Session::Load(false, "u'^2/(1+v^2)+ u' v' u- u v'", "UVWX", 2);
    Session::Load(true, "u^2- v^2+ 2 u'^3- (u-v) v' + v'^3", "UVWX", 2);
    TOdeIf ode;
    ode.SetBounds({-2, -2, -20}, {2, 2, 20});
    std::int64_t found = 0;
    for (auto _ : state)
        for (const Vector2& p : Points) {
            Directions dirs;
            // The first-order kind is given a zero velocity.
            Vector2 velocity{0, 0};
            ode.GetDirections(dirs, velocity, p);
            // dirs.Last is the last index, so Last + 1 is the number of directions found at this
            // point.
            found += dirs.Last + 1;
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Points.size()));
    // kIsRate divides by the elapsed time and kInvert turns the rate back, so the counter reads
    // seconds per GetDirections call.
    state.counters["seconds_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations() * Points.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["found_per_call"] = static_cast<double>(found) / (state.iterations() * Points.size());
}
BENCHMARK(BM_OdeIfGetDirections)->Unit(benchmark::kMillisecond);

void BM_OdeIsGetDirections(benchmark::State& state) {
    Session session;
    Session::Load(false, "u\" cos(v) + v\" sin(u) + u' sin(2u) - v'cos(2u)", "UVWXYZ", 3);
    Session::Load(true, "cos(v\") + u' v' sin(u)", "UVWXYZ", 3);
    TOdeIs ode;
    ode.SetBounds({-2, -2, -20}, {2, 2, 20});
    std::int64_t found = 0;
    for (auto _ : state)
        for (const Vector2& p : Points) {
            Directions dirs;
            // The velocity is the position turned a quarter turn clockwise, e.g. (0.3, -0.5) at
            // the point (0.5, 0.3).
            Vector2 velocity{p[1], -p[0]};
            ode.GetDirections(dirs, velocity, p);
            found += dirs.Last + 1;
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Points.size()));
    state.counters["seconds_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations() * Points.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["found_per_call"] = static_cast<double>(found) / (state.iterations() * Points.size());
}
BENCHMARK(BM_OdeIsGetDirections)->Unit(benchmark::kMillisecond);

void BM_OdeNsGetDirections(benchmark::State& state) {
    Session session;
    // Only F is loaded for this kind.
    Session::Load(false, "2(u^2 x^3+v^2)(-1+ p sqrt(u^2+v^2))+ x - v cos(w)+u sen(w)", "UVWX", 7);
    TOdeNs ode;
    ode.SetBounds({-2, -2, -20}, {2, 2, 20});
    for (auto _ : state)
        for (const Vector2& p : Points) {
            Directions dirs;
            Vector2 velocity{p[1], -p[0]};
            ode.GetDirections(dirs, velocity, p);
            // Nothing is counted here, so DoNotOptimize keeps the result from being discarded.
            benchmark::DoNotOptimize(dirs.Last);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Points.size()));
}
BENCHMARK(BM_OdeNsGetDirections)->Unit(benchmark::kMicrosecond);

void BM_OdeIfDiscriminant(benchmark::State& state) {
    Session session;
    Session::Load(false, "u'^2/(1+v^2)+ u' v' u- u v'", "UVWX", 2);
    Session::Load(true, "u^2- v^2+ 2 u'^3- (u-v) v' + v'^3", "UVWX", 2);
    TOdeIf ode;
    ode.SetBounds({-2, -2, -20}, {2, 2, 20});
    for (auto _ : state)
        ode.ComputeDiscriminant();
    // These are counted once after the loop, from the polylines left by the last
    // ComputeDiscriminant. Iterations(3) fixes how many runs there are.
    std::int64_t points = 0;
    for (std::int32_t i = 0; i <= ode.Discriminant.Last; ++i)
        points += ode.Discriminant.Items[i].Last + 1;
    state.counters["polylines"] = ode.Discriminant.Last + 1;
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_OdeIfDiscriminant)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
