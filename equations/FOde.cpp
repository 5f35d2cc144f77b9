/*
 * Holds the shared machinery of the ODE plots: two lists of polylines in world coordinates
 * (solution curves and dashed auxiliary curves), a world-to-pixel transform, and the link to the
 * RunKut integrator. SetBounds sets the box, the transform and PixelLength. SetupRunKut hands
 * RunKut that PixelLength and routes every computed point into AddCurvePoint, and IntegratePasses
 * then runs forward and, if asked, backward from one start. Paint draws the lists on the main
 * form's curve bitmap, and PaintTo draws them on another page. CreateOde builds one of eight
 * equation kinds, and ReplaceCurrentOde swaps the global CurrentOde.
 */
#include "equations/FOde.h"

#include <cmath>
#include <string>

#include "equations/FOdeArcLength.h"
#include "equations/FOdeExplicit.h"
#include "equations/FOdeImplicit.h"
#include "equations/FOdeLagrangeHamilton.h"
#include "equations/FOdeNf.h"
#include "platform/TPanelCanvas.h"
#include "windows/core/FGPickerGlobals.h"
#include "windows/core/FMainFormState.h"

std::unique_ptr<TOde> CurrentOde;

namespace {

constexpr TColor32 White = 0xFFFFFFFFu;
constexpr float ScreenDash = 4;

// Whether the list held a curve.
bool ClearList(cv2DArray& List) {
    // Only the Last counters are reset, so curves and their point storage stay allocated for
    // reuse.
    const bool held = List.Last >= 0;
    List.Last = -1;
    for (cv2D& c : List.Items)
        c.Last = -1;
    return held;
}

// Puts a page's pen back to solid on every way out.
class SolidPenAfter {
public:
    // The destructor also runs while an exception unwinds, so a throw while drawing dashed curves
    // still leaves the pen solid.
    explicit SolidPenAfter(TPageBitmap& page) : Page(page) {}
    ~SolidPenAfter() { Page.SetSolidPen(); }
    SolidPenAfter(const SolidPenAfter&) = delete;
    SolidPenAfter& operator=(const SolidPenAfter&) = delete;

private:
    TPageBitmap& Page;
};

} // namespace

// Uses the main form's curve bitmap and canvas when a main form exists, paints them white, and
// pre-sizes InitialCurves curves of InitialPoints points each.
TOde::TOde() {
    if (MainForm) {
        Bitmap = MainForm->CurvesBm.get();
        Canvas = MainForm->CurvesCanvas;
    }
    if (Bitmap) Bitmap->Fill(White);
    if (Canvas) {
        Canvas->BrushColor = White;
        const std::int32_t w = Bitmap ? Bitmap->Width() : Canvas->Width();
        const std::int32_t h = Bitmap ? Bitmap->Height() : Canvas->Height();
        Canvas->FillRect({0, 0, w, h});
    }
    SolutionCurves.Items.resize(InitialCurves);
    for (cv2D& c : SolutionCurves.Items)
        c.Points.resize(InitialPoints);
}

TOde::~TOde() = default;

void TOde::SetBounds(const Vector3& Min, const Vector3& Max) {
    MinCorner = Min;
    MaxCorner = Max;
    for (int i = 0; i < 3; ++i)
        Ranges[i] = Max[i] - Min[i];
    SetDrawingScales();
    BoxDiagonal = VectorTools::Distance(Max, Min);
    // PixelLength is the plane diagonal of the box per pixel of bitmap width: ranges 4 and 3 on a
    // 500-pixel bitmap give 5 / 500 = 0.01.
    const double W = Bitmap ? Bitmap->Width() : 0;
    PixelLength = std::hypot(Ranges[0], Ranges[1]) / W;
    DiagonalPerPixel = BoxDiagonal / W;
}

void TOde::SetDrawingScales() {
    if (!Bitmap) return;
    const double W = Bitmap->Width(), H = Bitmap->Height();
    // Written so that a NaN range also keeps the previous transform.
    if (!(W - 1 > 0 && H - 1 > 0 && Ranges[0] > 0 && Ranges[1] > 0)) return;
    // u maps MinCorner to pixel 0 and MaxCorner to W - 1. v is flipped, so MaxCorner[1] lands on
    // row 0 and MinCorner[1] on H - 1. With W = 501 and u in [0, 10], PixelsPerU is 50 and u = 2
    // maps to x = 100.
    PixelsPerU = (W - 1) / Ranges[0];
    XAtU0 = -MinCorner[0] * PixelsPerU;
    PixelsPerV = -(H - 1) / Ranges[1];
    YAtV0 = -PixelsPerV * MaxCorner[1];
}

void TOde::WorldToPixel(std::span<const double> p, TPointF& q) const {
    q.X = static_cast<float>(PixelsPerU * p[0] + XAtU0);
    q.Y = static_cast<float>(PixelsPerV * p[1] + YAtV0);
}

