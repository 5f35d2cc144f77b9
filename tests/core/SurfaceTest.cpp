#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>

#include "FakeMainForm.h"
#include "equations/FOdeNf.h"
#include "equations/FSurface.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/core/ColourTables.h"
#include "windows/core/FGPickerGlobals.h"

namespace {

double Dot(const Vector3& a, const Vector3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Norm(const Vector3& a) {
    return std::sqrt(Dot(a, a));
}

// The colour of a record tells the record: red = side, green = ambient, blue = point light.
TColor32 Encoded(int side, int ambient, int light) {
    return 0xFF000000u | (TColor32(side) << 16) | (TColor32(ambient) << 8) | TColor32(light);
}
constexpr TColor32 Background = 0xFF0A0B0Cu;

class SurfaceForm : public FakeMainForm {
public:
    int ViewUpdates = 0;
    int ViewRepaintsNow = 0;
    void SurfaceViewChanged(bool RepaintNow) override { ++(RepaintNow ? ViewRepaintsNow : ViewUpdates); }
};

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitEvaluatorUnit();
        InitSurfaceUnit();
        SavedGamut = std::make_unique<TGamut>(ScreenGamut);
        SavedBack = SurfaceBackColor;
        FillEncodedGamut();
        SurfaceBackColor = Background;
    }
    void TearDown() override {
        ScreenGamut = *SavedGamut;
        SurfaceBackColor = SavedBack;
        FreeSurfaceUnit();
        FreeGlobalEvaluators();
    }

    static void FillEncodedGamut() {
        for (int s = 1; s <= 2; ++s)
            for (int a = 0; a < 256; ++a)
                for (int l = 0; l < 256; ++l)
                    ScreenGamut(s, a, l) = Encoded(s, a, l);
    }

    static void Load(const std::string& formula) {
        TFunctionParserBytes_64 parser;
        parser.Parse(formula, "UVW", "PQ", 6, false);
        EvaluatorF->LoadFunction(parser);
    }

    void InitCube(double half = 2) {
        Surface->Init(Form.SurfaceBack.get(), {-half, -half, -half}, {half, half, half}, 1);
    }

    // Closed form of the first hit of pixel (x, y) on the unit sphere: t of the nearer
    // root, or false; Margin is the squared distance of the ray from the centre
    // (divided by |D|^2) compared with 1.
    bool SphereHit(double x, double y, double& t, double& margin) const {
        Vector3 D;
        Surface->PixelRay(x, y, D);
        const Vector3& E = Surface->Eye;
        const double a = Dot(D, D), b = 2 * Dot(E, D), c = Dot(E, E) - 1;
        const double disc = b * b - 4 * a * c;
        margin = disc / (4 * a * a);
        if (disc < 0) return false;
        t = (-b - std::sqrt(disc)) / (2 * a);
        return true;
    }

    // Shade bytes of a visible point P with outward unit normal N (closed form).
    void ExpectedShade(const Vector3& P, const Vector3& N, int& side, double& ambient, double& light) const {
        Vector3 toV, toL;
        for (int i = 0; i < 3; ++i) {
            toV[i] = Surface->Eye[i] - P[i];
            toL[i] = Surface->Light[i] - P[i];
        }
        double cv = Dot(toV, N) / Norm(toV);
        double sigma = 1;
        side = 1;
        if (cv < 0) {
            cv = -cv;
            sigma = -1;
            side = 2;
        }
        double cl = sigma * Dot(toL, N) / Norm(toL);
        if (cl < 0) cl = 0;
        const double rv = 2 * cl * cv - Dot(toL, toV) / (Norm(toL) * Norm(toV));
        ambient = (0.8 * cv + 0.2) * 255;
        light = rv > 0 ? (0.7 * rv * rv + 0.3 * cl) * 255 : 76.5 * cl;
    }

    static void ExpectOrthonormal(const TSurface& s) {
        EXPECT_NEAR(Norm(s.U), 1, 1e-12);
        EXPECT_NEAR(Norm(s.V), 1, 1e-12);
        EXPECT_NEAR(Norm(s.W), 1, 1e-12);
        EXPECT_NEAR(Dot(s.U, s.V), 0, 1e-12);
        EXPECT_NEAR(Dot(s.U, s.W), 0, 1e-12);
        EXPECT_NEAR(Dot(s.V, s.W), 0, 1e-12);
        const Vector3 wxu = Cross(s.W, s.U);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(wxu[i], s.V[i], 1e-12);
    }

    SurfaceForm Form;
    std::unique_ptr<TGamut> SavedGamut;
    TColor32 SavedBack = 0;
};

// ---- set-up of a view ----

