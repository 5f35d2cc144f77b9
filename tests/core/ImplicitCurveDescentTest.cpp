/*
 * Tests the tracer that follows curves where all given equations vanish inside a box of up to four
 * dimensions, reporting each point through an output callback that flags the start of a new curve.
 * Trace gathers those points into polylines, ExpectOnCurve checks that each point solves the
 * equations, and ExpectCovered checks that a known parametrised curve stays within half of MaxStep
 * of some traced segment. Fixed seeds make runs repeatable. A main-window state without a display
 * counts input polls and can raise a stop request; MainFormScope installs it for one test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "equations/FImplicitCurveDescent.h"
#include "windows/core/FMainFormState.h"

namespace {

using Polyline = std::vector<Point4>;

// A main window without a display whose input dispatch can raise a stop request
// at a chosen poll.
class TracerStopState : public TMainFormState {
public:
    // Counts every call, so a test can check how often the tracer polls for input.
    int Polls = 0;
    int StopAtPoll = 0; // 0: never
    // Raises the stop request during the poll whose number equals StopAtPoll, as if input arriving
    // then asked to stop; other polls leave the flag as it is.
    void DispatchPendingInput() override {
        ++Polls;
        if (Polls == StopAtPoll) StopRequested = true;
    }
};

// Installs a state as the main window for one test.
class MainFormScope {
public:
    // The previous main window is restored in the destructor, which also runs when an ASSERT
    // leaves the test body early, so later tests see the global unchanged.
    explicit MainFormScope(TMainFormState* s) : saved(MainForm) { MainForm = s; }
    ~MainFormScope() { MainForm = saved; }

private:
    TMainFormState* saved;
};

// Defaults: two dimensions, h = 0.008, at most 47 cells and every point inside; lo and hi start at
// zero, so each test sets them. A gradient entry may be null, or the list empty, where a test
// traces without analytic gradients.
struct Tracing {
    RealProcList equations;
    RealProcGradList gradients;
    std::int32_t n = 2;
    Point4 lo{}, hi{};
    double h = 0.008;
    std::int32_t nCellsMax = 47;
    InsideProc inside = [](const Point4&) { return true; };
};

// A point flagged as new, or the first point of all, opens a polyline, so lines.back() is never
// taken on an empty vector. The relative tolerance is fixed at 1e-9.
std::vector<Polyline> Trace(TImplicitCurveDescent& tracer, const Tracing& t) {
    std::vector<Polyline> lines;
    const OutputProc output = [&](const Point4& x, bool newCurve) {
        if (newCurve || lines.empty()) lines.emplace_back();
        lines.back().push_back(x);
    };
    tracer.DrawCurves(t.equations, t.gradients, t.n, t.inside, 1e-9, t.h, output, t.lo.data(), t.hi.data(),
                      t.nCellsMax);
    return lines;
}

// Projects p onto the segment with t clamped to [0, 1]; a segment of zero length gives t = 0, the
// distance to a. Example: p = (1, 1), a = (0, 0), b = (2, 0) gives ab2 = 4, t = 0.5, nearest point
// (1, 0), distance 1.
double DistanceToSegment(const Point4& p, const Point4& a, const Point4& b) {
    double ab2 = 0, t = 0;
    for (int u = 0; u < 4; ++u) {
        ab2 += (b[u] - a[u]) * (b[u] - a[u]);
        t += (p[u] - a[u]) * (b[u] - a[u]);
    }
    t = ab2 > 0 ? std::clamp(t / ab2, 0.0, 1.0) : 0;
    double d2 = 0;
    for (int u = 0; u < 4; ++u) {
        const double q = a[u] + t * (b[u] - a[u]) - p[u];
        d2 += q * q;
    }
    return std::sqrt(d2);
}

double DistanceToLines(const Point4& p, const std::vector<Polyline>& lines) {
    // Stays at 1e300 when no polyline has two points, so coverage fails for empty or single-point
    // output.
    double best = 1e300;
    for (const Polyline& l : lines)
        for (std::size_t k = 0; k + 1 < l.size(); ++k)
            best = std::min(best, DistanceToSegment(p, l[k], l[k + 1]));
    return best;
}

// Every point of the curve c(t), t in [0, 1], lies within tol of a traced segment.
template <class Curve> void ExpectCovered(const std::vector<Polyline>& lines, Curve c, double tol) {
    // 2001 evenly spaced samples; the ASSERT stops at the first gap and reports its parameter.
    for (int k = 0; k <= 2000; ++k) {
        const Point4 p = c(k / 2000.0);
        ASSERT_LT(DistanceToLines(p, lines), tol) << "gap at t = " << k / 2000.0;
    }
}

// Every traced point satisfies every equation to within tol.
void ExpectOnCurve(const std::vector<Polyline>& lines, const RealProcList& equations, double tol) {
    for (const Polyline& l : lines)
        for (const Point4& x : l)
            for (const RealProc& e : equations) {
                double f = 0;
                e(f, x);
                ASSERT_LT(std::fabs(f), tol);
            }
}

// The unit sphere in four dimensions; with n = 2 or 3 the expected curves keep the unused
// coordinates at zero, where it reduces to a circle or a sphere.
const RealProc Sphere = [](double& f, const Point4& x) {
    f = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 1;
};
const RealProcGrad SphereGradient = [](Point4& g, const Point4& x) {
    for (int u = 0; u < 4; ++u)
        g[u] = 2 * x[u];
};

Point4 Box(double a) {
    return {a, a, a, a};
}

class ImplicitCurveDescentTest : public ::testing::Test {
protected:
    std::unique_ptr<TImplicitCurveDescent> tracer = std::make_unique<TImplicitCurveDescent>();
};

} // namespace

TEST_F(ImplicitCurveDescentTest, CircleInThePlaneIsTracedOnceOnItsLine) {
    const Tracing t{{Sphere}, {SphereGradient}, 2, Box(-2), Box(2)};
    // Several seeds check that the single-branch result does not depend on where the first seed
    // falls.
    for (std::uint64_t seed : {1u, 2u, 77u}) {
        SCOPED_TRACE(seed);
        tracer->SetFixedSeed(seed);
        const std::vector<Polyline> lines = Trace(*tracer, t);
        // One branch: the two passes from its first seed; later seeds are covered.
        ASSERT_EQ(lines.size(), 2u);
        ExpectOnCurve(lines, t.equations, 1e-8);
        ExpectCovered(
            lines,
            [](double s) {
                const double a = 2 * std::numbers::pi * s;
                return Point4{std::cos(a), std::sin(a), 0, 0};
            },
            0.5 * tracer->MaxStep);
        // Both passes begin at the seed.
        EXPECT_EQ(lines[0][0], lines[1][0]);
    }
}

TEST_F(ImplicitCurveDescentTest, SphereCutByAPlaneWithANumericGradient) {
    // x + y + z = 0.5: a circle about c = (1/6)(1, 1, 1) of radius sqrt(1 - 1/12).
    const RealProc plane = [](double& f, const Point4& x) { f = x[0] + x[1] + x[2] - 0.5; };
    // The plane has no gradient; the last two fields give h = 0.008 and a cap of 43 cells.
    const Tracing t{{Sphere, plane}, {SphereGradient, nullptr}, 3, Box(-1.5), Box(1.5), 0.008, 43};
    tracer->SetFixedSeed(5);
    const std::vector<Polyline> lines = Trace(*tracer, t);
    ASSERT_FALSE(lines.empty());
    ExpectOnCurve(lines, t.equations, 1e-8);
    // The plane lies 0.5 / sqrt(3) from the origin, squared 1/12, so the radius is sqrt(1 - 1/12);
    // the centre is 0.5 / 3 = 1/6 on each of the first three axes.
    const double r = std::sqrt(1 - 1.0 / 12), c = 1.0 / 6;
    const double a = 1 / std::sqrt(2.0), b = 1 / std::sqrt(6.0);
    ExpectCovered(
        lines,
        [&](double s) {
            const double ang = 2 * std::numbers::pi * s, co = r * std::cos(ang), si = r * std::sin(ang);
            // (1, -1, 0)/sqrt(2) and (1, 1, -2)/sqrt(6) span the plane.
            return Point4{c + a * co + b * si, c - a * co + b * si, c - 2 * b * si, 0};
        },
        0.5 * tracer->MaxStep);
}

TEST_F(ImplicitCurveDescentTest, SphereCutByTwoPlanesInFourDimensions) {
    // x = y and z + w = 0.4: a circle about (0, 0, 0.2, 0.2) of radius sqrt(0.92).
    const RealProc plane1 = [](double& f, const Point4& x) { f = x[0] - x[1]; };
    const RealProc plane2 = [](double& f, const Point4& x) { f = x[2] + x[3] - 0.4; };
    const RealProcGrad grad1 = [](Point4& g, const Point4&) { g = {1, -1, 0, 0}; };
    const RealProcGrad grad2 = [](Point4& g, const Point4&) { g = {0, 0, 1, 1}; };
    const Tracing t{{Sphere, plane1, plane2}, {SphereGradient, grad1, grad2}, 4, Box(-1.5), Box(1.5)};
    for (std::uint64_t seed : {3u, 11u}) {
        SCOPED_TRACE(seed);
        tracer->SetFixedSeed(seed);
        const std::vector<Polyline> lines = Trace(*tracer, t);
        ASSERT_FALSE(lines.empty());
        ExpectOnCurve(lines, t.equations, 1e-8);
        // The centre (0, 0, 0.2, 0.2) has squared norm 0.08, so the radius is sqrt(1 - 0.08) =
        // sqrt(0.92).
        const double r = std::sqrt(0.92), a = 1 / std::sqrt(2.0);
        ExpectCovered(
            lines,
            [&](double s) {
                const double ang = 2 * std::numbers::pi * s, co = r * std::cos(ang), si = r * std::sin(ang);
                return Point4{a * co, a * co, 0.2 + a * si, 0.2 - a * si};
            },
            0.5 * tracer->MaxStep);
    }
}

TEST_F(ImplicitCurveDescentTest, NoOutputWithoutZeros) {
    const RealProc positive = [](double& f, const Point4& x) { f = x[0] * x[0] + x[1] * x[1] + 1; };
    tracer->SetFixedSeed(9);
    // F is at least 1 everywhere, so no seed converges and the output callback is never called.
    EXPECT_TRUE(Trace(*tracer, {{positive}, {}, 2, Box(-2), Box(2)}).empty());
}

TEST_F(ImplicitCurveDescentTest, LinesCrossingTheBoxReachItsBorder) {
    // sin(3x) = 0 inside |x|, |y| < 2: the lines x = 0 and x = +-pi/3.
    const RealProc wave = [](double& f, const Point4& x) { f = std::sin(3 * x[0]); };
    Tracing t{{wave}, {}, 2, Box(-2), Box(2)};
    t.inside = [](const Point4& x) { return std::fabs(x[0]) < 2 && std::fabs(x[1]) < 2; };
    tracer->SetFixedSeed(4);
    const std::vector<Polyline> lines = Trace(*tracer, t);
    // Three lines, each traced in both directions from its seed, give six polylines. Coverage is
    // checked only for y in [-1.95, 1.95], short of the border at 2.
    EXPECT_EQ(lines.size(), 6u);
    ExpectOnCurve(lines, t.equations, 1e-8);
    for (double x0 : {-std::numbers::pi / 3, 0.0, std::numbers::pi / 3}) {
        SCOPED_TRACE(x0);
        ExpectCovered(
            lines,
            [&](double s) {
                return Point4{x0, -1.95 + 3.9 * s, 0, 0};
            },
            0.5 * tracer->MaxStep);
    }
}

TEST_F(ImplicitCurveDescentTest, StopRequestEndsTheTracingBeforeTheNextTrace) {
    const RealProc wave = [](double& f, const Point4& x) { f = std::sin(3 * x[0]); };
    Tracing t{{wave}, {}, 2, Box(-2), Box(2)};
    t.inside = [](const Point4& x) { return std::fabs(x[0]) < 2 && std::fabs(x[1]) < 2; };

    TracerStopState state;
    MainFormScope scope(&state);
    tracer->SetFixedSeed(4);
    // This full run fixes the reference polylines and shows that a run without a stop polls three
    // times.
    const std::vector<Polyline> all = Trace(*tracer, t);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(state.Polls, 3); // one poll before each trace

    // Set beforehand: nothing is traced.
    state.Polls = 0;
    state.StopRequested = true;
    EXPECT_TRUE(Trace(*tracer, t).empty());
    EXPECT_EQ(state.Polls, 1);
    EXPECT_TRUE(state.StopRequested); // the tracer never clears it

    // Raised while the second poll dispatches input: exactly the first trace stays.
    state.Polls = 0;
    state.StopRequested = false;
    state.StopAtPoll = 2;
    const std::vector<Polyline> first = Trace(*tracer, t);
    // With the same seed the first trace repeats exactly, so its two polylines equal those of the
    // full run.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], all[0]);
    EXPECT_EQ(first[1], all[1]);
}

TEST_F(ImplicitCurveDescentTest, SeedWithDependentGradientsIsSentTwice) {
    // Two copies of one equation: the cross product vanishes everywhere, so every seed
    // is singular, gives the polyline (s, s) and marks nothing.
    const RealProc sphere3 = [](double& f, const Point4& x) {
        f = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 1;
    };
    // The cell cap is 0 here. More than 100 polylines come out, each holding one seed point sent
    // twice.
    const Tracing t{{sphere3, sphere3}, {SphereGradient, SphereGradient}, 3, Box(-1.5), Box(1.5), 0.008, 0};
    tracer->SetFixedSeed(2);
    const std::vector<Polyline> lines = Trace(*tracer, t);
    ASSERT_GT(lines.size(), 100u);
    for (const Polyline& l : lines) {
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0], l[1]);
    }
    ExpectOnCurve(lines, t.equations, 1e-8);
}

TEST_F(ImplicitCurveDescentTest, CellCountsTolerancesAndBounds) {
    const RealProc one = [](double& f, const Point4&) { f = 1; };
    const struct {
        std::int32_t n, nCellsMax, cells, samples;
    } cases[] = {{4, 47, 18, 871}, {3, 43, 28, 225}, {2, 47, 41, 58}, {2, 35, 35, 58}, {2, 10, 30, 58}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n * 100 + c.nCellsMax);
        // F = 1 has no zero, so nothing is traced and only the values derived at the start of
        // DrawCurves are checked.
        Tracing t{{one, one, one}, {}, c.n, Box(-1), Box(3), 0.01, c.nCellsMax};
        tracer->SetFixedSeed(1);
        EXPECT_TRUE(Trace(*tracer, t).empty());
        EXPECT_EQ(tracer->NCells, c.cells);
        // Every sample has the norm sqrt(M); the sum starts at 1e-15.
        const double m = c.n - 1;
        // For n = 2: M = 1 and 58 samples give (1e-15 + 59) / 58 * 1e-9, about 1.017e-9.
        EXPECT_NEAR(tracer->Eps, (1e-15 + (c.samples + 1) * std::sqrt(m)) / c.samples * 1e-9, 1e-22);
        // MaxStep is 10 h: 10 * 0.01 = 0.1.
        EXPECT_DOUBLE_EQ(tracer->MaxStep, 0.1);
        // The box diagonal: side 4 times sqrt(n), e.g. 4 * sqrt(2) for n = 2.
        EXPECT_DOUBLE_EQ(tracer->MaxLength, 4 * std::sqrt(static_cast<double>(c.n)));
        // A fifth of the cell width 4 / NCells, scaled by sqrt(n).
        EXPECT_DOUBLE_EQ(tracer->MaxCorrection, 0.2 * 4.0 / c.cells * std::sqrt(static_cast<double>(c.n)));
        EXPECT_DOUBLE_EQ(tracer->StayCell[0], 4.0 / 41);
    }
}

TEST_F(ImplicitCurveDescentTest, CallbackExceptionsReachTheCaller) {
    const RealProc bad = [](double&, const Point4&) { throw std::runtime_error("bad"); };
    tracer->SetFixedSeed(1);
    // An exception thrown by an equation leaves DrawCurves and reaches the caller.
    EXPECT_THROW(Trace(*tracer, {{bad}, {}, 2, Box(-2), Box(2)}), std::runtime_error);
}

TEST(ImplicitCurveDescentGlobal, InitCreatesAndDoneFrees) {
    // The global starts null only if no earlier test in this process has called
    // InitImplicitCurveDescent.
    ASSERT_EQ(ImplicitCurveDescent, nullptr);
    InitImplicitCurveDescent();
    EXPECT_NE(ImplicitCurveDescent, nullptr);
    DoneImplicitCurveDescent();
    EXPECT_EQ(ImplicitCurveDescent, nullptr);
}
