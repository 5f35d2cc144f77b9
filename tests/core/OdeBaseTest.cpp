/*
 * Tests the TOde base through TTestOde, a kind whose right-hand side is plain C++. This lets curve
 * storage, clearing, the world-to-pixel transform, painting to the curves buffer and to a page,
 * the pass driver and the kind factory be checked without formulas. Each test owns a FakeMainForm,
 * whose curves buffer and panel a new TOde takes as its Bitmap and Canvas. The fixture keeps the
 * global CurveColorBGRA and wraps each test in CreateRunKut and FreeRunKut. TTestOde::DrawSolution
 * keeps the order the base needs: refuse an outside start, open the watch bracket, install the
 * callbacks with SetupRunKut, then call IntegratePasses.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <cmath>
#include <cstring>
#include <vector>

#include "FakeMainForm.h"
#include "equations/FOde.h"
#include "windows/core/FGPickerGlobals.h"

namespace {

// A kind with plain C++ right-hand sides, so the base can be tested without formulas:
// the rotation u' = -v, v' = u (Flow = 0) or the constant flow u' = 1, v' = 0 (Flow = 1).
class TTestOde : public TOde {
public:
    // Zero selects the rotation; any other value selects the constant flow (1, 0).
    int Flow = 0;
    // Passed to IntegratePasses; false asks for the forward pass only.
    bool Backward = true;
    // Keeps the result of the last IntegratePasses call, so tests can tell a pass that ended from
    // one that closed.
    std::uint8_t LastResult = 77;

    void DrawSolution(const Vector2& Start, const Vector2&) override {
        // Returning before the bracket means a start outside the open rectangle leaves Begins
        // unchanged.
        if (!Inside(Start)) return;
        WatchScope watch(*MainForm);
        // The three callbacks capture this, so the integrator calls back into this object's
        // overrides. They must be installed before IntegratePasses runs.
        SetupRunKut(
            2, [this](std::span<double> f, std::span<const double> y) { return RHS(f, y); },
            [this](std::span<const double> y) { return Inside(y); },
            [this](std::span<const double> s, std::span<const double> p, std::span<const double> c) {
                return CurveClosed(s, p, c);
            });
        LastResult = IntegratePasses(Start, Backward);
    }
    bool RHS(std::span<double> f, std::span<const double> y) override {
        f[0] = Flow == 0 ? -y[1] : 1.0;
        f[1] = Flow == 0 ? y[0] : 0.0;
        // The pass driver only sets Direction, so the right-hand side must reverse the field
        // itself for the backward pass.
        if (Direction == -1) {
            f[0] = -f[0];
            f[1] = -f[1];
        }
        return true;
    }
    void GetDirections(Directions&, Vector2&, const Vector2&) override {}
    void Project(std::span<double>) override {}
    bool CurveClosed(std::span<const double> s, std::span<const double> p,
                     std::span<const double> c) override {
        return ClosedInPlane(s, p, c);
    }
    bool Inside(std::span<const double> y) override { return InsideOpenRect(y); }
    double Distance(std::span<const double> a, std::span<const double> b) override {
        // Only u and v, the first two components, enter the distance.
        return VectorTools::Distance(a.first(2), b.first(2));
    }
};

// Opaque white, the value a blank buffer holds.
constexpr TColor32 White = 0xFFFFFFFFu;

class OdeBaseTest : public ::testing::Test {
protected:
    // Tests change the global CurveColorBGRA, so it is saved here and restored in TearDown. The
    // integrator created here must exist before any DrawSolution.
    void SetUp() override {
        SavedColour = CurveColorBGRA;
        CreateRunKut();
    }
    void TearDown() override {
        CurveColorBGRA = SavedColour;
        FreeRunKut();
    }
    // Opens a curve and appends Count points (i, 0), i = 0 .. Count - 1.
    static void AddCurve(TOde& ode, int Count, bool Aux = false) {
        for (int i = 0; i < Count; ++i) {
            const double p[2] = {static_cast<double>(i), 0};
            if (Aux)
                ode.AddAuxCurvePoint(p, i == 0);
            else
                ode.AddCurvePoint(p, i == 0);
        }
    }
    static bool AllWhite(const TPageBitmap& bm) {
        for (int y = 0; y < bm.Height(); ++y)
            for (int x = 0; x < bm.Width(); ++x)
                if (bm.ScanLine(y)[x] != White) return false;
        return true;
    }
    // Lengths of the runs of dark pixels along a row between two columns.
    static std::vector<int> DarkRuns(const TPageBitmap& bm, int Row, int From, int To) {
        std::vector<int> runs;
        int run = 0;
        for (int x = From; x < To; ++x) {
            if (bm.Image.pixelColor(x, Row).lightness() < 128)
                ++run;
            else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        if (run > 0) runs.push_back(run);
        return runs;
    }
    // Rows of a column whose pixel differs visibly from white.
    static int MarkedRows(const TPageBitmap& bm, int Column) {
        int rows = 0;
        for (int y = 0; y < bm.Height(); ++y)
            if (bm.Image.pixelColor(Column, y).lightness() < 200) ++rows;
        return rows;
    }

    // Built before any TTestOde in a test body, so the fake is already MainForm when the ode is
    // constructed.
    FakeMainForm Form;
    TColor32 SavedColour = 0;
};

// Constructing the ode whites both the dirtied buffer and the black panel.
TEST_F(OdeBaseTest, NewObjectHasEmptyListsAndBlanksBufferAndPanel) {
    Form.CurvesBm->Fill(0xFF123456u);
    Form.CurvesPanel.BrushColor = 0xFF000000u;
    Form.CurvesPanel.FillRect({0, 0, 500, 500});
    TTestOde ode;
    EXPECT_EQ(ode.SolutionCurves.Last, -1);
    // The list starts with 20 records of 50 points each, all with Last at -1.
    ASSERT_EQ(ode.SolutionCurves.Items.size(), 20u);
    for (const cv2D& c : ode.SolutionCurves.Items) {
        EXPECT_EQ(c.Last, -1);
        EXPECT_EQ(c.Points.size(), 50u);
    }
    EXPECT_EQ(ode.AuxCurves.Last, -1);
    EXPECT_TRUE(ode.AuxCurves.Items.empty());
    EXPECT_EQ(ode.Direction, 0);
    EXPECT_EQ(ode.Bitmap, Form.CurvesBm.get());
    EXPECT_EQ(ode.Canvas, &Form.CurvesPanel);
    EXPECT_TRUE(AllWhite(*Form.CurvesBm));
    for (int y = 0; y < 500; y += 7)
        for (int x = 0; x < 500; x += 7)
            ASSERT_EQ(Form.CurvesPanel.Image.pixel(x, y), 0xFFFFFFFFu);
    ode.SetBounds({0, 0, 0}, {1, 1, 0});
    // With no curves, painting leaves the buffer white.
    ode.Paint(1);
    EXPECT_TRUE(AllWhite(*Form.CurvesBm));
}

// Point storage grows by 100 at a time. 50 points fit the first 50 slots, 51 points need 150, and
// 151 points need 250. The record list grows by ten, from 20 to 30, when the 21st curve opens.
TEST_F(OdeBaseTest, PointStorageGrowsByHundredAndListByTen) {
    TTestOde ode;
    AddCurve(ode, 50);
    EXPECT_EQ(ode.SolutionCurves.Items[0].Points.size(), 50u);
    AddCurve(ode, 51);
    EXPECT_EQ(ode.SolutionCurves.Items[1].Points.size(), 150u);
    AddCurve(ode, 151);
    EXPECT_EQ(ode.SolutionCurves.Items[2].Points.size(), 250u);
    EXPECT_EQ(ode.SolutionCurves.Items[2].Last, 150);
    EXPECT_EQ(ode.SolutionCurves.Items[2].Points[150][0], 150.0);

    for (int i = 3; i < 20; ++i)
        AddCurve(ode, 2);
    EXPECT_EQ(ode.SolutionCurves.Items.size(), 20u);
    AddCurve(ode, 2); // the 21st curve
    ASSERT_EQ(ode.SolutionCurves.Items.size(), 30u);
    EXPECT_EQ(ode.SolutionCurves.Last, 20);
    EXPECT_EQ(ode.SolutionCurves.Items[20].Last, 1);
    // A grown record starts without storage, so its first point makes room for 100.
    EXPECT_EQ(ode.SolutionCurves.Items[20].Points.size(), 100u);
    for (int i = 21; i < 30; ++i)
        EXPECT_EQ(ode.SolutionCurves.Items[i].Last, -1);
}

// The colour is taken when a curve opens. Point {9, 9} joins curve 0 (Last 3) without recolouring
// it.
TEST_F(OdeBaseTest, CurveTakesTheColourOfItsOpening) {
    TTestOde ode;
    CurveColorBGRA = 0xFF0000FFu;
    AddCurve(ode, 3);
    CurveColorBGRA = 0xFF00FF00u; // later curves only
    const double p[2] = {9, 9};
    ode.AddCurvePoint(p, false);
    AddCurve(ode, 2);
    EXPECT_EQ(ode.SolutionCurves.Items[0].Color, 0xFF0000FFu);
    EXPECT_EQ(ode.SolutionCurves.Items[0].Last, 3);
    EXPECT_EQ(ode.SolutionCurves.Items[1].Color, 0xFF00FF00u);

    AddCurve(ode, 2, true);
    ASSERT_EQ(ode.AuxCurves.Items.size(), 10u);
    EXPECT_EQ(ode.AuxCurves.Last, 0);
    // CurveColorBGRA is green at this point, yet the auxiliary curve is black. The empty auxiliary
    // list grows to ten records, and the opened record gets 100 points.
    EXPECT_EQ(ode.AuxCurves.Items[0].Color, 0xFF000000u);
    EXPECT_EQ(ode.AuxCurves.Items[0].Points.size(), 100u);
}

// A point that does not open a curve, sent while none is open, is dropped from both lists.
TEST_F(OdeBaseTest, PointWithoutOpenCurveIsIgnored) {
    TTestOde ode;
    const double p[2] = {1, 2};
    ode.AddCurvePoint(p, false);
    ode.AddAuxCurvePoint(p, false);
    EXPECT_EQ(ode.SolutionCurves.Last, -1);
    for (const cv2D& c : ode.SolutionCurves.Items)
        EXPECT_EQ(c.Last, -1);
    EXPECT_EQ(ode.AuxCurves.Last, -1);
}

TEST_F(OdeBaseTest, ClearEmptiesTheListsItIsAskedFor) {
    struct Case {
        bool Solutions, Discriminant, Auxiliary;
        bool SolutionsLeft, AuxLeft;
    };
    const Case cases[] = {
        {true, false, false, false, true},
        {false, false, true, true, false},
        {false, true, false, true, true},
        {true, true, true, false, false},
    };
    // Each case builds two solution curves (60 and 3 points) and one auxiliary curve (5 points).
    // The discriminant flag alone touches neither list.
    for (const Case& c : cases) {
        TTestOde ode;
        AddCurve(ode, 60);
        AddCurve(ode, 3);
        AddCurve(ode, 5, true);
        ode.Clear(c.Solutions, c.Discriminant, c.Auxiliary);
        EXPECT_EQ(ode.SolutionCurves.Last, c.SolutionsLeft ? 1 : -1);
        EXPECT_EQ(ode.SolutionCurves.Items[0].Last, c.SolutionsLeft ? 59 : -1);
        EXPECT_EQ(ode.SolutionCurves.Items[1].Last, c.SolutionsLeft ? 2 : -1);
        EXPECT_EQ(ode.AuxCurves.Last, c.AuxLeft ? 0 : -1);
        EXPECT_EQ(ode.AuxCurves.Items[0].Last, c.AuxLeft ? 4 : -1);
        // Storage is kept for reuse.
        EXPECT_EQ(ode.SolutionCurves.Items[0].Points.size(), 150u);
        EXPECT_EQ(ode.SolutionCurves.Items.size(), 20u);
    }
}

// Dropping a pass also releases its points. Once no pass is left, DropLastCurve returns false.
TEST_F(OdeBaseTest, DropLastCurveRemovesOnePassThenReportsEmpty) {
    TTestOde ode;
    AddCurve(ode, 4);
    AddCurve(ode, 7);
    EXPECT_TRUE(ode.DropLastCurve());
    EXPECT_EQ(ode.SolutionCurves.Last, 0);
    EXPECT_EQ(ode.SolutionCurves.Items[1].Last, -1);
    EXPECT_TRUE(ode.SolutionCurves.Items[1].Points.empty());
    EXPECT_EQ(ode.SolutionCurves.Items[0].Last, 3);
    EXPECT_TRUE(ode.DropLastCurve());
    EXPECT_FALSE(ode.DropLastCurve());
    EXPECT_EQ(ode.SolutionCurves.Last, -1);
    AddCurve(ode, 2); // reuses the released record
    // The released record has no storage, so its first point makes room for 100.
    EXPECT_EQ(ode.SolutionCurves.Items[0].Points.size(), 100u);
}

TEST_F(OdeBaseTest, UnitSquareMapsOntoTheWholeBuffer) {
    TTestOde ode;
    // The unit interval spans pixels 0 to 499, so 499 pixels per unit. v is flipped, putting v = 0
    // on row 499. (0.5, 0.25) gives x = 249.5 and y = 499 - 0.25 * 499 = 374.25.
    ode.SetBounds({0, 0, 0}, {1, 1, 0});
    EXPECT_EQ(ode.PixelsPerU, 499.0);
    EXPECT_EQ(ode.PixelsPerV, -499.0);
    EXPECT_EQ(ode.XAtU0, 0.0);
    EXPECT_EQ(ode.YAtV0, 499.0);
    EXPECT_EQ(ode.PixelLength, std::sqrt(2.0) / 500);
    EXPECT_EQ(ode.BoxDiagonal, std::sqrt(2.0));
    EXPECT_EQ(ode.DiagonalPerPixel, std::sqrt(2.0) / 500);
    const Vector2 corners[] = {{0, 0}, {1, 1}, {0.5, 0.25}};
    const TPointF pixels[] = {{0, 499}, {499, 0}, {249.5f, 374.25f}};
    for (int i = 0; i < 3; ++i) {
        TPointF q;
        ode.WorldToPixel(corners[i], q);
        EXPECT_EQ(q.X, pixels[i].X);
        EXPECT_EQ(q.Y, pixels[i].Y);
    }
    // Single precision: a value between two floats is rounded.
    ode.SetBounds({0, 0, 0}, {499, 499, 0});
    TPointF q;
    const double p[2] = {0.1, 0.1};
    ode.WorldToPixel(p, q);
    EXPECT_EQ(q.X, 0.1f);
    // 499 - 0.1 is computed in double, then rounded to float.
    EXPECT_EQ(q.Y, static_cast<float>(499 - 0.1));
}

// For a zero or negative u or v range, the earlier transform stays. MinCorner, Ranges and
// PixelLength still take the new values.
TEST_F(OdeBaseTest, CollapsedDomainKeepsTheTransformButStoresTheLengths) {
    TTestOde ode;
    ode.SetBounds({-2, -1, -5}, {2, 1, 5});
    const double before[4] = {ode.PixelsPerU, ode.XAtU0, ode.PixelsPerV, ode.YAtV0};
    const Vector3 mins[] = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}};
    const Vector3 maxs[] = {{0, 1, 0}, {0, 1, 0}, {1, 3, 0}};
    for (int i = 0; i < 3; ++i) {
        ode.SetBounds(mins[i], maxs[i]);
        EXPECT_EQ(ode.PixelsPerU, before[0]);
        EXPECT_EQ(ode.XAtU0, before[1]);
        EXPECT_EQ(ode.PixelsPerV, before[2]);
        EXPECT_EQ(ode.YAtV0, before[3]);
        EXPECT_EQ(ode.MinCorner, mins[i]);
        EXPECT_EQ(ode.Ranges[0], maxs[i][0] - mins[i][0]);
        EXPECT_EQ(ode.PixelLength, std::hypot(ode.Ranges[0], ode.Ranges[1]) / 500);
    }
}

TEST_F(OdeBaseTest, CurveLandsOnItsRowInItsColour) {
    TTestOde ode;
    // With bounds 0 to 499 the pixel row is 499 - v, so v = 399 lands on row 100.
    ode.SetBounds({0, 0, 0}, {499, 499, 0});
    // Pure red in the buffer's byte order: a red/blue swap would draw it blue.
    CurveColorBGRA = 0xFF0000FFu;
    const double a[2] = {50, 399}, b[2] = {450, 399}; // row 100
    ode.AddCurvePoint(a, true);
    ode.AddCurvePoint(b, false);
    ode.Paint(1);
    const TPageBitmap& bm = *Form.CurvesBm;
    for (int x = 100; x <= 400; x += 50) {
        const QColor on = bm.Image.pixelColor(x, 100);
        EXPECT_GT(on.red(), 230) << x;
        EXPECT_LT(on.blue(), 30) << x;
        EXPECT_LT(on.green(), 30) << x;
        // A half-pixel shift would split the line over two rows.
        EXPECT_EQ(bm.ScanLine(99)[x], White) << x;
        EXPECT_EQ(bm.ScanLine(101)[x], White) << x;
    }
    // Column 20 lies left of the line's start at u = 50.
    EXPECT_EQ(bm.ScanLine(100)[20], White);
}

// A single point draws no segment, neither in Paint nor in PaintTo.
TEST_F(OdeBaseTest, OnePointCurveDrawsNothing) {
    TTestOde ode;
    ode.SetBounds({0, 0, 0}, {1, 1, 0});
    const double p[2] = {0.5, 0.5};
    ode.AddCurvePoint(p, true);
    ode.AddAuxCurvePoint(p, true);
    ode.Paint(1);
    EXPECT_TRUE(AllWhite(*Form.CurvesBm));
    TPageBitmap page(300, 300);
    page.Fill(White);
    ode.PaintTo(page, {0, 0, 300, 300});
    EXPECT_TRUE(AllWhite(page));
}

TEST_F(OdeBaseTest, AuxiliaryCurvesAreDashedAndSolutionsSolid) {
    TTestOde ode;
    ode.SetBounds({0, 0, 0}, {499, 499, 0});
    CurveColorBGRA = 0xFF000000u;
    const double a[2] = {10, 299}, b[2] = {490, 299}; // row 200
    const double c[2] = {10, 99}, d[2] = {490, 99};   // row 400
    ode.AddAuxCurvePoint(a, true);
    ode.AddAuxCurvePoint(b, false);
    ode.AddCurvePoint(c, true);
    ode.AddCurvePoint(d, false);
    ode.Paint(1);
    // Only inner runs are checked, because the first and last can be cut by the column limits.
    const std::vector<int> dashes = DarkRuns(*Form.CurvesBm, 200, 20, 480);
    ASSERT_GE(dashes.size(), 50u);
    for (std::size_t i = 1; i + 1 < dashes.size(); ++i)
        EXPECT_NEAR(dashes[i], 4, 1);
    // The solid solution line shows as one unbroken run.
    EXPECT_EQ(DarkRuns(*Form.CurvesBm, 400, 20, 480).size(), 1u);
    EXPECT_FALSE(Form.CurvesBm->Dashed()); // the pen is solid again
}

TEST_F(OdeBaseTest, PageLinesWidenWithThePageAndTransformComesBack) {
    struct Case {
        int Height, Width, Dash;
    };
    // Line width and dash length scale with the page height: 1000 gives 3 and 6, 600 gives 2 and
    // 4, 400 gives 1 and 2.
    const Case cases[] = {{1000, 3, 6}, {600, 2, 4}, {400, 1, 2}};
    for (const Case& c : cases) {
        TTestOde ode;
        ode.SetBounds({-1, -1, 0}, {3, 3, 0});
        const double saved[4] = {ode.PixelsPerU, ode.XAtU0, ode.PixelsPerV, ode.YAtV0};
        CurveColorBGRA = 0xFF000000u;
        // A solution along v = 0 and an auxiliary curve along v = 2.
        const double a[2] = {-1, 0}, b[2] = {3, 0}, e[2] = {-1, 2}, f[2] = {3, 2};
        ode.AddCurvePoint(a, true);
        ode.AddCurvePoint(b, false);
        ode.AddAuxCurvePoint(e, true);
        ode.AddAuxCurvePoint(f, false);
        TPageBitmap page(c.Height + 40, c.Height + 40);
        page.Fill(White);
        // PaintTo draws into a square inset 20 pixels. It changes the transform while painting,
        // and the later checks confirm the earlier values, bit for bit, come back afterwards.
        ode.PaintTo(page, {20, 20, 20 + c.Height, 20 + c.Height});
        const int column = 20 + c.Height / 2 + 1;
        // The solution row lies at Top + 3/4 of the height; count the rows it covers.
        int solutionRows = 0;
        for (int y = 20 + c.Height / 2; y < page.Height(); ++y)
            if (page.Image.pixelColor(column, y).lightness() < 200) ++solutionRows;
        EXPECT_NEAR(solutionRows, c.Width, 1) << c.Height;
        // v = 2 lies 3/4 of the way up [-1, 3], so its row is a quarter of the height below Top.
        const int auxRow = 20 + c.Height / 4;
        const std::vector<int> dashes = DarkRuns(page, auxRow, 40, 20 + c.Height - 20);
        ASSERT_GE(dashes.size(), 3u) << c.Height;
        for (std::size_t i = 1; i + 1 < dashes.size(); ++i)
            EXPECT_NEAR(dashes[i], c.Dash, 1) << c.Height;
        EXPECT_EQ(std::memcmp(saved, &ode.PixelsPerU, sizeof(double)), 0);
        EXPECT_EQ(ode.PixelsPerU, saved[0]);
        EXPECT_EQ(ode.XAtU0, saved[1]);
        EXPECT_EQ(ode.PixelsPerV, saved[2]);
        EXPECT_EQ(ode.YAtV0, saved[3]);
        EXPECT_FALSE(page.Dashed());
    }
}

// On a page, u = 1 maps to column 100, the rectangle's Right edge, whereas in the buffer the upper
// bound maps to 499.
TEST_F(OdeBaseTest, PageEndsOfTheDomainAreTheRectangleEdges) {
    TTestOde ode;
    ode.SetBounds({0, 0, 0}, {1, 1, 0});
    CurveColorBGRA = 0xFF000000u;
    // Vertical line at u = 1: on the page it lies on column Right, not Right - 1.
    const double a[2] = {1, 0.1}, b[2] = {1, 0.9};
    ode.AddCurvePoint(a, true);
    ode.AddCurvePoint(b, false);
    TPageBitmap page(200, 200);
    page.Fill(White);
    ode.PaintTo(page, {0, 0, 100, 100});
    EXPECT_LT(page.Image.pixelColor(100, 50).lightness(), 60);
    EXPECT_EQ(page.ScanLine(50)[98], White);
}

// From (0, 0.5) the flow u' = 1 leaves through both u edges. This gives a forward record and a
// backward record, leaves Direction at -1, and opens one bracket.
TEST_F(OdeBaseTest, FirstOrderFrameRunsBackwardUnlessClosed) {
    TTestOde ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    ode.Flow = 1; // u' = 1: leaves the domain both ways
    ode.DrawSolution({0, 0.5}, {0, 0});
    ASSERT_EQ(ode.SolutionCurves.Last, 1);
    EXPECT_EQ(ode.LastResult, TRunKut::ResultEnded);
    EXPECT_EQ(ode.Direction, -1);
    const cv2D& forward = ode.SolutionCurves.Items[0];
    const cv2D& backward = ode.SolutionCurves.Items[1];
    EXPECT_GT(forward.Points[forward.Last][0], 1.9);
    EXPECT_LT(backward.Points[backward.Last][0], -1.9);
    EXPECT_EQ(Form.Begins, 1);
    EXPECT_EQ(Form.Ends, 1);

    // From (1, 0) the rotation returns to its start, so ClosedInPlane ends the forward pass. Only
    // one record is added (Last 2), and Direction stays 1.
    ode.Flow = 0; // the rotation closes: no backward pass
    ode.DrawSolution({1, 0}, {0, 0});
    EXPECT_EQ(ode.SolutionCurves.Last, 2);
    EXPECT_EQ(ode.LastResult, TRunKut::ResultClosed);
    EXPECT_EQ(ode.Direction, 1);
}

// With no backward pass Direction stays 1, so RHS returns the field unreversed.
TEST_F(OdeBaseTest, ForwardOnlyPassLeavesDirectionForward) {
    TTestOde ode;
    ode.SetBounds({-2, -2, 0}, {2, 2, 0});
    ode.Flow = 1;
    ode.Backward = false;
    ode.DrawSolution({0, 0}, {0, 0});
    EXPECT_EQ(ode.SolutionCurves.Last, 0);
    EXPECT_EQ(ode.LastResult, TRunKut::ResultEnded);
    EXPECT_EQ(ode.Direction, 1);
    double f[2];
    const double y[2] = {0, 0};
    ode.RHS(f, y);
    EXPECT_EQ(f[0], 1.0);
}

// Each refused kind throws from both CreateOde and ReplaceCurrentOde. The refused replacement also
// leaves CurrentOde null, and the error text names the kind.
TEST_F(OdeBaseTest, FactoryRefusesKindsItDoesNotHave) {
    for (int kind : {-1, 8, 1000}) {
        EXPECT_THROW(CreateOde(kind), EOdeKindError) << kind;
        CurrentOde = std::make_unique<TTestOde>();
        EXPECT_THROW(ReplaceCurrentOde(kind), EOdeKindError);
        EXPECT_EQ(CurrentOde, nullptr);
    }
    try {
        CreateOde(8);
    } catch (const EOdeKindError& e) {
        EXPECT_NE(std::string(e.what()).find('8'), std::string::npos);
    }
}

} // namespace