TEST_F(SurfaceTest, UnitCreatesTheViewAndRegistersItWithTheColourWindow) {
    ASSERT_TRUE(Surface);
    EXPECT_EQ(SurfaceColourTarget, Surface.get());
    EXPECT_EQ(Surface->RenderStep, 0);
    EXPECT_EQ(Surface->Zoom, 0);
    FreeSurfaceUnit();
    EXPECT_FALSE(Surface);
    EXPECT_EQ(SurfaceColourTarget, nullptr);
    InitSurfaceUnit();
}

TEST_F(SurfaceTest, NewViewPlacesTheEyeAboveTheLowCornerAtTheSpecifiedAzimuth) {
    struct Case {
        Vector3 min, max;
        double azimuth, tolerance;
    };
    const double q = std::numbers::pi / 4;
    const Case cases[] = {
        // Cube: (pi/4 + asin(1/sqrt 3)) / 2 lies within 0.15 of pi/4 and is pushed.
        {{-2, -2, -2}, {2, 2, 2}, q + 0.15, 1e-12},
        // Almost no v extent: about pi/8.
        {{0, 0, -1}, {10, 1e-4, 1}, std::numbers::pi / 8, 1e-4},
        // Long in v: (pi/4 + asin(10/sqrt 105)) / 2.
        {{0, 0, -1}, {1, 10, 1}, (q + std::asin(10 / std::sqrt(105.0))) / 2, 1e-12},
    };
    for (const Case& c : cases) {
        Surface->Init(Form.SurfaceBack.get(), c.min, c.max, 1);
        const TSurface& s = *Surface;
        const double diag = std::sqrt(std::pow(c.max[0] - c.min[0], 2) + std::pow(c.max[1] - c.min[1], 2) +
                                      std::pow(c.max[2] - c.min[2], 2));
        EXPECT_DOUBLE_EQ(s.Diagonal, diag);
        EXPECT_DOUBLE_EQ(s.PixelSize, diag / 728);
        const double du = s.Eye[0] - c.min[0], dv = s.Eye[1] - c.min[1];
        EXPECT_NEAR(std::hypot(du, dv), 3.5 * diag, 1e-9 * diag);
        EXPECT_NEAR(s.Eye[2] - c.max[2], 1.4 * diag, 1e-9 * diag);
        EXPECT_NEAR(std::atan2(dv, du), c.azimuth, c.tolerance);
    }
}

TEST_F(SurfaceTest, NewViewLooksAtTheBoxCentreAndFitsTheBoxTo95Percent) {
    Surface->Init(Form.SurfaceBack.get(), {-1, 0, -0.5}, {3, 2, 0.5}, 7);
    const TSurface& s = *Surface;
    ExpectOrthonormal(s);
    EXPECT_EQ(s.U[2], 0); // the screen's x axis is horizontal
    EXPECT_LT(s.V[2], 0); // and its y axis points down the screen, so up in space is up
    EXPECT_EQ(s.RenderStep, 4);
    EXPECT_EQ(s.LastX, 363);
    EXPECT_EQ(s.LastY, 363);
    EXPECT_EQ(s.CX, 182);
    EXPECT_EQ(s.CY, 182);
    EXPECT_EQ(s.ClipRect.Right, 364);
    EXPECT_EQ(s.ClipRect.Bottom, 364);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s.Eye[i], s.BoxCentre[i] - s.EyeDistance * s.W[i], 1e-12);
        EXPECT_NEAR(s.Light[i], s.Eye[i] - (s.U[i] + s.V[i]) * s.EyeDistance / 2, 1e-12);
        const int flag = s.Eye[i] > s.BoxMax[i] ? 1 : (s.Eye[i] < s.BoxMin[i] ? 0 : 2);
        EXPECT_EQ(s.Octants[i], flag);
    }
    EXPECT_EQ(s.Octants[2], 1);
    EXPECT_DOUBLE_EQ(s.EyeU, Dot(s.U, s.Eye));
    EXPECT_DOUBLE_EQ(s.EyeW, Dot(s.W, s.Eye));

    Vector2 c;
    double inverse;
    Surface->Project(s.BoxCentre, c, inverse);
    EXPECT_NEAR(c[0], 182, 1e-9);
    EXPECT_NEAR(c[1], 182, 1e-9);
    EXPECT_NEAR(inverse, 1 / s.EyeDistance, 1e-15);

    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner{i & 1 ? s.BoxMax[0] : s.BoxMin[0], i & 2 ? s.BoxMax[1] : s.BoxMin[1],
                             i & 4 ? s.BoxMax[2] : s.BoxMin[2]};
        Vector2 p;
        Surface->Project(corner, p, inverse);
        minX = std::min(minX, p[0]);
        maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]);
        maxY = std::max(maxY, p[1]);
    }
    EXPECT_NEAR(std::max(maxX - minX, maxY - minY), 345.8, 1e-9);
    EXPECT_LE(std::min(maxX - minX, maxY - minY), 345.8 + 1e-9);

    for (int y = 0; y < 364; y += 91)
        EXPECT_EQ(Form.SurfaceBack->Pixel(y, 363 - y), Background);
}

