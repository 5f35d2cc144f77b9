/*
 * Times full renders, coarse previews and recolors of the surface view for two formulas in u, v
 * and w with parameters p and q. Each benchmark builds a Session, which installs its own
 * main-window state and bitmaps, initialises the evaluator and surface units and loads the parsed
 * formula. The Session undoes all of this when it is destroyed. RenderFull also counts the pixels
 * whose Side is nonzero after its last render.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <numbers>

#include "equations/FSurface.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TBitmap32.h"
#include "windows/core/FMainFormState.h"

// The surface view rendering a 364 x 364 image: the unit sphere in [-2, 2]^3 and the
// default surface of the arc-length first-order kind on its default domain, p = q = 2.
namespace {

// The main window's state with its input poll: the toolkit dispatches what is pending,
// as the window lets it while a rendering runs.
class PollingState : public TMainFormState {
public:
    // Runs pending Qt events for at most 10 ms each time it is called.
    void DispatchPendingInput() override { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }
};

class Session {
public:
    // Previous is read from MainForm in the initializer list, before the body replaces it with
    // this session's state.
    Session(const char* Formula, const Vector3& Min, const Vector3& Max) : Previous(MainForm) {
        State.SurfaceBm = &View;
        MainForm = &State;
        InitEvaluatorUnit();
        InitSurfaceUnit();
        TFunctionParserBytes_64 parser;
        parser.Parse(Formula, "UVW", "PQ", 6, false);
        EvaluatorF->LoadFunction(parser);
        const double pq[2] = {2, 2};
        EvaluatorF->SetParameters(pq);
        Surface->Init(&Image, Min, Max, 1);
    }
    // Releases the units in reverse order of set-up and restores the previous main-window state
    // last.
    ~Session() {
        FreeSurfaceUnit();
        FreeGlobalEvaluators();
        MainForm = Previous;
    }

private:
    PollingState State;
    TMainFormState* Previous;
    TBitmap32 Image{364, 364};
    TBitmap32 View{364, 364};
};

const char* const Sphere = "u^2+v^2+w^2-1";
const char* const Typical = "(u^2 + 2v) cos(w)^2 + sen(u v) sen( w/2)  +  (v^2 - pu) sin(2w)^2";
constexpr double Pi = std::numbers::pi;

void RenderFull(benchmark::State& state, const char* formula, Vector3 min, Vector3 max) {
    Session session(formula, min, max);
    for (auto _ : state)
        Surface->Render(false);
    // Side is read after the last timed render, and each pixel with a nonzero Side counts toward
    // surface_pixels.
    int hits = 0;
    for (int y = 0; y < 364; ++y)
        for (int x = 0; x < 364; ++x)
            hits += Surface->Info[x][y].Side != 0;
    state.counters["surface_pixels"] = hits;
}

void RenderPreview(benchmark::State& state, const char* formula, Vector3 min, Vector3 max) {
    Session session(formula, min, max);
    // Previews render with a step of 4 instead of the step Session leaves.
    Surface->RenderStep = 4;
    for (auto _ : state)
        Surface->Render(true);
}

void RenderRecolor(benchmark::State& state) {
    Session session(Typical, {-2, -2, -Pi}, {2, 2, Pi});
    // One untimed full render gives Recolor an image to work on, and SurfaceReady is set before
    // the timed recolors.
    Surface->Render(false);
    MainForm->SurfaceReady = true;
    for (auto _ : state)
        Surface->Recolor();
}

} // namespace

// The captured arguments are the formula, then the box corners; the typical formula's w axis spans
// [-Pi, Pi].
BENCHMARK_CAPTURE(RenderFull, Sphere, Sphere, Vector3{-2, -2, -2}, Vector3{2, 2, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderFull, Typical, Typical, Vector3{-2, -2, -Pi}, Vector3{2, 2, Pi})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderPreview, Sphere, Sphere, Vector3{-2, -2, -2}, Vector3{2, 2, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderPreview, Typical, Typical, Vector3{-2, -2, -Pi}, Vector3{2, 2, Pi})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RenderRecolor)->Unit(benchmark::kMillisecond);
