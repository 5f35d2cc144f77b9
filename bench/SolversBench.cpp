/*
 * Times the two solvers on the default implicit equations, written as plain C++ with exact
 * gradients in (u, v, p, q). The first benchmark holds (u, v) at four base points and asks
 * TGetPointsInR2 for the common zeros of F and G in the velocity plane. The second hands F, G and
 * their determinant to TImplicitCurveDescent and counts the polylines and points it reports. The
 * plane lambdas capture base by reference, so setting base before each GetPoints call is what
 * moves the plane.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "equations/FGetPointsInR2.h"
#include "equations/FImplicitCurveDescent.h"

// The default equations of the implicit first-order kind, written in C++ until the
// compiled formulas can stand in for them:
//   F = u'^2/(1+v^2) + u' v' u - u v',  G = u^2 - v^2 + 2 u'^3 - (u-v) v' + v'^3,
// with the default domain |u|, |v| < 2 and the bound 20 on the velocities.
namespace {

// Each function takes the point as u, v, p, q, and each gradient lists its partials in that order,
// so entries 2 and 3 are the velocity partials.
struct DefaultImplicit {
    static double F(double u, double v, double p, double q) {
        return p * p / (1 + v * v) + p * q * u - u * q;
    }
    static double G(double u, double v, double p, double q) {
        return u * u - v * v + 2 * p * p * p - (u - v) * q + q * q * q;
    }
    static Point4 GradF(double u, double v, double p, double q) {
        const double s = 1 + v * v;
        return {p * q - q, -2 * v * p * p / (s * s), 2 * p / s + q * u, p * u - u};
    }
    static Point4 GradG(double u, double v, double p, double q) {
        return {2 * u - q, -2 * v + q, 6 * p * p, -(u - v) + 3 * q * q};
    }
    // det = F_p G_q - F_q G_p and its exact gradient.
    static double Det(double u, double v, double p, double q) {
        // Entries 2 and 3 give F_p, F_q, G_p and G_q, the partials the determinant is built from.
        const Point4 f = GradF(u, v, p, q), g = GradG(u, v, p, q);
        return f[2] * g[3] - f[3] * g[2];
    }
    static Point4 GradDet(double u, double v, double p, double q) {
        const Point4 f = GradF(u, v, p, q), g = GradG(u, v, p, q);
        const double s = 1 + v * v;
        // Second partials by the product rule. The ones left out are zero, since F_q = u(p - 1)
        // has no v or q and G_p = 6p^2 depends on p alone.
        const double Fpu = q, Fpv = -4 * p * v / (s * s), Fpp = 2 / s, Fpq = u;
        const double Fqu = p - 1, Fqp = u;
        const double Gqu = -1, Gqv = 1, Gqq = 6 * q, Gpp = 12 * p;
        return {Fpu * g[3] + f[2] * Gqu - Fqu * g[2], Fpv * g[3] + f[2] * Gqv,
                Fpp * g[3] - Fqp * g[2] - f[3] * Gpp, Fpq * g[3] + f[2] * Gqq};
    }
};

void BM_GetPointsDefaultImplicit(benchmark::State& state) {
    // The solver holds an 801 by 801 Visited map; it is allocated on the heap here.
    auto solver = std::make_unique<TGetPointsInR2>();
    const double b = 20;
    const std::array<Vector2, 4> bases{{{0.5, 0.3}, {-1.2, 1.1}, {1.7, -0.6}, {-0.3, -1.8}}};
    Vector2 base{0, 0};
    const PlaneFunc F = [&](double& f, const Vector2& p) {
        f = DefaultImplicit::F(base[0], base[1], p[0], p[1]);
    };
    const PlaneFunc G = [&](double& g, const Vector2& p) {
        g = DefaultImplicit::G(base[0], base[1], p[0], p[1]);
    };
    // Directional derivative in the (p, q) plane only: the u and v partials are dropped because
    // base stays fixed during a call.
    const PlaneDerivative DF = [&](const Vector2& p, const Vector2& d) {
        const Point4 g = DefaultImplicit::GradF(base[0], base[1], p[0], p[1]);
        return g[2] * d[0] + g[3] * d[1];
    };
    const PlaneDerivative DG = [&](const Vector2& p, const Vector2& d) {
        const Point4 g = DefaultImplicit::GradG(base[0], base[1], p[0], p[1]);
        return g[2] * d[0] + g[3] * d[1];
    };
    std::int64_t found = 0;
    for (auto _ : state) {
        for (const Vector2& at : bases) {
            base = at;
            // The rectangle is [-20, 20]^2 with h = 0.2, so the solver's MaxStep is 2. The 100
            // coarse cells per side are clamped to the solver's limit of 40.
            solver->GetPoints(F, G, {-b, -b}, 1e-7, b / 100, DF, DG, {b, b}, 100, 600);
            // LastIndex + 1 is the count after duplicates are removed, and it is zero when
            // LastIndex stays -1.
            found += solver->LastIndex + 1;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bases.size()));
    // Mean number of common zeros per GetPoints call, over all four bases.
    state.counters["points_per_call"] =
        static_cast<double>(found) / static_cast<double>(state.iterations() * bases.size());
}
BENCHMARK(BM_GetPointsDefaultImplicit)->Unit(benchmark::kMillisecond);

void BM_DiscriminantDefaultImplicit(benchmark::State& state) {
    auto tracer = std::make_unique<TImplicitCurveDescent>();
    tracer->SetFixedSeed(12345);
    const RealProcList equations{
        [](double& f, const Point4& x) { f = DefaultImplicit::F(x[0], x[1], x[2], x[3]); },
        [](double& f, const Point4& x) { f = DefaultImplicit::G(x[0], x[1], x[2], x[3]); },
        [](double& f, const Point4& x) { f = DefaultImplicit::Det(x[0], x[1], x[2], x[3]); }};
    const RealProcGradList gradients{
        [](Point4& g, const Point4& x) { g = DefaultImplicit::GradF(x[0], x[1], x[2], x[3]); },
        [](Point4& g, const Point4& x) { g = DefaultImplicit::GradG(x[0], x[1], x[2], x[3]); },
        [](Point4& g, const Point4& x) { g = DefaultImplicit::GradDet(x[0], x[1], x[2], x[3]); }};
    // Only u and v are tested here; the velocity range comes from lo and hi below.
    const InsideProc inside = [](const Point4& x) { return x[0] > -2 && x[0] < 2 && x[1] > -2 && x[1] < 2; };
    std::int64_t points = 0, lines = 0;
    const OutputProc output = [&](const Point4&, bool newCurve) {
        ++points;
        lines += newCurve;
    };
    const double lo[4] = {-2, -2, -20, -20}, hi[4] = {2, 2, 20, 20};
    for (auto _ : state) {
        // Both counts are cleared at the start of each run, so the counters report only the last
        // of the three runs.
        points = lines = 0;
        tracer->DrawCurves(equations, gradients, 4, inside, 1e-9, 4.0 / 500, output, lo, hi, 47);
    }
    state.counters["polylines"] = static_cast<double>(lines);
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_DiscriminantDefaultImplicit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
