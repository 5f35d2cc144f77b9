/*
 * Finds the common zeros of F and G in a rectangle by tracing the curve F = 0 and refining each
 * strict sign change of G along it. Setup fixes the grids and a first tolerance Eps. Each coarse
 * cell then gets a seed: the lowest |F| of nine samples, descended onto F = 0. TraceCurve walks
 * from each unvisited seed in both directions, using a tangent predictor and then a corrector
 * across it, and marks crossed fine cells so that later seeds there are skipped. Descend adapts
 * Eps and Step as it goes, and RemoveDuplicates runs last.
 */
#include "equations/FGetPointsInR2.h"

#include <algorithm>
#include <cmath>

#include "equations/NumericGuards.h"
#include "formula/VectorState.h"

using NumericGuards::FloorToInt;
using NumericGuards::MaxOf;
using NumericGuards::MinOf;
using NumericGuards::NearestInt;

// Created by InitGetPointsInR2 only when null. DoneGetPointsInR2 deletes it and resets it to null,
// so Init may run again.
TGetPointsInR2* GetPointsInR2 = nullptr;

void InitGetPointsInR2() {
    if (!GetPointsInR2) GetPointsInR2 = new TGetPointsInR2();
}

void DoneGetPointsInR2() {
    delete GetPointsInR2;
    GetPointsInR2 = nullptr;
}

namespace {
constexpr int CorrectorMode = 0;
constexpr int SeedingMode = 1;
constexpr Vector2 UnitX{1, 0};
constexpr Vector2 UnitY{0, 1};
} // namespace

// The fractions 1/6, 1/2 and 5/6 are the centers of the three thirds of a coarse side, so
// SeedInCell samples the centers of nine equal sub-cells.
TGetPointsInR2::TGetPointsInR2() : CellFractions{1.0 / 6, 0.5, 5.0 / 6} {
    for (auto& column : Visited)
        column.fill(false);
}

double TGetPointsInR2::ValueF(const Vector2& p) const {
    double f = 0;
    (*F)(f, p);
    return f;
}

double TGetPointsInR2::ValueG(const Vector2& p) const {
    double g = 0;
    (*G)(g, p);
    return g;
}

void TGetPointsInR2::GetPoints(const PlaneFunc& aF, const PlaneFunc& aG, const Vector2& aLo, double aRelTol,
                               double h, const PlaneDerivative& aDF, const PlaneDerivative& aDG,
                               const Vector2& aHi, std::int32_t aNCoarse, std::int32_t aNFine) {
    Setup(aF, aG, aLo, aRelTol, h, aDF, aDG, aHi, aNCoarse, aNFine);
    ClearUpperVectorState();
    for (std::int32_t i = 0; i < NCoarse; ++i)
        for (std::int32_t j = 0; j < NCoarse; ++j) {
            Vector2 s;
            if (!SeedInCell(i, j, s)) continue;
            const Cell c = CellOf(s);
            if (c.X >= 0 && c.X < NFine && c.Y >= 0 && c.Y < NFine && !IsMarked(c)) TraceCurve(s, c);
        }
    RemoveDuplicates();
}

