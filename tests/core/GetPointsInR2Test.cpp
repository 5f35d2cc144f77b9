#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "equations/FGetPointsInR2.h"

namespace {

// A function of the plane with its partial derivatives.
struct Smooth {
    std::function<double(double, double)> v, dx, dy;
};

struct Problem {
    Smooth F, G;
};

struct Bound {
    PlaneFunc F, G;
    PlaneDerivative DF, DG;
};

Bound Bind(const Problem& pr) {
    auto value = [](const Smooth& s) {
        return PlaneFunc([s](double& f, const Vector2& p) { f = s.v(p[0], p[1]); });
    };
    auto slope = [](const Smooth& s) {
        return PlaneDerivative([s](const Vector2& p, const Vector2& d) {
            return s.dx(p[0], p[1]) * d[0] + s.dy(p[0], p[1]) * d[1];
        });
    };
    return {value(pr.F), value(pr.G), slope(pr.F), slope(pr.G)};
}

const Smooth UnitCircle{[](double p, double q) { return p * p + q * q - 1; },
                        [](double p, double) { return 2 * p; }, [](double, double q) { return 2 * q; }};

Smooth Linear(double a, double b, double c) {
    return {[=](double p, double q) { return a * p + b * q + c; }, [=](double, double) { return a; },
            [=](double, double) { return b; }};
}

const Smooth Hyperbola{[](double p, double q) { return p * q - 0.1; }, [](double, double q) { return q; },
                       [](double p, double) { return p; }};

// The call of the implicit first-order kind on the square [-b, b]^2 with b = 2.
std::vector<Vector2> Solve(TGetPointsInR2& solver, const Problem& pr, std::int32_t nFine = 600) {
    const Bound b = Bind(pr);
    solver.GetPoints(b.F, b.G, {-2, -2}, 1e-7, 0.02, b.DF, b.DG, {2, 2}, 100, nFine);
    return {solver.Points.begin(), solver.Points.begin() + (solver.LastIndex + 1)};
}

// True when every expected point is found once and nothing else.
void ExpectPoints(const std::vector<Vector2>& found, std::vector<Vector2> expected, double tol) {
    ASSERT_EQ(found.size(), expected.size());
    for (const Vector2& e : expected) {
        int matches = 0;
        for (const Vector2& f : found)
            if (std::fabs(f[0] - e[0]) < tol && std::fabs(f[1] - e[1]) < tol) ++matches;
        EXPECT_EQ(matches, 1) << "expected (" << e[0] << ", " << e[1] << ")";
    }
}

class GetPointsInR2Test : public ::testing::Test {
protected:
    std::unique_ptr<TGetPointsInR2> solver = std::make_unique<TGetPointsInR2>();
};

} // namespace

TEST_F(GetPointsInR2Test, CircleAndDiagonalGiveTheTwoPointsOfTheDiagonal) {
    const double r = std::sqrt(0.5);
    ExpectPoints(Solve(*solver, {UnitCircle, Linear(1, -1, 0)}), {{r, r}, {-r, -r}}, 1e-7);
}

TEST_F(GetPointsInR2Test, CircleAndHyperbolaGiveFourPoints) {
    // p^2 + q^2 = 1 and pq = 0.1: p^2 = (1 +- sqrt(0.96)) / 2.
    const double big = std::sqrt((1 + std::sqrt(0.96)) / 2), small = std::sqrt((1 - std::sqrt(0.96)) / 2);
    ExpectPoints(Solve(*solver, {UnitCircle, Hyperbola}),
                 {{big, small}, {small, big}, {-big, -small}, {-small, -big}}, 1e-7);
}

