/*
 * Implements the two implicit equation kinds. TOdeIf constrains a plane curve by F(u, v, p, q) = 0
 * and G(u, v, p, q) = 0 with velocity (p, q); TOdeIs does the same with a six-entry state of
 * position, velocity and acceleration. At a clicked point GetPointsInR2 solves F = G = 0 for the
 * free pair, with the other entries fixed through BaseState. Each solution seeds a RunKut run: RHS
 * gets the derivative by differentiating both constraints and solving a 2x2 system, and Project
 * pulls the state back onto both with ProjectOntoBoth. TOdeIf also traces where the velocity
 * Jacobian vanishes, through tables that SetBounds must bind before ComputeDiscriminant finds
 * anything to trace.
 */
#include "equations/FOdeImplicit.h"

#include <cmath>
#include <memory>

#include "equations/OdeEvaluation.h"
#include "windows/core/FMainFormState.h"
#include "windows/core/resstrings.h"

namespace {

// Chooses the evaluator of G or F; every value and derivative below goes through this pair of
// objects.
const std::unique_ptr<TEvaluatorBytes_64>& Pick(bool OfG) {
    return OfG ? EvaluatorG : EvaluatorF;
}
double Value(bool OfG, std::span<const double> x) {
    return OdeValue(Pick(OfG), x);
}
double Slope(bool OfG, std::span<const double> xd) {
    return OdeDerivative(Pick(OfG), xd);
}

template <std::size_t N> double Dot(const std::array<double, N>& a, const std::array<double, N>& b) {
    double s = 0;
    for (std::size_t i = 0; i < N; ++i)
        s += a[i] * b[i];
    return s;
}

// Newton steps in the least-norm direction onto F = 0 and G = 0 together, at most Steps
// of them. Measure(f, g, gF, gG) gives both values and gradients at x. False when the
// gradients are (nearly) parallel or the residual stays above 1e-12 times the gradient
// length and the pixel diagonal; a NaN residual or tolerance fails too.
template <std::size_t N, class Measure>
bool ProjectOntoBoth(std::array<double, N>& x, double DiagonalPerPixel, std::int32_t Steps, double GramMin,
                     Measure&& measure) {
    double f = 0, g = 0, r = 0, A = 0, B = 0, tol = 0;
    std::array<double, N> gF{}, gG{};
    // Recomputes values, gradients and tolerance at the current x after every step. The tolerance
    // grows with the gradient length, so rescaling F and G together does not change when the loop
    // stops.
    auto residual = [&] {
        measure(f, g, gF, gG);
        r = std::hypot(f, g);
        A = Dot(gF, gF);
        B = Dot(gG, gG);
        tol = 1e-12 * std::sqrt(A + B) * DiagonalPerPixel;
    };
    residual();
    for (std::int32_t it = 0; r > tol && it < Steps; ++it) {
        const double C = Dot(gF, gG);
        // D is the Gram determinant of the two gradients. It is zero when they are parallel, and
        // then no step fixes both residuals at once.
        const double D = A * B - C * C;
        if (!(D > GramMin)) return false;
        // The step dx = a gF + c gG solves f + gF.dx = 0 and g + gG.dx = 0. Example: gF = (1, 0),
        // gG = (0, 1), f = 0.5 and g = -0.2 give A = B = 1, C = 0, D = 1, a = -0.5 and c = 0.2, so
        // x moves by (-0.5, 0.2).
        const double a = (C * g - B * f) / D, c = (C * f - A * g) / D;
        for (std::size_t i = 0; i < N; ++i)
            x[i] += a * gF[i] + c * gG[i];
        residual();
    }
    return r <= tol;
}

// The common zeros that GetPointsInR2 found, copied into Dirs; nothing when it found none.
void TakeSolverPoints(Directions& Dirs) {
    // A LastIndex beyond the solver's storage is taken as no result, so Dirs keeps what it held.
    const std::int32_t last = GetPointsInR2->LastIndex;
    if (last < 0 || static_cast<std::size_t>(last) >= GetPointsInR2->Points.size()) return;
    Dirs.Items.assign(GetPointsInR2->Points.begin(), GetPointsInR2->Points.begin() + last + 1);
    Dirs.Last = last;
}

void ReportBadPoint() {
    if (MainForm) MainForm->Inform(resstrings::ebadpointencountered, false);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Implicit first order

TOdeIf::TOdeIf() {
    // The three slots stay empty functions until SetBounds fills them; ComputeDiscriminant tests
    // slot 0 for that.
    EquationTable.resize(3);
    GradientTable.resize(3);
    Discriminant.Items.resize(InitialCurves);
    for (cv2D& c : Discriminant.Items)
        c.Points.resize(InitialPoints);
    // These callbacks capture this, so they stay bound to the object that built them.
    DirF = [this](double& f, const Vector2& p) { DirFuncF(f, p); };
    DirG = [this](double& f, const Vector2& p) { DirFuncG(f, p); };
    DirDF = [this](const Vector2& p, const Vector2& d) { return EvalFDir(p, d); };
    DirDG = [this](const Vector2& p, const Vector2& d) { return EvalGDir(p, d); };
    InsideTest = [this](const Point4& x) { return Inside(x); };
    Output = [this](const Point4& x, bool NewCurve) { AddDiscriminantPoint(x, NewCurve); };
}

TOdeIf::~TOdeIf() = default;

// Packs the point and the direction into one eight-entry buffer, point first, as the evaluator's
// derivative call takes them.
double TOdeIf::Slope(bool OfG, const Point4& x, const Point4& d) {
    for (int i = 0; i < 4; ++i) {
        Work1[i] = x[i];
        Work1[4 + i] = d[i];
    }
    return ::Slope(OfG, Work1);
}

// Builds the gradient from four directional derivatives, one along each unit axis.
void TOdeIf::Gradient(bool OfG, const Point4& x, Point4& g) {
    for (int k = 0; k < 4; ++k) {
        Point4 e{0, 0, 0, 0};
        e[k] = 1;
        g[k] = Slope(OfG, x, e);
    }
}

// The twelve-entry buffer is point, direction and a zero block. The second of the three returned
// values goes to d1 and the third is returned; polarisation in GradDiscriminant reads that third
// value as d^T H d.
double TOdeIf::Curvature(bool OfG, const Point4& x, const Point4& d, double& d1) {
    for (int i = 0; i < 4; ++i) {
        Work2[i] = x[i];
        Work2[4 + i] = d[i];
        Work2[8 + i] = 0;
    }
    const Vector3 r = OdeTwoDerivatives(Pick(OfG), Work2);
    d1 = r[1];
    return r[2];
}

void TOdeIf::DirFuncF(double& f, const Vector2& p) {
    // Position comes from BaseState and p is read as the velocity, so GetPointsInR2 searches the
    // velocity plane at a fixed point.
    const Point4 x{BaseState[0], BaseState[1], p[0], p[1]};
    f = Value(false, x);
}

void TOdeIf::DirFuncG(double& f, const Vector2& p) {
    const Point4 x{BaseState[0], BaseState[1], p[0], p[1]};
    f = Value(true, x);
}

double TOdeIf::EvalFDir(const Vector2& p, const Vector2& d) {
    return Slope(false, {BaseState[0], BaseState[1], p[0], p[1]}, {0, 0, d[0], d[1]});
}

double TOdeIf::EvalGDir(const Vector2& p, const Vector2& d) {
    return Slope(true, {BaseState[0], BaseState[1], p[0], p[1]}, {0, 0, d[0], d[1]});
}

void TOdeIf::EvalF(double& f, const Point4& x) {
    f = Value(false, x);
}

void TOdeIf::EvalG(double& f, const Point4& x) {
    f = Value(true, x);
}

// Only the velocity partials enter the determinant, so four derivative calls suffice.
void TOdeIf::EvalDiscriminant(double& f, const Point4& x) {
    constexpr Point4 ep{0, 0, 1, 0}, eq{0, 0, 0, 1};
    const double Fp = Slope(false, x, ep), Fq = Slope(false, x, eq);
    const double Gp = Slope(true, x, ep), Gq = Slope(true, x, eq);
    // This is the same determinant that RHS divides by. Where it vanishes, the velocity cannot be
    // solved for locally.
    f = Fp * Gq - Fq * Gp;
}

void TOdeIf::GradF(Point4& g, const Point4& x) {
    Gradient(false, x, g);
}

void TOdeIf::GradG(Point4& g, const Point4& x) {
    Gradient(true, x, g);
}

namespace {

// First and second partials of one function that the determinant's gradient needs.
struct VelocityPartials {
    double p, q, pp, qq, pq, up, uq, vp, vq;
};

} // namespace

void TOdeIf::GradDiscriminant(Point4& g, const Point4& x) {
    // Second derivatives along sums of unit vectors give the mixed partials by
    // polarisation: d^T H d for d = ei + ej is Hii + Hjj + 2 Hij.
    auto partials = [&](bool OfG) {
        constexpr Point4 e1{1, 0, 0, 0}, e2{0, 1, 0, 0}, e3{0, 0, 1, 0}, e4{0, 0, 0, 1};
        constexpr Point4 e34{0, 0, 1, 1}, e13{1, 0, 1, 0}, e14{1, 0, 0, 1}, e23{0, 1, 1, 0}, e24{0, 1, 0, 1};
        VelocityPartials r{};
        double unused = 0;
        // The first-derivative output of these two calls gives Fp and Fq for free.
        r.pp = Curvature(OfG, x, e3, r.p);
        r.qq = Curvature(OfG, x, e4, r.q);
        const double dpq = Curvature(OfG, x, e34, unused);
        const double uu = Curvature(OfG, x, e1, unused);
        const double vv = Curvature(OfG, x, e2, unused);
        const double dup = Curvature(OfG, x, e13, unused);
        const double duq = Curvature(OfG, x, e14, unused);
        const double dvp = Curvature(OfG, x, e23, unused);
        const double dvq = Curvature(OfG, x, e24, unused);
        // Example: along e13 the second derivative is Huu + Hpp + 2 Hup, so Hup = (dup - uu - pp)
        // / 2.
        r.pq = (dpq - r.pp - r.qq) / 2;
        r.up = (dup - uu - r.pp) / 2;
        r.uq = (duq - uu - r.qq) / 2;
        r.vp = (dvp - vv - r.pp) / 2;
        r.vq = (dvq - vv - r.qq) / 2;
        return r;
    };
    const VelocityPartials F = partials(false);
    const VelocityPartials G = partials(true);
    // Product rule on Fp Gq - Fq Gp, taking the partial of each factor with respect to u, v, p and
    // q in turn.
    g[0] = F.up * G.q + F.p * G.uq - F.uq * G.p - F.q * G.up;
    g[1] = F.vp * G.q + F.p * G.vq - F.vq * G.p - F.q * G.vp;
    g[2] = F.pp * G.q + F.p * G.pq - F.pq * G.p - F.q * G.pp;
    g[3] = F.pq * G.q + F.p * G.qq - F.qq * G.p - F.q * G.pq;
}

void TOdeIf::GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) {
    (void)Velocity;
    BaseState[0] = Point[0];
    BaseState[1] = Point[1];
    if (!GetPointsInR2) return;
    // The third coordinate of MaxCorner bounds the velocity search box [-b, b] squared;
    // ComputeDiscriminant uses the same bound.
    const double b = MaxCorner[2];
    try {
        GetPointsInR2->GetPoints(DirF, DirG, {-b, -b}, DirectionsRelTol, b / 100, DirDF, DirDG, {b, b},
                                 DirectionsCoarse, DirectionsFine);
    } catch (...) {
        ReportBadPoint();
        return;
    }
    TakeSolverPoints(Dirs);
}

// Differentiating F = 0 along the curve gives Fu p + Fv q + Fp p' + Fq q' = 0, and likewise for G.
// This is a 2x2 system in (p', q').
bool TOdeIf::RHS(std::span<double> f, std::span<const double> y) {
    const Point4 x{y[0], y[1], y[2], y[3]};
    Point4 gF, gG;
    Gradient(false, x, gF);
    Gradient(true, x, gG);
    const double det = gF[2] * gG[3] - gF[3] * gG[2];
    const double p = y[2], q = y[3];
    // The positional derivatives are written even when the determinant test below fails.
    f[0] = p;
    f[1] = q;
    // The negated comparison also rejects a NaN determinant.
    if (!(std::fabs(det) > DeterminantMin)) return false;
    // a and c are the right-hand sides; Cramer's rule then gives p' and q'.
    const double a = -(p * gF[0] + q * gF[1]);
    const double c = -(p * gG[0] + q * gG[1]);
    f[2] = (a * gG[3] - c * gF[3]) / det;
    f[3] = (c * gF[2] - a * gG[2]) / det;
    // Direction -1 negates the whole field, so the same integrator runs the curve backwards.
    if (Direction == -1)
        for (int i = 0; i < 4; ++i)
            f[i] = -f[i];
    return true;
}

void TOdeIf::Project(std::span<double> y) {
    Point4 x{y[0], y[1], y[2], y[3]};
    const bool projected = ProjectOntoBoth(x, DiagonalPerPixel, ProjectionSteps, GramMin,
                                           [&](double& f, double& g, Point4& gF, Point4& gG) {
                                               f = Value(false, x);
                                               g = Value(true, x);
                                               Gradient(false, x, gF);
                                               Gradient(true, x, gG);
                                           });
    for (int i = 0; i < 4; ++i)
        y[i] = x[i];
    // A failed projection stores the marker in u; Inside then rejects that state.
    if (!projected) y[0] = FailedProjectionU;
}

bool TOdeIf::CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                         std::span<const double> Cur) {
    return ClosedInPlane(Start, Prev, Cur);
}