void TGetPointsInR2::Setup(const PlaneFunc& aF, const PlaneFunc& aG, const Vector2& aLo, double aRelTol,
                           double h, const PlaneDerivative& aDF, const PlaneDerivative& aDG,
                           const Vector2& aHi, std::int32_t aNCoarse, std::int32_t aNFine) {
    F = &aF;
    G = &aG;
    DF = &aDF;
    DG = &aDG;
    Lo = aLo;
    Hi = aHi;
    RelTol = aRelTol;
    // A grid needs at least one cell.
    NCoarse = std::clamp(aNCoarse, 1, MaxCoarse);
    NFine = std::clamp(aNFine, 1, MaxFine);
    // Step starts at its largest value; h = 0.2 gives MaxStep = 2.
    MaxStep = 10 * h;
    Step = MaxStep;
    LastIndex = -1;

    for (int a = 0; a < 2; ++a) {
        HalfSize[a] = (Hi[a] - Lo[a]) / 2;
        Center[a] = (Hi[a] + Lo[a]) / 2;
        // For [-20, 20] with 40 coarse and 600 fine cells, CoarseSize is 1 and FineSize is about
        // 0.0667.
        CoarseSize[a] = 2 * HalfSize[a] / NCoarse;
        FineSize[a] = 2 * HalfSize[a] / NFine;
    }
    XLines[0] = Lo[0];
    YLines[0] = Lo[1];
    for (std::int32_t k = 1; k <= NCoarse; ++k) {
        XLines[k] = XLines[k - 1] + CoarseSize[0];
        YLines[k] = YLines[k - 1] + CoarseSize[1];
    }
    CellDiagonal = std::hypot(FineSize[0], FineSize[1]);

    // The whole map, whatever the grid of the previous call.
    for (auto& column : Visited)
        column.fill(false);

    // Initial tolerance from the typical size of F; a huge (or NaN) sample counts
    // only as much as what has been summed so far.
    double sum = 1e-15;
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j) {
            const Vector2 p{(2 * i - 1) * HalfSize[0] / 10 + Lo[0], (2 * j - 1) * HalfSize[1] / 10 + Lo[1]};
            double a = std::fabs(ValueF(p));
            if (!(a <= 1000 * sum)) a = sum;
            sum += a;
        }
    // sum / 100 is about the mean |F|. A mean of 5 with RelTol 1e-7 gives 5e-7, which is capped to
    // 1e-7.
    Eps = MinOf(sum / 100 * RelTol, 1e-7);
}

bool TGetPointsInR2::SeedInCell(std::int32_t i, std::int32_t j, Vector2& seed) {
    double best = 1e30;
    Vector2 bestPoint{0, 0};
    bool found = false;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const Vector2 p{XLines[i] + CoarseSize[0] * CellFractions[a],
                            YLines[j] + CoarseSize[1] * CellFractions[b]};
            const double v = std::fabs(ValueF(p));
            if (v < best) {
                best = v;
                bestPoint = p;
                found = true;
            }
        }
    if (!found) return false;
    // Q and prev are equal here, and the resulting zero normal is checked only in corrector mode.
    return Descend(bestPoint, bestPoint, SeedingMode, seed);
}

bool TGetPointsInR2::Descend(const Vector2& Q, const Vector2& prev, int mode, Vector2& x) {
    // This is Q - prev turned by -90 degrees, so the corrector moves across the predictor step,
    // not along it.
    Vector2 n{Q[1] - prev[1], prev[0] - Q[0]};
    if (mode == CorrectorMode && !(std::fabs(n[0]) + std::fabs(n[1]) >= 1e-12)) return false;

    double fx = ValueF(Q);
    const double fQ = std::fabs(fx);
    if (fQ < Eps) {
        x = Q;
        return true;
    }
    if (!std::isfinite(fx)) return false;

    double reference = 0.2 * std::hypot(CoarseSize[0], CoarseSize[1]);
    double total = 0;
    Vector2 y = Q;
    bool converged = false;
    for (std::int32_t move = 0; move < MaxDescentMoves; ++move) {
        Vector2 dir;
        double slope;
        // Seeding moves along the gradient with slope |grad F|^2, and the corrector moves along n
        // with the directional derivative. In either mode, t gives one Newton step on the
        // linearised F.
        if (mode == SeedingMode) {
            dir = {(*DF)(y, UnitX), (*DF)(y, UnitY)};
            slope = dir[0] * dir[0] + dir[1] * dir[1];
        } else {
            dir = n;
            slope = (*DF)(y, n);
        }
        if (!(std::fabs(slope) >= 1e-12) || !std::isfinite(slope)) return false;
        const double t = -fx / slope;
        const Vector2 delta{t * dir[0], t * dir[1]};
        y[0] += delta[0];
        y[1] += delta[1];
        const double length = std::hypot(delta[0], delta[1]);
        total += length;
        fx = ValueF(y);
        if (!std::isfinite(fx) || !std::isfinite(length)) return false;
        // A move longer than 0.9 of the previous one (or of the first bound) diverges.
        if (length > 0.9 * reference) return false;
        reference = length;
        if (std::fabs(fx) < Eps) {
            converged = true;
            break;
        }
    }
    if (!converged) return false;

    if (mode == SeedingMode) {
        // Example: a descent of total length 0.01 on a cell diagonal of 0.094 gives 0.94, which is
        // kept when it is below MaxStep.
        Step = total < 1e-14 ? MaxStep : MinOf(CellDiagonal / (10 * total), MaxStep);
        x = y;
        return true;
    }
    const double half = 0.5 * std::hypot(y[0] - prev[0], y[1] - prev[1]);
    // The correction must be shorter than half the chord from prev to the corrected point;
    // otherwise StepAlong retries with a shorter predictor.
    if (!(half > total)) return false;
    // Eps follows |F| at the predictor point and stays between 1e-12 and 1e-7.
    Eps = MaxOf(MinOf(fQ * RelTol, 1e-7), 1e-12);
    double target = MaxStep;
    // Example: half 0.1 and total 0.01 give a ratio of 0.5, so target is half of MaxStep. Step
    // then moves two fifths of the way to it, from 2 to 1.6 when MaxStep is 2.
    if (!(total < 1e-14)) target = MinOf(static_cast<float>(half / (20 * total)), 1.0) * MaxStep;
    Step = (3 * Step + 2 * target) / 5;
    x = y;
    return true;
}

