/*
 * Solves an arc-length equation F(u, v, w) = 0 in which w is the heading angle of a plane curve.
 * GetDirections samples F over the w range at a point and refines sign changes by regula falsi.
 * DrawSolution then integrates from each root, with w' taken from the implicit function theorem
 * and Project pulling states back onto F = 0. The object also keeps two lists of space curves:
 * curves traced on the surface by DrawSolution3D, and the fold traced by ImplicitCurveDescent with
 * the equations that SetBounds binds. Both lists are painted as plane projections and drawn onto
 * the surface view, whose export hook the constructor installs.
 */
#include "equations/FOdeNf.h"

#include <cmath>

#include "equations/FSurface.h"
#include "equations/OdeEvaluation.h"
#include "windows/core/FGPickerGlobals.h"
#include "windows/core/FMainFormState.h"

namespace {

// Passed to DrawAuxCurvesOn on screen; the page uses a width scaled to its height instead.
constexpr float ScreenDash = 4;

// Zero and NaN both give 0.
int SignOf(double x) {
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

// Empties the list but preallocates Records records of Capacity points each, so early appends need
// not grow storage.
void ResetRecords(cv3DArray& List, std::int32_t Records, std::int32_t Capacity) {
    List.Last = -1;
    List.Items.resize(static_cast<std::size_t>(Records));
    for (cv3D& c : List.Items) {
        c.Last = -1;
        c.Points.resize(static_cast<std::size_t>(Capacity));
    }
}

// The curves of a list as the surface export reads them.
void ViewsOf(const cv3DArray& List, std::vector<TSpaceCurveView>& Views) {
    Views.clear();
    // Bounded by both Last and the record count.
    for (std::int32_t i = 0; i <= List.Last && i < static_cast<std::int32_t>(List.Items.size()); ++i) {
        const cv3D& c = List.Items[i];
        // A negative Last gives an empty view; the views point into the lists' storage and hold
        // only until a list grows or is cleared.
        const auto count = static_cast<std::size_t>(c.Last + 1 > 0 ? c.Last + 1 : 0);
        if (count > c.Points.size()) continue;
        Views.push_back({c.Color, std::span<const Vector3>(c.Points.data(), count)});
    }
}

} // namespace

TOdeNf::TOdeNf() {
    EquationTable.resize(2);
    GradientTable.resize(2);
    ResetRecords(Curves3D, Initial3DCurves, Initial3DPoints);
    ResetRecords(Discriminant3D, InitialDiscriminantCurves, InitialDiscriminantPoints);
    // The tracer's points carry four components; only the first three, (u, v, w), are tested and
    // stored.
    InsideTest = [this](const Point4& x) { return InsideBox(std::span<const double>(x.data(), 3)); };
    Output = [this](const Point4& x, bool NewCurve) {
        AddDiscriminant3DPoint(std::span<const double>(x.data(), 3), NewCurve);
    };
    // Without Surface there is no export hook; the lists are still kept and painted.
    if (Surface) {
        Surface->ExportCurves = [this](std::vector<TSpaceCurveView>& Curves,
                                       std::vector<TSpaceCurveView>& Discriminant) {
            ViewsOf(Curves3D, Curves);
            ViewsOf(Discriminant3D, Discriminant);
        };
        Surface->ExportCurvesOwner = this;
    }
}

TOdeNf::~TOdeNf() {
    // An object replaced by a newer one leaves the newer one's hook in place.
    if (Surface && Surface->ExportCurvesOwner == this) {
        Surface->ExportCurves = nullptr;
        Surface->ExportCurvesOwner = nullptr;
    }
}

// ---- evaluation ----

double TOdeNf::EvalF(std::span<const double> y) {
    // Counted on every value call, whether from sampling, refinement, projection or the tracer.
    ++Evaluations;
    for (int i = 0; i < 3; ++i)
        Values[i] = y[i];
    return OdeValue(EvaluatorF, Values);
}

void TOdeNf::GradF3(Vector3& g, std::span<const double> y) {
    // Work is scratch shared with EvalFTheta, which overwrites it.
    OdeGradient(EvaluatorF, y, Work, g);
}

void TOdeNf::EvalFValue(double& f, const Point4& x) {
    f = EvalF(std::span<const double>(x.data(), 3));
}

void TOdeNf::EvalFTheta(double& f, const Point4& x) {
    // The point (u, v, w) is followed by the direction (0, 0, 1), so the result is F_w, the fold's
    // second equation.
    Work = {x[0], x[1], x[2], 0, 0, 1};
    f = OdeDerivative(EvaluatorF, Work);
}

void TOdeNf::GradF(Point4& g, const Point4& x) {
    Vector3 g3;
    GradF3(g3, std::span<const double>(x.data(), 3));
    // The fourth tracer coordinate is unused, so its gradient component is 0.
    g = {g3[0], g3[1], g3[2], 0};
}

// ---- admissible angles ----

void TOdeNf::AddDirection(Directions& Dirs, double a) {
    // Dirs.Last is the last filled index; the storage grows by 10 when it is full.
    ++Dirs.Last;
    if (Dirs.Last >= static_cast<std::int32_t>(Dirs.Items.size())) Dirs.Items.resize(Dirs.Items.size() + 10);
    Dirs.Items[Dirs.Last] = {a, 0};
}

void TOdeNf::GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) {
    (void)Velocity;
    // RefineRoot reads this point, so it holds only for this call.
    BasePoint = Point;
    const double wMin = MinCorner[2];
    // Example: with w in [-pi, pi], step = 2 pi / 401, and 402 samples are taken, both ends
    // included.
    const double step = (MaxCorner[2] - wMin) / Samples;
    // Infinite or NaN w bounds yield no directions, and Dirs stays as it was.
    if (!std::isfinite(step)) return;
    auto at = [&](double w) {
        const double y[3] = {Point[0], Point[1], w};
        return EvalF(y);
    };
    double w = wMin;
    double F1 = at(w);
    // A value within RootTolerance of zero is listed as a root at once, without refinement; a NaN
    // is never counted.
    bool counted = std::fabs(static_cast<long double>(F1)) < RootTolerance;
    if (counted) AddDirection(Dirs, w);
    // A bound of 0 leaves the one angle 0 to test.
    const std::int32_t samples = step != 0 ? Samples : 0;
    for (std::int32_t k = 1; k <= samples; ++k) {
        // From the lower end each time, so the last sample is the upper end.
        w = wMin + k * step;
        const double F0 = F1;
        const bool previousCounted = counted;
        F1 = at(w);
        counted = std::fabs(static_cast<long double>(F1)) < RootTolerance;
        // Example: F = w - 0.3 with samples at 0.25 and 0.5 changes sign there, and the bracket (w
        // - step, w) is refined to 0.3.
        if (counted) {
            AddDirection(Dirs, w);
        } else if (!previousCounted && std::isfinite(F0) && std::isfinite(F1) && SignOf(F1) != SignOf(F0)) {
            // A sample that was itself a root is not refined again from its side.
            const double r = RefineRoot(w - step, w, F0, F1);
            // A non-finite refinement result is dropped rather than listed.
            if (std::isfinite(r)) AddDirection(Dirs, r);
        }
    }
}

