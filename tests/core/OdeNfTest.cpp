/*
 * Tests TOdeNf, kind 6, whose formula F(u, v, w) admits at a plane point the directions (cos w,
 * sin w) for the angles w in [-b, b] where F = 0. A curve follows the unit tangent while w moves
 * along the surface F = 0. Make compiles F into EvaluatorF and sets the angle range as the third
 * bound. The tests cover the angle search, the plane and surface right-hand sides, projection onto
 * F = 0, the fold (discriminant) curves, growth of the space-curve lists, the
 * Surface->ExportCurves hook, and painting to screen and page. SetUp saves the global CurveColor;
 * TearDown restores it and drops CurrentOde before the base fixture frees the singletons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "OdeKindFixture.h"
#include "equations/FOdeNf.h"
#include "equations/FSurface.h"
#include "platform/TPageBitmap.h"
#include "windows/core/FGPickerGlobals.h"

namespace {

constexpr double Pi = std::numbers::pi;

class OdeNfTest : public OdeKindTest {
protected:
    void SetUp() override {
        OdeKindTest::SetUp();
        SavedCurveColor = CurveColor;
    }
    void TearDown() override {
        CurveColor = SavedCurveColor;
        CurrentOde.reset();
        OdeKindTest::TearDown();
    }
    TColor32 SavedCurveColor = 0;

    // Each call reloads EvaluatorF, so it replaces the formula for every TOdeNf still alive. The
    // plane is the square [lo, hi]^2 and the angle runs over [-b, b].
    std::unique_ptr<TOdeNf> Make(const char* F, double b, double lo = -2, double hi = 2) {
        Load(false, F, "UVW", 6);
        auto ode = std::make_unique<TOdeNf>();
        ode->SetBounds({lo, lo, -b}, {hi, hi, b});
        return ode;
    }

    // This kind returns each admissible angle as (angle, 0); the velocity argument is only a
    // placeholder here.
    static std::vector<double> Angles(TOdeNf& ode, Vector2 p) {
        Directions dirs;
        Vector2 unused{0, 0};
        ode.GetDirections(dirs, unused, p);
        std::vector<double> out;
        for (std::int32_t i = 0; i <= dirs.Last; ++i) {
            EXPECT_EQ(dirs.Items[i][1], 0);
            out.push_back(dirs.Items[i][0]);
        }
        return out;
    }

    // Largest distance of the points of the curves 0 .. Last from the line through P
    // along (cos a, sin a).
    template <class List> static double OffLine(const List& list, Vector2 P, double a) {
        double worst = 0;
        for (std::int32_t i = 0; i <= list.Last; ++i)
            for (std::int32_t j = 0; j <= list.Items[i].Last; ++j) {
                const auto& q = list.Items[i].Points[j];
                worst = std::max(worst, std::fabs((q[0] - P[0]) * std::sin(a) - (q[1] - P[1]) * std::cos(a)));
            }
        return worst;
    }
};

// TearDown resets CurrentOde, so the object made here does not outlive the evaluators.
TEST_F(OdeNfTest, FactoryMakesKindSix) {
    ReplaceCurrentOde(6);
    EXPECT_NE(dynamic_cast<TOdeNf*>(CurrentOde.get()), nullptr);
}

// sin(w) on [-pi, pi] has zeros at both ends and at 0. For w^2 - u at u = 1.44 the zeros are w =
// +-1.2, and at u = -0.5 there are none. With b = 0 the range is the single angle 0, a zero only
// where u = 0.
TEST_F(OdeNfTest, AdmissibleAnglesAreTheZerosOfFInTheBoundInIncreasingOrder) {
    struct Case {
        const char* F;
        double b;
        Vector2 Point;
        std::vector<double> Expected;
        double Tol;
    };
    const Case cases[] = {
        {"w - 0.5", Pi, {0, 0}, {0.5}, 1e-15}, {"sin(w)", Pi, {0, 0}, {-Pi, 0, Pi}, 1e-12},
        {"w - 7", Pi, {0, 0}, {}, 0},          {"w^2 - u", 2, {1.44, 0}, {-1.2, 1.2}, 1e-9},
        {"w^2 - u", 2, {-0.5, 0}, {}, 0},      {"w + u", 0, {0, 0}, {0}, 0},
        {"w + u", 0, {1, 0}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.F);
        auto ode = Make(c.F, c.b);
        const std::vector<double> got = Angles(*ode, c.Point);
        ASSERT_EQ(got.size(), c.Expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.Expected[i], c.Tol) << i;
    }
}

// 402 samples split [-pi, pi] into 401 intervals, hence the tolerance 2 pi/401 of one interval. A
// linear F needs one more evaluation to pin its root, and the steep step stays within
// RefineEvaluations extra.
TEST_F(OdeNfTest, LinearFIsSolvedAtTheFirstEstimateAndSteepFStaysBounded) {
    auto ode = Make("w - 0.5", Pi);
    ode->Evaluations = 0;
    Angles(*ode, {0, 0});
    EXPECT_EQ(ode->Evaluations, 402 + 1);
    // A step in w that the regula falsi approaches from one side only.
    ode = Make("atan(1000000000*(w - 0.3))", Pi);
    ode->Evaluations = 0;
    const std::vector<double> got = Angles(*ode, {0, 0});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0], 0.3, 2 * Pi / 401);
    EXPECT_LE(ode->Evaluations, 402 + TOdeNf::RefineEvaluations);
}

TEST_F(OdeNfTest, RightHandSideIsTheUnitTangentWithTheAngleFromTheSurface) {
    // F = w - u: w' = -(F_u cos w)/F_w = cos w.
    auto ode = Make("w - u", Pi);
    const double y[3] = {0.3, 0.1, 0.3};
    double f[3];
    ode->Direction = 1;
    ASSERT_TRUE(ode->RHS(f, y));
    EXPECT_NEAR(f[0], std::cos(0.3), 1e-15);
    EXPECT_NEAR(f[1], std::sin(0.3), 1e-15);
    EXPECT_NEAR(f[2], std::cos(0.3), 1e-12);
    ode->Direction = -1;
    ASSERT_TRUE(ode->RHS(f, y));
    EXPECT_NEAR(f[0], -std::cos(0.3), 1e-15);
    EXPECT_NEAR(f[2], -std::cos(0.3), 1e-12);
    // On the fold of w^2 - u the plane tangent does not exist.
    ode = Make("w^2 - u", 2);
    const double fold[3] = {0, 0.5, 0};
    EXPECT_FALSE(ode->RHS(f, fold));
}

// A point already on the plane stays exactly where it is. The origin moves along the gradient (1,
// 1, 1) to (1/3, 1/3, 1/3).
TEST_F(OdeNfTest, ProjectionMovesOntoTheSurfaceOrMarksTheFailure) {
    auto ode = Make("u + v + w - 1", Pi);
    double on[3] = {0.2, 0.3, 0.5};
    ode->Project(on);
    EXPECT_EQ(on[0], 0.2);
    EXPECT_EQ(on[1], 0.3);
    EXPECT_EQ(on[2], 0.5);
    double off[3] = {0, 0, 0};
    ode->Project(off);
    for (double x : off)
        EXPECT_NEAR(x, 1.0 / 3, 1e-12);
    // No gradient where F is not zero.
    ode = Make("u^2 + 1", Pi);
    double flat[3] = {0, 0.5, 0.5};
    ode->Project(flat);
    EXPECT_EQ(flat[0], FailedProjectionU);
    EXPECT_FALSE(ode->Inside(flat));
}

// The constant angle 0.5 gives a straight line through (0.3, -0.2). Forward it meets u = 2 at v of
// about 0.73; backward it meets u = -2 at v of about -1.46; both passes share one bracket.
TEST_F(OdeNfTest, ClickOnALinearSurfaceDrawsTheStraightLineBothWaysInOneBracket) {
    auto ode = Make("w - 0.5", Pi);
    ode->DrawSolution({0.3, -0.2}, {0, 0});
    EXPECT_EQ(Form.Begins, 1);
    EXPECT_EQ(Form.Ends, 1);
    ASSERT_EQ(ode->SolutionCurves.Last, 1);
    EXPECT_LT(OffLine(ode->SolutionCurves, {0.3, -0.2}, 0.5), 1e-9);
    // The forward pass runs along (cos 0.5, sin 0.5) to the border, the backward one
    // against it.
    const cv2D& fw = ode->SolutionCurves.Items[0];
    const cv2D& bw = ode->SolutionCurves.Items[1];
    EXPECT_NEAR(fw.Points[fw.Last][0], 2, 0.02);
    EXPECT_GT(fw.Points[fw.Last][1], -0.2);
    EXPECT_NEAR(bw.Points[bw.Last][0], -2, 0.02);
    EXPECT_LT(bw.Points[bw.Last][1], -0.2);
}

// w - 7 has no zero in [-pi, pi]. Clicks on the border are refused too, and none of these clicks
// opens a bracket.
TEST_F(OdeNfTest, ClickWithoutAnglesOrOnTheBorderDrawsNothingAndIsNeverBusy) {
    auto ode = Make("w - 7", Pi);
    ode->DrawSolution({0, 0}, {0, 0});
    EXPECT_EQ(ode->SolutionCurves.Last, -1);
    ode = Make("w - 0.5", Pi);
    for (Vector2 border : {Vector2{2, 0}, Vector2{0, -2}}) {
        ode->DrawSolution(border, {0, 0});
        EXPECT_EQ(ode->SolutionCurves.Last, -1);
    }
    EXPECT_EQ(Form.Begins, 0);
}

TEST_F(OdeNfTest, CirclesAboutTheOriginStayOnTheirRadius) {
    // u cos w + v sin w = 0: the tangent is perpendicular to the radius.
    auto ode = Make("u cos(w) + v sin(w)", 2);
    const std::vector<double> a = Angles(*ode, {1, 0});
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NEAR(a[0], -Pi / 2, 1e-9);
    EXPECT_NEAR(a[1], Pi / 2, 1e-9);
    ode->DrawSolution({1, 0}, {0, 0});
    ASSERT_GE(ode->SolutionCurves.Last, 1);
    double worst = 0, swept = 0;
    for (std::int32_t i = 0; i <= ode->SolutionCurves.Last; ++i) {
        const cv2D& c = ode->SolutionCurves.Items[i];
        for (std::int32_t j = 0; j <= c.Last; ++j)
            worst = std::max(worst, std::fabs(std::hypot(c.Points[j][0], c.Points[j][1]) - 1));
        swept = std::max(swept, std::fabs(SweptAngle(c, {0, 0})));
    }
    EXPECT_LT(worst, 1e-6);
    // The angle grows by 2 pi in a turn, so the start is not taken as closed there.
    EXPECT_GT(swept, 2 * Pi + 0.5);
}

// The fold of w^2 - u is where F = F_w = 0, namely u = w = 0, and it spans v over [-1, 1] in the
// discriminant's grey. From u = 0.25 the angles are +-0.5; the passes stop at the fold, so u stays
// at or above 0 and comes within 0.02 of it.
TEST_F(OdeNfTest, FoldOfAParabolicSurfaceIsTheDiscriminantAndEndsThePlaneCurves) {
    auto ode = Make("w^2 - u", 2, -1, 1);
    ode->ComputeDiscriminant();
    ASSERT_GE(ode->Discriminant3D.Last, 0);
    double vMin = 1, vMax = -1;
    for (std::int32_t i = 0; i <= ode->Discriminant3D.Last; ++i) {
        const cv3D& c = ode->Discriminant3D.Items[i];
        EXPECT_EQ(c.Color, 0xFFAAAAAAu);
        for (std::int32_t j = 0; j <= c.Last; ++j) {
            EXPECT_NEAR(c.Points[j][0], 0, 1e-6);
            EXPECT_NEAR(c.Points[j][2], 0, 1e-6);
            vMin = std::min(vMin, c.Points[j][1]);
            vMax = std::max(vMax, c.Points[j][1]);
        }
    }
    EXPECT_LT(vMin, -0.95);
    EXPECT_GT(vMax, 0.95);

    // Both angles at u = 0.25 run into the fold in one of their passes and stop there.
    ode->DrawSolution({0.25, 0}, {0, 0});
    ASSERT_GE(ode->SolutionCurves.Last, 1);
    double uMin = 1;
    for (std::int32_t i = 0; i <= ode->SolutionCurves.Last; ++i) {
        const cv2D& c = ode->SolutionCurves.Items[i];
        for (std::int32_t j = 0; j <= c.Last; ++j)
            uMin = std::min(uMin, c.Points[j][0]);
    }
    EXPECT_GE(uMin, 0);
    EXPECT_LT(uMin, 0.02);
}

// Clearing the discriminant empties every record but keeps the list length and each record's
// 50-point array. The solution curves survive until the first flag is set.
TEST_F(OdeNfTest, ClearingTheDiscriminantKeepsItsLengthWithEmptyRecords) {
    auto ode = Make("w^2 - u", 2, -1, 1);
    ode->ComputeDiscriminant();
    const std::int32_t last = ode->Discriminant3D.Last;
    ASSERT_GE(last, 0);
    const double p[3] = {0.1, 0.2, 0.3};
    ode->Add3DCurvePoint(p, true);
    ode->Add3DCurvePoint(p, false);
    ode->Clear(false, true, false);
    EXPECT_EQ(ode->Discriminant3D.Last, last);
    for (const cv3D& c : ode->Discriminant3D.Items) {
        EXPECT_EQ(c.Last, -1);
        EXPECT_EQ(c.Points.size(), 50u);
    }
    EXPECT_EQ(ode->Curves3D.Last, 0); // solutions stay
    ode->Clear(true, false, false);
    EXPECT_EQ(ode->Curves3D.Last, -1);
    EXPECT_EQ(ode->Curves3D.Items[0].Last, -1);
}

// Start: 20 curves of 50 points and 5 discriminant records of 20 points. A 51st point grows a
// curve's array to 150, a 21st curve grows the list to 30, and a 6th record grows it to 15.
// Dropping frees the dropped record's points, and the next curve there gets 100.
TEST_F(OdeNfTest, SpaceCurveListsGrowAndTheLastSurfaceCurveCanBeDropped) {
    TOdeNf ode;
    EXPECT_EQ(ode.Curves3D.Items.size(), 20u);
    EXPECT_EQ(ode.Discriminant3D.Items.size(), 5u);
    EXPECT_EQ(ode.Curves3D.Items[0].Points.size(), 50u);
    EXPECT_EQ(ode.Discriminant3D.Items[0].Points.size(), 20u);
    EXPECT_FALSE(ode.DropLast3DCurve());
    const double p[3] = {1, 2, 3};
    for (int k = 0; k < 51; ++k)
        ode.Add3DCurvePoint(p, k == 0);
    EXPECT_EQ(ode.Curves3D.Items[0].Points.size(), 150u);
    for (int k = 1; k < 21; ++k)
        ode.Add3DCurvePoint(p, true);
    EXPECT_EQ(ode.Curves3D.Last, 20);
    EXPECT_EQ(ode.Curves3D.Items.size(), 30u);
    for (int k = 0; k < 6; ++k)
        ode.AddDiscriminant3DPoint(p, true);
    EXPECT_EQ(ode.Discriminant3D.Items.size(), 15u);

    ASSERT_TRUE(ode.DropLast3DCurve());
    EXPECT_EQ(ode.Curves3D.Last, 19);
    EXPECT_EQ(ode.Curves3D.Items[20].Last, -1);
    EXPECT_EQ(ode.Curves3D.Items[20].Points.size(), 0u);
    ode.Add3DCurvePoint(p, true);
    EXPECT_EQ(ode.Curves3D.Items[20].Points.size(), 100u);
}

// On the fold (0, 0.5, 0) the surface velocity points purely along w, with the sign of Direction.
TEST_F(OdeNfTest, SurfaceVelocityStaysDefinedOnTheFold) {
    auto ode = Make("w^2 - u", 2);
    const double fold[3] = {0, 0.5, 0};
    double f[3];
    ode->Direction = 1;
    ASSERT_TRUE(ode->RHS3D(f, fold));
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(f[2], 1);
    ode->Direction = -1;
    ASSERT_TRUE(ode->RHS3D(f, fold));
    EXPECT_EQ(f[2], -1);
    // A singular point of the surface: no velocity.
    ode = Make("u^2 + v^2 - w^2", 2);
    const double apex[3] = {0, 0, 0};
    EXPECT_FALSE(ode->RHS3D(f, apex));
}

// The plane w = 0.5 gives two curves at height 0.5 in CurveColor along angle 0.5. The plane click
// through (1, 2) then ends where the space curve ends, within 0.05.
TEST_F(OdeNfTest, SurfaceClickOnAPlaneGivesTheLineAtItsHeightBothWays) {
    auto ode = Make("w - 0.5", Pi, -4, 4);
    CurveColor = 0xFF123456u;
    ode->DrawSolution3D({1, 2, 0.5});
    EXPECT_EQ(Form.Begins, 1);
    ASSERT_EQ(ode->Curves3D.Last, 1);
    for (int i = 0; i < 2; ++i) {
        const cv3D& c = ode->Curves3D.Items[i];
        EXPECT_EQ(c.Color, 0xFF123456u);
        EXPECT_GT(c.Last, 10);
        for (std::int32_t j = 0; j <= c.Last; ++j)
            EXPECT_NEAR(c.Points[j][2], 0.5, 1e-9);
    }
    EXPECT_LT(OffLine(ode->Curves3D, {1, 2}, 0.5), 1e-9);
    // Its projection is the plane solution through (1, 2).
    ode->DrawSolution({1, 2}, {0, 0});
    ASSERT_EQ(ode->SolutionCurves.Last, 1);
    const cv3D& s = ode->Curves3D.Items[0];
    const cv2D& p = ode->SolutionCurves.Items[0];
    EXPECT_NEAR(s.Points[s.Last][0], p.Points[p.Last][0], 0.05);
    EXPECT_NEAR(s.Points[s.Last][1], p.Points[p.Last][1], 0.05);
}

// While ode lives, the hook's views share Curves3D's point data with size Last + 1 and the same
// colour; no discriminant was computed, so that list is empty. Destroying ode clears the hook.
TEST_F(OdeNfTest, TheExportReadsTheSpaceCurvesWhileTheObjectLives) {
    InitSurfaceUnit();
    {
        auto ode = Make("w - 0.5", Pi, -4, 4);
        ode->DrawSolution3D({1, 2, 0.5});
        ASSERT_EQ(ode->Curves3D.Last, 1);
        ASSERT_TRUE(Surface->ExportCurves);
        std::vector<TSpaceCurveView> curves, discriminant;
        Surface->ExportCurves(curves, discriminant);
        ASSERT_EQ(curves.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(curves[i].Points.data(), ode->Curves3D.Items[i].Points.data());
            EXPECT_EQ(curves[i].Points.size(), static_cast<std::size_t>(ode->Curves3D.Items[i].Last + 1));
            EXPECT_EQ(curves[i].Color, ode->Curves3D.Items[i].Color);
        }
        EXPECT_TRUE(discriminant.empty());
    }
    EXPECT_FALSE(Surface->ExportCurves);
    FreeSurfaceUnit();
}

// The view is reset to the rendered background before each draw. With SurfaceReady false nothing
// changes and no bracket opens; once it is true the curves change over 50 pixels inside one
// bracket.
TEST_F(OdeNfTest, CurvesOnTheSurfaceAreDrawnOnlyWhileTheSurfaceIsReady) {
    InitSurfaceUnit();
    auto ode = Make("w - 0.5", Pi);
    Surface->Init(Form.SurfaceBack.get(), ode->MinCorner, ode->MaxCorner, 1);
    Surface->Render(false);
    ode->DrawSolution3D({0.5, 0.5, 0.5});
    ASSERT_EQ(ode->Curves3D.Last, 1);
    auto changed = [&] {
        int n = 0;
        for (int y = 0; y < 364; ++y)
            for (int x = 0; x < 364; ++x)
                n += Form.SurfaceView.Pixel(x, y) != Form.SurfaceBack->Pixel(x, y);
        return n;
    };
    Form.SurfaceBack->DrawTo(Form.SurfaceView, 0, 0);
    Form.Begins = 0;
    Form.SurfaceReady = false;
    ode->Draw3DCurves();
    EXPECT_EQ(changed(), 0);
    EXPECT_EQ(Form.Begins, 0);
    Form.SurfaceReady = true;
    ode->Draw3DCurves();
    EXPECT_GT(changed(), 50);
    EXPECT_EQ(Form.Begins, 1);
    FreeSurfaceUnit();
}

// A red curve along v = 0 and a grey fold along u = 0. The pixels near column 200 and row 249
// cross them.
TEST_F(OdeNfTest, PaintDrawsTheProjectionsInPageOrderInsideABracket) {
    auto ode = Make("w - 0.5", Pi);
    const double a[3] = {-1, 0, 0.5}, b[3] = {1, 0, 0.5};
    CurveColor = 0xFFFF0000u; // red in the surface's order
    ode->Add3DCurvePoint(a, true);
    ode->Add3DCurvePoint(b, false);
    const double c[3] = {0, -1, 0}, d[3] = {0, 1, 0};
    ode->AddDiscriminant3DPoint(c, true);
    ode->AddDiscriminant3DPoint(d, false);
    Form.CurvesBm->Fill(0xFFFFFFFFu);
    ode->Paint(1);
    EXPECT_EQ(Form.Begins, 1);
    // On the page, whose word is 0xAABBGGRR, red keeps its low byte and loses the
    // others, also where the line covers a pixel only partly.
    int reddish = 0;
    for (int y = 247; y <= 252; ++y) {
        const TColor32 p = Form.CurvesBm->ScanLine(y)[200];
        if (p == 0xFFFFFFFFu) continue;
        EXPECT_EQ(p & 0xFFu, 0xFFu) << y;
        EXPECT_LT((p >> 16) & 0xFFu, 200u) << y;
        ++reddish;
    }
    EXPECT_GE(reddish, 1);
    // The discriminant is twice as wide.
    auto covered = [&](int x0, int y0, bool horizontal) {
        int n = 0;
        for (int k = -5; k <= 5; ++k) {
            const TColor32 p =
                horizontal ? Form.CurvesBm->ScanLine(y0 + k)[x0] : Form.CurvesBm->ScanLine(y0)[x0 + k];
            n += 255 - static_cast<int>((p >> 8) & 0xFFu); // green: lost by both colours
        }
        return n;
    };
    // Coverage in pixels: grey 0xAA takes 85 of green per pixel, red all 255.
    const double grey = covered(249, 200, false) / 85.0, red = covered(200, 249, true) / 255.0;
    EXPECT_NEAR(red, 1, 0.1);
    EXPECT_NEAR(grey, 2, 0.2);
}

// On a 1000-pixel page the curve is 1000 div 500 + 1 = 3 pixels wide and the fold 1.5 x 3 = 4.5.
// Afterwards WorldToPixel again maps (2, -2) to (499, 499).
TEST_F(OdeNfTest, ExportPageWidensTheLinesWithItsHeight) {
    auto ode = Make("w - 0.5", Pi);
    CurveColor = 0xFFFF0000u;
    const double a[3] = {-2, 0, 0.5}, b[3] = {2, 0, 0.5};
    ode->Add3DCurvePoint(a, true);
    ode->Add3DCurvePoint(b, false);
    const double c[3] = {1, -2, 0}, d[3] = {1, 2, 0};
    ode->AddDiscriminant3DPoint(c, true);
    ode->AddDiscriminant3DPoint(d, false);
    TPageBitmap page(1000, 1000);
    page.Fill(0xFFFFFFFFu);
    ode->PaintTo(page, {0, 0, 1000, 1000});
    // Coverage across a line in pixels, from the green that its colour takes away.
    auto across = [&](int x0, int y0, bool vertical, double perPixel) {
        int lost = 0;
        for (int k = -8; k <= 8; ++k) {
            const TColor32 p = vertical ? page.ScanLine(y0 + k)[x0] : page.ScanLine(y0)[x0 + k];
            lost += 255 - static_cast<int>((p >> 8) & 0xFFu);
        }
        return lost / perPixel;
    };
    EXPECT_NEAR(across(300, 500, true, 255), 3, 0.3);   // 1000 div 500 + 1
    EXPECT_NEAR(across(750, 300, false, 85), 4.5, 0.3); // 1.5 x (1000 div 400 + 1)
    // The screen transform is back.
    TPointF q;
    ode->WorldToPixel(std::array<double, 2>{2, -2}, q);
    EXPECT_NEAR(q.X, 499, 1e-3);
    EXPECT_NEAR(q.Y, 499, 1e-3);
}

// sin(w) gives the three angles -pi, 0 and pi. A stop at the first poll still lets each of them
// start its pass, but no curve exceeds 25 points.
TEST_F(OdeNfTest, AStopEndsEveryRemainingPassOfTheClick) {
    auto ode = Make("sin(w)", Pi);
    Form.StopAtPoll = 1;
    ode->DrawSolution({0.1, 0.2}, {0, 0});
    EXPECT_EQ(Form.Begins, 1);
    ASSERT_GE(ode->SolutionCurves.Last, 2); // every angle still starts its pass
    for (std::int32_t i = 0; i <= ode->SolutionCurves.Last; ++i)
        EXPECT_LE(ode->SolutionCurves.Items[i].Last + 1, 25) << i;
    EXPECT_FALSE(Form.StopRequested); // the bracket's end clears it
}

} // namespace
