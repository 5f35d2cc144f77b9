#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeMainForm.h"
#include "equations/FSurface.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "windows/core/ColourTables.h"
#include "windows/core/FGPickerGlobals.h"

namespace {

using FGPicker::SwapRedBlue;

// Screen entries tell their record (red = side, green = ambient, blue = point light);
// the export table holds them with red and blue exchanged, as the colour window makes it.
TColor32 Encoded(int side, int ambient, int light) {
    return 0xFF000000u | (TColor32(side) << 16) | (TColor32(ambient) << 8) | TColor32(light);
}
constexpr TColor32 ViewBack = 0xFF0A0B0Cu;
constexpr TColor32 PageBack = 0xFFFFFFFFu; // white surface background on the page
constexpr TColor32 Untouched = 0xFF123456u;

std::uint8_t Red(TColor32 pageWord) {
    return pageWord & 0xFF;
}
std::uint8_t Green(TColor32 pageWord) {
    return (pageWord >> 8) & 0xFF;
}
std::uint8_t Blue(TColor32 pageWord) {
    return (pageWord >> 16) & 0xFF;
}

class SurfaceExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitEvaluatorUnit();
        InitSurfaceUnit();
        SavedScreen = std::make_unique<TGamut>(ScreenGamut);
        SavedExport = std::make_unique<TGamut>(ExportGamut);
        SavedViewBack = SurfaceBackColor;
        SavedPageBack = ExportBackColor;
        for (int s = 1; s <= 2; ++s)
            for (int a = 0; a < 256; ++a)
                for (int l = 0; l < 256; ++l)
                    ScreenGamut(s, a, l) = Encoded(s, a, l);
        FillExportGamut(ScreenGamut, ExportGamut);
        SurfaceBackColor = ViewBack;
        ExportBackColor = PageBack;
    }
    void TearDown() override {
        ScreenGamut = *SavedScreen;
        ExportGamut = *SavedExport;
        SurfaceBackColor = SavedViewBack;
        ExportBackColor = SavedPageBack;
        FreeSurfaceUnit();
        FreeGlobalEvaluators();
    }

    static void Load(const std::string& formula) {
        TFunctionParserBytes_64 parser;
        parser.Parse(formula, "UVW", "PQ", 6, false);
        EvaluatorF->LoadFunction(parser);
    }

    // The unit sphere in [-2, 2]^3, rendered on the view.
    void SphereView() {
        Load("u^2+v^2+w^2-1");
        Surface->Init(Form.SurfaceBack.get(), {-2, -2, -2}, {2, 2, 2}, 1);
        Surface->Render(false);
    }

    // The point at inverse depth 1/t on the ray of page position (x, y) of the camera
    // in use: it projects onto (x, y).
    static Vector3 OnRay(double x, double y, double t) {
        Vector3 D;
        Surface->PixelRay(x, y, D);
        return {Surface->Eye[0] + t * D[0], Surface->Eye[1] + t * D[1], Surface->Eye[2] + t * D[2]};
    }

    static int CountNot(const TPageBitmap& page, TColor32 colour, const TRect& r) {
        int count = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                count += page.ScanLine(y)[x] != colour;
        return count;
    }

    FakeMainForm Form;
    std::unique_ptr<TGamut> SavedScreen, SavedExport;
    TColor32 SavedViewBack = 0, SavedPageBack = 0;
};