TEST_F(SurfaceTest, PixelRayHasUnitDepthAndProjectsBackOntoItsPixel) {
    InitCube();
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {182.0, 182.0}, {363.0, 17.5}, {-40.0, 400.0}}) {
        Vector3 D;
        Surface->PixelRay(x, y, D);
        EXPECT_NEAR(Dot(D, Surface->W), 1, 1e-14);
        const double t = 7.25;
        const Vector3 P{Surface->Eye[0] + t * D[0], Surface->Eye[1] + t * D[1], Surface->Eye[2] + t * D[2]};
        Vector2 p;
        double inverse;
        Surface->Project(P, p, inverse);
        EXPECT_NEAR(p[0], x, 1e-9);
        EXPECT_NEAR(p[1], y, 1e-9);
        EXPECT_NEAR(inverse, 1 / t, 1e-14);
    }
}

// ---- gestures ----

TEST_F(SurfaceTest, TurningKeepsTheFrameOrthonormalAndTheEyeAtItsDistance) {
    InitCube();
    const double distance = Surface->EyeDistance;
    std::mt19937 random(12);
    std::uniform_int_distribution<int> pixel(0, 363);
    TPixel previous{182, 182};
    for (int step = 0; step < 2000; ++step) {
        const TPixel next{pixel(random), pixel(random)};
        Surface->Interact(previous, next, Qt::NoModifier);
        previous = next;
    }
    const TSurface& s = *Surface;
    ExpectOrthonormal(s);
    EXPECT_NEAR(Norm({s.Eye[0] - s.BoxCentre[0], s.Eye[1] - s.BoxCentre[1], s.Eye[2] - s.BoxCentre[2]}),
                distance, 1e-9);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s.Eye[i], s.BoxCentre[i] - distance * s.W[i], 1e-9);
        EXPECT_NEAR(s.Light[i], s.Eye[i] - (s.U[i] + s.V[i]) * distance / 2, 1e-9);
    }
    EXPECT_NEAR(s.EyeU, Dot(s.U, s.Eye), 1e-9);
    EXPECT_NEAR(s.EyeV, Dot(s.V, s.Eye), 1e-9);
    EXPECT_NEAR(s.EyeW, Dot(s.W, s.Eye), 1e-9);
}

TEST_F(SurfaceTest, TurnCarriesTheTrackballPointUnderThePointerAlong) {
    InitCube();
    const TPixel from{150, 200}, to{230, 120};
    Vector3 grabbed;
    ASSERT_TRUE(Surface->TrackballVector(from, grabbed));
    EXPECT_NEAR(Norm(grabbed), 1, 1e-12);
    Surface->Interact(from, to, Qt::NoModifier);
    Vector3 under;
    ASSERT_TRUE(Surface->TrackballVector(to, under));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(under[i], grabbed[i], 1e-9);
    // The centre of the view lies on the sphere's front pole.
    Vector3 front;
    ASSERT_TRUE(Surface->TrackballVector({182, 182}, front));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(front[i], -Surface->W[i], 1e-12);
}

TEST_F(SurfaceTest, CtrlPansShiftZoomsWithinItsLimits) {
    InitCube();
    const Vector3 U = Surface->U, W = Surface->W;
    const double zoom = Surface->Zoom;

    for (auto mods : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        const std::int32_t cx = Surface->CX, cy = Surface->CY;
        Surface->Interact({100, 100}, {107, 95}, mods);
        EXPECT_EQ(Surface->CX, cx + 7);
        EXPECT_EQ(Surface->CY, cy - 5);
        EXPECT_EQ(Surface->Zoom, zoom);
        EXPECT_EQ(Surface->U, U);
        EXPECT_EQ(Surface->W, W);
    }

    struct Case {
        double zoom;
        int dy; // pointer move, down positive
        double expected;
    };
    const Case cases[] = {
        {zoom, -50, zoom * 1.1},  // up enlarges
        {zoom, 100, zoom * 0.8},  // down shrinks
        {10000, -50, 10000},      // at the upper limit no more enlarging
        {10000, 50, 10000 * 0.9}, // but shrinking
        {1, 50, 1},               // at the lower limit no more shrinking
        {1, -50, 1.1},            // but enlarging
        {0.5, -50, 0.5 * 1.1},    //
        {zoom, 500, zoom},        // a factor of zero is refused
        {zoom, 700, zoom},        // and so is a negative one
        {-2, 0, -2},              // g = 1 leaves it
    };
    for (const Case& c : cases) {
        Surface->Zoom = c.zoom;
        Surface->Interact({100, 200}, {100, 200 + c.dy}, Qt::ShiftModifier);
        EXPECT_DOUBLE_EQ(Surface->Zoom, c.expected) << c.zoom << " " << c.dy;
        EXPECT_EQ(Surface->U, U);
    }
}