double TOdeNf::RefineRoot(double a, double b, double Fa, double Fb) {
    // Stops once the bracket is narrower than a thousandth of the sampling step.
    const double eps = (MaxCorner[2] - MinCorner[2]) / Samples / 1000;
    double c = a;
    for (std::int32_t k = 0; k < RefineEvaluations && std::fabs(b - a) > eps; ++k) {
        // The secant through the bracket ends; the caller passes ends of opposite sign, so Fb - Fa
        // is not zero.
        c = (a * Fb - b * Fa) / (Fb - Fa);
        const double y[3] = {BasePoint[0], BasePoint[1], c};
        const double Fc = EvalF(y);
        if (std::fabs(static_cast<long double>(Fc)) < RootTolerance) break;
        // Keeps the end whose sign differs from Fc, so the bracket always holds a sign change.
        if (Fc * Fa > 0) {
            a = c;
            Fa = Fc;
        } else {
            b = c;
            Fb = Fc;
        }
    }
    // If the bracket is already narrower than eps, a is returned without evaluation.
    return c;
}

// ---- plane solutions ----

bool TOdeNf::Derivative(std::span<double> f, std::span<const double> y) {
    Vector3 g;
    GradF3(g, y);
    const double s = std::sin(y[2]), c = std::cos(y[2]);
    // Differentiating F = 0 along u' = cos w, v' = sin w gives w' = -(F_u cos w + F_v sin w) /
    // F_w, and n is that numerator.
    const double n = -(g[0] * c + g[1] * s);
    // Written so that a NaN fails: the state is on or next to the fold.
    if (!(std::fabs(static_cast<long double>(n)) < FoldRatio * std::fabs(static_cast<long double>(g[2]))))
        return false;
    // Example: F = w - u gives g = (-1, 0, 1), so at w = 0 n = 1 and w' = 1, as w = u with u' = 1
    // requires.
    f[0] = c;
    f[1] = s;
    f[2] = n / g[2];
    return true;
}

