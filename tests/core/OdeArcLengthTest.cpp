#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "OdeKindFixture.h"
#include "equations/FOde.h"
#include "equations/FOdeArcLength.h"

namespace {

class OdeNsTest : public OdeKindTest {
protected:
    std::unique_ptr<TOdeNs> Make(double b) {
        auto ode = std::make_unique<TOdeNs>();
        ode->SetBounds({-2, -2, -b}, {2, 2, b});
        return ode;
    }
};

TEST_F(OdeNsTest, DraggedVectorGivesTheAngle) {
    Load(false, "x-1.05", "UVWX", 7);
    auto ode = Make(20);
    struct Case {
        Vector2 Drag;
        double Angle;
    };
    const Case cases[] = {
        {{0, 3}, std::numbers::pi / 2},       {{0, -3}, 4.71238898038469},
        {{1e-15, -3}, 4.71238898038469},      {{2, 0}, 0},
        {{-1, -1}, 5 * std::numbers::pi / 4}, {{1, -1}, 7 * std::numbers::pi / 4},
    };
    for (const Case& c : cases) {
        Directions dirs;
        Vector2 velocity = c.Drag;
        ode->GetDirections(dirs, velocity, {0, 0});
        EXPECT_DOUBLE_EQ(velocity[0], c.Angle) << c.Drag[0] << "," << c.Drag[1];
        EXPECT_EQ(velocity[1], c.Drag[1]);
        ASSERT_EQ(dirs.Last, 0);
        EXPECT_EQ(dirs.Items[0][0], velocity[0]);
        EXPECT_NEAR(dirs.Items[0][1], 1.05, 1e-12);
    }
    // A zero drag: nothing found, nothing changed.
    Directions dirs;
    Vector2 zero{0, 0};
    ode->GetDirections(dirs, zero, {0, 0});
    EXPECT_EQ(dirs.Last, -1);
    EXPECT_EQ(zero, (Vector2{0, 0}));
}

TEST_F(OdeNsTest, CurvaturesComeInIncreasingOrderAndListsGrow) {
    // Roots at x = -1.5, -0.5, 0.5, ... : sin(pi x) changes sign at every integer.
    Load(false, "sin(pi (x + 0.5))", "UVWX", 7);
    auto ode = Make(6.3);
    Directions dirs;
    dirs.Items.resize(2);
    Vector2 velocity{1, 0};
    ode->GetDirections(dirs, velocity, {0, 0});
    ASSERT_EQ(dirs.Last, 11);
    EXPECT_GE(dirs.Items.size(), 12u);
    for (int k = 0; k <= 11; ++k)
        EXPECT_NEAR(dirs.Items[k][1], -5.5 + k, 1e-9) << k;
}

TEST_F(OdeNsTest, RootSearchCostsAtMostTenEvaluationsPerRoot) {
    auto ode = Make(20);
    struct Case {
        const char* F;
        std::int64_t Cost;
    };
    // 402 samples; a linear F is solved at the first estimate, a strongly curved one uses
    // all ten.
    const Case cases[] = {{"x-1.05", 403}, {"exp(20x)-2", 412}};
    for (const Case& c : cases) {
        Load(false, c.F, "UVWX", 7);
        Directions dirs;
        Vector2 velocity{1, 0};
        ode->Evaluations = 0;
        ode->GetDirections(dirs, velocity, {0, 0});
        EXPECT_EQ(ode->Evaluations, c.Cost) << c.F;
        ASSERT_EQ(dirs.Last, 0);
    }
    // exp(20x) - 2 after ten regula falsi steps is near its root ln 2 / 20, not at it: the
    // search ends there all the same.
    Directions dirs;
    Vector2 velocity{1, 0};
    ode->GetDirections(dirs, velocity, {0, 0});
    const double miss = std::fabs(dirs.Items[0][1] - std::log(2.0) / 20);
    EXPECT_LT(miss, 1e-4);
    EXPECT_GT(miss, 1e-6);
}

// x - 1.05 over (u, v, w, x), failing for curvatures above 5.
double FailAbove5(void*, const double* values, std::int64_t) {
    if (values[3] > 5) throw std::runtime_error("singular");
    return values[3] - 1.05;
}

TEST_F(OdeNsTest, FailureDuringTheSearchKeepsWhatWasFound) {
    Load(false, "x", "UVWX", 7);
    EvaluatorF->ValueFunction.Code = FailAbove5;
    auto ode = Make(20);
    Directions dirs;
    Vector2 velocity{0, 2};
    ode->GetDirections(dirs, velocity, {0, 0});
    EXPECT_EQ(velocity[0], std::numbers::pi / 2);
    ASSERT_EQ(dirs.Last, 0);
    EXPECT_NEAR(dirs.Items[0][1], 1.05, 1e-12);
    ASSERT_FALSE(Form.StatusTexts.empty());
    EXPECT_EQ(Form.StatusTexts.back(), "Encontrado un punto malo, probablemente singular");
    EXPECT_EQ(Form.Beeps, 0);
}

TEST_F(OdeNsTest, ConstantCurvatureClosesOnACircle) {
    Load(false, "x - 1.05", "UVWX", 7);
    auto ode = Make(20);
    ode->DrawSolution({0, 0}, {1, 0});
    EXPECT_EQ(Form.Begins, 1);
    EXPECT_EQ(Form.Ends, 1);
    ASSERT_EQ(ode->SolutionCurves.Last, 0);
    const cv2D& c = ode->SolutionCurves.Items[0];
    ASSERT_GE(c.Last, 50);
    // Turning left of the drag (1, 0): centre (0, 1/1.05).
    const Vector2 centre{0, 1 / 1.05};
    for (std::int32_t j = 0; j <= c.Last; ++j)
        EXPECT_NEAR(std::hypot(c.Points[j][0] - centre[0], c.Points[j][1] - centre[1]), 1 / 1.05, 1e-6) << j;
    EXPECT_NEAR(SweptAngle(c, centre), 2 * std::numbers::pi, 0.05);
    // Drawn at once.
    bool inked = false;
    for (int x = 0; x < 500 && !inked; ++x)
        inked = (Form.CurvesBm->ScanLine(249)[x] & 0xFFFFFFu) != 0xFFFFFFu;
    EXPECT_TRUE(inked);

    // Curvature 25 is beyond the bound 20: nothing, and no bracket.
    Load(false, "x - 25", "UVWX", 7);
    ode->DrawSolution({0, 0}, {1, 0});
    EXPECT_EQ(ode->SolutionCurves.Last, 0);
    EXPECT_EQ(Form.Begins, 1);
    // A zero drag gives no direction.
    Load(false, "x - 1.05", "UVWX", 7);
    ode->DrawSolution({0, 0}, {0, 0});
    EXPECT_EQ(Form.Begins, 1);
}

TEST_F(OdeNsTest, OnlyPassesThatProduceACurveAreDrawn) {
    Load(false, "x - 1.05", "UVWX", 7);
    auto ode = Make(20);
    // A start outside the domain is refused before any bracket.
    ode->DrawSolution({3, 0}, {1, 0});
    EXPECT_EQ(ode->SolutionCurves.Last, -1);
    EXPECT_EQ(Form.Begins, 0);

    ode->DrawSolution({0, 0}, {1, 0});
    ASSERT_EQ(ode->SolutionCurves.Last, 0);
    Form.CurvesBm->Fill(0xFFFFFFFFu);
    // F nearly constant: a curvature is found and the state is accepted, but the tangent
    // is too short for the pass to start. The circle before must not be drawn again.
    Load(false, "0.00000000000001*(x-1.03)", "UVWX", 7);
    ode->DrawSolution({0.5, 0}, {1, 0});
    EXPECT_EQ(Form.Begins, 2);
    EXPECT_EQ(ode->SolutionCurves.Last, 0);
    for (int y = 0; y < 500; y += 3)
        for (int x = 0; x < 500; ++x)
            ASSERT_EQ(Form.CurvesBm->ScanLine(y)[x], 0xFFFFFFFFu) << x << "," << y;
}

TEST_F(OdeNsTest, TangentIsAUnitVectorPointingForward) {
    // F = x - u: x' = F_u cos w / F_x ... the unnormalised tangent is (c, s, x, cos w).
    Load(false, "x - u", "UVWX", 7);
    auto ode = Make(20);
    const std::array<double, 4> y{0.5, 0, 0.3, 0.5};
    std::array<double, 4> f{};
    ASSERT_TRUE(ode->Derivative(f, y));
    const double c = std::cos(0.3), s = std::sin(0.3);
    const double n = std::sqrt(c * c + s * s + 0.25 + c * c);
    const double expected[4] = {c / n, s / n, 0.5 / n, c / n};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(f[i], expected[i], 1e-15) << i;
    // F_x < 0: the same tangent, still forward in (u, v).
    Load(false, "u - x", "UVWX", 7);
    ASSERT_TRUE(ode->RHS(f, y));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(f[i], expected[i], 1e-15) << i;
    ode->Direction = -1;
    ASSERT_TRUE(ode->RHS(f, y));
    EXPECT_NEAR(f[0], -expected[0], 1e-15);
    // A singular point of F: no tangent.
    Load(false, "x^2 + u^2", "UVWX", 7);
    EXPECT_FALSE(ode->RHS(f, std::array<double, 4>{0, 0, 1, 0}));
}

TEST_F(OdeNsTest, ProjectionOntoTheCurvatureEquation) {
    Load(false, "x - 1.05", "UVWX", 7);
    auto ode = Make(20);
    std::array<double, 4> on{0.2, 0.3, 1, 1.05};
    const std::array<double, 4> before = on;
    ode->Project(on);
    EXPECT_EQ(std::memcmp(on.data(), before.data(), sizeof on), 0);
    for (double x : {1.2, 0.9}) {
        std::array<double, 4> off{0.2, 0.3, 1, x};
        ode->Project(off);
        EXPECT_NEAR(off[3], 1.05, 1e-15) << x;
        EXPECT_EQ(off[0], 0.2);
    }
    std::array<double, 4> nan{0.2, 0.3, 1, std::numeric_limits<double>::quiet_NaN()};
    ode->Project(nan);
    EXPECT_EQ(nan[0], FailedProjectionU);
    EXPECT_FALSE(ode->Inside(nan));
    // No zero at all: F = x^2 + 1 never vanishes.
    Load(false, "x^2 + 1", "UVWX", 7);
    std::array<double, 4> none{0.2, 0.3, 1, 0.5};
    ode->Project(none);
    EXPECT_EQ(none[0], FailedProjectionU);
}

TEST_F(OdeNsTest, PointTestsClosureAndDistance) {
    auto ode = Make(20);
    struct Case {
        std::array<double, 4> y;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0, 499.9, 9.9e6}, true},
        {{0, 0, 500, 0}, false},
        {{0, 0, -500, 0}, false},
        {{0, 0, 0, 1e7}, false},
        {{2, 0, 0, 0}, false},
        {{0, -2, 0, 0}, false},
        {{FailedProjectionU, 0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ode->Inside(c.y), c.inside) << c.y[0] << " " << c.y[2] << " " << c.y[3];

    const std::array<double, 4> start{0, 0, 0, 1};
    const double L = ode->PixelLength;
    // Start within 5 pixel lengths of the segment, curvature within 1 per cent.
    EXPECT_TRUE(ode->CurveClosed(start, std::array<double, 4>{-0.01, 4 * L, 6.28, 1.004},
                                 std::array<double, 4>{0.01, 4 * L, 6.29, 1.004}));
    EXPECT_FALSE(ode->CurveClosed(start, std::array<double, 4>{-0.01, 6 * L, 6.28, 1},
                                  std::array<double, 4>{0.01, 6 * L, 6.29, 1}));
    EXPECT_FALSE(ode->CurveClosed(start, std::array<double, 4>{-0.01, L, 6.28, 1.03},
                                  std::array<double, 4>{0.01, L, 6.29, 1.03}));
    // Curvature 0 never closes.
    EXPECT_FALSE(ode->CurveClosed(std::array<double, 4>{0, 0, 0, 0}, std::array<double, 4>{-0.01, 0, 0, 0},
                                  std::array<double, 4>{0.01, 0, 0, 0}));

    EXPECT_EQ(ode->Distance(std::array<double, 4>{0, 0, 0, 0}, std::array<double, 4>{1, 2, 2, 7}), 3);
}

TEST_F(OdeNsTest, FactoryMakesTheArcLengthSecondOrderKind) {
    EXPECT_NE(dynamic_cast<TOdeNs*>(CreateOde(7).get()), nullptr);
}

} // namespace