// First opens the next curve, growing Items by CurveGrowth beyond the need, and resets that
// curve's count and colour. A point arriving before any curve is open is dropped. Only the first
// two coordinates are stored.
void TOde::AppendCurvePoint(cv2DArray& List, std::span<const double> p, bool First, TColor32 Colour) {
    if (p.size() < 2) return;
    if (First) {
        ++List.Last;
        if (List.Last >= static_cast<std::int32_t>(List.Items.size()))
            List.Items.resize(static_cast<std::size_t>(List.Last) + TOde::CurveGrowth);
        cv2D& opened = List.Items[List.Last];
        opened.Last = -1;
        opened.Color = Colour;
    }
    if (List.Last < 0) return;
    cv2D& curve = List.Items[List.Last];
    ++curve.Last;
    if (curve.Last >= static_cast<std::int32_t>(curve.Points.size()))
        curve.Points.resize(static_cast<std::size_t>(curve.Last) + TOde::PointGrowth);
    curve.Points[curve.Last] = {p[0], p[1]};
}

void TOde::AddCurvePoint(std::span<const double> p, bool First) {
    AppendCurvePoint(SolutionCurves, p, First, CurveColorBGRA);
}

void TOde::AddAuxCurvePoint(std::span<const double> p, bool First) {
    AppendCurvePoint(AuxCurves, p, First, AuxColor);
}

// Curves with fewer than two points are skipped, as is a count beyond the stored points.
// PixelPoints is reused as the buffer of converted points.
void TOde::DrawCurveOn(TPageBitmap& Target, const cv2D& Curve, TColor32 Colour, float Width) {
    if (Curve.Last < 1) return;
    const auto count = static_cast<std::size_t>(Curve.Last) + 1;
    if (count > Curve.Points.size()) return;
    PixelPoints.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        WorldToPixel(Curve.Points[i], PixelPoints[i]);
    Target.DrawPolyLineAntialias(std::span<const TPointF>(PixelPoints.data(), count), Colour, Width);
}

void TOde::DrawCurve(const cv2D& Curve, std::int32_t Width) {
    if (Bitmap) DrawCurveOn(*Bitmap, Curve, Curve.Color, static_cast<float>(Width));
}

void TOde::DrawListOn(TPageBitmap& Target, const cv2DArray& List, float Width) {
    for (std::int32_t i = 0; i <= List.Last && i < static_cast<std::int32_t>(List.Items.size()); ++i)
        DrawCurveOn(Target, List.Items[i], List.Items[i].Color, Width);
}

void TOde::DrawAuxCurvesOn(TPageBitmap& Target, float Dash) {
    if (AuxCurves.Last < 0) return;
    // Only the auxiliary curves use dashes of length Dash. The pen turns solid again when solid
    // goes out of scope.
    SolidPenAfter solid(Target);
    Target.SetDashPattern(Dash, Dash);
    for (std::int32_t i = 0; i <= AuxCurves.Last && i < static_cast<std::int32_t>(AuxCurves.Items.size());
         ++i)
        DrawCurveOn(Target, AuxCurves.Items[i], AuxColor, 1);
}

void TOde::Paint(std::int32_t LineWidth) {
    if (!Bitmap) return;
    Bitmap->SetSolidPen();
    DrawListOn(*Bitmap, SolutionCurves, static_cast<float>(LineWidth));
    DrawAuxCurvesOn(*Bitmap, ScreenDash);
}

void TOde::PaintTo(TPageBitmap& Target, const TRect& Rect) {
    // Solutions use the width PaintToPage passes in, and the auxiliary dash is twice that width.
    PaintToPage(Target, Rect, [&](float w) {
        DrawListOn(Target, SolutionCurves, w);
        DrawAuxCurvesOn(Target, 2 * w);
    });
}

// Swapping with an empty vector releases the dropped curve's point storage, unlike Clear, which
// keeps it.
bool TOde::DropLastCurve() {
    if (SolutionCurves.Last < 0 || SolutionCurves.Items.empty()) return false;
    cv2D& last = SolutionCurves.Items[SolutionCurves.Last];
    last.Last = -1;
    std::vector<Vector2>().swap(last.Points);
    --SolutionCurves.Last;
    return true;
}

bool TOde::Clear(bool Solutions, bool Discriminant, bool Auxiliary) {
    (void)Discriminant; // the kinds with a discriminant clear their own list
    // Each list is cleared only when asked. The result tells whether any cleared list had held a
    // curve.
    const bool solutions = Solutions && ClearList(SolutionCurves);
    const bool auxiliary = Auxiliary && ClearList(AuxCurves);
    return solutions || auxiliary;
}

void TOde::SetupRunKut(std::int32_t N, TRunKutRHS Rhs, TRunKutValid Valid, TRunKutClosed Closed,
                       TRunKutNormalize Normalize, TRunKutDistance StateDistance) {
    if (!RunKut) return;
    RunKut->Setup(
        N, std::move(Rhs), std::move(Valid), PixelLength, Tolerance,
        [this](std::span<const double> p, bool First) { AddCurvePoint(p, First); }, std::move(Closed),
        std::move(Normalize), std::move(StateDistance));
}

