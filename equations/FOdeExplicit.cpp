/*
 * Two kinds whose right-hand side comes straight from EvaluatorF and EvaluatorG: a first-order
 * field in the plane and a second-order one with the state (u, v, u', v'). DrawSolution tests the
 * start, hands the integrator statically bound callbacks and calls IntegratePasses, forward and
 * backward for the first order and forward only for the second. A Direction of -1 negates every
 * derivative, which runs the curve backwards in time.
 */
#include "equations/FOdeExplicit.h"

#include <cmath>

#include "equations/OdeEvaluation.h"

// ---- explicit first order ----

bool TOdeEf::RHS(std::span<double> f, std::span<const double> y) {
    const double values[2] = {y[0], y[1]};
    // The field's value at (u, v) is the velocity of the curve.
    f[0] = OdeValue(EvaluatorF, values);
    f[1] = OdeValue(EvaluatorG, values);
    if (Direction == -1) {
        f[0] = -f[0];
        f[1] = -f[1];
    }
    return true;
}

// Velocity is ignored; Dirs is cut to the single entry.
void TOdeEf::GetDirections(Directions& Dirs, Vector2&, const Vector2& Point) {
    Dirs.Items.resize(1);
    Dirs.Items[0] = {OdeValue(EvaluatorF, Point), OdeValue(EvaluatorG, Point)};
    Dirs.Last = 0;
}

bool TOdeEf::Inside(std::span<const double> y) {
    return InsideOpenRect(y);
}

bool TOdeEf::CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                         std::span<const double> Cur) {
    return ClosedInPlane(Start, Prev, Cur);
}

double TOdeEf::Distance(std::span<const double> a, std::span<const double> b) {
    // Plain distance in the plane.
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

void TOdeEf::DrawSolution(const Vector2& Start, const Vector2&) {
    // The start must lie strictly inside the rectangle.
    if (!TOdeEf::Inside(Start)) return;
    TBusyBracket busy;
    // The callbacks call this class's methods directly: no dispatch per point.
    SetupRunKutFor(*this, 2, false, false);
    // Backward: the curve is also traced from Start in reverse time.
    IntegratePasses(Start, true);
}

// ---- explicit second order ----

bool TOdeEs::RHS(std::span<double> f, std::span<const double> y) {
    const double values[4] = {y[0], y[1], y[2], y[3]};
    // The derivatives of the position are the current velocity.
    f[0] = y[2];
    f[1] = y[3];
    f[2] = OdeValue(EvaluatorF, values);
    f[3] = OdeValue(EvaluatorG, values);
    if (Direction == -1)
        for (int i = 0; i < 4; ++i)
            f[i] = -f[i];
    return true;
}

void TOdeEs::GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) {
    // The velocity is read but never changed.
    const double values[4] = {Point[0], Point[1], Velocity[0], Velocity[1]};
    Dirs.Items.resize(1);
    Dirs.Items[0] = {OdeValue(EvaluatorF, values), OdeValue(EvaluatorG, values)};
    Dirs.Last = 0;
}

bool TOdeEs::Inside(std::span<const double> y) {
    return InsideWithVelocity(y);
}

bool TOdeEs::CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                         std::span<const double> Cur) {
    return ClosedWithVelocity(Start, Prev, Cur);
}

double TOdeEs::Distance(std::span<const double> a, std::span<const double> b) {
    return DistanceWithVelocity(a, b);
}

void TOdeEs::DrawSolution(const Vector2& Start, const Vector2& Velocity) {
    // The border belongs to the start test here; the integrator's point test decides.
    if (!InsideClosedRect(Start)) return;
    SetupRunKutFor(*this, 4, false, true);
    TBusyBracket busy;
    const double y[4] = {Start[0], Start[1], Velocity[0], Velocity[1]};
    // Only a forward pass runs for the second order.
    IntegratePasses(y, false);
}