TEST_F(SurfaceTest, MouseDragTurnsAndRendersAPreviewWithoutDepth) {
    Load("u^2+v^2+w^2-1");
    InitCube();
    Surface->Render(false);
    float depth[364];
    for (int x = 0; x < 364; ++x)
        depth[x] = Surface->Depth[x][182];
    const Vector3 W = Surface->W;
    Form.SurfaceBack->Clear(0);
    Surface->MouseDrag({182, 182}, {200, 170}, Qt::NoModifier);
    EXPECT_EQ(Surface->RenderStep, 4);
    EXPECT_NE(Surface->W, W);
    for (int x = 0; x < 364; ++x)
        ASSERT_EQ(Surface->Depth[x][182], depth[x]);
    // The preview painted every pixel, and the sphere is still in the middle.
    for (int y = 0; y < 364; ++y)
        for (int x = 0; x < 364; ++x)
            ASSERT_NE(Form.SurfaceBack->Pixel(x, y), 0u);
    EXPECT_EQ(Form.SurfaceBack->Pixel(182, 182) >> 16 & 0xFF, 1u);
}

TEST_F(SurfaceTest, StoredViewIsTakenUnchangedAndRecentred) {
    InitCube();
    Surface->Interact({150, 150}, {190, 210}, Qt::NoModifier);
    Surface->Interact({150, 150}, {120, 110}, Qt::ControlModifier);
    Surface->Zoom *= 1.7;
    const Vector3 U = Surface->U, V = Surface->V, W = Surface->W, Eye = Surface->Eye, Light = Surface->Light;
    const double zoom = Surface->Zoom;
    Surface->Depth[10][20] = 0.125f;
    Surface->InitKeepView(Form.SurfaceBack.get(), {-1, -1, -3}, {1, 1, 3});
    EXPECT_EQ(Surface->U, U);
    EXPECT_EQ(Surface->V, V);
    EXPECT_EQ(Surface->W, W);
    EXPECT_EQ(Surface->Eye, Eye);
    EXPECT_EQ(Surface->Light, Light);
    EXPECT_EQ(Surface->Zoom, zoom);
    EXPECT_EQ(Surface->CX, 182);
    EXPECT_EQ(Surface->CY, 182);
    EXPECT_EQ(Surface->RenderStep, 1);
    EXPECT_EQ(Surface->Depth[10][20], 0.125f);
    EXPECT_DOUBLE_EQ(Surface->Diagonal, std::sqrt(44.0));
    EXPECT_DOUBLE_EQ(Surface->EyeW, Dot(W, Eye));
    EXPECT_EQ(Form.SurfaceBack->Pixel(5, 5), Background);
}

// ---- rendering ----

// The unit sphere in [-2, 2]^3: silhouette, side, depth and shading against the closed
// form, pixel by pixel; the gradient of the first formula points outward (obverse
// seen), of the second inward (reverse seen).
TEST_F(SurfaceTest, SphereRendersItsClosedFormDiscWithEitherFace) {
    for (const auto& [formula, side] : {std::pair{"u^2+v^2+w^2-1", 1}, {"1-u^2-v^2-w^2", 2}}) {
        Load(formula);
        InitCube();
        Surface->Render(false);
        int hits = 0, shadeOff = 0;
        for (int y = 0; y < 364; ++y)
            for (int x = 0; x < 364; ++x) {
                const ShadeInfo& s = Surface->Info[x][y];
                const TColor32 pixel = Form.SurfaceBack->Pixel(x, y);
                double t, margin;
                const bool hit = SphereHit(x, y, t, margin);
                if (std::fabs(margin) < 2e-3) continue; // on the silhouette itself
                ASSERT_EQ(s.Side != 0, hit) << x << "," << y;
                if (!hit) {
                    ASSERT_EQ(Surface->Depth[x][y], 0.0f);
                    ASSERT_EQ(pixel, Background);
                    continue;
                }
                ++hits;
                ASSERT_EQ(s.Side, side);
                ASSERT_EQ(pixel, Encoded(s.Side, s.Ambient, s.PointLight));
                ASSERT_NEAR(Surface->Depth[x][y] * t, 1, 1e-4) << x << "," << y;
                Vector3 D, P;
                Surface->PixelRay(x, y, D);
                for (int i = 0; i < 3; ++i)
                    P[i] = Surface->Eye[i] + t * D[i];
                int expectedSide;
                double ambient, light;
                ExpectedShade(P, side == 1 ? P : Vector3{-P[0], -P[1], -P[2]}, expectedSide, ambient, light);
                ASSERT_EQ(expectedSide, side);
                if (std::fabs(s.Ambient - ambient) > 1.0 || std::fabs(s.PointLight - light) > 1.0) ++shadeOff;
            }
        // The disc: pi r^2 with r the angular radius times the zoom.
        const double d = Surface->EyeDistance;
        const double r = Surface->Zoom / std::sqrt(d * d - 1);
        EXPECT_NEAR(hits, std::numbers::pi * r * r, 2 * std::numbers::pi * r);
        EXPECT_EQ(shadeOff, 0);
        // Head on at the view's centre, whichever face.
        EXPECT_EQ(Surface->Info[182][182].Side, side);
        EXPECT_EQ(Surface->Info[182][182].Ambient, 255);
    }
}