// Initial is copied into PassState, truncated to its size, before each pass, so the backward pass
// starts from the same point. The forward pass runs with Direction 1. A backward pass with
// Direction -1 follows only when asked and only if the forward pass did not return ResultClosed.
// Only the forward result is returned, and ResultStopped when there is no integrator.
std::uint8_t TOde::IntegratePasses(std::span<const double> Initial, bool Backward) {
    const std::size_t n = Initial.size() < PassState.size() ? Initial.size() : PassState.size();
    const std::span<double> y(PassState.data(), n);
    auto start = [&] {
        for (std::size_t i = 0; i < n; ++i)
            y[i] = Initial[i];
    };
    std::uint8_t result = TRunKut::ResultStopped;
    if (!RunKut) return result;
    start();
    Direction = 1;
    RunKut->Integrate(y, result);
    if (Backward && result != TRunKut::ResultClosed) {
        std::uint8_t back = TRunKut::ResultStopped;
        start();
        Direction = -1;
        RunKut->Integrate(y, back);
    }
    return result;
}

bool TOde::InsideOpenRect(std::span<const double> y) const {
    return MinCorner[0] < y[0] && y[0] < MaxCorner[0] && MinCorner[1] < y[1] && y[1] < MaxCorner[1];
}

bool TOde::InsideClosedRect(std::span<const double> y) const {
    return MinCorner[0] <= y[0] && y[0] <= MaxCorner[0] && MinCorner[1] <= y[1] && y[1] <= MaxCorner[1];
}

// Inside the open rectangle, with both velocity components below VelocityBound in size.
bool TOde::InsideWithVelocity(std::span<const double> y) const {
    return InsideOpenRect(y) && std::fabs(y[2]) < VelocityBound && std::fabs(y[3]) < VelocityBound;
}

bool TOde::ClosedInPlane(std::span<const double> Start, std::span<const double> Prev,
                         std::span<const double> Cur) const {
    double d = 0;
    // Closed when DistanceToSegment, given Start, Prev and Cur, reports true with a distance d
    // below PixelLength.
    const bool between = VectorTools::DistanceToSegment(d, 1, Start, Prev, Cur);
    return between && d < PixelLength;
}

bool TOde::ClosedWithVelocity(std::span<const double> Start, std::span<const double> Prev,
                              std::span<const double> Cur) const {
    if (!ClosedInPlane(Start, Prev, Cur)) return false;
    // A compares Start's velocity, doubled, with the sum of Prev's and Cur's. It must stay under a
    // tenth of Cur's speed in the sum norm. Prev and Cur at (1, 0) with Start at (1.04, 0) give A
    // = 0.08 < 0.1, so the orbit closes.
    const double A = std::fabs(2 * Start[2] - Prev[2] - Cur[2]) + std::fabs(2 * Start[3] - Prev[3] - Cur[3]);
    const double B = std::fabs(Cur[2]) + std::fabs(Cur[3]);
    return A < 0.1 * B;
}

double TOde::DistanceWithVelocity(std::span<const double> a, std::span<const double> b) {
    const double du = a[0] - b[0], dv = a[1] - b[1];
    const double dp = a[2] - b[2], dq = a[3] - b[3];
    // Plane distance plus log1p of the squared velocity difference, so large velocity gaps grow
    // the distance only logarithmically.
    return std::sqrt(du * du + dv * dv) + std::log1p(dp * dp + dq * dq);
}

// Calls BeginWatch on construction and EndWatch on destruction, each only when a main form existed
// at construction.
TBusyBracket::TBusyBracket() : Form(MainForm) {
    if (Form) Form->BeginWatch();
}

TBusyBracket::~TBusyBracket() {
    if (Form) Form->EndWatch();
}

// Kinds 0 to 7 map to the eight equation classes. Any other kind throws EOdeKindError naming it.
std::unique_ptr<TOde> CreateOde(std::int32_t Kind) {
    switch (Kind) {
    case 0:
        return std::make_unique<TOdeEf>();
    case 1:
        return std::make_unique<TOdeEs>();
    case 2:
        return std::make_unique<TOdeIf>();
    case 3:
        return std::make_unique<TOdeIs>();
    case 4:
        return std::make_unique<TOdeH>();
    case 5:
        return std::make_unique<TOdeL>();
    case 6:
        return std::make_unique<TOdeNf>();
    case 7:
        return std::make_unique<TOdeNs>();
    default:
        throw EOdeKindError("Equation kind " + std::to_string(Kind) + " is not available");
    }
}

void ReplaceCurrentOde(std::int32_t Kind) {
    // The old equation is released before the new one is built, so the two never exist together.
    // If CreateOde throws, CurrentOde is left empty.
    CurrentOde.reset();
    CurrentOde = CreateOde(Kind);
}
