/*
 * Tests the adaptive Runge-Kutta integrator TRunKut on three levels: the stored tableau against
 * its exact fractions and the order conditions, single-step numbers reached through TRunKutProbe,
 * and whole curves run through Setup and then Integrate. Setup takes the state size, the
 * right-hand side, a validity test, the pixel length and the tolerance, plus optional plot,
 * closed-curve, projection and distance callbacks. Integrate sends points to the plot callback,
 * leaves the last point in the start vector and writes a result code. Right-hand sides here often
 * count their calls, so a test can tell which step sent a point and where a curve ended.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "equations/FRunKut.h"
#include "windows/core/FMainFormState.h"

using namespace RunKutTableau;

// Reaches the integrator's step-level state.
struct TRunKutProbe {
    static double dMin(const TRunKut& rk) { return rk.dMin; }
    static double spacing(const TRunKut& rk) { return rk.spacing; }
    static double tMax(const TRunKut& rk) { return rk.tMax; }
    static double& h(TRunKut& rk) { return rk.h; }
    static double& errMax(TRunKut& rk) { return rk.errMax; }
    static bool Start(TRunKut& rk, std::span<const double> Y) { return rk.Start(Y); }
    static void ControlStep(TRunKut& rk) { rk.ControlStep(); }
    // Loads one step's start, middle and end states and their derivatives, then builds the
    // dense-output coefficients from them.
    static void SetStep(TRunKut& rk, double hUsed, const RealVector& y0, const RealVector& yMid,
                        const RealVector& y1, const RealVector& f0, const RealVector& fMid,
                        const RealVector& f1) {
        rk.hUsed = hUsed;
        rk.y0 = y0;
        rk.yMid = yMid;
        rk.y1 = y1;
        rk.f0 = f0;
        rk.fMid = fMid;
        rk.f1 = f1;
        rk.ComputeDenseCoefficients();
    }
    // Dense value at theta, the fraction of the step from 0 to 1; only the first component is
    // returned.
    static double DenseValue(const TRunKut& rk, double theta) {
        RealVector p(rk.N);
        rk.DenseValue(theta, p);
        return p[0];
    }
};

namespace {

// A main window that asks for the stop at its k-th poll (0: never) and notes the
// number of points plotted at every poll.
class RunKutStopForm : public TMainFormState {
public:
    // Counts from 1; 0 never matches the size of a non-empty list, so the form never asks to stop.
    int StopAtPoll = 0;
    // Points at the recorder's counter so that each poll logs how many points have been plotted;
    // -1 when unset.
    const int* PointCount = nullptr;
    std::vector<int> PollCounts;

    // Called whenever the integrator polls the main window. On the StopAtPoll-th poll it sets
    // StopRequested, which later tests expect to stop the curve before its next step.
    void DispatchPendingInput() override {
        PollCounts.push_back(PointCount ? *PointCount : -1);
        if (static_cast<int>(PollCounts.size()) == StopAtPoll) StopRequested = true;
    }
};

// Points, First and Count grow together, one entry per plot call.
struct PlotRecord {
    std::vector<RealVector> Points;
    std::vector<bool> First;
    int Count = 0;
};

// The callable keeps a reference to rec, which must outlive it.
TRunKutPlot Recorder(PlotRecord& rec) {
    return [&rec](std::span<const double> P, bool First) {
        rec.Points.emplace_back(P.begin(), P.end());
        rec.First.push_back(First);
        ++rec.Count;
    };
}

bool AlwaysValid(std::span<const double>) {
    return true;
}

// Unit step along u.
bool ConstantFlow(std::span<double> F, std::span<const double>) {
    F[0] = 1;
    F[1] = 0;
    return true;
}

// (u, v)' = (-v, u): circles about the origin, anticlockwise, one radian per unit time.
bool Rotation(std::span<double> F, std::span<const double> Y) {
    F[0] = -Y[1];
    F[1] = Y[0];
    return true;
}

// The closed test of the explicit first-order kind: the start lies within one pixel length
// of the segment between the two points, its foot strictly inside.
TRunKutClosed ExplicitClosed(double L) {
    // True when the start's foot lies strictly inside the segment from Prev to Cur and the start
    // is within L of it, that is, when the curve has come back past its start.
    return [L](std::span<const double> Start, std::span<const double> Prev, std::span<const double> Cur) {
        double d = 0;
        const bool inside = VectorTools::DistanceToSegment(d, 1, Start, Prev, Cur);
        return inside && d < L;
    };
}

// A power of two, so that multiples of it divide exactly.
constexpr double L = 1.0 / 128;
// Tolerance on the error estimate. It also sits under the square root of the first step length,
// where it keeps a zero speed from dividing by zero.
constexpr double Tol = 1e-10;

class RunKutTest : public ::testing::Test {
protected:
    // MainForm is global. Clearing it keeps the integrator from polling unless a test installs a
    // form, and TearDown puts it back even when an assertion ends a test early.
    void SetUp() override {
        savedForm = MainForm;
        MainForm = nullptr;
    }
    void TearDown() override { MainForm = savedForm; }

    TRunKut rk;
    TMainFormState* savedForm = nullptr;
};

// ---------------------------------------------------------------- the tableau

struct Fraction {
    double num, den;
};

TEST(RunKutTableauTest, EntriesAreTheNearestDoublesOfTheirFractions) {
    // Row s lists a(s, 1) to a(s, s). The last row equals the weights b, so the final stage is
    // evaluated at the new state with node 1.
    const std::vector<std::vector<Fraction>> rows = {
        {},
        {{1, 5}},
        {{7, 72}, {5, 72}},
        {{-1, 18}, {-5, 18}, {2, 3}},
        {{13, 344}, {-75, 344}, {15, 43}, {57, 172}},
        {{-287, 1216}, {765, 1216}, {1239, 1216}, {-1155, 608}, {1505, 1216}},
        {{19723, 59904}, {-275, 1872}, {-5335, 6656}, {12397, 6656}, {-16555, 19968}, {209, 416}},
        {{-1409, 726}, {-45, 22}, {915, 77}, {-1480, 77}, {559, 33}, {-1520, 231}, {1664, 847}},
        {{113, 2475}, {0, 1}, {239, 875}, {9, 3500}, {43, 125}, {1216, 7875}, {1664, 9625}, {11, 1500}},
    };
    const std::vector<Fraction> nodes = {{0, 1}, {1, 5},   {1, 6}, {1, 3}, {1, 2},
                                         {3, 4}, {11, 12}, {1, 1}, {1, 1}};
    const std::vector<Fraction> weights = {{113, 2475},  {0, 1},       {239, 875}, {9, 3500}, {43, 125},
                                           {1216, 7875}, {1664, 9625}, {11, 1500}, {0, 1}};
    const std::vector<Fraction> errors = {{-53, 1650},  {0, 1},       {149, 875}, {-1251, 3500}, {43, 125},
                                          {-608, 2625}, {1664, 9625}, {-33, 500}, {0, 1}};
    // Each fraction is divided in double, which rounds correctly, so exact equality shows that
    // each stored entry is the nearest double. Entries past a row's length must be zero.
    for (int s = 0; s < Stages; ++s) {
        EXPECT_EQ(c[s], nodes[s].num / nodes[s].den) << "node " << s + 1;
        EXPECT_EQ(b[s], weights[s].num / weights[s].den) << "b " << s + 1;
        EXPECT_EQ(e[s], errors[s].num / errors[s].den) << "e " << s + 1;
        for (int j = 0; j < Stages - 1; ++j) {
            const double want = j < static_cast<int>(rows[s].size()) ? rows[s][j].num / rows[s][j].den : 0.0;
            EXPECT_EQ(a[s][j], want) << "a(" << s + 1 << "," << j + 1 << ")";
        }
    }
}

TEST(RunKutTableauTest, EveryRowSumsToItsNode) {
    for (int s = 0; s < Stages; ++s) {
        // Each stored entry, the node too, is off its fraction by half an ulp at most.
        long double sum = 0, size = 0;
        for (int j = 0; j < s; ++j) {
            sum += a[s][j];
            size += std::fabs(a[s][j]);
        }
        EXPECT_NEAR(static_cast<double>(sum), c[s], (static_cast<double>(size) + c[s]) * 0x1p-52)
            << "stage " << s + 1;
    }
}

TEST(RunKutTableauTest, EmbeddedWeightsAreTheOrderFiveSolution) {
    // b - e against the order-5 weights of the pair.
    const std::vector<Fraction> bHat = {{7, 90},     {0, 1}, {18, 175}, {9, 25}, {0, 1},
                                        {608, 1575}, {0, 1}, {11, 150}, {0, 1}};
    // For stage 1: 113/2475 + 53/1650 = 226/4950 + 159/4950 = 385/4950 = 7/90.
    for (int j = 0; j < Stages; ++j)
        EXPECT_NEAR(b[j] - e[j], bHat[j].num / bHat[j].den, 1e-16) << "stage " << j + 1;
}

// Rooted trees up to order 6, each a sorted multiset of children.
struct Tree {
    int order;
    std::vector<int> children; // indices into the list, non-increasing
};

// A tree of order n is a root over a multiset of known trees whose orders add up to n - 1. Taking
// children in non-increasing index order lists each multiset once. maxIndex starts at known - 1,
// so only trees of lower order become children, and the trees of order n enter the list only
// during their own round.
std::vector<Tree> TreesUpTo(int maxOrder) {
    std::vector<Tree> trees{{1, {}}};
    for (int n = 2; n <= maxOrder; ++n) {
        const int known = static_cast<int>(trees.size());
        std::vector<int> pick;
        // Multisets of known trees whose orders add up to n - 1.
        auto choose = [&](auto&& self, int remaining, int maxIndex) -> void {
            if (remaining == 0) {
                trees.push_back({n, pick});
                return;
            }
            for (int i = maxIndex; i >= 0; --i) {
                if (trees[i].order > remaining) continue;
                pick.push_back(i);
                self(self, remaining - trees[i].order, i);
                pick.pop_back();
            }
        };
        choose(choose, n - 1, known - 1);
    }
    return trees;
}

// Sum of w(i) Phi_i(t) minus 1 / gamma(t) for every tree.
std::vector<long double> OrderResiduals(const std::vector<Tree>& trees,
                                        const std::array<long double, Stages>& w) {
    // Every tree comes after all of its children in the list, so their phi and gamma are ready
    // when the parent is reached.
    std::vector<std::array<long double, Stages>> phi(trees.size());
    std::vector<long double> gamma(trees.size()), residual(trees.size());
    for (std::size_t t = 0; t < trees.size(); ++t) {
        // gamma(t) is the order of t times the gamma of each child: the order-2 tree gets 2, and
        // the order-3 chain gets 3 * 2 = 6.
        gamma[t] = trees[t].order;
        for (int ch : trees[t].children)
            gamma[t] *= gamma[ch];
        for (int i = 0; i < Stages; ++i) {
            // Phi_i(t) is the product over children of sum_j a(i, j) Phi_j(child), and a leaf
            // gives 1. For the order-2 tree this is sum_j a(i, j) = c_i, so its residual checks
            // sum w_i c_i = 1/2.
            long double p = 1;
            for (int ch : trees[t].children) {
                long double sum = 0;
                for (int j = 0; j < i; ++j)
                    sum += static_cast<long double>(a[i][j]) * phi[ch][j];
                p *= sum;
            }
            phi[t][i] = p;
        }
        long double sum = 0;
        for (int i = 0; i < Stages; ++i)
            sum += w[i] * phi[t][i];
        residual[t] = sum - 1 / gamma[t];
    }
    return residual;
}

TEST(RunKutTableauTest, WeightsSatisfyTheOrderConditions) {
    const std::vector<Tree> trees = TreesUpTo(6);
    // 1, 1, 2, 4, 9 and 20 trees of orders 1 to 6.
    ASSERT_EQ(trees.size(), 37u);
    std::array<long double, Stages> wb{}, wHat{};
    for (int j = 0; j < Stages; ++j) {
        wb[j] = b[j];
        // b - e is formed in long double so that the subtraction's rounding stays well below the
        // 1e-15 tolerance.
        wHat[j] = static_cast<long double>(b[j]) - e[j];
    }
    const std::vector<long double> rb = OrderResiduals(trees, wb), rHat = OrderResiduals(trees, wHat);
    double worstHatAtSix = 0;
    for (std::size_t t = 0; t < trees.size(); ++t) {
        EXPECT_NEAR(static_cast<double>(rb[t]), 0.0, 1e-15)
            << "b, tree " << t << " of order " << trees[t].order;
        if (trees[t].order <= 5)
            EXPECT_NEAR(static_cast<double>(rHat[t]), 0.0, 1e-15)
                << "b-hat, tree " << t << " of order " << trees[t].order;
        else
            worstHatAtSix = std::max(worstHatAtSix, std::fabs(static_cast<double>(rHat[t])));
    }
    // The embedded solution is of order five exactly, so the error estimate does not vanish.
    EXPECT_GT(worstHatAtSix, 1e-6);
}

// Fixed steps of the pendulum u'' = -sin u with weights w, in extended precision.
std::array<long double, 2> FixedStepPendulum(const std::array<long double, Stages>& w, int steps,
                                             long double T) {
    // The state is (u, u') starting at (1, 0). Each stage's derivative is (u', -sin u), taken at
    // the stage state built from the earlier stages.
    const long double hs = T / steps;
    std::array<long double, 2> y{1.0L, 0.0L};
    std::array<std::array<long double, 2>, Stages> ks{};
    for (int n = 0; n < steps; ++n) {
        for (int s = 0; s < Stages; ++s) {
            std::array<long double, 2> ys = y;
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < 2; ++i)
                    ys[i] += hs * a[s][j] * ks[j][i];
            ks[s] = {ys[1], -sinl(ys[0])};
        }
        for (int s = 0; s < Stages; ++s)
            for (int i = 0; i < 2; ++i)
                y[i] += hs * w[s] * ks[s][i];
    }
    return y;
}

TEST(RunKutTableauTest, FixedStepErrorsFallWithTheOrderOfEachWeightSet) {
    std::array<long double, Stages> wb{}, wHat{};
    for (int j = 0; j < Stages; ++j) {
        wb[j] = b[j];
        wHat[j] = static_cast<long double>(b[j]) - e[j];
    }
    const long double T = 4;
    // 2560 fine steps with the order-six weights serve as the exact value for the coarser runs.
    const auto reference = FixedStepPendulum(wb, 2560, T);
    auto error = [&](const std::array<long double, Stages>& w, int steps) {
        const auto y = FixedStepPendulum(w, steps, T);
        return static_cast<double>(hypotl(y[0] - reference[0], y[1] - reference[1]));
    };
    struct Case {
        const std::array<long double, Stages>* w;
        double ratio;
    };
    // Halving the step divides the error by 2^p: 64 for the order-six weights and 32 for the
    // order-five embedded ones. The finer pair of runs gets the tighter 5 % band.
    for (const Case& c : {Case{&wb, 64}, Case{&wHat, 32}}) {
        const double e20 = error(*c.w, 20), e40 = error(*c.w, 40), e80 = error(*c.w, 80);
        EXPECT_NEAR(e20 / e40, c.ratio, 0.1 * c.ratio);
        EXPECT_NEAR(e40 / e80, c.ratio, 0.05 * c.ratio);
    }
}

// ---------------------------------------------------------------- step-level numbers

TEST_F(RunKutTest, SetupFixesTheStepLimitsFromThePixelLength) {
    // With a pixel length of 0.008, the smallest step is 0.008 / 1000, the point spacing is 10
    // pixel lengths and the time limit is 1e6.
    rk.Setup(2, ConstantFlow, AlwaysValid, 0.008, Tol);
    EXPECT_EQ(TRunKutProbe::dMin(rk), 0.008 / 1000);
    EXPECT_EQ(TRunKutProbe::spacing(rk), 10 * 0.008);
    EXPECT_EQ(TRunKutProbe::tMax(rk), 1e6);
}

TEST_F(RunKutTest, FirstStepLengthIsFivePixelLengthsOverTheSpeed) {
    struct Case {
        double fu, fv;
    };
    for (const Case& c : {Case{3, 4}, Case{0, 0}, Case{-1e-3, 0}}) {
        rk.Setup(
            2,
            [c](std::span<double> F, std::span<const double>) {
                F[0] = c.fu;
                F[1] = c.fv;
                return true;
            },
            AlwaysValid, L, Tol);
        const Vector2 y{0.5, 0.5};
        ASSERT_TRUE(TRunKutProbe::Start(rk, y));
        // F = (3, 4) gives 5L / sqrt(25 + 1e-10), about L = 1/128. F = (0, 0) gives 5L / 1e-5,
        // which is finite because Tol sits under the root.
        EXPECT_EQ(TRunKutProbe::h(rk), 5 * L / std::sqrt(Tol + c.fu * c.fu + c.fv * c.fv));
    }
}

TEST_F(RunKutTest, GrowthFactorIsRoundedToSinglePrecisionAndCappedAtThree) {
    rk.Setup(2, ConstantFlow, AlwaysValid, L, Tol);
    struct Case {
        double errMax, factor;
    };
    // The raw factor 0.95 * (Tol / errMax)^(1/6) for errMax = Tol / 2 must differ from its float
    // rounding, or the test could not see the rounding.
    const double raw = 0.95 * std::pow(2.0, 1.0 / 6.0);
    ASSERT_NE(static_cast<double>(static_cast<float>(raw)), raw);
    // Tol / 1000 gives 0.95 * 1000^(1/6), about 3.004, which is capped to 3. Tol / 900 gives about
    // 2.95, under the cap. errMax = Tol gives 0.95, which shortens the step.
    for (const Case& c : {Case{Tol / 2, static_cast<float>(raw)}, Case{Tol / 1000, 3.0},
                          Case{Tol / 900, static_cast<float>(0.95 * std::pow(900.0, 1.0 / 6.0))},
                          Case{1e-50, 3.0}, Case{Tol, static_cast<float>(0.95)}}) {
        // 0.25 is a power of two, so 0.25 * factor is exact and the test can use equality.
        TRunKutProbe::h(rk) = 0.25;
        TRunKutProbe::errMax(rk) = c.errMax;
        TRunKutProbe::ControlStep(rk);
        EXPECT_EQ(TRunKutProbe::h(rk), 0.25 * c.factor) << "errMax " << c.errMax;
    }
}

TEST_F(RunKutTest, DenseOutputIsTheQuinticThroughTheStep) {
    // Any quintic p(theta) is reproduced from its values at 0, 1/2, 1 and its slopes there.
    const double coef[6] = {0.3, -1.25, 2.5, 0.75, -3.0, 1.5};
    auto p = [&](double x) {
        double v = 0;
        for (int i = 5; i >= 0; --i)
            v = v * x + coef[i];
        return v;
    };
    auto dp = [&](double x) {
        double v = 0;
        for (int i = 5; i >= 1; --i)
            v = v * x + i * coef[i];
        return v;
    };
    const double hUsed = 0.4;
    rk.Setup(1, ConstantFlow, AlwaysValid, L, Tol);
    // The slopes are divided by hUsed because the stored derivatives are per unit time and theta
    // is t / hUsed. Six conditions fix a quintic, so the dense output must match p up to rounding.
    TRunKutProbe::SetStep(rk, hUsed, {p(0)}, {p(0.5)}, {p(1)}, {dp(0) / hUsed}, {dp(0.5) / hUsed},
                          {dp(1) / hUsed});
    for (double theta : {0.0, 0.1, 0.25, 0.5, 0.6, 0.9, 1.0})
        EXPECT_NEAR(TRunKutProbe::DenseValue(rk, theta), p(theta), 1e-14) << "theta " << theta;
}

// ---------------------------------------------------------------- whole curves

// A rotation whose right-hand side counts its calls, so that every plotted point can be
// assigned to its step: the points of one step follow the same number of calls.
struct RotationLog {
    int Calls = 0;
    PlotRecord Rec;
    std::vector<int> CallsAtPoint;

    TRunKutRHS RHS() {
        return [this](std::span<double> F, std::span<const double> Y) {
            ++Calls;
            return Rotation(F, Y);
        };
    }
    TRunKutPlot Plot() {
        return [this](std::span<const double> P, bool First) {
            Recorder(Rec)(P, First);
            CallsAtPoint.push_back(Calls);
        };
    }
    // Points sent by each step, and whether each point ends its step.
    std::vector<int> PointsPerStep() const {
        std::vector<int> perStep;
        for (std::size_t i = 1; i < CallsAtPoint.size(); ++i) {
            if (CallsAtPoint[i] != CallsAtPoint[i - 1]) perStep.push_back(0);
            ++perStep.back();
        }
        return perStep;
    }
    // The start counts as a step end. The last point is not counted as one, so it gets the wider
    // tolerance.
    bool EndsStep(std::size_t i) const {
        return i == 0 || (i + 1 < CallsAtPoint.size() && CallsAtPoint[i + 1] != CallsAtPoint[i]);
    }
};

// The domain is the open square |u| < 2, |v| < 2, which the unit circle and the circle of radius
// 1.9 stay inside.
bool InsideSquareOfTwo(std::span<const double> Y) {
    return std::fabs(Y[0]) < 2 && std::fabs(Y[1]) < 2;
}

TEST_F(RunKutTest, HarmonicOscillatorStaysOnTheCircleAndCloses) {
    const double Lc = 4.0 / 500;
    RotationLog log;
    rk.Setup(2, log.RHS(), InsideSquareOfTwo, Lc, Tol, log.Plot(), ExplicitClosed(Lc));
    Vector2 y{1, 0};
    // 7 is a marker: tests check it to see whether Integrate wrote the result.
    std::uint8_t result = 7;
    rk.Integrate(y, result);
    EXPECT_EQ(result, TRunKut::ResultClosed);
    const PlotRecord& rec = log.Rec;
    ASSERT_GT(rec.Count, 21);
    int failures = 0;
    // failures stops the loop after five bad points to keep the output short.
    for (int i = 0; i < rec.Count && failures < 5; ++i) {
        const double radius = std::hypot(rec.Points[i][0], rec.Points[i][1]);
        // Accepted states are of order six. The dense points between them lean on the stage-5
        // state, a midpoint of low order, and sit a little inside the circle.
        const double tolerance = log.EndsStep(i) ? 1e-9 : 2e-8;
        // Only the first point carries First, and points in a row lie at most one spacing, 10
        // pixel lengths, apart.
        const bool ok = std::fabs(radius - 1) <= tolerance && rec.First[i] == (i == 0) &&
                        (i == 0 || VectorTools::Distance(rec.Points[i - 1], rec.Points[i]) <= 10 * Lc);
        EXPECT_TRUE(ok) << "point " << i << " radius " << radius - 1 << " first " << rec.First[i];
        failures += !ok;
    }
    // Once round: the last segment passes the start.
    const RealVector& last = rec.Points.back();
    const RealVector& before = rec.Points[rec.Count - 2];
    EXPECT_GE(last[1], 0);
    EXPECT_LT(before[1], 0);
    // The middle point lies near the far side of the circle, at an angle above 2.5 in size against
    // pi, so the curve went once round.
    EXPECT_GT(std::fabs(std::atan2(rec.Points[rec.Count / 2][1], rec.Points[rec.Count / 2][0])), 2.5);
    // Integrate leaves the last plotted point in y.
    EXPECT_EQ(y[0], last[0]);
    EXPECT_EQ(y[1], last[1]);
}

TEST_F(RunKutTest, WideCircleSendsTwoPointsPerStep) {
    const double Lc = 4.0 / 500;
    RotationLog log;
    rk.Setup(2, log.RHS(), InsideSquareOfTwo, Lc, Tol, log.Plot(), ExplicitClosed(Lc));
    // At radius 1.9 the speed is 1.9, so the first step of 5L / 1.9 covers an arc of 5L.
    Vector2 y{1.9, 0};
    std::uint8_t result = 7;
    rk.Integrate(y, result);
    EXPECT_EQ(result, TRunKut::ResultClosed);
    const std::vector<int> perStep = log.PointsPerStep();
    ASSERT_GT(perStep.size(), 10u);
    // The first step moves five pixel lengths along a chord, a little less: one point.
    EXPECT_EQ(perStep[0], 1);
    // Middle steps send two points each; the last step, cut short when the curve closes, sends at
    // most two.
    for (std::size_t i = 1; i + 1 < perStep.size(); ++i)
        EXPECT_EQ(perStep[i], 2) << "step " << i;
    EXPECT_LE(perStep.back(), 2);
}

// ---------------------------------------------------------------- ends of a curve

// The unit flow along u with a counter; from call From on it misbehaves as Mode says.
struct ScriptedFlow {
    // Fine always returns (1, 0). The other modes act from call From onward, and From 0 means
    // never.
    enum Mode { Fine, Refuse, Throw, Infinite, NotANumber };
    Mode mode = Fine;
    int From = 0;
    int Calls = 0;

    TRunKutRHS RHS() {
        return [this](std::span<double> F, std::span<const double>) {
            ++Calls;
            const bool act = From > 0 && Calls >= From;
            if (act && mode == Refuse) return false;
            if (act && mode == Throw) throw std::runtime_error("no derivative");
            const double x = !act               ? 1.0
                             : mode == Infinite ? std::numeric_limits<double>::infinity()
                                                : std::numeric_limits<double>::quiet_NaN();
            F[0] = x;
            F[1] = 0;
            return true;
        };
    }
};

// A distance that reports the same move for every pair of states.
TRunKutDistance FixedMove(double move) {
    return [move](std::span<const double>, std::span<const double>) { return move; };
}

TEST_F(RunKutTest, CurveThatCannotStartLeavesResultAndStartAlone) {
    struct Case {
        const char* what;
        ScriptedFlow::Mode mode;
        bool normalizeThrows;
    };
    for (const Case& c :
         {Case{"refused", ScriptedFlow::Refuse, false}, Case{"thrown", ScriptedFlow::Throw, false},
          Case{"projection thrown", ScriptedFlow::Fine, true}}) {
        // From call 1, so the start's own derivative already fails or throws.
        ScriptedFlow flow{c.mode, 1};
        PlotRecord rec;
        TRunKutNormalize normalize;
        // Here the flow is fine and the projection throws instead.
        if (c.normalizeThrows)
            normalize = [](std::span<double>) { throw std::runtime_error("off the surface"); };
        rk.Setup(2, flow.RHS(), AlwaysValid, L, Tol, Recorder(rec), {}, normalize);
        Vector2 y{0.25, -0.5};
        std::uint8_t result = 7;
        rk.Integrate(y, result);
        EXPECT_EQ(rec.Count, 0) << c.what;
        // Nothing is plotted, and result and the start vector are left as they were.
        EXPECT_EQ(result, 7) << c.what;
        EXPECT_EQ(y[0], 0.25) << c.what;
        EXPECT_EQ(y[1], -0.5) << c.what;
    }
}

TEST_F(RunKutTest, RestPointGivesTheStartAlone) {
    PlotRecord rec;
    rk.Setup(
        2,
        [](std::span<double> F, std::span<const double>) {
            F[0] = F[1] = 0;
            return true;
        },
        AlwaysValid, L, Tol, Recorder(rec));
    Vector2 y{0.25, -0.5};
    std::uint8_t result = 7;
    rk.Integrate(y, result);
    EXPECT_EQ(result, TRunKut::ResultEnded);
    ASSERT_EQ(rec.Count, 1);
    EXPECT_TRUE(rec.First[0]);
    EXPECT_EQ(rec.Points[0], (RealVector{0.25, -0.5}));
    EXPECT_EQ(y[0], 0.25);
    EXPECT_EQ(y[1], -0.5);
}

TEST_F(RunKutTest, PointsPerStepFollowTheMoveRoundedHalvesToEven) {
    struct Case {
        double move; // in pixel lengths
        int points;
    };
    for (const Case& c : {Case{5, 2}, Case{15, 2}, Case{25, 4}, Case{4.99, 1}, Case{35, 4}, Case{3, 1}}) {
        // The tenth call is the second step's first: refusing it ends the curve after one step.
        ScriptedFlow flow{ScriptedFlow::Refuse, 10};
        PlotRecord rec;
        // FixedMove makes every step report a move of c.move pixel lengths, so the number of
        // points per step depends on that alone.
        rk.Setup(2, flow.RHS(), AlwaysValid, L, Tol, Recorder(rec), {}, {}, FixedMove(c.move * L));
        Vector2 y{0, 0};
        std::uint8_t result = 7;
        rk.Integrate(y, result);
        EXPECT_EQ(result, TRunKut::ResultEnded) << c.move;
        ASSERT_EQ(rec.Count, 1 + c.points) << c.move;
        // Evenly spaced in time over the first step, whose length is five pixel lengths over the speed.
        const double h0 = 5 * L / std::sqrt(Tol + 1);
        for (int k = 1; k <= c.points; ++k)
            EXPECT_NEAR(rec.Points[k][0], h0 * k / c.points, 1e-16) << c.move;
        EXPECT_EQ(y[0], rec.Points.back()[0]);
    }
}

TEST_F(RunKutTest, StopIsAskedOnlyBeforeAStepAtMultiplesOf25Points) {
    struct Case {
        double move; // in pixel lengths: 3 sends one point a step, 7 two, 25 four
        int stopAtPoll;
        std::vector<int> polls;
    };
    // The start counts as one point, so n points a step give counts of 1 + n k. Move 7 gives odd
    // counts, which reach 25 and 75 but not 50. Move 25 gives 1 + 4k, which reaches 25 and 125 = 1
    // + 4 * 31 but not 50, 75 or 100.
    const std::vector<Case> cases = {
        {3, 1, {25}},
        {3, 3, {25, 50, 75}},
        {7, 2, {25, 75}},
        {25, 2, {25, 125}},
    };
    for (const Case& c : cases) {
        PlotRecord rec;
        RunKutStopForm form;
        form.StopAtPoll = c.stopAtPoll;
        form.PointCount = &rec.Count;
        MainForm = &form;
        ScriptedFlow flow;
        rk.Setup(2, flow.RHS(), AlwaysValid, L, Tol, Recorder(rec), {}, {}, FixedMove(c.move * L));
        Vector2 y{0, 0};
        std::uint8_t result = 7;
        rk.Integrate(y, result);
        MainForm = nullptr;
        EXPECT_EQ(result, TRunKut::ResultStopped) << c.move;
        EXPECT_EQ(form.PollCounts, c.polls) << c.move;
        // The stop is honoured before the next step, so the count ends at the last poll.
        EXPECT_EQ(rec.Count, c.polls.back()) << c.move;
        EXPECT_EQ(y[0], rec.Points.back()[0]);
    }
}

TEST_F(RunKutTest, OpenCurveEndsAfterTheStepThatPasses5000Points) {
    const double Lc = 4.0 / 500;
    RunKutStopForm form; // never asks for the stop
    // Runs once with a form that never stops and once with no window, so the 5000-point end does
    // not depend on polling.
    for (TMainFormState* window :
         {static_cast<TMainFormState*>(&form), static_cast<TMainFormState*>(nullptr)}) {
        RotationLog log;
        form.PointCount = &log.Rec.Count;
        form.PollCounts.clear();
        MainForm = window;
        rk.Setup(2, log.RHS(), InsideSquareOfTwo, Lc, Tol, log.Plot());
        Vector2 y{1, 0};
        std::uint8_t result = 7;
        rk.Integrate(y, result);
        MainForm = nullptr;
        EXPECT_EQ(result, TRunKut::ResultEnded);
        const int count = log.Rec.Count;
        const std::vector<int> perStep = log.PointsPerStep();
        EXPECT_GT(count, 5000);
        // Before its last step the curve had at most 5000 points.
        EXPECT_LE(count - perStep.back(), 5000);
        EXPECT_EQ(y[0], log.Rec.Points.back()[0]);
        EXPECT_EQ(y[1], log.Rec.Points.back()[1]);
        if (window) {
            // One point, then two a step: the count stays even and meets only the multiples of 50.
            ASSERT_EQ(form.PollCounts.size(), static_cast<std::size_t>((count - perStep.back()) / 50));
            for (std::size_t i = 0; i < form.PollCounts.size(); ++i)
                EXPECT_EQ(form.PollCounts[i], 50 * static_cast<int>(i + 1));
        }
    }
}

TEST_F(RunKutTest, FlowLeavingTheDomainStopsAtItsBorder) {
    PlotRecord rec;
    rk.Setup(
        2, ConstantFlow, [](std::span<const double> Y) { return Y[0] < 1; }, L, Tol, Recorder(rec));
    Vector2 y{0, 0.5};
    std::uint8_t result = 7;
    rk.Integrate(y, result);
    EXPECT_EQ(result, TRunKut::ResultEnded);
    ASSERT_GT(rec.Count, 1);
    for (const RealVector& p : rec.Points) {
        EXPECT_LT(p[0], 1);
        EXPECT_EQ(p[1], 0.5);
    }
    // The last point lies within L / 100 of the border, so the integrator closes in on it instead
    // of stopping a whole step short.
    EXPECT_GT(rec.Points.back()[0], 1 - L / 100);
    EXPECT_EQ(y[0], rec.Points.back()[0]);
}

TEST_F(RunKutTest, RefusedStageDerivativeStopsTheCurveAtTheSingularSet) {
    // No derivative beyond u = 0.5; what the callback leaves in the array must not be used.
    PlotRecord rec;
    rk.Setup(
        2,
        [](std::span<double> F, std::span<const double> Y) {
            // Written as a negation so that NaN is refused as well.
            if (!(Y[0] <= 0.5)) return false;
            F[0] = 1;
            F[1] = 0;
            return true;
        },
        AlwaysValid, L, Tol, Recorder(rec));
    Vector2 y{0, 0};
    std::uint8_t result = 7;
    rk.Integrate(y, result);
    EXPECT_EQ(result, TRunKut::ResultEnded);
    for (const RealVector& p : rec.Points)
        EXPECT_LE(p[0], 0.5);
    EXPECT_GT(rec.Points.back()[0], 0.5 - L / 100);
}

TEST_F(RunKutTest, CallbackExceptionInsideAStepEndsTheCurveWithItsPoints) {
    // Calls run 1 for the start, then eight a step: 2 to 9, 10 to 17, 18 to 25. Call 30 therefore
    // falls in the fourth step.
    ScriptedFlow flow{ScriptedFlow::Throw, 30};
    PlotRecord rec;
    rk.Setup(2, flow.RHS(), AlwaysValid, L, Tol, Recorder(rec));
    Vector2 y{0, 0};
    std::uint8_t result = 7;
    rk.Integrate(y, result);
    EXPECT_EQ(result, TRunKut::ResultEnded);
    // No call follows the throw.
    EXPECT_EQ(flow.Calls, 30);
    // Three steps of the unit flow were accepted before the fourth threw.
    EXPECT_GE(rec.Count, 4);
    EXPECT_EQ(y[0], rec.Points.back()[0]);
}

TEST_F(RunKutTest, NonFiniteDerivativeEndsTheCurveAtOnce) {
    // Calls: 1 the start, 2 to 9 the first step, 2 its first stage, 4 its third.
    for (ScriptedFlow::Mode mode : {ScriptedFlow::Infinite, ScriptedFlow::NotANumber}) {
        // From 1, the start's derivative is non-finite. From 30, the bad value arrives inside the
        // fourth step.
        for (int from : {1, 2, 4, 30}) {
            ScriptedFlow flow{mode, from};
            PlotRecord rec;
            rk.Setup(2, flow.RHS(), AlwaysValid, L, Tol, Recorder(rec));
            Vector2 y{0, 0};
            std::uint8_t result = 7;
            rk.Integrate(y, result);
            EXPECT_EQ(result, TRunKut::ResultEnded) << mode << " from " << from;
            // The count equals From, so no call follows the first non-finite value, and no plotted
            // point is non-finite.
            EXPECT_EQ(flow.Calls, from) << mode << " from " << from;
            for (const RealVector& p : rec.Points)
                EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
            EXPECT_EQ(y[0], rec.Points.back()[0]);
        }
    }
}

TEST_F(RunKutTest, NotANumberOutsideTheMoveRejectsTheAttempt) {
    // The third component is not measured by the distance; its NaN shows only in the error.
    int calls = 0;
    PlotRecord rec;
    rk.Setup(
        3,
        [&calls](std::span<double> F, std::span<const double>) {
            ++calls;
            F[0] = 1;
            F[1] = 0;
            // Calls 10 to 17 make up the second step, so the NaN starts during its stages.
            F[2] = calls >= 12 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
            return true;
        },
        AlwaysValid, L, Tol, Recorder(rec), {}, {},
        [](std::span<const double> A, std::span<const double> B) {
            return std::hypot(A[0] - B[0], A[1] - B[1]);
        });
    Vector3 y{0, 0, 0};
    std::uint8_t result = 7;
    rk.Integrate(y, result);
    EXPECT_EQ(result, TRunKut::ResultEnded);
    // The call bound shows that rejected attempts do not repeat without end.
    EXPECT_LT(calls, 2000);
    for (const RealVector& p : rec.Points)
        EXPECT_FALSE(std::isnan(p[2]));
}

TEST_F(RunKutTest, ExceptionsOutsideAStepReachTheCallerWithResultUnwritten) {
    struct Case {
        const char* what;
        bool plotThrows, closedThrows;
    };
    for (const Case& c : {Case{"plot", true, false}, Case{"closed", false, true}}) {
        int plotted = 0;
        TRunKutPlot plot = [&](std::span<const double>, bool) {
            if (c.plotThrows && ++plotted == 3) throw std::runtime_error("full");
        };
        TRunKutClosed closed = [&](std::span<const double>, std::span<const double>,
                                   std::span<const double>) {
            if (c.closedThrows) throw std::runtime_error("lost");
            return false;
        };
        rk.Setup(2, ConstantFlow, AlwaysValid, L, Tol, plot, closed);
        Vector2 y{0, 0};
        std::uint8_t result = 7;
        // A throw from the plot or closed callback leaves Integrate, and result keeps its marker.
        EXPECT_THROW(rk.Integrate(y, result), std::runtime_error) << c.what;
        EXPECT_EQ(result, 7) << c.what;
    }
}

TEST_F(RunKutTest, ProjectionThrowingBeforeAStepReachesTheCallerButInsideItEndsTheCurve) {
    // Calls of the projection: 1 the start, 2 before the first step, 3 its new state.
    struct Case {
        int throwAt;
        bool reachesCaller;
        int points;
        int result;
    };
    // throwAt 1: nothing plotted, no throw, result untouched. throwAt 2: thrown to the caller
    // after the start point. throwAt 3: caught inside the step, the curve ends with the start
    // point only, and result is set to 255.
    for (const Case& c : {Case{1, false, 0, 7}, Case{2, true, 1, 7}, Case{3, false, 1, 255}}) {
        int calls = 0;
        PlotRecord rec;
        rk.Setup(2, ConstantFlow, AlwaysValid, L, Tol, Recorder(rec), {}, [&](std::span<double>) {
            if (++calls == c.throwAt) throw std::runtime_error("off the surface");
        });
        Vector2 y{0, 0};
        std::uint8_t result = 7;
        if (c.reachesCaller)
            EXPECT_THROW(rk.Integrate(y, result), std::runtime_error) << c.throwAt;
        else
            EXPECT_NO_THROW(rk.Integrate(y, result)) << c.throwAt;
        EXPECT_EQ(rec.Count, c.points) << c.throwAt;
        EXPECT_EQ(result, c.result) << c.throwAt;
    }
}

TEST_F(RunKutTest, ClosedTestGetsTheCallersStartFromThe21stPoint) {
    // The projection onto the unit circle moves the start (1.5, 0) to (1, 0).
    PlotRecord rec;
    std::vector<int> countsAtCall;
    RealVector start, prev, cur;
    rk.Setup(
        2, Rotation, AlwaysValid, 4.0 / 500, Tol, Recorder(rec),
        [&](std::span<const double> S, std::span<const double> P, std::span<const double> C) {
            countsAtCall.push_back(rec.Count);
            start.assign(S.begin(), S.end());
            prev.assign(P.begin(), P.end());
            cur.assign(C.begin(), C.end());
            return true;
        },
        [](std::span<double> Y) {
            const double r = std::hypot(Y[0], Y[1]);
            Y[0] /= r;
            Y[1] /= r;
        });
    Vector2 y{1.5, 0};
    std::uint8_t result = 7;
    rk.Integrate(y, result);
    EXPECT_EQ(result, TRunKut::ResultClosed);
    EXPECT_EQ(rec.Points.front(), (RealVector{1, 0}));
    // The closed test is not asked before the 21st point, and it ends the curve there.
    EXPECT_EQ(countsAtCall, std::vector<int>{21});
    ASSERT_EQ(rec.Count, 21);
    // The start handed to the closed test is the caller's, not its projection.
    EXPECT_EQ(start, (RealVector{1.5, 0}));
    // At a step's first point the previous one is the step's projected start, which is the
    // last point sent up to rounding.
    ASSERT_EQ(prev.size(), 2u);
    EXPECT_NEAR(prev[0], rec.Points[19][0], 1e-12);
    EXPECT_NEAR(prev[1], rec.Points[19][1], 1e-12);
    EXPECT_EQ(cur, rec.Points[20]);
    EXPECT_EQ(y[0], cur[0]);
    EXPECT_EQ(y[1], cur[1]);
}

TEST_F(RunKutTest, MissingSetupOrShortStartDoesNothing) {
    Vector2 y{0.25, 0.5};
    std::uint8_t result = 7;
    rk.Integrate(y, result); // never set up
    EXPECT_EQ(result, 7);
    PlotRecord rec;
    rk.Setup(3, ConstantFlow, AlwaysValid, L, Tol, Recorder(rec));
    rk.Integrate(y, result); // two doubles for a state of three
    rk.Setup(2, {}, AlwaysValid, L, Tol, Recorder(rec));
    rk.Integrate(y, result); // no right-hand side
    EXPECT_EQ(rec.Count, 0);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(y, (Vector2{0.25, 0.5}));
}

TEST_F(RunKutTest, GlobalIntegratorLivesBetweenCreateAndFree) {
    // CreateRunKut sets the global RunKut, and FreeRunKut must leave it null again.
    CreateRunKut();
    ASSERT_NE(RunKut, nullptr);
    PlotRecord rec;
    RunKut->Setup(
        2, ConstantFlow, [](std::span<const double> Y) { return Y[0] < 1; }, L, Tol, Recorder(rec));
    Vector2 y{0, 0};
    std::uint8_t result = 7;
    RunKut->Integrate(y, result);
    EXPECT_EQ(result, TRunKut::ResultEnded);
    EXPECT_GT(rec.Count, 1);
    FreeRunKut();
    EXPECT_EQ(RunKut, nullptr);
}

} // namespace