bool TGetPointsInR2::Tangent(const Vector2& p, Vector2& t) {
    const double gx = (*DF)(p, UnitX);
    const double gy = (*DF)(p, UnitY);
    const double m = std::hypot(gx, gy);
    if (!(m > 1e-12) || !std::isfinite(m)) return false;
    // The gradient turned by +90 degrees and scaled to length Step. A zero or non-finite gradient
    // gives no tangent.
    t = {Step / m * -gy, Step / m * gx};
    return true;
}

bool TGetPointsInR2::StepAlong(const Vector2& p, Vector2& dir, Vector2& x) {
    Vector2 t;
    if (!Tangent(p, t)) return false;
    if (t[0] * dir[0] + t[1] * dir[1] < 0) t = {-t[0], -t[1]};
    double factor = 1.2;
    // Predictor lengths run 0.96, 0.768 and so on, down to about 0.20 of the tangent: eight tries
    // before the step fails.
    for (int k = 1; k <= 8; ++k) {
        factor *= 0.8;
        const Vector2 Q{p[0] + factor * t[0], p[1] + factor * t[1]};
        if (Descend(Q, p, CorrectorMode, x)) {
            dir = {x[0] - p[0], x[1] - p[1]};
            return true;
        }
    }
    return false;
}

bool TGetPointsInR2::InRectangle(const Vector2& q) const {
    return HalfSize[0] - std::fabs(q[0] - Center[0]) >= 0 && HalfSize[1] - std::fabs(q[1] - Center[1]) >= 0;
}

TGetPointsInR2::Cell TGetPointsInR2::CellOf(const Vector2& q) const {
    return {FloorToInt((q[0] - Lo[0]) / FineSize[0]), FloorToInt((q[1] - Lo[1]) / FineSize[1])};
}

void TGetPointsInR2::Mark(Cell c, bool value) {
    // The bounds are those of the array, not NFine.
    if (c.X >= 0 && c.X <= MaxFine && c.Y >= 0 && c.Y <= MaxFine) Visited[c.X][c.Y] = value;
}

bool TGetPointsInR2::IsMarked(Cell c) const {
    return c.X >= 0 && c.X <= MaxFine && c.Y >= 0 && c.Y <= MaxFine && Visited[c.X][c.Y];
}

