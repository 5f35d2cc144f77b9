#include <QImage>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>

#include "equations/FRunKut.h"
#include "formula/VectorState.h"

// The right-hand sides here are plain C++: the integrator's own cost, without
// the formulas'.

namespace {

// u' = v, v' = -sin u: a pendulum swinging for ever, so only the 5000-point limit ends it.
bool Pendulum(std::span<double> F, std::span<const double> Y) {
    F[0] = Y[1];
    F[1] = -std::sin(Y[0]);
    return true;
}

bool InsideBigSquare(std::span<const double> Y) {
    return std::fabs(Y[0]) < 4 && std::fabs(Y[1]) < 4;
}

// Three independent rotations in six dimensions: about the cheapest right-hand side there is.
bool Rotations(std::span<double> F, std::span<const double> Y) {
    F[0] = -Y[1];
    F[1] = Y[0];
    F[2] = -Y[3];
    F[3] = Y[2];
    F[4] = -Y[5];
    F[5] = Y[4];
    return true;
}

bool AlwaysValid(std::span<const double>) {
    return true;
}

} // namespace

// One whole curve of an explicit first-order system on the default panel (L = 4/500).
// With range 1 the curves back buffer is filled before each curve, as a repaint does
// between two clicks: Qt's fill leaves the vector unit in a state that slows every SSE
// instruction until it is cleared, so both figures should agree.
static void BM_RunKutCurve5000Points(benchmark::State& state) {
    QImage page(500, 500, QImage::Format_RGBA8888);
    TRunKut rk;
    std::int64_t points = 0, calls = 0;
    rk.Setup(
        2,
        [&calls](std::span<double> F, std::span<const double> Y) {
            ++calls;
            return Pendulum(F, Y);
        },
        InsideBigSquare, 4.0 / 500, 1e-10, [&points](std::span<const double>, bool) { ++points; });
    for (auto _ : state) {
        if (state.range(0)) page.fill(0xFFFFFFFFu);
        double y[2] = {1, 0};
        std::uint8_t result = 1;
        rk.Integrate(y, result);
        benchmark::DoNotOptimize(y);
    }
    state.counters["points"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kAvgIterations);
    state.counters["rhs_calls"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RunKutCurve5000Points)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Time per attempt at N = 6 with a trivial right-hand side; the attempt count is the number of
// right-hand side calls over eight.
static void BM_RunKutAttemptN6(benchmark::State& state) {
    TRunKut rk;
    std::int64_t calls = 0;
    rk.Setup(
        6,
        [&calls](std::span<double> F, std::span<const double> Y) {
            ++calls;
            return Rotations(F, Y);
        },
        AlwaysValid, 4.0 / 500, 1e-10);
    for (auto _ : state) {
        double y[6] = {1, 0, 0.5, 0, 0.25, 0};
        std::uint8_t result = 1;
        rk.Integrate(y, result);
        benchmark::DoNotOptimize(y);
    }
    state.counters["per_attempt"] = benchmark::Counter(
        static_cast<double>(calls) / 8, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunKutAttemptN6)->Unit(benchmark::kMillisecond);

// Reference: the eight right-hand side calls of one attempt alone, through the same callback.
static void BM_RunKutEightCallsN6(benchmark::State& state) {
    TRunKutRHS rhs = Rotations;
    double y[6] = {1, 0, 0.5, 0, 0.25, 0}, f[6];
    // As clean as the integrator keeps it for its own calls.
    ClearUpperVectorState();
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) {
            benchmark::DoNotOptimize(rhs(f, y));
            y[0] += f[1] * 1e-9;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RunKutEightCallsN6);