TEST_F(SurfaceTest, TiltedPlaneRendersWhereTheRayMeetsItInsideTheBox) {
    for (const auto& [formula, sign] : {std::pair{"u+2*v+3*w-0.5", 1.0}, {"0.5-u-2*v-3*w", -1.0}}) {
        Load(formula);
        InitCube();
        Surface->Render(false);
        const Vector3 n{1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)};
        int hits = 0;
        for (int y = 0; y < 364; y += 3)
            for (int x = 0; x < 364; x += 3) {
                Vector3 D, P;
                Surface->PixelRay(x, y, D);
                const double t = (0.5 / std::sqrt(14.0) - Dot(n, Surface->Eye)) / Dot(n, D);
                double edge = 1e9;
                for (int i = 0; i < 3; ++i) {
                    P[i] = Surface->Eye[i] + t * D[i];
                    edge = std::min(edge, 2 - std::fabs(P[i]));
                }
                if (std::fabs(edge) < 0.02) continue;
                const ShadeInfo& s = Surface->Info[x][y];
                ASSERT_EQ(s.Side != 0, edge > 0) << x << "," << y;
                if (edge < 0) continue;
                ++hits;
                ASSERT_NEAR(Surface->Depth[x][y] * t, 1, 1e-4);
                int side;
                double ambient, light;
                const Vector3 N{sign * n[0], sign * n[1], sign * n[2]};
                ExpectedShade(P, N, side, ambient, light);
                ASSERT_EQ(s.Side, side);
                ASSERT_NEAR(s.Ambient, ambient, 0.5 + 1e-3);
                ASSERT_NEAR(s.PointLight, light, 0.5 + 1e-3);
            }
        EXPECT_GT(hits, 1000);
    }
}

TEST_F(SurfaceTest, TouchingSurfaceWithoutSignChangeIsFoundByNewton) {
    // w^2 = 0 never changes sign; only the refined Newton estimate finds it.
    Load("w^2");
    InitCube();
    Vector3 P;
    ASSERT_TRUE(Surface->PixelToPoint(P, 182, 182));
    EXPECT_NEAR(P[2], 0, 1e-3);
    // A plane through the box centre on the view axis: the centre itself.
    EXPECT_NEAR(P[0], 0, 1e-2);
    EXPECT_NEAR(P[1], 0, 1e-2);
}

TEST_F(SurfaceTest, SignChangeIsReportedEvenWhereTheValueNeverGetsSmall) {
    // sign(w) plus a small slope: |F| >= 1 off the plane w = 0, a jump across it.
    Load("w/sqrt(w^2)+0.001*w");
    InitCube();
    Vector3 P;
    ASSERT_TRUE(Surface->PixelToPoint(P, 182, 182));
    EXPECT_NEAR(P[2], 0, 5 * Surface->PixelSize);
}

TEST_F(SurfaceTest, SectionShorterThanAPixelIsDecidedByOneLinearStep) {
    InitCube();
    const Vector3 origin{0, 0, 0}, down{0, 0, -1};
    const double section = 0.5 * Surface->PixelSize;
    struct Case {
        const char* formula;
        bool found;
        double root;
    };
    const Case cases[] = {
        {"w+0.25", true, 0.25}, // linear: the step lands on the root
        {"w+0.5", false, 0},    // root past the section's end
        {"10000*(w+0.25)^2-0.000001", false,
         0},             // a root inside, but the linear step misses it by more than 1e-8
        {"1", false, 0}, // flat
    };
    for (const Case& c : cases) {
        Load(c.formula);
        double t = 0.25 + section / 2;
        const bool found = Surface->MarchRay(origin, down, t, 0.25 - section / 2);
        EXPECT_EQ(found, c.found) << c.formula;
        if (c.found) {
            EXPECT_NEAR(t, c.root, 1e-12);
        }
    }
}