bool TGetPointsInR2::MarkSegment(Cell from, Cell to) {
    return NumericGuards::MarkCellLine(
        from.X, from.Y, to.X, to.Y, MaxFine,
        [this](std::int32_t i, std::int32_t j) {
            return IsMarked({i, j});
        },
        [this](std::int32_t i, std::int32_t j) {
            Mark({i, j}, true);
        });
}

void TGetPointsInR2::TraceCurve(const Vector2& s, Cell cellS) {
    Vector2 t0;
    // A seed with no tangent, or outside the rectangle, is only marked, so no later seed in its
    // cell is traced.
    if (!Tangent(s, t0) || !InRectangle(s)) {
        Mark(cellS, true);
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 walks against the tangent and pass 1 along it, which covers both halves of the
        // curve through the seed.
        Vector2 dir = pass == 0 ? Vector2{-t0[0], -t0[1]} : t0;
        std::int32_t revisits = 0, sameCell = 0;
        Vector2 p = s, q;
        if (!StepAlong(s, dir, q)) {
            Mark(cellS, true);
            return;
        }
        Cell previous = cellS;
        while (InRectangle(q)) {
            const Cell current = CellOf(q);
            RefineCrossing(p, q);
            if (!(current == previous)) {
                // Two cell changes in a row whose marking returns true stop the pass; a false
                // result resets the count.
                revisits = MarkSegment(previous, current) ? revisits + 1 : 0;
                sameCell = 0;
            } else if (++sameCell >= 10) {
                break;
            }
            p = q;
            previous = current;
            if (!StepAlong(p, dir, q)) break;
            if (revisits >= 2) break;
        }
        Mark(cellS, false);
    }
    Mark(cellS, true);
}

void TGetPointsInR2::RefineCrossing(const Vector2& a, const Vector2& b) {
    const double g1 = ValueG(a), g2 = ValueG(b);
    // Only a strict sign change is refined, so a G of exactly zero at either end is skipped.
    if (!(g1 * g2 < 0)) return;
    // Linear interpolation of G on the chord. With g1 = 1 and g2 = -3, P lies a quarter of the way
    // from a to b.
    Vector2 P{(g1 * b[0] - g2 * a[0]) / (g1 - g2), (g1 * b[1] - g2 * a[1]) / (g1 - g2)};
    double f = ValueF(P), g = ValueG(P);
    bool converged = std::hypot(f, g) < Eps;
    for (int it = 0; it < 10 && !converged; ++it) {
        const double Fx = (*DF)(P, UnitX), Gx = (*DG)(P, UnitX);
        const double Fy = (*DF)(P, UnitY), Gy = (*DG)(P, UnitY);
        // D is minus the Jacobian determinant of (F, G), so the two updates form the Newton step
        // -J^-1 (f, g).
        const double D = Fy * Gx - Fx * Gy;
        // P then stays unchanged, so each remaining iteration skips as well and the crossing is
        // dropped.
        if (!(std::fabs(D) > 1e-10)) continue;
        P[0] += (f * Gy - g * Fy) / D;
        P[1] += (g * Fx - f * Gx) / D;
        f = ValueF(P);
        g = ValueG(P);
        converged = std::hypot(f, g) < Eps;
    }
    if (!converged) return;
    ++LastIndex;
    if (LastIndex >= static_cast<std::int32_t>(Points.size())) Points.resize(LastIndex + 5);
    Points[LastIndex] = P;
}

void TGetPointsInR2::RemoveDuplicates() {
    if (LastIndex < 1) return;
    Dropped.assign(LastIndex + 1, 0);
    for (std::int32_t i = 0; i < LastIndex; ++i)
        for (std::int32_t j = i + 1; j <= LastIndex; ++j)
            if (!Dropped[j] && VectorTools::Distance(Points[i], Points[j]) < 1e-4) Dropped[j] = 1;
    std::int32_t kept = -1;
    for (std::int32_t i = 0; i <= LastIndex; ++i)
        if (!Dropped[i]) Points[++kept] = Points[i];
    LastIndex = kept;
}
