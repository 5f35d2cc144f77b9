/*
 * Finds curves on which F(u, v, w, x) stays zero, where w is the direction angle and x the
 * curvature. GetDirections turns the dragged vector into an angle, samples F over a range of
 * curvatures and refines each sign change into an (angle, curvature) pair. DrawSolution projects
 * each pair onto F = 0 and runs the integrator forward once per pair, drawing every curve that
 * pass adds. RHS gives a unit tangent that the sign of Direction flips, and Project pulls a state
 * back onto F = 0 along the gradient. GetDirections leaves the point and angle in BaseState, which
 * RefineRoot reads, so RefineRoot is only meaningful after a GetDirections call.
 */
#include "equations/FOdeArcLength.h"

#include <cmath>
#include <numbers>

#include "equations/OdeEvaluation.h"
#include "windows/core/FMainFormState.h"
#include "windows/core/resstrings.h"

double TOdeNs::ValueAt(double u, double v, double w, double x) {
    // Counts every value evaluation, including those made by the sampling, the root refinement and
    // the projection.
    ++Evaluations;
    const std::array<double, 4> values{u, v, w, x};
    return OdeValue(EvaluatorF, values);
}

void TOdeNs::Gradient(std::array<double, 4>& g, std::span<const double> y) {
    OdeGradient(EvaluatorF, y, Work, g);
}

void TOdeNs::GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) {
    try {
        const double vx = Velocity[0], vy = Velocity[1];
        double w = 0;
        // A horizontal component below VerticalMin is treated as zero, and the sign of vy picks
        // pi/2 or 3pi/2; a zero vector leaves Dirs and Velocity untouched.
        if (std::fabs(static_cast<long double>(vx)) < VerticalMin) {
            if (vy > 0)
                w = HalfPi;
            else if (vy < 0)
                w = ThreeHalvesPi;
            else
                return; // no direction at all
        } else {
            w = std::atan2(vy, vx);
            // atan2 gives (-pi, pi]; the shift maps it to [0, 2pi), e.g. (1, -1) gives -pi/4 and
            // becomes 7pi/4.
            if (w < 0) w += 2 * std::numbers::pi;
        }
        Velocity[0] = w;
        // RefineRoot takes the point and angle from here.
        BaseState = {Point[0], Point[1], w, 0};

        const double b = MaxCorner[2];
        const double step = b / 200;
        // The first sample lies one step below -b, and 401 steps end exactly at b. For example, b
        // = 2 gives step 0.01, with samples from -2.01 to 2. With b = 0 every sample is the same
        // x, so no sign change is found.
        double x = -b - step;
        double F1 = ValueAt(Point[0], Point[1], w, x);
        for (std::int32_t i = 0; i < Samples; ++i) {
            const double F0 = F1;
            x += step;
            F1 = ValueAt(Point[0], Point[1], w, x);
            // Strictly opposite signs: a sample that hits the root exactly is no crossing.
            if (F0 * F1 < 0) {
                // The list grows by ten records when full; each entry is (angle, refined
                // curvature).
                ++Dirs.Last;
                if (Dirs.Last >= static_cast<std::int32_t>(Dirs.Items.size()))
                    Dirs.Items.resize(Dirs.Items.size() + 10);
                Dirs.Items[Dirs.Last] = {w, RefineRoot(x - step, x, F0, F1)};
            }
        }
    } catch (...) {
        // Any failure in an evaluation ends the search with a message, and crossings found before
        // it stay in Dirs.
        if (MainForm) MainForm->Inform(resstrings::ebadpointencountered, false);
    }
}

double TOdeNs::RefineRoot(double a, double b, double Fa, double Fb) {
    double c = a;
    for (std::int32_t k = 0; k < RefineEvaluations; ++k) {
        // The secant root of the bracket. For example, a = 0, b = 1, Fa = -1, Fb = 1 gives c =
        // 0.5.
        c = a + (b - a) * Fa / (Fa - Fb);
        const double Fc = ValueAt(BaseState[0], BaseState[1], BaseState[2], c);
        // Fc with the sign of Fa replaces a, and otherwise b, so [a, b] keeps a sign change; an
        // exact zero goes to b and then stops the loop.
        if (Fc * Fa > 0) {
            a = c;
            Fa = Fc;
        } else {
            b = c;
            Fb = Fc;
        }
        if (std::fabs(static_cast<long double>(Fc)) < RootTolerance) break;
    }
    return c;
}