TEST_F(SurfaceTest, RayClippingFollowsTheEyeOctants) {
    InitCube(1);
    Surface->Eye = {0.5, 5, 10};
    Surface->UpdateOctants();
    EXPECT_EQ(Surface->Octants, (std::array<std::uint8_t, 3>{2, 1, 1}));
    double tMin, tMax;
    // Down and toward -v: v enters at t = 8, w at t = 9; w leaves at t = 11, v only at 12.
    Surface->ClipRay(Surface->Eye, {0, -0.5, -1}, Surface->Octants, tMin, tMax);
    EXPECT_DOUBLE_EQ(tMin, 9);
    EXPECT_DOUBLE_EQ(tMax, 11);
    // Parallel to a slab the eye lies outside of: never inside.
    Surface->ClipRay(Surface->Eye, {0, 0, -1}, Surface->Octants, tMin, tMax);
    EXPECT_FALSE(tMin < tMax);
    // Zero along u, where the eye is inside the slab: that axis sets no limit.
    Surface->ClipRay(Surface->Eye, {0, -1, -2}, Surface->Octants, tMin, tMax);
    EXPECT_DOUBLE_EQ(tMin, 4.5);
    EXPECT_DOUBLE_EQ(tMax, 5.5);
    // Moving away from the box.
    Surface->ClipRay(Surface->Eye, {0, 1, 1}, Surface->Octants, tMin, tMax);
    EXPECT_FALSE(tMin < tMax);
}

// Formulas without any usable value and boxes without extent give a background view,
// quickly, and no point under any pixel.
TEST_F(SurfaceTest, NaNFormulaAndDegenerateBoxesRenderBackgroundPromptly) {
    struct Case {
        const char* formula; // null: no code in the evaluator
        Vector3 min, max;
    };
    const Case cases[] = {
        {nullptr, {-2, -2, -2}, {2, 2, 2}},
        // Past even the x87 range: infinity times 0 is NaN at every point.
        {"(exp(999)^60)*0+u", {-2, -2, -2}, {2, 2, 2}},
        {"u^2+v^2+w^2-1", {1, 1, 1}, {1, 1, 1}},    // a point
        {"w", {-2, -2, 0}, {2, 2, 0}},              // b = 0: a flat box holding the surface
        {"u^2+v^2+w^2-1", {2, 2, 2}, {-2, -2, -2}}, // upside down
        {"u^2+v^2+w^2-1", {-1e300, -1, -1}, {1e300, 1, 1}},
    };
    for (const Case& c : cases) {
        FreeGlobalEvaluators();
        InitEvaluatorUnit();
        if (c.formula) Load(c.formula);
        Surface->Init(Form.SurfaceBack.get(), c.min, c.max, 1);
        Form.SurfaceBack->Clear(0);
        const auto start = std::chrono::steady_clock::now();
        Surface->Render(false);
        Surface->RenderStep = 4;
        Surface->Render(true);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0);
        int surface = 0;
        for (int y = 0; y < 364; ++y)
            for (int x = 0; x < 364; ++x)
                surface += Form.SurfaceBack->Pixel(x, y) != Background || Surface->Info[x][y].Side != 0 ||
                           Surface->Depth[x][y] != 0;
        EXPECT_EQ(surface, 0) << (c.formula ? c.formula : "no code");
        Vector3 P;
        EXPECT_FALSE(Surface->PixelToPoint(P, 182, 182));
    }
}

TEST_F(SurfaceTest, PreviewFollowsTheFullRenderingAndShadesItsGridToTheBufferEnd) {
    Load("u^2+v^2+w^2-1");
    for (int k : {2, 3, 4}) {
        InitCube();
        Surface->Render(false);
        TBitmap32 full(364, 364);
        Form.SurfaceBack->DrawTo(full, 0, 0);
        ShadeInfo marked;
        marked.Side = 1;
        for (auto& column : Surface->Info)
            for (ShadeInfo& s : column)
                s = marked;
        Surface->RenderStep = k;
        Surface->Render(false);
        const int grid = 368 / k * k;
        EXPECT_EQ(Surface->Info[grid][grid].Side, 0) << k; // shaded: the corner misses
        EXPECT_EQ(Surface->Info[368][367].Side, 1) << k;   // never shaded
        int sideOff = 0;
        for (int y = 0; y < 364; ++y)
            for (int x = 0; x < 364; ++x) {
                const TColor32 a = full.Pixel(x, y), b = Form.SurfaceBack->Pixel(x, y);
                if ((a >> 16 & 0xFF) != (b >> 16 & 0xFF)) {
                    ++sideOff;
                    continue;
                }
                if (a == Background) continue;
                ASSERT_NEAR(int(a >> 8 & 0xFF), int(b >> 8 & 0xFF), 5 * k + 1) << x << "," << y;
                ASSERT_NEAR(int(a & 0xFF), int(b & 0xFF), 5 * k + 1) << x << "," << y;
            }
        EXPECT_LT(sideOff, 40) << k;
    }
}