bool TOdeNf::RHS(std::span<double> f, std::span<const double> y) {
    // On failure f is left unwritten and nothing is negated.
    if (!Derivative(f, y)) return false;
    if (Direction == -1)
        for (int i = 0; i < 3; ++i)
            f[i] = -f[i];
    return true;
}

void TOdeNf::Project(std::span<double> y) {
    Vector3 g;
    GradF3(g, y);
    // The tolerance scales with the gradient norm and DiagonalPerPixel, so it is relative to the
    // slope of F.
    const double tol = 1e-12 * VectorTools::VectorNorm(g) * DiagonalPerPixel;
    double F = EvalF(y);
    if (std::fabs(F) < tol) return;
    // Newton steps along the gradient move y by -F g / |g|^2, to the nearest point of the
    // linearised surface.
    for (std::int32_t k = 0; k < ProjectionSteps; ++k) {
        GradF3(g, y);
        const double s = VectorTools::SquaredNorm(g);
        // With a vanishing gradient y stays put and the loop only re-evaluates F.
        if (s > 1e-24)
            for (int i = 0; i < 3; ++i)
                y[i] -= (F / s) * g[i];
        F = EvalF(y);
        if (std::fabs(F) < tol) return;
    }
    // Marks the state as failed; Inside and InsideBox reject it by that value.
    y[0] = FailedProjectionU;
}

bool TOdeNf::CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                         std::span<const double> Cur) {
    // Also requires the mean of the Prev and Cur angles to lie within ClosedAngle of the start
    // angle.
    if (!ClosedInPlane(Start, Prev, Cur)) return false;
    // Angles as they are: a full turn back at the start is not closed.
    return std::fabs(Prev[2] + Cur[2] - 2 * Start[2]) * 0.5 < ClosedAngle;
}

bool TOdeNf::Inside(std::span<const double> y) {
    // Only u and v are tested, so a plane curve may turn through any angle.
    return y[0] != FailedProjectionU && InsideOpenRect(y);
}

bool TOdeNf::InsideBox(std::span<const double> y) const {
    return y[0] != FailedProjectionU && InsideOpenRect(y) && MinCorner[2] < y[2] && y[2] < MaxCorner[2];
}