bool TOdeIf::Inside(std::span<const double> y) {
    return y[0] != FailedProjectionU && InsideOpenRect(y);
}

// Only the position counts; the velocity entries are ignored.
double TOdeIf::Distance(std::span<const double> a, std::span<const double> b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

void TOdeIf::DrawLastSolution() {
    if (SolutionCurves.Last >= 0 &&
        SolutionCurves.Last < static_cast<std::int32_t>(SolutionCurves.Items.size()))
        DrawCurve(SolutionCurves.Items[SolutionCurves.Last], 1);
}

void TOdeIf::DrawSolution(const Vector2& Start, const Vector2& Velocity) {
    Directions dirs;
    // There is room for at most six solution directions.
    dirs.Items.resize(6);
    Vector2 unused = Velocity;
    GetDirections(dirs, unused, Start);
    if (dirs.Last < 0) return;
    if (!Inside(Start)) return;
    if (!RunKut) return;
    SetupRunKutFor(*this, 4, true, true);
    for (std::int32_t i = 0; i <= dirs.Last; ++i) {
        const Vector2 d = dirs.Items[i];
        const std::array<double, 4> initial{Start[0], Start[1], d[0], d[1]};
        TBusyBracket busy;
        std::array<double, 4> y = initial;
        std::uint8_t result = TRunKut::ResultStopped;
        Direction = 1;
        RunKut->Integrate(y, result);
        DrawLastSolution();
        // A curve that closed on the forward run needs no backward run from the same start.
        if (result != TRunKut::ResultClosed) {
            y = initial;
            std::uint8_t back = TRunKut::ResultStopped;
            Direction = -1;
            RunKut->Integrate(y, back);
            DrawLastSolution();
        }
    }
}

void TOdeIf::ComputeDiscriminant() {
    // The list is emptied first, so an early return below leaves no stale discriminant.
    Discriminant.Last = -1;
    // The tables are bound by SetBounds; before it there is no domain to trace in.
    if (!ImplicitCurveDescent || EquationTable.size() < 3 || GradientTable.size() < 3 || !EquationTable[0])
        return;
    const double b = MaxCorner[2];
    // The four-dimensional search box is the visible rectangle in position and the velocity square
    // [-b, b] squared.
    const double lo[4] = {MinCorner[0], MinCorner[1], -b, -b};
    const double hi[4] = {MaxCorner[0], MaxCorner[1], b, b};
    TBusyBracket busy;
    ImplicitCurveDescent->DrawCurves(EquationTable, GradientTable, 4, InsideTest, DiscriminantRelTol,
                                     PixelLength, Output, lo, hi, DiscriminantCells);
}

void TOdeIf::AddDiscriminantPoint(std::span<const double> p, bool NewCurve) {
    AppendCurvePoint(Discriminant, p, NewCurve, DiscriminantColor);
}

void TOdeIf::Paint(std::int32_t LineWidth) {
    TOde::Paint(LineWidth);
    if (!Bitmap) return;
    for (std::int32_t i = 0;
         i <= Discriminant.Last && i < static_cast<std::int32_t>(Discriminant.Items.size()); ++i)
        DrawCurve(Discriminant.Items[i], 2 * LineWidth);
}

void TOdeIf::PaintTo(TPageBitmap& Target, const TRect& Rect) {
    PaintToPage(Target, Rect, [&](float w) {
        DrawListOn(Target, SolutionCurves, w);
        DrawListOn(Target, Discriminant, 1.5f * w);
        DrawAuxCurvesOn(Target, 2 * w);
    });
}

bool TOdeIf::Clear(bool Solutions, bool ClearDiscriminant, bool Auxiliary) {
    bool cleared = TOde::Clear(Solutions, ClearDiscriminant, Auxiliary);
    if (!ClearDiscriminant) return cleared;
    // The list keeps its length: the records stay, empty, until the next trace. A file
    // keeps no curve of fewer than two points, so only a longer one is a change.
    for (cv2D& c : Discriminant.Items) {
        cleared = cleared || c.Last >= 1;
        std::vector<Vector2>(InitialPoints).swap(c.Points);
        c.Last = -1;
    }
    return cleared;
}

void TOdeIf::SetBounds(const Vector3& Min, const Vector3& Max) {
    TOde::SetBounds(Min, Max);
    // Slots 0 and 1 are the two equations and slot 2 is their velocity determinant; the gradient
    // table keeps the same order.
    EquationTable = {[this](double& f, const Point4& x) { EvalF(f, x); },
                     [this](double& f, const Point4& x) { EvalG(f, x); },
                     [this](double& f, const Point4& x) { EvalDiscriminant(f, x); }};
    GradientTable = {[this](Point4& g, const Point4& x) { GradF(g, x); },
                     [this](Point4& g, const Point4& x) { GradG(g, x); },
                     [this](Point4& g, const Point4& x) { GradDiscriminant(g, x); }};
}

// ---------------------------------------------------------------------------------------
// Implicit second order

TOdeIs::TOdeIs() {
    DirF = [this](double& f, const Vector2& p) { DirFuncF(f, p); };
    DirG = [this](double& f, const Vector2& p) { DirFuncG(f, p); };
    DirDF = [this](const Vector2& p, const Vector2& d) { return EvalFDir(p, d); };
    DirDG = [this](const Vector2& p, const Vector2& d) { return EvalGDir(p, d); };
}

// Both gradients share the Work buffer, so neither may be read while the other call is still
// running.
void TOdeIs::Gradients(Gradient6& gF, Gradient6& gG, std::span<const double> y) {
    OdeGradient(EvaluatorF, y, Work, gF);
    OdeGradient(EvaluatorG, y, Work, gG);
}

// Position and velocity are fixed from BaseState, and p fills the two acceleration entries.
double TOdeIs::DirValue(bool OfG, const Vector2& p) {
    for (int i = 0; i < 4; ++i)
        Work[i] = BaseState[i];
    Work[4] = p[0];
    Work[5] = p[1];
    return Value(OfG, std::span<const double>(Work.data(), 6));
}

// Only the acceleration entries of the direction are nonzero, giving the derivative in the plane
// being searched.
double TOdeIs::DirSlope(bool OfG, const Vector2& p, const Vector2& d) {
    for (int i = 0; i < 4; ++i) {
        Work[i] = BaseState[i];
        Work[6 + i] = 0;
    }
    Work[4] = p[0];
    Work[5] = p[1];
    Work[10] = d[0];
    Work[11] = d[1];
    return ::Slope(OfG, Work);
}

void TOdeIs::DirFuncF(double& f, const Vector2& p) {
    f = DirValue(false, p);
}
void TOdeIs::DirFuncG(double& f, const Vector2& p) {
    f = DirValue(true, p);
}
double TOdeIs::EvalFDir(const Vector2& p, const Vector2& d) {
    return DirSlope(false, p, d);
}
double TOdeIs::EvalGDir(const Vector2& p, const Vector2& d) {
    return DirSlope(true, p, d);
}

void TOdeIs::GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) {
    // Unlike the first-order kind, the velocity is part of the fixed base here, and the search
    // runs over accelerations.
    BaseState = {Point[0], Point[1], Velocity[0], Velocity[1]};
    if (!GetPointsInR2) return;
    const double b = MaxCorner[2];
    try {
        GetPointsInR2->GetPoints(DirF, DirG, {-b, -b}, DirectionsRelTol, b / 100, DirDF, DirDG, {b, b},
                                 DirectionsCoarse, DirectionsFine);
    } catch (...) {
        ReportBadPoint();
        return;
    }
    TakeSolverPoints(Dirs);
}

