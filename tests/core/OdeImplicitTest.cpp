#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "OdeKindFixture.h"
#include "equations/FOde.h"
#include "equations/FOdeImplicit.h"

namespace {

class OdeIfTest : public OdeKindTest {
protected:
    // u'^2 + v'^2 = 1 with u' = u: through u = 0 only the vertical lines u = 0.
    void LoadUnitSpeed() {
        Load(false, "u'^2+v'^2-1", "UVWX", 2);
        Load(true, "u'-u", "UVWX", 2);
    }
    std::unique_ptr<TOdeIf> Make(double b, double half = 2) {
        auto ode = std::make_unique<TOdeIf>();
        ode->SetBounds({-half, -half, -b}, {half, half, b});
        return ode;
    }
    static Directions At(TOde& ode, const Vector2& point) {
        Directions dirs;
        Vector2 velocity{0, 0};
        ode.GetDirections(dirs, velocity, point);
        return dirs;
    }
};

TEST_F(OdeIfTest, DirectionsAreTheCommonZerosOfTheVelocities) {
    LoadUnitSpeed();
    auto ode = Make(2);
    struct Case {
        Vector2 Point;
        double P, Q;
    };
    const Case cases[] = {
        {{0, 0}, 0, 1}, {{0.5, 0}, 0.5, std::sqrt(0.75)}, {{-0.5, 1.5}, -0.5, std::sqrt(0.75)}};
    for (const Case& c : cases) {
        const Directions dirs = At(*ode, c.Point);
        ASSERT_EQ(dirs.Last, 1) << c.Point[0];
        ASSERT_EQ(dirs.Items.size(), 2u);
        EXPECT_EQ(ode->BaseState[0], c.Point[0]);
        EXPECT_EQ(ode->BaseState[1], c.Point[1]);
        bool up = false, down = false;
        for (const Vector2& d : dirs.Items) {
            EXPECT_NEAR(d[0], c.P, 1e-7);
            EXPECT_NEAR(std::fabs(d[1]), c.Q, 1e-7);
            (d[1] > 0 ? up : down) = true;
        }
        EXPECT_TRUE(up && down);
    }
    // |u'| = |u| > b: no admissible velocity, and the caller's list is left alone.
    Directions dirs;
    dirs.Last = -1;
    dirs.Items.resize(3);
    Vector2 velocity{0, 0};
    Make(0.5)->GetDirections(dirs, velocity, {1, 0});
    EXPECT_EQ(dirs.Last, -1);
    EXPECT_EQ(dirs.Items.size(), 3u);
    // A bound that spans nothing finds nothing, and at once.
    for (double b : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        Make(b)->GetDirections(dirs, velocity, {0, 0});
        EXPECT_EQ(dirs.Last, -1) << b;
    }
}

TEST_F(OdeIfTest, ClickTracesEachDirectionBothWaysInItsOwnBracket) {
    LoadUnitSpeed();
    auto ode = Make(2);
    ode->DrawSolution({0, 0}, {5, 5});
    EXPECT_EQ(Form.Begins, 2);
    EXPECT_EQ(Form.Ends, 2);
    EXPECT_FALSE(Form.Computing());
    ASSERT_EQ(ode->SolutionCurves.Last, 3);
    double vMin = 0, vMax = 0;
    for (std::int32_t i = 0; i <= 3; ++i) {
        const cv2D& c = ode->SolutionCurves.Items[i];
        ASSERT_GE(c.Last, 10);
        EXPECT_EQ(c.Points[0], (Vector2{0, 0}));
        for (std::int32_t j = 0; j <= c.Last; ++j) {
            EXPECT_NEAR(c.Points[j][0], 0, 1e-8);
            vMin = std::min(vMin, c.Points[j][1]);
            vMax = std::max(vMax, c.Points[j][1]);
        }
    }
    // The lines run to the border at v = -2 and v = 2.
    EXPECT_LT(vMin, -1.9);
    EXPECT_GT(vMax, 1.9);
    // Each pass is drawn at once: the back buffer is no longer white along u = 0.
    const TColor32* row = Form.CurvesBm->ScanLine(100);
    EXPECT_NE(row[249] & 0xFFFFFFu, 0xFFFFFFu);

    // No admissible velocity: nothing, and no busy state.
    auto small = Make(0.5);
    small->DrawSolution({0, 0}, {0, 0});
    EXPECT_EQ(small->SolutionCurves.Last, -1);
    EXPECT_EQ(Form.Begins, 2);
    // A start on the border: the solver runs, nothing is traced.
    ode->DrawSolution({0, 2}, {0, 0});
    EXPECT_EQ(ode->SolutionCurves.Last, 3);
    EXPECT_EQ(Form.Begins, 2);
}

TEST_F(OdeIfTest, ClosedCurvesAndTheStopRequest) {
    // Speed r tangent to the circles about the origin: two directions, each a circle.
    Load(false, "u'^2 + v'^2 - u^2 - v^2", "UVWX", 2);
    Load(true, "u u' + v v'", "UVWX", 2);
    auto ode = Make(2);
    const double turn = 2 * std::numbers::pi;
    // Each direction closes after one turn, so no backward pass follows.
    ode->DrawSolution({1, 0}, {0, 0});
    ASSERT_EQ(ode->SolutionCurves.Last, 1);
    for (int i = 0; i < 2; ++i) {
        const cv2D& c = ode->SolutionCurves.Items[i];
        EXPECT_NEAR(std::fabs(SweptAngle(c, {0, 0})), turn, 0.05) << i;
        for (std::int32_t j = 0; j <= c.Last; ++j)
            EXPECT_NEAR(std::hypot(c.Points[j][0], c.Points[j][1]), 1, 1e-8);
    }

    // A stop at the first poll ends the first direction's forward pass and, since the
    // flag stays set, its backward pass; the next bracket clears it, and the second
    // direction runs its full turn.
    ode->Clear(true, false, false);
    Form.Polls = 0;
    Form.StopAtPoll = 1;
    ode->DrawSolution({1, 0}, {0, 0});
    ASSERT_EQ(ode->SolutionCurves.Last, 2);
    EXPECT_LT(std::fabs(SweptAngle(ode->SolutionCurves.Items[0], {0, 0})), 0.75 * turn);
    EXPECT_LT(std::fabs(SweptAngle(ode->SolutionCurves.Items[1], {0, 0})), 0.75 * turn);
    EXPECT_NEAR(std::fabs(SweptAngle(ode->SolutionCurves.Items[2], {0, 0})), turn, 0.05);
    EXPECT_EQ(Form.Begins, 4);
    EXPECT_EQ(Form.Ends, 4);
}

double Refuse(void*, const double*, std::int64_t) {
    throw std::runtime_error("singular");
}

TEST_F(OdeIfTest, SolverFailureIsReportedWithoutBeep) {
    LoadUnitSpeed();
    auto ode = Make(2);
    EvaluatorF->ValueFunction.Code = Refuse;
    Directions dirs;
    dirs.Items.resize(2);
    Vector2 velocity{0, 0};
    ode->GetDirections(dirs, velocity, {0, 0});
    EXPECT_EQ(dirs.Last, -1);
    EXPECT_EQ(dirs.Items.size(), 2u);
    ASSERT_FALSE(Form.StatusTexts.empty());
    EXPECT_EQ(Form.StatusTexts.back(), "Encontrado un punto malo, probablemente singular");
    EXPECT_EQ(Form.Beeps, 0);
    ode->DrawSolution({0, 0}, {0, 0});
    EXPECT_EQ(ode->SolutionCurves.Last, -1);
    EXPECT_EQ(Form.Begins, 0);
}

TEST_F(OdeIfTest, RightHandSideFollowsTheCurveAndFailsOnTheDiscriminant) {
    // u'^2 = u: through u = 1/4 the velocity u' = 1/2 gives p' = 1/2 (u = t^2/4 + ...).
    Load(false, "u'^2-u", "UVWX", 2);
    Load(true, "v'-1", "UVWX", 2);
    auto ode = Make(2);
    std::array<double, 4> f{};
    const std::array<double, 4> y{0.25, 0, 0.5, 1};
    ASSERT_TRUE(ode->RHS(f, y));
    EXPECT_NEAR(f[0], 0.5, 1e-15);
    EXPECT_NEAR(f[1], 1, 1e-15);
    EXPECT_NEAR(f[2], 0.5, 1e-14);
    EXPECT_NEAR(f[3], 0, 1e-15);
    ode->Direction = -1;
    ASSERT_TRUE(ode->RHS(f, y));
    EXPECT_NEAR(f[0], -0.5, 1e-15);
    EXPECT_NEAR(f[2], -0.5, 1e-14);
    // On u = u' = 0 the determinant 2u' vanishes.
    EXPECT_FALSE(ode->RHS(f, std::array<double, 4>{0, 0, 0, 1}));
}

TEST_F(OdeIfTest, DiscriminantIsTracedInGrey) {
    // det = 2u' = 0 on F = 0 means u = 0: the line u = 0 for every v.
    Load(false, "u'^2-u", "UVWX", 2);
    Load(true, "v'", "UVWX", 2);
    auto ode = Make(2, 1);
    ode->ComputeDiscriminant();
    EXPECT_EQ(Form.Begins, 1);
    EXPECT_EQ(Form.Ends, 1);
    ASSERT_GE(ode->Discriminant.Last, 0);
    std::vector<bool> covered(20, false);
    std::size_t count = 0;
    for (std::int32_t i = 0; i <= ode->Discriminant.Last; ++i) {
        const cv2D& c = ode->Discriminant.Items[i];
        EXPECT_EQ(c.Color, 0xFFC8C8C8u);
        for (std::int32_t j = 0; j <= c.Last; ++j) {
            ++count;
            EXPECT_NEAR(c.Points[j][0], 0, 1e-6);
            const double v = c.Points[j][1];
            EXPECT_LT(std::fabs(v), 1);
            covered[std::min(19, static_cast<int>((v + 1) * 10))] = true;
        }
    }
    EXPECT_GT(count, 50u);
    for (int k = 1; k < 19; ++k)
        EXPECT_TRUE(covered[k]) << "v near " << (k - 9.5) / 10;

    // On screen it is drawn 2 pixels wide in its grey over the other curves.
    ode->Paint(1);
    const TColor32* row = Form.CurvesBm->ScanLine(250);
    EXPECT_EQ(row[249] & 0xFFFFFFu, 0xC8C8C8u);

    // Deleting it keeps the records, each empty with room for 50 points.
    const std::int32_t last = ode->Discriminant.Last;
    ode->Clear(false, true, false);
    EXPECT_EQ(ode->Discriminant.Last, last);
    for (const cv2D& c : ode->Discriminant.Items) {
        EXPECT_EQ(c.Last, -1);
        EXPECT_EQ(c.Points.size(), 50u);
    }
    // A new trace starts the list afresh.
    ode->ComputeDiscriminant();
    EXPECT_GE(ode->Discriminant.Last, 0);
    EXPECT_GE(ode->Discriminant.Items[0].Last, 1);
}

TEST_F(OdeIfTest, PageDrawsTheDiscriminantBetweenSolutionsAndAuxiliaryCurves) {
    Load(false, "u'^2-u", "UVWX", 2);
    Load(true, "v'", "UVWX", 2);
    auto ode = Make(2, 1);
    ode->ComputeDiscriminant();
    ASSERT_GE(ode->Discriminant.Last, 0);
    // A red solution across the discriminant at v = 0, a dashed auxiliary curve on it.
    ode->AddCurvePoint(std::array<double, 2>{-0.9, 0}, true);
    ode->AddCurvePoint(std::array<double, 2>{0.9, 0}, false);
    ode->SolutionCurves.Items[0].Color = 0xFF0000FFu;
    ode->AddAuxCurvePoint(std::array<double, 2>{0, -0.9}, true);
    ode->AddAuxCurvePoint(std::array<double, 2>{0, 0.9}, false);
    const double transform[4] = {ode->PixelsPerU, ode->XAtU0, ode->PixelsPerV, ode->YAtV0};

    TPageBitmap page(1000, 1000);
    page.Fill(0xFFFFFFFFu);
    ode->PaintTo(page, {0, 0, 1000, 1000});
    EXPECT_EQ(ode->PixelsPerU, transform[0]);
    EXPECT_EQ(ode->XAtU0, transform[1]);
    EXPECT_EQ(ode->PixelsPerV, transform[2]);
    EXPECT_EQ(ode->YAtV0, transform[3]);

    auto rgb = [&](int x, int y) { return page.ScanLine(y)[x] & 0xFFFFFFu; };
    auto grey = [&](int x, int y) {
        const TColor32 c = rgb(x, y);
        const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        return r == g && g == b && r > 150 && r < 250;
    };
    // 1.5 x 3 pixels wide where no dash covers it: five or six touched columns (4 for 3 wide).
    int widest = 0, black = 0;
    for (int y = 100; y < 400; ++y) {
        int touched = 0;
        for (int x = 490; x <= 510; ++x)
            touched += rgb(x, y) != 0xFFFFFFu;
        widest = std::max(widest, touched);
        black += rgb(500, y) == 0;
    }
    EXPECT_GE(widest, 5);
    EXPECT_LE(widest, 6);
    // The dashes lie over the grey.
    EXPECT_GT(black, 50);
    EXPECT_LT(black, 250);
    // The grey lies over the red solution where they cross.
    EXPECT_TRUE(grey(499, 500)) << std::hex << rgb(499, 500);
    EXPECT_TRUE(grey(501, 500)) << std::hex << rgb(501, 500);
    EXPECT_EQ(rgb(300, 500) & 0xFF, 0xFFu);
    EXPECT_LT((rgb(300, 500) >> 8) & 0xFF, 0x40u);
}

TEST_F(OdeIfTest, DiscriminantWaitsForTheBounds) {
    LoadUnitSpeed();
    TOdeIf ode;
    EXPECT_EQ(ode.EquationTable.size(), 3u);
    EXPECT_EQ(ode.Discriminant.Items.size(), 20u);
    EXPECT_EQ(ode.Discriminant.Last, -1);
    ode.ComputeDiscriminant();
    EXPECT_EQ(ode.Discriminant.Last, -1);
    EXPECT_EQ(Form.Begins, 0);
}

TEST_F(OdeIfTest, DiscriminantGradientMatchesCentralDifferences) {
    Load(false, "u u'^2 + sin(v) u' v' + v'^3 + u v", "UVWX", 2);
    Load(true, "exp(u v') u' + cos(u') v + v v'^2 - u^2 v'", "UVWX", 2);
    auto ode = Make(2);
    const Point4 points[] = {{0.3, -0.7, 0.4, 1.1}, {-1.2, 0.5, -0.8, 0.2}, {0.9, 1.3, 1.5, -0.6}};
    for (const Point4& x : points) {
        Point4 g{};
        ode->GradDiscriminant(g, x);
        const double h = 1e-5;
        for (int k = 0; k < 4; ++k) {
            Point4 a = x, b = x;
            a[k] += h;
            b[k] -= h;
            double fa = 0, fb = 0;
            ode->EvalDiscriminant(fa, a);
            ode->EvalDiscriminant(fb, b);
            const double numeric = (fa - fb) / (2 * h);
            EXPECT_NEAR(g[k], numeric, 1e-6 * std::max(1.0, std::fabs(numeric))) << k;
        }
        // The determinant itself against the gradients of F and G.
        Point4 gF{}, gG{};
        ode->GradF(gF, x);
        ode->GradG(gG, x);
        double det = 0;
        ode->EvalDiscriminant(det, x);
        EXPECT_DOUBLE_EQ(det, gF[2] * gG[3] - gF[3] * gG[2]);
    }
}

TEST_F(OdeIfTest, ProjectionLandsOnTheSurfaceOrMarksTheFailure) {
    LoadUnitSpeed();
    auto ode = Make(2);
    // On the surface: left bit for bit.
    std::array<double, 4> on{0.6, 0.3, 0.6, 0.8};
    const std::array<double, 4> before = on;
    ode->Project(on);
    EXPECT_EQ(std::memcmp(on.data(), before.data(), sizeof on), 0);
    // Near it: moved onto F = G = 0.
    std::array<double, 4> near{0.6, 0.3, 0.61, 0.79};
    ode->Project(near);
    double f = 0, g = 0;
    ode->EvalF(f, {near[0], near[1], near[2], near[3]});
    ode->EvalG(g, {near[0], near[1], near[2], near[3]});
    EXPECT_LT(std::hypot(f, g), 1e-13);
    EXPECT_TRUE(ode->Inside(near));
    // A residual that is not a number fails.
    std::array<double, 4> nan{0.6, 0.3, std::numeric_limits<double>::quiet_NaN(), 0.8};
    ode->Project(nan);
    EXPECT_EQ(nan[0], FailedProjectionU);

    // Parallel gradients: the Gram determinant vanishes.
    Load(false, "u'+v'-1", "UVWX", 2);
    Load(true, "u'+v'-2", "UVWX", 2);
    std::array<double, 4> off{0.1, 0.2, 0.3, 0.4};
    ode->Project(off);
    EXPECT_EQ(off[0], 1511724757.0);
    EXPECT_FALSE(ode->Inside(off));
    // The failure value is refused even by a domain that holds it.
    ode->SetBounds({-2e9, -2e9, -2}, {2e9, 2e9, 2});
    EXPECT_FALSE(ode->Inside(off));
    EXPECT_TRUE(ode->Inside(std::array<double, 4>{1511724756.0, 0, 0, 0}));
}

TEST_F(OdeIfTest, FactoryMakesTheImplicitKinds) {
    EXPECT_NE(dynamic_cast<TOdeIf*>(CreateOde(2).get()), nullptr);
    EXPECT_NE(dynamic_cast<TOdeIs*>(CreateOde(3).get()), nullptr);
}

TEST_F(OdeIfTest, WithoutCompiledFormulasNothingIsFound) {
    // Evaluators that hold no code give NaN; without evaluators the kinds see NaN too.
    for (bool freed : {false, true}) {
        if (freed) FreeGlobalEvaluators();
        for (int kind : {2, 3, 7}) {
            auto ode = CreateOde(kind);
            ode->SetBounds({-2, -2, -20}, {2, 2, 20});
            Directions dirs;
            Vector2 velocity{1, 1};
            ode->GetDirections(dirs, velocity, {0.5, 0.5});
            EXPECT_EQ(dirs.Last, -1) << kind;
            ode->DrawSolution({0.5, 0.5}, {1, 1});
            EXPECT_EQ(ode->SolutionCurves.Last, -1) << kind;
        }
        auto ode = Make(20);
        ode->ComputeDiscriminant();
        EXPECT_EQ(ode->Discriminant.Last, -1);
    }
    EXPECT_FALSE(Form.Computing());
}

// ---------------------------------------------------------------------------------------

class OdeIsTest : public OdeKindTest {
protected:
    std::unique_ptr<TOdeIs> Make(double b) {
        auto ode = std::make_unique<TOdeIs>();
        ode->SetBounds({-2, -2, -b}, {2, 2, b});
        return ode;
    }
};

TEST_F(OdeIsTest, ConstantAccelerationTracesTheParabola) {
    Load(false, "u''-1", "UVWXYZ", 3);
    Load(true, "v''", "UVWXYZ", 3);
    auto ode = Make(20);
    const Vector2 states[][2] = {{{0, 0}, {0, 1}}, {{1.5, -0.3}, {-4, 2}}, {{-1, 1}, {0, 0}}};
    for (const auto& s : states) {
        Directions dirs;
        Vector2 velocity = s[1];
        ode->GetDirections(dirs, velocity, s[0]);
        ASSERT_EQ(dirs.Last, 0);
        EXPECT_NEAR(dirs.Items[0][0], 1, 1e-7);
        EXPECT_NEAR(dirs.Items[0][1], 0, 1e-7);
        EXPECT_EQ(ode->BaseState, (std::array<double, 4>{s[0][0], s[0][1], s[1][0], s[1][1]}));
    }

    ode->DrawSolution({0, 0}, {0, 1});
    EXPECT_EQ(Form.Begins, 1);
    EXPECT_EQ(Form.Ends, 1);
    ASSERT_EQ(ode->SolutionCurves.Last, 0);
    const cv2D& c = ode->SolutionCurves.Items[0];
    ASSERT_GE(c.Last, 20);
    for (std::int32_t j = 0; j <= c.Last; ++j) {
        const Vector2& p = c.Points[j];
        EXPECT_NEAR(p[0], p[1] * p[1] / 2, 1e-8) << j;
    }
    // It runs forward until it leaves the domain through u = 2 (v = 2).
    EXPECT_GT(c.Points[c.Last][1], 1.9);

    // (1, 0) lies outside [-0.5, 0.5]^2: nothing at all.
    auto small = Make(0.5);
    small->DrawSolution({0, 0}, {0, 1});
    EXPECT_EQ(small->SolutionCurves.Last, -1);
    EXPECT_EQ(Form.Begins, 1);
}

TEST_F(OdeIsTest, HarmonicMotionClosesOnTheUnitCircle) {
    Load(false, "u''+u", "UVWXYZ", 3);
    Load(true, "v''+v", "UVWXYZ", 3);
    auto ode = Make(20);
    ode->DrawSolution({1, 0}, {0, 1});
    ASSERT_EQ(ode->SolutionCurves.Last, 0);
    const cv2D& c = ode->SolutionCurves.Items[0];
    for (std::int32_t j = 0; j <= c.Last; ++j)
        EXPECT_NEAR(std::hypot(c.Points[j][0], c.Points[j][1]), 1, 1e-6) << j;
    // Closed after one turn, not run round again.
    EXPECT_NEAR(SweptAngle(c, {0, 0}), 2 * std::numbers::pi, 0.05);
}

TEST_F(OdeIsTest, RightHandSideAndItsDeterminant) {
    // F = u'' - u v'' ... with det = F_4 G_5 - F_5 G_4.
    Load(false, "u''+u'^2", "UVWXYZ", 3);
    Load(true, "v''-u", "UVWXYZ", 3);
    auto ode = Make(20);
    std::array<double, 6> f{};
    // u''' = -2u'u'', v''' = u'.
    const std::array<double, 6> y{0.5, 0.1, 0.3, -0.2, -0.09, 0.5};
    ASSERT_TRUE(ode->RHS(f, y));
    const double expected[6] = {0.3, -0.2, -0.09, 0.5, -2 * 0.3 * -0.09, 0.3};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(f[i], expected[i], 1e-14) << i;
    ode->Direction = -1;
    ASSERT_TRUE(ode->RHS(f, y));
    EXPECT_NEAR(f[5], -0.3, 1e-14);
    // Second derivatives that the equations leave free: no derivative.
    Load(false, "u''+v''", "UVWXYZ", 3);
    Load(true, "u''+v''-1", "UVWXYZ", 3);
    EXPECT_FALSE(ode->RHS(f, y));
}

TEST_F(OdeIsTest, ProjectionAndDistance) {
    Load(false, "u''-1", "UVWXYZ", 3);
    Load(true, "v''", "UVWXYZ", 3);
    auto ode = Make(20);
    std::array<double, 6> on{0.5, 0.5, 1, 2, 1, 0};
    const std::array<double, 6> before = on;
    ode->Project(on);
    EXPECT_EQ(std::memcmp(on.data(), before.data(), sizeof on), 0);
    std::array<double, 6> near{0.5, 0.5, 1, 2, 1.01, -0.02};
    ode->Project(near);
    EXPECT_NEAR(near[4], 1, 1e-15);
    EXPECT_NEAR(near[5], 0, 1e-15);

    Load(false, "u''+v''-1", "UVWXYZ", 3);
    Load(true, "u''+v''-2", "UVWXYZ", 3);
    ode->Project(near);
    EXPECT_EQ(near[0], FailedProjectionU);
    EXPECT_FALSE(ode->Inside(near));

    const std::array<double, 6> zero{};
    EXPECT_EQ(ode->Distance(zero, std::array<double, 6>{3, 4, 0, 0, 0, 0}), 5);
    for (int k = 2; k < 6; ++k) {
        std::array<double, 6> b{};
        b[k] = 1;
        EXPECT_DOUBLE_EQ(ode->Distance(zero, b), std::log(2.0)) << k;
    }
}

} // namespace