// The full rendering and the preview let the toolkit dispatch input from their first row
// on, and a stop asked there ends them with the image empty: neither half a picture nor
// the earlier one stays.
TEST_F(SurfaceTest, RenderingsReadInputAndAStopLeavesTheImageEmpty) {
    Load("u^2+v^2+w^2-1");
    const auto surfacePixels = [&] {
        int n = 0;
        for (int y = 0; y < 364; ++y)
            for (int x = 0; x < 364; ++x)
                n += Form.SurfaceBack->Pixel(x, y) != Background;
        return n;
    };
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "full");
        InitCube();
        Surface->RenderStep = preview ? 4 : 1;
        Form.Polls = 0;
        ASSERT_TRUE(Surface->Render(preview));
        EXPECT_GE(Form.Polls, 1);
        ASSERT_GT(surfacePixels(), 5000);
        Form.Polls = 0;
        Form.StopAtPoll = 1;
        EXPECT_FALSE(Surface->Render(preview));
        EXPECT_EQ(Form.Polls, 1);
        EXPECT_EQ(surfacePixels(), 0);
        Form.StopAtPoll = 0;
        Form.StopRequested = false;
    }
}

TEST_F(SurfaceTest, InterpolatedBlockKeepsItsBytesInRange) {
    InitCube();
    Surface->Info[0][0] = {1, 240, 10};
    Surface->Info[4][0] = {1, 255, 0};
    Surface->Info[0][4] = {1, 255, 0};
    TColor32* rows[4];
    for (int i = 0; i < 4; ++i)
        rows[i] = Form.SurfaceBack->ScanLine(i);
    Surface->FillBlockInterpolated(0, 0, 4, rows);
    EXPECT_EQ(Surface->Info[0][0].Ambient, 240);
    EXPECT_EQ(Surface->Info[1][0].Ambient, 244);  // 240 + 3.75
    EXPECT_EQ(Surface->Info[2][1].Ambient, 251);  // 240 + 11.25
    EXPECT_EQ(Surface->Info[3][3].Ambient, 255);  // 240 + 22.5 held at 255
    EXPECT_EQ(Surface->Info[3][3].PointLight, 0); // 10 - 15 held at 0
    EXPECT_EQ(Form.SurfaceBack->Pixel(3, 3), Encoded(1, 255, 0));
    EXPECT_EQ(Form.SurfaceBack->Pixel(2, 1), Encoded(1, 251, 2)); // 10 - 7.5 = 2.5 rounds to even
}

// ---- colour changes ----

TEST_F(SurfaceTest, RecolorRepaintsFromTheRecordsWithoutCastingRaysAndRedrawsTheCurves) {
    Load("u^2+v^2+w^2-1");
    InitCube();
    Surface->Render(false);
    // A curve of the current equation on the sphere along pixel row 185, which the
    // sampled rows below (multiples of 7) leave alone.
    CurrentOde = std::make_unique<TOdeNf>();
    auto* nf = static_cast<TOdeNf*>(CurrentOde.get());
    nf->SetBounds({-2, -2, -2}, {2, 2, 2});
    for (int x = 150; x <= 210; x += 2) {
        Vector3 p;
        ASSERT_TRUE(Surface->PixelToPoint(p, x, 185));
        nf->Add3DCurvePoint(p, x == 150);
    }
    nf->Curves3D.Items[0].Color = 0xFF00FF00u;
    // Nothing may be cast again: the formula now has no surface in the box.
    Load("u-10");
    for (int s = 1; s <= 2; ++s)
        for (int a = 0; a < 256; ++a)
            for (int l = 0; l < 256; ++l)
                ScreenGamut(s, a, l) = Encoded(s, l, a); // light and ambient exchanged
    auto curvePixels = [&] {
        int n = 0;
        for (int y = 183; y <= 187; ++y)
            for (int x = 140; x <= 220; ++x)
                n += Form.SurfaceView.Pixel(x, y) != Form.SurfaceBack->Pixel(x, y);
        return n;
    };

    Form.SurfaceReady = false;
    const TColor32 before = Form.SurfaceBack->Pixel(182, 182);
    Surface->Recolor();
    Surface->PaintBackground();
    EXPECT_EQ(Form.SurfaceBack->Pixel(182, 182), before);
    EXPECT_EQ(Form.Begins, 0);
    EXPECT_EQ(Form.ViewUpdates + Form.ViewRepaintsNow, 0);

    Form.SurfaceReady = true;
    Form.SurfaceView.Clear(0);
    Surface->Recolor();
    for (int y = 0; y < 364; y += 7)
        for (int x = 0; x < 364; x += 7) {
            const ShadeInfo& s = Surface->Info[x][y];
            const TColor32 expected = s.Side ? Encoded(s.Side, s.PointLight, s.Ambient) : Background;
            ASSERT_EQ(Form.SurfaceBack->Pixel(x, y), expected);
            ASSERT_EQ(Form.SurfaceView.Pixel(x, y), expected);
        }
    EXPECT_EQ(Surface->Info[182][182].Side, 1);
    // The curve went over the copied image, inside one bracket of its own.
    EXPECT_GT(curvePixels(), 20);
    EXPECT_EQ(Form.Begins, 1);
    EXPECT_EQ(Form.ViewUpdates, 1);
    EXPECT_EQ(Form.ViewRepaintsNow, 0);
    CurrentOde.reset();
}