// The first four derivatives are copied up from the state: position goes to velocity and velocity
// to acceleration.
bool TOdeIs::RHS(std::span<double> f, std::span<const double> y) {
    for (int i = 0; i < 4; ++i)
        f[i] = y[2 + i];
    Gradient6 gF, gG;
    Gradients(gF, gG, y);
    // The determinant is formed in extended precision: its two products may nearly cancel.
    const long double det = static_cast<long double>(gF[4]) * gG[5] - static_cast<long double>(gF[5]) * gG[4];
    if (!(std::fabs(det) > DeterminantMin)) return false;
    // Differentiating F along the curve: the gradient's first four entries times the state's last
    // four, plus the acceleration partials times the unknown third derivatives, equals zero.
    const long double a = -(static_cast<long double>(gF[0]) * y[2] + static_cast<long double>(gF[1]) * y[3] +
                            static_cast<long double>(gF[2]) * y[4] + static_cast<long double>(gF[3]) * y[5]);
    const long double c = -(static_cast<long double>(gG[0]) * y[2] + static_cast<long double>(gG[1]) * y[3] +
                            static_cast<long double>(gG[2]) * y[4] + static_cast<long double>(gG[3]) * y[5]);
    f[4] = static_cast<double>((a * gG[5] - c * gF[5]) / det);
    f[5] = static_cast<double>((c * gF[4] - a * gG[4]) / det);
    if (Direction == -1)
        for (int i = 0; i < 6; ++i)
            f[i] = -f[i];
    return true;
}

