/*
 * Integrates Hamilton's and Lagrange's equations for the function held in EvaluatorF. For
 * Hamilton, RHS takes the four first partials from one gradient call and arranges them as the
 * canonical equations. For Lagrange, RHS builds first and second partials from directional second
 * derivatives and solves a 2x2 system for the accelerations. Both classes start from a point and a
 * velocity, set up the integrator with SetupRunKutFor and run IntegratePasses, while the inside
 * and closing tests go to shared helpers.
 */
#include "equations/FOdeLagrangeHamilton.h"

#include <cmath>
#include <exception>

#include "equations/OdeEvaluation.h"
#include "windows/core/FMainFormState.h"

// ---- Hamilton ----

bool TOdeH::RHS(std::span<double> f, std::span<const double> y) {
    // H_u, H_v, H_x, H_y: the derivative along each unit vector in turn.
    double partial[4];
    OdeGradient(EvaluatorF, y, Work, partial);
    f[2] = -partial[0];
    f[3] = -partial[1];
    f[0] = partial[2];
    f[1] = partial[3];
    // Direction -1 is the backward pass: negating the whole field runs the same curve in reverse
    // time.
    if (Direction == -1)
        for (int i = 0; i < 4; ++i)
            f[i] = -f[i];
    return true;
}

bool TOdeH::Inside(std::span<const double> y) {
    return InsideWithVelocity(y);
}

bool TOdeH::CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                        std::span<const double> Cur) {
    return ClosedWithVelocity(Start, Prev, Cur);
}

double TOdeH::Distance(std::span<const double> a, std::span<const double> b) {
    // Position and momenta both count in the distance.
    return VectorTools::Distance(a.first(4), b.first(4));
}

void TOdeH::DrawSolution(const Vector2& Start, const Vector2& Velocity) {
    SetupRunKutFor(*this, 4, false, true);
    const double y[4] = {Start[0], Start[1], Velocity[0], Velocity[1]};
    // Held for the whole integration and released when the function returns, after any catch
    // below.
    TBusyBracket busy;
    // A failure of the integration is shown, not passed on.
    try {
        IntegratePasses(y, false);
    } catch (const std::exception& e) {
        if (MainForm) MainForm->Inform(e.what(), true);
    } catch (...) {
        if (MainForm) MainForm->Inform("Unknown error", true);
    }
}

// ---- Lagrange ----

double TOdeL::SecondAlong(std::span<const double> x, const std::array<double, 4>& d, double* First) {
    // Work holds the point, then the direction d, then a zero vector, in the layout
    // OdeTwoDerivatives reads.
    for (int i = 0; i < 4; ++i) {
        Work[i] = x[i];
        Work[4 + i] = d[i];
        Work[8 + i] = 0;
    }
    // r[1] and r[2] are the first and second derivatives along d; r[0] is not read here.
    const Vector3 r = OdeTwoDerivatives(EvaluatorF, Work);
    if (First) *First = r[1];
    return r[2];
}

void TOdeL::Partials(double& L_u, double& L_v, double& L_up, double& L_uq, double& L_vp, double& L_vq,
                     double& L_pp, double& L_pq, double& L_qq, std::span<const double> x) {
    // The pure u and v second derivatives are needed only for the polarisation below; L_u and L_v
    // come from the same calls.
    const double L_uu = SecondAlong(x, {1, 0, 0, 0}, &L_u);
    const double L_vv = SecondAlong(x, {0, 1, 0, 0}, &L_v);
    L_pp = SecondAlong(x, {0, 0, 1, 0});
    L_qq = SecondAlong(x, {0, 0, 0, 1});
    // Mixed partials by polarisation: D2[a + b] = L_aa + 2 L_ab + L_bb.
    L_pq = (SecondAlong(x, {0, 0, 1, 1}) - L_pp - L_qq) / 2;
    // Example: for L = u p, the second derivative along (1, 0, 1, 0) is 2 and L_pp = L_uu = 0, so
    // L_up = 1.
    L_up = (SecondAlong(x, {1, 0, 1, 0}) - L_pp - L_uu) / 2;
    L_uq = (SecondAlong(x, {1, 0, 0, 1}) - L_qq - L_uu) / 2;
    L_vp = (SecondAlong(x, {0, 1, 1, 0}) - L_pp - L_vv) / 2;
    L_vq = (SecondAlong(x, {0, 1, 0, 1}) - L_qq - L_vv) / 2;
}

bool TOdeL::RHS(std::span<double> f, std::span<const double> y) {
    double L_u, L_v, L_up, L_uq, L_vp, L_vq, L_pp, L_pq, L_qq;
    Partials(L_u, L_v, L_up, L_uq, L_vp, L_vq, L_pp, L_pq, L_qq, y);
    const double p = y[2], q = y[3];
    // From d/dt L_p = L_u: L_pp p' + L_pq q' = A and L_pq p' + L_qq q' = B, since d/dt L_p also
    // carries p L_up + q L_vp.
    const double A = L_u - p * L_up - q * L_vp;
    const double B = L_v - p * L_uq - q * L_vq;
    const double det = L_pp * L_qq - L_pq * L_pq;
    // A NaN determinant fails as a singular one does.
    if (!(std::fabs(det) > SingularDeterminant)) return false;
    f[0] = p;
    f[1] = q;
    // Cramer's rule on that system. Example: L = (p^2 + q^2) / 2 gives L_pp = L_qq = 1, L_pq = 0
    // and det = 1, so the accelerations are L_u and L_v.
    f[2] = (A * L_qq - B * L_pq) / det;
    f[3] = (B * L_pp - A * L_pq) / det;
    return true;
}

bool TOdeL::Inside(std::span<const double> y) {
    return InsideWithVelocity(y);
}

bool TOdeL::CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                        std::span<const double> Cur) {
    return ClosedWithVelocity(Start, Prev, Cur);
}

double TOdeL::Distance(std::span<const double> a, std::span<const double> b) {
    return DistanceWithVelocity(a, b);
}

void TOdeL::DrawSolution(const Vector2& Start, const Vector2& Velocity) {
    SetupRunKutFor(*this, 4, false, true);
    const double y[4] = {Start[0], Start[1], Velocity[0], Velocity[1]};
    TBusyBracket busy;
    // Unlike the Hamilton case, an exception here reaches the caller.
    IntegratePasses(y, false);
}