bool TOdeNs::Derivative(std::span<double> f, std::span<const double> y) {
    std::array<double, 4> g;
    Gradient(g, y);
    const double s = std::sin(y[2]), c = std::cos(y[2]);
    double Fx = g[3];
    // Differentiating F along the curve gives F_u cos w + F_v sin w + F_w x + F_x x' = 0.
    // Multiplying the whole tangent by F_x turns x' into this expression and scales the first
    // three components by F_x.
    double f3 = -(g[0] * c + g[1] * s + g[2] * y[3]);
    // Scaling by |F_x| instead of dividing by F_x keeps the tangent defined where F_x
    // vanishes, and the (u, v) part pointing along (cos w, sin w).
    if (Fx < 0) {
        f3 = -f3;
        Fx = -Fx;
    }
    f[0] = Fx * c;
    f[1] = Fx * s;
    f[2] = Fx * y[3];
    f[3] = f3;
    long double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += static_cast<long double>(f[i]) * f[i];
    const long double n = std::sqrt(sum);
    // The norm is taken in long double; a NaN norm also fails this test.
    if (!(n > TangentMin)) return false;
    for (int i = 0; i < 4; ++i)
        f[i] = static_cast<double>(f[i] / n);
    return true;
}

bool TOdeNs::RHS(std::span<double> f, std::span<const double> y) {
    if (!Derivative(f, y)) return false;
    if (Direction == -1)
        for (int i = 0; i < 4; ++i)
            f[i] = -f[i];
    // The reversed vector must still have a norm above DerivativeMin.
    return VectorTools::VectorNorm(f.first(4)) > DerivativeMin;
}

void TOdeNs::Project(std::span<double> y) {
    double F = ValueAt(y[0], y[1], y[2], y[3]);
    std::array<double, 4> g;
    Gradient(g, y);
    // The stopping tolerance grows with the gradient's size and with DiagonalPerPixel; a state
    // already within it is left unchanged.
    const double tol = 1e-12 * VectorTools::VectorNorm(g) * DiagonalPerPixel;
    if (std::fabs(F) < tol) return;
    for (std::int32_t k = 0; k < ProjectionSteps; ++k) {
        Gradient(g, y);
        const double s = VectorTools::SquaredNorm(g);
        // Each step is a Newton step along the gradient, y -= F g / |g|^2. A nearly vanishing
        // gradient skips the move, but F is still evaluated again.
        if (s > 1e-24)
            for (int i = 0; i < 4; ++i)
                y[i] -= (F / s) * g[i];
        F = ValueAt(y[0], y[1], y[2], y[3]);
        if (std::fabs(F) < tol) return;
    }
    // Written so that a NaN value fails.
    if (!(std::fabs(F) <= 1e-12 * VectorTools::VectorNorm(g))) y[0] = FailedProjectionU;
}

bool TOdeNs::CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                         std::span<const double> Cur) {
    double d = 0;
    const bool between = VectorTools::DistanceToSegment(d, 1, Start, Prev, Cur);
    // The start must lie alongside the segment Prev-Cur and within five pixel lengths of it.
    if (!(between && d < 5 * PixelLength)) return false;
    // The angle has grown by a full turn at the start point; only the curvature is compared.
    return std::fabs(2 * Start[3] - Prev[3] - Cur[3]) < 0.02 * std::fabs(Cur[3]);
}

bool TOdeNs::Inside(std::span<const double> y) {
    return y[0] != FailedProjectionU && InsideOpenRect(y) && std::fabs(y[2]) < AngleBound &&
           std::fabs(y[3]) < CurvatureBound;
}

double TOdeNs::Distance(std::span<const double> a, std::span<const double> b) {
    // Only u, v and the angle are measured; the curvature is left out.
    return VectorTools::Distance(a.first(3), b.first(3));
}

void TOdeNs::DrawSolution(const Vector2& Start, const Vector2& Velocity) {
    Directions dirs;
    // Six spare records to start with; GetDirections grows the list when needed.
    dirs.Items.resize(6);
    // A copy, because GetDirections overwrites the first component with the angle.
    Vector2 velocity = Velocity;
    GetDirections(dirs, velocity, Start);
    if (dirs.Last < 0) return;
    if (!RunKut) return;
    // Both Project and Distance go to the integrator for this kind.
    SetupRunKutFor(*this, 4, true, true);
    for (std::int32_t i = 0; i <= dirs.Last; ++i) {
        std::array<double, 4> y{Start[0], Start[1], dirs.Items[i][0], dirs.Items[i][1]};
        // Each pair is pulled onto F = 0 before its start is tested.
        Project(y);
        if (!Inside(y)) continue;
        TBusyBracket busy;
        // Only a forward pass runs here; no backward pass follows.
        Direction = 1;
        const std::int32_t before = SolutionCurves.Last;
        std::uint8_t result = TRunKut::ResultStopped;
        RunKut->Integrate(y, result);
        // Only a pass that produced a curve is drawn; otherwise the last one would be
        // painted over itself.
        if (SolutionCurves.Last > before) DrawCurve(SolutionCurves.Items[SolutionCurves.Last], 1);
    }
}