// A rectangle as wide as the view, anywhere on the page, gets the view's picture
// shifted into it, in the export colours; the camera is left as it was.
TEST_F(SurfaceExportTest, ViewSizedRectangleShowsTheViewInExportColours) {
    SphereView();
    const double zoom = Surface->Zoom;
    const std::int32_t cx = Surface->CX, cy = Surface->CY;
    TPageBitmap page(400, 420);
    page.Fill(Untouched);
    const TRect r{10, 20, 374, 384};
    Surface->RenderToImage(page, r);

    EXPECT_EQ(Surface->Zoom, zoom);
    EXPECT_EQ(Surface->CX, cx);
    EXPECT_EQ(Surface->CY, cy);
    int surfacePixels = 0;
    for (int y = 0; y < 364; ++y)
        for (int x = 0; x < 364; ++x) {
            const TColor32 view = Form.SurfaceBack->Pixel(x, y);
            const TColor32 expected = view == ViewBack ? PageBack : SwapRedBlue(view);
            ASSERT_EQ(page.ScanLine(y + 20)[x + 10], expected) << x << "," << y;
            ASSERT_EQ(Surface->ExportDepth[x + 10][y + 20], Surface->Depth[x][y]) << x << "," << y;
            surfacePixels += view != ViewBack;
        }
    EXPECT_GT(surfacePixels, 5000);
    // Outside the rectangle nothing changed.
    EXPECT_EQ(CountNot(page, Untouched, {0, 0, 400, 20}), 0);
    EXPECT_EQ(CountNot(page, Untouched, {0, 384, 400, 420}), 0);
    EXPECT_EQ(CountNot(page, Untouched, {0, 20, 10, 384}), 0);
    EXPECT_EQ(CountNot(page, Untouched, {374, 20, 400, 384}), 0);
    // The depth buffer reaches the rectangle's right and bottom edges; the columns to
    // its left hold no rows.
    ASSERT_EQ(Surface->ExportDepth.size(), 374u);
    EXPECT_TRUE(Surface->ExportDepth[9].empty());
    EXPECT_EQ(Surface->ExportDepth[10].size(), 384u);
}

// Twice the view's width doubles the zoom: the sphere's disc covers four times the
// pixels, centred in the rectangle.
TEST_F(SurfaceExportTest, RectangleTwiceAsWideDoublesTheZoom) {
    SphereView();
    int viewDisc = 0;
    for (int y = 0; y < 364; ++y)
        for (int x = 0; x < 364; ++x)
            viewDisc += Surface->Info[x][y].Side != 0;
    TPageBitmap page(728, 728);
    Surface->RenderToImage(page, {0, 0, 728, 728});
    const int pageDisc = CountNot(page, PageBack, {0, 0, 728, 728});
    EXPECT_NEAR(pageDisc, 4.0 * viewDisc, 0.01 * 4 * viewDisc);
    // Head on at the centre: the brightest ambient byte.
    EXPECT_EQ(page.ScanLine(364)[364], SwapRedBlue(Encoded(1, 255, Surface->Info[182][182].PointLight)));
}

TEST_F(SurfaceExportTest, RectangleNotFittingThePageDrawsNothing) {
    SphereView();
    TPageBitmap page(300, 300);
    page.Fill(Untouched);
    for (const TRect& r : {TRect{-1, 0, 200, 200}, TRect{0, -1, 200, 200}, TRect{100, 100, 301, 200},
                           TRect{100, 100, 200, 301}}) {
        Surface->RenderToImage(page, r);
        EXPECT_EQ(CountNot(page, Untouched, {0, 0, 300, 300}), 0);
        EXPECT_TRUE(Surface->ExportDepth.empty());
    }
}