void TOdeIs::Project(std::span<double> y) {
    Gradient6 x{y[0], y[1], y[2], y[3], y[4], y[5]};
    const bool projected = ProjectOntoBoth(x, DiagonalPerPixel, ProjectionSteps, GramMin,
                                           [&](double& f, double& g, Gradient6& gF, Gradient6& gG) {
                                               f = Value(false, x);
                                               g = Value(true, x);
                                               Gradients(gF, gG, x);
                                           });
    for (int i = 0; i < 6; ++i)
        y[i] = x[i];
    if (!projected) y[0] = FailedProjectionU;
}

bool TOdeIs::CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                         std::span<const double> Cur) {
    return ClosedWithVelocity(Start, Prev, Cur);
}

bool TOdeIs::Inside(std::span<const double> y) {
    return y[0] != FailedProjectionU && InsideOpenRect(y);
}

double TOdeIs::Distance(std::span<const double> a, std::span<const double> b) {
    double s = 0;
    for (int i = 2; i < 6; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    // log1p damps the derivative part. For example, equal positions with a squared derivative
    // difference of e - 1 give a distance of exactly 1.
    return std::hypot(a[0] - b[0], a[1] - b[1]) + std::log1p(s);
}

void TOdeIs::DrawSolution(const Vector2& Start, const Vector2& Velocity) {
    Directions dirs;
    dirs.Items.resize(6);
    Vector2 velocity = Velocity;
    GetDirections(dirs, velocity, Start);
    if (dirs.Last < 0) return;
    if (!Inside(Start)) return;
    if (!RunKut) return;
    SetupRunKutFor(*this, 6, true, true);
    for (std::int32_t i = 0; i <= dirs.Last; ++i) {
        const Vector2 acc = dirs.Items[i];
        TBusyBracket busy;
        // The clicked velocity is kept, and the solver's solution fills the acceleration.
        std::array<double, 6> y{Start[0], Start[1], Velocity[0], Velocity[1], acc[0], acc[1]};
        std::uint8_t result = TRunKut::ResultStopped;
        Direction = 1;
        // Each acceleration gets a single forward run, with no backward run and no closed-curve
        // test here.
        RunKut->Integrate(y, result);
    }
}