TEST_F(SurfaceTest, PaintBackgroundChangesOnlyPixelsWithoutSurface) {
    Load("u^2+v^2+w^2-1");
    InitCube();
    Surface->Render(false);
    Form.SurfaceReady = true;
    FillEncodedGamut();
    for (int s = 1; s <= 2; ++s)
        ScreenGamut(s, 255, 0) = 0; // changed tables must not show
    SurfaceBackColor = 0xFF123456u;
    const TColor32 centre = Form.SurfaceBack->Pixel(182, 182);
    Surface->PaintBackground();
    EXPECT_EQ(Form.SurfaceBack->Pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(Form.SurfaceView.Pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(Form.SurfaceBack->Pixel(182, 182), centre);
    EXPECT_EQ(Form.ViewRepaintsNow, 1);
    EXPECT_EQ(Form.ViewUpdates, 0);
}

// ---- curves over the surface ----

TEST_F(SurfaceTest, CurvePenIsLightenedOverLighterSurface) {
    InitCube();
    TBitmap32 dest(364, 364);
    dest.Clear(0xFFFFFFFFu);
    dest.SetPixel(10, 10, 0xFF000000u);
    dest.SetPixel(363, 5, 0xFF000000u);
    struct Case {
        TPixel p1, p2;
        TColor32 colour, expected;
    };
    const Case cases[] = {
        {{0, 0}, {4, 2}, 0xFF000000u, 0xFFD9D9D9u},    // white under black: 255 * 1530 / 1800 = 216.75
        {{9, 9}, {12, 11}, 0x80FF0000u, 0xFFFF0000u},  // dark sample (10, 10): colour kept, opaque
        {{-3, 5}, {363, 5}, 0xFF000000u, 0xFF000000u}, // only the second one in the view, and dark
        {{-3, 5}, {370, 5}, 0x12345678u, 0x12345678u}, // neither in the view: unchanged
        {{100, 100}, {101, 100}, 0xFF204060u, 0},      // computed below
    };
    for (const Case& c : cases) {
        TColor32 expected = c.expected;
        if (expected == 0) {
            const double f = (1530.0 - (2 * 0x20 + 3 * 0x40 + 0x60)) / (1800 - (2 * 0x20 + 3 * 0x40 + 0x60));
            auto ch = [f](double v) { return TColor32(std::nearbyint(v + f * (255 - v))); };
            expected = 0xFF000000u | ch(0x20) << 16 | ch(0x40) << 8 | ch(0x60);
        }
        EXPECT_EQ(Surface->CurvePixelColor(c.p1, c.p2, dest, c.colour), expected);
    }
}

TEST_F(SurfaceTest, SegmentsBehindTheSphereAreHidden) {
    Load("u^2+v^2+w^2-1");
    InitCube();
    Surface->Render(false);
    const TSurface& s = *Surface;
    // Points of the sphere's near and far side on the view axis, and a segment across
    // the view through each, along U.
    auto across = [&](double depthAlongW, double halfLength, Vector3& a, Vector3& b) {
        for (int i = 0; i < 3; ++i) {
            a[i] = s.Eye[i] + depthAlongW * s.W[i] - halfLength * s.U[i];
            b[i] = s.Eye[i] + depthAlongW * s.W[i] + halfLength * s.U[i];
        }
    };
    auto drawn = [&](const Vector3& a, const Vector3& b) {
        TBitmap32 dest(364, 364);
        dest.Clear(0xFFFFFFFFu);
        Surface->DrawSegment(dest, a, b, 0xFF000000u, 0.999);
        int count = 0;
        for (int x = 0; x < 364; ++x)
            count += dest.Pixel(x, 182) != 0xFFFFFFFFu;
        return count;
    };
    Vector3 a, b;
    across(s.EyeDistance - 1.0, 0.3, a, b); // on the near pole's tangent plane
    EXPECT_GT(drawn(a, b), 20);
    across(s.EyeDistance + 1.0, 0.3, a, b); // behind the sphere: hidden
    EXPECT_EQ(drawn(a, b), 0);
    across(s.EyeDistance + 1.0, 3.0, a, b); // long enough to leave the disc on both sides
    const int partly = drawn(a, b);
    EXPECT_GT(partly, 20);
    EXPECT_LT(partly, 364 - 2 * 60);
    // Three pixels across: drawn from its first pixel, its end pixel left out.
    across(s.EyeDistance - 1.0, 1.5 * (s.EyeDistance - 1.0) / s.Zoom, a, b);
    EXPECT_EQ(drawn(a, b), 3);
}

} // namespace