TEST_F(GetPointsInR2Test, NoPointWhereThereIsNoCommonZero) {
    const Smooth noZero{[](double p, double q) { return p * p + q * q + 1; },
                        [](double p, double) { return 2 * p; }, [](double, double q) { return 2 * q; }};
    const struct {
        const char* what;
        Problem problem;
    } cases[] = {
        {"G never meets F", {UnitCircle, Linear(1, 0, 5)}},
        {"F has no zero", {noZero, Linear(1, -1, 0)}},
        {"G touches F (tangency)", {UnitCircle, Linear(1, 0, -1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Solve(*solver, c.problem).empty());
        EXPECT_EQ(solver->LastIndex, -1);
    }
}

TEST_F(GetPointsInR2Test, GridsAreClampedAndTheStepScaleIsTenH) {
    const Bound b = Bind({UnitCircle, Linear(1, -1, 0)});
    solver->GetPoints(b.F, b.G, {-2, -2}, 1e-7, 0.02, b.DF, b.DG, {2, 2}, 100, 1000);
    EXPECT_EQ(solver->NCoarse, 40);
    EXPECT_EQ(solver->NFine, 800);
    EXPECT_DOUBLE_EQ(solver->MaxStep, 0.2);
    EXPECT_DOUBLE_EQ(solver->CoarseSize[0], 0.1);
    EXPECT_DOUBLE_EQ(solver->FineSize[1], 0.005);
    EXPECT_DOUBLE_EQ(solver->CellFractions[0], 1.0 / 6);
    EXPECT_DOUBLE_EQ(solver->CellFractions[1], 0.5);
    EXPECT_DOUBLE_EQ(solver->CellFractions[2], 5.0 / 6);
}

TEST_F(GetPointsInR2Test, InitialToleranceDampsTheFirstSamples) {
    // F = 1 has no zero, so nothing changes the first tolerance. Starting from 1e-15,
    // a sample above 1000 times the sum counts as the sum: the first 40 samples double
    // it to 2^40 * 1e-15, the other 60 add 1 each.
    const Smooth one{[](double, double) { return 1.0; }, [](double, double) { return 0.0; },
                     [](double, double) { return 0.0; }};
    const Bound b = Bind({one, Linear(1, 0, 0)});
    solver->GetPoints(b.F, b.G, {-2, -2}, 1e-9, 0.02, b.DF, b.DG, {2, 2}, 100, 600);
    EXPECT_NEAR(solver->Eps, (std::ldexp(1e-15, 40) + 60) / 100 * 1e-9, 1e-22);
    // With a larger relative tolerance the cap of 1e-7 holds.
    solver->GetPoints(b.F, b.G, {-2, -2}, 1e-3, 0.02, b.DF, b.DG, {2, 2}, 100, 600);
    EXPECT_EQ(solver->Eps, 1e-7);
}

TEST_F(GetPointsInR2Test, AFinerCallBeforeLeavesNoMarks) {
    const Problem pr{UnitCircle, Hyperbola};
    const std::vector<Vector2> first = Solve(*solver, pr);
    ASSERT_EQ(first.size(), 4u);
    const Problem other{Smooth{[](double p, double q) { return p - q + 0.3; },
                               [](double, double) { return 1.0; }, [](double, double) { return -1.0; }},
                        Linear(1, 1, 0)};
    Solve(*solver, other, 800);
    Solve(*solver, pr, 800);
    const std::vector<Vector2> again = Solve(*solver, pr);
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(again[k][0], first[k][0]);
        EXPECT_EQ(again[k][1], first[k][1]);
    }
}

TEST_F(GetPointsInR2Test, FunctionTurningNaNReturnsPromptly) {
    // The parabola q = p^2 runs into a region where F and its derivatives are NaN;
    // traces end there and the common zero with G = p is still found.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Smooth parabola{[=](double p, double q) { return q > 0.5 ? nan : q - p * p; },
                          [=](double p, double q) { return q > 0.5 ? nan : -2 * p; },
                          [=](double, double q) { return q > 0.5 ? nan : 1.0; }};
    const Smooth nanDisc{[=](double p, double q) { return p * p + q * q > 1.5 ? nan : p * p + q * q - 1; },
                         [=](double p, double q) { return p * p + q * q > 1.5 ? nan : 2 * p; },
                         [=](double p, double q) { return p * p + q * q > 1.5 ? nan : 2 * q; }};
    const auto start = std::chrono::steady_clock::now();
    ExpectPoints(Solve(*solver, {parabola, Linear(1, 0, 0)}), {{0, 0}}, 1e-7);
    const double r = std::sqrt(0.5);
    ExpectPoints(Solve(*solver, {nanDisc, Linear(1, -1, 0)}), {{r, r}, {-r, -r}}, 1e-7);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
}

TEST_F(GetPointsInR2Test, EachPointOnceOnACoarseFineGrid) {
    // The circle is reached from many seeds; with large fine cells the traces from
    // them overlap more, yet each crossing of G = p - q is reported once.
    const double r = std::sqrt(0.5);
    ExpectPoints(Solve(*solver, {UnitCircle, Linear(1, -1, 0)}, 20), {{r, r}, {-r, -r}}, 1e-7);
}

TEST_F(GetPointsInR2Test, CallbackExceptionsReachTheCaller) {
    Bound b = Bind({UnitCircle, Linear(1, -1, 0)});
    b.G = [](double&, const Vector2&) { throw std::runtime_error("bad point"); };
    EXPECT_THROW(solver->GetPoints(b.F, b.G, {-2, -2}, 1e-7, 0.02, b.DF, b.DG, {2, 2}, 100, 600),
                 std::runtime_error);
}

TEST(GetPointsInR2Global, InitCreatesAndDoneFrees) {
    ASSERT_EQ(GetPointsInR2, nullptr);
    InitGetPointsInR2();
    ASSERT_NE(GetPointsInR2, nullptr);
    EXPECT_EQ(GetPointsInR2->LastIndex, -1);
    DoneGetPointsInR2();
    EXPECT_EQ(GetPointsInR2, nullptr);
}

TEST_F(GetPointsInR2Test, CurveOnTheFarEdgeIsNotTraced) {
    // Seeds on p = 2 fall into fine cell 600, past the grid, and start no trace;
    // the same line just inside gives its common zero with q = 0.
    EXPECT_TRUE(Solve(*solver, {Linear(1, 0, -2), Linear(0, 1, 0)}).empty());
    ExpectPoints(Solve(*solver, {Linear(1, 0, -1.9), Linear(0, 1, 0)}), {{1.9, 0}}, 1e-7);
}