double TOdeNf::Distance(std::span<const double> a, std::span<const double> b) {
    // Plane distance only; w is left out.
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

void TOdeNf::DrawSolution(const Vector2& Start, const Vector2& Velocity) {
    // Six slots to start; AddDirection grows the list as needed.
    Directions dirs;
    dirs.Items.resize(6);
    // GetDirections takes a non-const Velocity but does not read it.
    Vector2 unused = Velocity;
    GetDirections(dirs, unused, Start);
    // The point test does not read w: a start on the border has no curve, and then
    // the click is not a computation.
    const std::array<double, 3> start{Start[0], Start[1], 0};
    if (dirs.Last < 0 || !Inside(start) || !RunKut) return;
    SetupRunKutFor(*this, 3, true, false);
    // One bracket for every angle: a stop ends the rest of the click too.
    TBusyBracket busy;
    for (std::int32_t i = 0; i <= dirs.Last; ++i) {
        const std::array<double, 3> y{Start[0], Start[1], dirs.Items[i][0]};
        if (Inside(y)) IntegratePasses(y, true);
    }
}

// ---- discriminant ----

void TOdeNf::ComputeDiscriminant() {
    // Emptied first, so an early return leaves no stale fold.
    Discriminant3D.Last = -1;
    // The tables are bound by SetBounds; before it there is no box to trace in.
    if (!ImplicitCurveDescent || EquationTable.size() < 2 || !EquationTable[0]) return;
    TBusyBracket busy;
    // Three coordinates are traced; points reach AddDiscriminant3DPoint through Output, and
    // InsideTest keeps the tracer within the open box.
    ImplicitCurveDescent->DrawCurves(EquationTable, GradientTable, 3, InsideTest, DiscriminantRelTol,
                                     PixelLength, Output, MinCorner.data(), MaxCorner.data(),
                                     DiscriminantCells);
    // Redraws both lists, not only the new fold.
    Draw3DCurves();
}

// ---- curve lists ----

void TOdeNf::Append3D(cv3DArray& List, std::span<const double> p, bool First, TColor32 Colour) {
    // Points with fewer than three components are ignored.
    if (p.size() < 3) return;
    if (First) {
        ++List.Last;
        // Grows by CurveGrowth records at once; records beyond Last keep their old point storage
        // and are reused.
        if (List.Last >= static_cast<std::int32_t>(List.Items.size()))
            List.Items.resize(static_cast<std::size_t>(List.Last) + CurveGrowth);
        cv3D& opened = List.Items[List.Last];
        opened.Last = -1;
        opened.Color = Colour;
    }
    // A point without an open curve could only come from a re-entered handler.
    if (List.Last < 0) return;
    cv3D& curve = List.Items[List.Last];
    ++curve.Last;
    if (curve.Last >= static_cast<std::int32_t>(curve.Points.size()))
        curve.Points.resize(static_cast<std::size_t>(curve.Last) + PointGrowth);
    curve.Points[curve.Last] = {p[0], p[1], p[2]};
}

void TOdeNf::Add3DCurvePoint(std::span<const double> p, bool First) {
    Append3D(Curves3D, p, First, CurveColor);
}

void TOdeNf::AddDiscriminant3DPoint(std::span<const double> p, bool NewCurve) {
    Append3D(Discriminant3D, p, NewCurve, DiscriminantColor);
}

// Unlike Clear, frees the point storage of the dropped record.
bool TOdeNf::DropLast3DCurve() {
    if (Curves3D.Last < 0 || Curves3D.Items.empty()) return false;
    cv3D& last = Curves3D.Items[Curves3D.Last];
    last.Last = -1;
    std::vector<Vector3>().swap(last.Points);
    --Curves3D.Last;
    return true;
}

bool TOdeNf::Clear(bool Solutions, bool ClearDiscriminant, bool Auxiliary) {
    // The base Clear is told not to clear the discriminant; this class's fold list is handled
    // below.
    bool cleared = TOde::Clear(Solutions, false, Auxiliary);
    if (Solutions) {
        // Reports a change only if there were surface curves; their storage is kept.
        cleared = cleared || Curves3D.Last >= 0;
        Curves3D.Last = -1;
        for (cv3D& c : Curves3D.Items)
            c.Last = -1;
    }
    if (ClearDiscriminant) {
        // The list keeps its length: the records stay, empty, until the next trace. A file
        // keeps no curve of fewer than two points, so only a longer one is a change.
        for (cv3D& c : Discriminant3D.Items) {
            cleared = cleared || c.Last >= 1;
            // Replaces each record's storage with ClearedDiscriminantPoints default points, which
            // frees larger buffers.
            std::vector<Vector3>(ClearedDiscriminantPoints).swap(c.Points);
            c.Last = -1;
        }
    }
    return cleared;
}

void TOdeNf::SetBounds(const Vector3& Min, const Vector3& Max) {
    // The tables are bound here with lambdas on this object, and the surface bitmap pointer is
    // refreshed at the same time.
    TOde::SetBounds(Min, Max);
    EquationTable = {[this](double& f, const Point4& x) { EvalFValue(f, x); },
                     [this](double& f, const Point4& x) { EvalFTheta(f, x); }};
    // No gradient for F_w: the tracer differentiates it numerically.
    GradientTable = {[this](Point4& g, const Point4& x) { GradF(g, x); }, RealProcGrad{}};
    SurfaceBitmap = MainForm ? MainForm->SurfaceBm : nullptr;
}

// ---- drawing ----

void TOdeNf::DrawProjectionsOn(TPageBitmap& Target, const cv3DArray& List, bool Swap, float Width) {
    for (std::int32_t i = 0; i <= List.Last && i < static_cast<std::int32_t>(List.Items.size()); ++i) {
        const cv3D& c = List.Items[i];
        // Curves of fewer than two points draw nothing and are skipped, as are records whose Last
        // exceeds their storage.
        if (c.Last < 1 || static_cast<std::size_t>(c.Last) >= c.Points.size()) continue;
        const auto count = static_cast<std::size_t>(c.Last) + 1;
        PixelPoints.resize(count);
        for (std::size_t j = 0; j < count; ++j)
            WorldToPixel(c.Points[j], PixelPoints[j]);
        // Swap exchanges the red and blue bytes of the stored colour; both callers here pass true.
        const TColor32 colour = Swap ? VectorTools::SwapRedBlue(c.Color) : c.Color;
        Target.DrawPolyLineAntialias(std::span<const TPointF>(PixelPoints.data(), count), colour, Width);
    }
}

void TOdeNf::Paint(std::int32_t LineWidth) {
    TOde::Paint(LineWidth);
    // The base Paint draws first, and the projections go over it.
    if (!Bitmap) return;
    TBusyBracket busy;
    Bitmap->SetSolidPen();
    DrawProjectionsOn(*Bitmap, Curves3D, true, static_cast<float>(LineWidth));
    DrawProjectionsOn(*Bitmap, Discriminant3D, true, static_cast<float>(2 * LineWidth));
    // The auxiliary curves again, over the projections.
    DrawAuxCurvesOn(*Bitmap, ScreenDash);
}

void TOdeNf::PaintTo(TPageBitmap& Target, const TRect& Rect) {
    PaintToPage(Target, Rect, [&](float w) {
        DrawListOn(Target, SolutionCurves, w);
        DrawProjectionsOn(Target, Curves3D, true, w);
        std::int32_t w2 = (Rect.Bottom - Rect.Top) / 400 + 1;
        if (w2 < 1) w2 = 1;
        DrawProjectionsOn(Target, Discriminant3D, true, 1.5f * static_cast<float>(w2));
        DrawAuxCurvesOn(Target, 2 * static_cast<float>(w2));
    });
}

void TOdeNf::DrawOnSurface(const cv3DArray& List, bool ListColour) {
    for (std::int32_t i = 0; i <= List.Last && i < static_cast<std::int32_t>(List.Items.size()); ++i) {
        const cv3D& c = List.Items[i];
        if (c.Last < 1 || static_cast<std::size_t>(c.Last) >= c.Points.size()) continue;
        // The fold is always drawn in DiscriminantColor, whatever colour its records hold.
        const TColor32 colour = ListColour ? c.Color : DiscriminantColor;
        for (std::int32_t j = 1; j <= c.Last; ++j)
            Surface->DrawSegment(*SurfaceBitmap, c.Points[j - 1], c.Points[j], colour, SegmentDepthFactor);
    }
}

void TOdeNf::Draw3DCurves() {
    // Nothing is drawn until the surface image is ready and SetBounds has bound SetBounds'
    // SurfaceBitmap.
    if (!MainForm || !MainForm->SurfaceReady || !Surface || !SurfaceBitmap) return;
    TBusyBracket busy;
    DrawOnSurface(Curves3D, true);
    DrawOnSurface(Discriminant3D, false);
}

// ---- curves on the surface ----

bool TOdeNf::Direction3D(std::span<double> f, std::span<const double> y) {
    Vector3 g;
    GradF3(g, y);
    const double s = std::sin(y[2]), c = std::cos(y[2]);
    // F_w times the plane tangent: defined on the fold as well.
    f[0] = g[2] * c;
    f[1] = g[2] * s;
    f[2] = -(g[0] * c + g[1] * s);
    long double sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += static_cast<long double>(f[i]) * f[i];
    // Fails only where F_w and the plane numerator vanish together.
    return std::sqrt(sum) > TangentMin;
}

bool TOdeNf::RHS3D(std::span<double> f, std::span<const double> y) {
    const bool valid = Direction3D(f, y);
    if (valid && Direction == -1)
        for (int i = 0; i < 3; ++i)
            f[i] = -f[i];
    return valid;
}

double TOdeNf::Distance3D(std::span<const double> a, std::span<const double> b) {
    const double du = a[0] - b[0], dv = a[1] - b[1], dw = a[2] - b[2];
    return std::sqrt(du * du + dv * dv + dw * dw);
}

void TOdeNf::DrawSolution3D(const Vector3& Start) {
    if (!RunKut) return;
    // Unlike DrawSolution, this uses RHS3D as the field, sends points to Curves3D and tests w in
    // the box.
    RunKut->Setup(
        3, [this](std::span<double> f, std::span<const double> y) { return RHS3D(f, y); },
        [this](std::span<const double> y) { return InsideBox(y); }, PixelLength, Tolerance,
        [this](std::span<const double> p, bool First) { Add3DCurvePoint(p, First); }, {},
        [this](std::span<double> y) { Project(y); },
        [](std::span<const double> a, std::span<const double> b) { return Distance3D(a, b); });
    TBusyBracket busy;
    std::array<double, 3> y = Start;
    std::uint8_t result = TRunKut::ResultStopped;
    // The forward pass runs first; the backward pass from the same start runs only if the forward
    // curve did not close.
    Direction = 1;
    RunKut->Integrate(y, result);
    if (result != TRunKut::ResultClosed) {
        y = Start;
        std::uint8_t back = TRunKut::ResultStopped;
        Direction = -1;
        RunKut->Integrate(y, back);
    }
}