// Curves in front of the sphere are drawn translucent in their colour (page order),
// the discriminant light grey; pieces behind the sphere and one-point curves are not
// drawn; positions on the rectangle's border are never visible.
TEST_F(SurfaceExportTest, CurvesAreDrawnTranslucentWhereTheSurfaceDoesNotHideThem) {
    SphereView();
    const TRect r{0, 0, 364, 364};
    const double d = Surface->EyeDistance;
    std::vector<Vector3> front, behind, single, border, grey;
    Surface->ExportCurves = [&](std::vector<TSpaceCurveView>& Curves, std::vector<TSpaceCurveView>& Disc) {
        // The export camera is in use here: rows 100 and 260 run across the sphere.
        front = {OnRay(100, 182, d - 1.2), OnRay(260, 182, d - 1.2)};
        behind = {OnRay(182, 100, d + 1.5), OnRay(182, 260, d + 1.5)};
        single = {OnRay(40, 40, d)};
        border = {OnRay(30, 0, d), OnRay(330, 0, d), OnRay(363, 40, d), OnRay(363, 300, d)};
        grey = {OnRay(30, 330, d), OnRay(330, 330, d)};
        Curves.push_back({0xFFFF0000u, front});  // red in the view's order
        Curves.push_back({0xFF0000FFu, behind}); // blue
        Curves.push_back({0xFF00FF00u, single});
        Curves.push_back({0xFF00FF00u, std::span<const Vector3>(border).first(2)});
        Curves.push_back({0xFF00FF00u, std::span<const Vector3>(border).last(2)});
        Disc.push_back({0xFF00FF00u, grey}); // its own colour does not count
    };
    TPageBitmap page(364, 364);
    Surface->RenderToImage(page, r);
    TPageBitmap bare(364, 364);
    Surface->ExportCurves = nullptr;
    Surface->RenderToImage(bare, r);

    // Red over the sphere at 96/255 opacity (twice where two sub-steps meet): red
    // grows, green falls by one or two layers.
    const TColor32 onFront = page.ScanLine(182)[180], under = bare.ScanLine(182)[180];
    const double layer = 1 - 96.0 / 255;
    EXPECT_GT(Red(onFront), Red(under));
    EXPECT_LE(Green(onFront), Green(under) * layer + 2);
    EXPECT_GE(Green(onFront), Green(under) * layer * layer - 2);
    // Behind the sphere: the middle of the segment is hidden (apart from where the red
    // curve crosses it), its ends beyond the disc are not.
    int changedBehind = 0;
    for (int y = 170; y <= 194; ++y)
        if (std::abs(y - 182) > 4) changedBehind += page.ScanLine(y)[182] != bare.ScanLine(y)[182];
    EXPECT_EQ(changedBehind, 0);
    EXPECT_NE(page.ScanLine(102)[182], bare.ScanLine(102)[182]);
    // Nothing green anywhere: neither the one-point curve nor the lines along the
    // border (top row, last column).
    for (int x = 0; x < 364; ++x)
        ASSERT_EQ(page.ScanLine(0)[x], bare.ScanLine(0)[x]) << x;
    for (int y = 0; y < 364; ++y)
        ASSERT_EQ(page.ScanLine(y)[362], bare.ScanLine(y)[362]) << y;
    EXPECT_EQ(page.ScanLine(40)[40], bare.ScanLine(40)[40]);
    // The discriminant over the white background: a light grey, channels equal.
    const TColor32 g = page.ScanLine(330)[180];
    EXPECT_LT(Red(g), 255);
    EXPECT_GE(Red(g), 0xAA);
    EXPECT_EQ(Red(g), Green(g));
    EXPECT_EQ(Red(g), Blue(g));
}

// Line width (Bottom - Top)/700 + 1: a horizontal curve through pixel centres on a
// 1400-pixel-high rectangle (width 3) covers three rows at least half, on a
// 350-pixel one (width 1.5) only its own row.
TEST_F(SurfaceExportTest, CurveWidthGrowsWithTheRectangleHeight) {
    Load("u^2+v^2+w^2+1"); // no surface: everything in front of the eye is visible
    Surface->Init(Form.SurfaceBack.get(), {-2, -2, -2}, {2, 2, 2}, 1);
    auto coverage = [&](std::int32_t side) {
        const double d = Surface->EyeDistance;
        std::vector<Vector3> line;
        Surface->ExportCurves = [&](std::vector<TSpaceCurveView>& Curves, std::vector<TSpaceCurveView>&) {
            line = {OnRay(side / 4.0, side / 2.0, d), OnRay(3 * side / 4.0, side / 2.0, d)};
            Curves.push_back({0xFF000000u, line});
        };
        TPageBitmap page(side, side);
        Surface->RenderToImage(page, {0, 0, side, side});
        // Rows of one column darkened by more than half a layer of the curve.
        int rows = 0;
        for (int y = 0; y < side; ++y)
            rows += 255 - Red(page.ScanLine(y)[side / 2]) > 96 / 2;
        return rows;
    };
    EXPECT_EQ(coverage(1400), 3);
    EXPECT_EQ(coverage(350), 1);
}

// The camera comes back also when drawing the curves fails; the failure goes on.
TEST_F(SurfaceExportTest, CameraIsRestoredWhenTheExportFails) {
    SphereView();
    const double zoom = Surface->Zoom;
    const std::int32_t cx = Surface->CX, cy = Surface->CY;
    Surface->ExportCurves = [](std::vector<TSpaceCurveView>&, std::vector<TSpaceCurveView>&) {
        throw std::runtime_error("curves unavailable");
    };
    TPageBitmap page(500, 600);
    EXPECT_THROW(Surface->RenderToImage(page, {20, 100, 480, 560}), std::runtime_error);
    EXPECT_EQ(Surface->Zoom, zoom);
    EXPECT_EQ(Surface->CX, cx);
    EXPECT_EQ(Surface->CY, cy);
}

} // namespace
