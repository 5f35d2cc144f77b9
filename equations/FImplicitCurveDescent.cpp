/*
 * Finds and traces the curves where N-1 equations in N unknowns (N from 2 to 4) all vanish inside
 * a box. DrawCurves checks its arguments and lets Setup build a grid of cells, a random plane
 * projection and a residual tolerance. It then visits every cell: SeedInCell finds a nearby root,
 * and IsCovered drops seeds whose projected map cell or a neighbour is already marked. TraceCurve
 * walks from each new seed both ways with StepAlong, which predicts along Tangent and corrects
 * with Descend, marking the map and sending points to Output. Step, Eps, ArcLength and the Visited
 * map are shared by these calls, and Descend rewrites Step and Eps as it goes.
 */
#include "equations/FImplicitCurveDescent.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "equations/NumericGuards.h"
#include "formula/VectorState.h"
#include "windows/core/FMainFormState.h"

using NumericGuards::MaxOf;
using NumericGuards::MinOf;
using NumericGuards::NearestInt;

// Global instance. InitImplicitCurveDescent creates it only while it is null, so repeated calls
// keep one tracer. DoneImplicitCurveDescent deletes it and resets the pointer.
TImplicitCurveDescent* ImplicitCurveDescent = nullptr;

void InitImplicitCurveDescent() {
    if (!ImplicitCurveDescent) ImplicitCurveDescent = new TImplicitCurveDescent();
}

void DoneImplicitCurveDescent() {
    delete ImplicitCurveDescent;
    ImplicitCurveDescent = nullptr;
}

namespace {
// Descend's modes. The corrector fills the last row of R with the unit direction from the previous
// point, so corrections stay orthogonal to the step. Seeding leaves that row zero, so the root can
// move in any direction.
constexpr int CorrectorMode = 0;
constexpr int SeedingMode = 1;
} // namespace

TImplicitCurveDescent::TImplicitCurveDescent() {
    for (auto& column : Visited)
        column.fill(false);
}

// The top 53 bits of the 64-bit draw, scaled by 2^-53, give a double uniform in [0, 1).
double TImplicitCurveDescent::Random() {
    return static_cast<double>(Generator() >> 11) * 0x1.0p-53;
}

double TImplicitCurveDescent::Value(std::int32_t e, const Point4& x) const {
    // A callback that writes nothing leaves the value 0.
    double f = 0;
    (*Equations)[e](f, x);
    return f;
}

double TImplicitCurveDescent::DotN(const Point4& a, const Point4& b) const {
    double s = 0;
    for (std::int32_t u = 0; u < N; ++u)
        s += a[u] * b[u];
    return s;
}

double TImplicitCurveDescent::NormN(const Point4& a) const {
    return std::sqrt(DotN(a, a));
}

double TImplicitCurveDescent::NormM(const Point4& values) const {
    double s = 0;
    for (std::int32_t e = 0; e < M; ++e)
        s += values[e] * values[e];
    return std::sqrt(s);
}

bool TImplicitCurveDescent::NormalizeN(Point4& a) const {
    const double sq = DotN(a, a);
    // A squared length at or below 1e-26 (a length of 1e-13), or a NaN or infinite one, fails and
    // leaves a unchanged. The negated comparison also rejects NaN.
    if (!(sq > 1e-26) || !std::isfinite(sq)) return false;
    const double n = std::sqrt(sq);
    for (std::int32_t u = 0; u < N; ++u)
        a[u] /= n;
    return true;
}

double TImplicitCurveDescent::DistanceN(const Point4& a, const Point4& b) const {
    double s = 0;
    for (std::int32_t u = 0; u < N; ++u)
        s += (a[u] - b[u]) * (a[u] - b[u]);
    return std::sqrt(s);
}

void TImplicitCurveDescent::DrawCurves(const RealProcList& aEquations,
                                       const RealProcGradList& aEquationGradients, std::int32_t aN,
                                       const InsideProc& aInside, double aRelTol, double h,
                                       const OutputProc& aOutput, const double* aLo, const double* aHi,
                                       std::int32_t NCellsMax) {
    // Point4 holds four coordinates, so N must be 2 to 4, and the first N-1 equations must exist
    // and be non-empty. Any failure returns without output.
    if (aN < 2 || aN > 4 || !aLo || !aHi || static_cast<std::int32_t>(aEquations.size()) < aN - 1) return;
    for (std::int32_t e = 0; e < aN - 1; ++e)
        if (!aEquations[e]) return;
    if (!aInside || !aOutput) return;

    Setup(aEquations, aEquationGradients, aN, aInside, aRelTol, h, aOutput, aLo, aHi, NCellsMax);
    ClearUpperVectorState();

    std::int64_t cells = 1;
    for (std::int32_t u = 0; u < N; ++u)
        cells *= NCells;
    std::array<std::int32_t, 4> index{0, 0, 0, 0};
    // Each k is read as a number in base NCells, with one digit per coordinate: with NCells = 20
    // and N = 2, k = 45 gives index {5, 2}.
    for (std::int64_t k = 0; k < cells; ++k) {
        std::int64_t rest = k;
        for (std::int32_t u = 0; u < N; ++u) {
            index[u] = static_cast<std::int32_t>(rest % NCells);
            rest /= NCells;
        }
        Point4 s;
        if (!SeedInCell(index, s)) continue;
        MapCell m0;
        if (IsCovered(s, m0)) continue;
        // A seed carried off the map (in a coordinate that the domain does not bound)
        // could not be marked: leave it to seeds of the same branch inside the box.
        if (!OnMap(m0)) continue;
        // Pending input is dispatched before each trace, so a stop request ends the loop before
        // the next curve starts, not in the middle of one.
        if (MainForm) {
            MainForm->DispatchPendingInput();
            ClearUpperVectorState();
            if (MainForm->StopRequested) return;
        }
        TraceCurve(s, m0);
    }
}

void TImplicitCurveDescent::Setup(const RealProcList& aEquations, const RealProcGradList& aEquationGradients,
                                  std::int32_t aN, const InsideProc& aInside, double aRelTol, double h,
                                  const OutputProc& aOutput, const double* aLo, const double* aHi,
                                  std::int32_t NCellsMax) {
    Equations = &aEquations;
    EquationGradients = &aEquationGradients;
    Inside = &aInside;
    Output = &aOutput;
    N = aN;
    M = N - 1;
    RelTol = aRelTol;
    Lo = {0, 0, 0, 0};
    Hi = {0, 0, 0, 0};
    Width = {0, 0, 0, 0};
    CellSize = {0, 0, 0, 0};
    StayCell = {0, 0, 0, 0};
    for (std::int32_t u = 0; u < N; ++u) {
        Lo[u] = aLo[u];
        Hi[u] = aHi[u];
    }

    // L is about 3 times the N-th root of 100: 30 for N = 2, 14 for N = 3 and 9 for N = 4. The
    // caller's NCellsMax is clamped into [L, 2L] and then capped at MaxCells. For N = 3, NCellsMax
    // = 20 gives 20 and NCellsMax = 100 gives 28.
    const std::int32_t L = NearestInt(3 * std::pow(100.0, 1.0 / N));
    NCells = std::min(MaxCells, std::max(L, std::min(2 * L, NCellsMax)));

    // MaxStep bounds every step that Descend sets, and StepScale sizes the first step after a
    // seed.
    StepScale = h;
    MaxStep = 10 * h;
    Step = MaxStep;

    for (std::int32_t u = 0; u < N; ++u) {
        Width[u] = Hi[u] - Lo[u];
        CellSize[u] = Width[u] / NCells;
        // StayCell divides each side into 41 parts. TraceCurve ends a pass when the curve lingers
        // in one such part for more than 40 steps.
        StayCell[u] = Width[u] / 41;
        // Lines holds the NCells + 1 cell edges of each coordinate, running from Lo up to about
        // Hi.
        Lines[u][0] = Lo[u];
        for (std::int32_t k = 1; k <= NCells; ++k)
            Lines[u][k] = Lines[u][k - 1] + CellSize[u];
    }
    // A pass ends once its arc length passes the box diagonal. The first round of Newton
    // corrections may move at most a fifth of a cell diagonal.
    MaxLength = NormN(Width);
    MaxCorrection = 0.2 * NormN(CellSize);

    // ChooseProjection reseeds the generator, so the sampling below and every later seed draw from
    // that seed.
    ChooseProjection();

    // The whole map, border row and column included: no mark of an earlier tracing
    // may survive.
    for (auto& column : Visited)
        column.fill(false);

    // Eps is RelTol times the mean residual norm over C + 1 random points of the box, capped at
    // 1e-7. C is 58, 225 or 871 for N = 2, 3 or 4. The sum starts at 1e-15 so that an identically
    // zero system still gets a positive Eps for a positive RelTol.
    double sum = 1e-15;
    const std::int32_t C = NearestInt(std::pow(15.0, (N + 1) / 2.0));
    for (std::int32_t k = 0; k <= C; ++k) {
        Point4 x{0, 0, 0, 0};
        for (std::int32_t u = 0; u < N; ++u)
            x[u] = Lo[u] + Width[u] * Random();
        Point4 values{0, 0, 0, 0};
        for (std::int32_t e = 0; e < M; ++e)
            values[e] = Value(e, x);
        sum += NormM(values);
    }
    Eps = MinOf(sum / C * RelTol, 1e-7);
}

void TImplicitCurveDescent::ChooseProjection() {
    Generator.seed(FixedSeed ? *FixedSeed
                             : static_cast<std::uint64_t>(
                                   std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    P1 = {0, 0, 0, 0};
    P2 = {0, 0, 0, 0};
    // For N = 2 the map is the plane itself. Otherwise two random directions are made orthonormal
    // by Gram-Schmidt, and both are redrawn until neither collapses.
    if (N == 2) {
        P1 = {1, 0, 0, 0};
        P2 = {0, 1, 0, 0};
    } else {
        bool done = false;
        while (!done) {
            for (std::int32_t u = 0; u < N; ++u) {
                P1[u] = Random();
                P2[u] = Random();
            }
            if (NormalizeN(P1)) {
                const double d = DotN(P1, P2);
                for (std::int32_t u = 0; u < N; ++u)
                    P2[u] -= d * P1[u];
                done = NormalizeN(P2);
            }
        }
    }
    std::array<double, 2> least{0, 0}, largest{0, 0};
    // A linear function over a box takes its extremes at the corners, so the 2^N corners give the
    // exact range of each projection.
    for (std::int32_t j = 0; j < (1 << N); ++j) {
        Point4 corner{0, 0, 0, 0};
        for (std::int32_t u = 0; u < N; ++u)
            corner[u] = Lo[u] + ((j >> u) & 1) * Width[u];
        const double a = DotN(P1, corner), b = DotN(P2, corner);
        if (j == 0 || a < least[0]) least[0] = a;
        if (j == 0 || a > largest[0]) largest[0] = a;
        if (j == 0 || b < least[1]) least[1] = b;
        if (j == 0 || b > largest[1]) largest[1] = b;
    }
    for (int a = 0; a < 2; ++a) {
        // Each range is mapped onto 1 .. 399, so points of the box land there and their four
        // neighbours stay within 0 .. 400 on the map.
        MapScale[a] = 398 / (largest[a] - least[a]);
        MapOffset[a] = 1 - MapScale[a] * least[a];
    }
}

TImplicitCurveDescent::MapCell TImplicitCurveDescent::ProjectToMap(const Point4& x) const {
    return {NearestInt(MapScale[0] * DotN(P1, x) + MapOffset[0]),
            NearestInt(MapScale[1] * DotN(P2, x) + MapOffset[1])};
}

bool TImplicitCurveDescent::IsCovered(const Point4& x, MapCell& m0) const {
    m0 = ProjectToMap(x);
    // A seed counts as covered when its own map cell or one of its four neighbours is marked. m0
    // is returned either way for the caller.
    return IsMarked(m0) || IsMarked({m0.I + 1, m0.J}) || IsMarked({m0.I - 1, m0.J}) ||
           IsMarked({m0.I, m0.J + 1}) || IsMarked({m0.I, m0.J - 1});
}

// NumericGuards::MarkCellLine receives a test and a setter over Visited. Its result drives the
// revisit count in TraceCurve.
bool TImplicitCurveDescent::MarkSegment(MapCell from, MapCell to) {
    return NumericGuards::MarkCellLine(
        from.I, from.J, to.I, to.J, MapHigh,
        [this](std::int32_t i, std::int32_t j) {
            return IsMarked({i, j});
        },
        [this](std::int32_t i, std::int32_t j) {
            Mark({i, j}, true);
        });
}

// Of 16 random points in the cell, the one with the smallest residual norm is kept, and Descend in
// seeding mode pulls it onto the curve. No point is found only when every norm is NaN or at least
// 1e30. A best point outside the domain gives no seed.
bool TImplicitCurveDescent::SeedInCell(const std::array<std::int32_t, 4>& i, Point4& seed) {
    double best = 1e30;
    Point4 bestPoint{0, 0, 0, 0};
    bool found = false;
    for (int sample = 0; sample < 16; ++sample) {
        Point4 x{0, 0, 0, 0};
        for (std::int32_t u = 0; u < N; ++u)
            x[u] = Lines[u][i[u]] + CellSize[u] * Random();
        Point4 values{0, 0, 0, 0};
        for (std::int32_t e = 0; e < M; ++e)
            values[e] = Value(e, x);
        const double norm = NormM(values);
        if (norm < best) {
            best = norm;
            bestPoint = x;
            found = true;
        }
    }
    if (!found || !(*Inside)(bestPoint)) return false;
    return Descend(bestPoint, bestPoint, SeedingMode, seed);
}

// Returns the equation with the largest absolute value, its signed value and the Euclidean
// residual norm. Ties go to the lower index, and if every value is NaN, w stays 0 and vw stays 0.
void TImplicitCurveDescent::WorstEquation(const Point4& x, std::int32_t& w, double& vw, double& norm) {
    w = 0;
    vw = 0;
    double largest = -1, sum = 0;
    for (std::int32_t e = 0; e < M; ++e) {
        const double v = Value(e, x);
        sum += v * v;
        if (std::fabs(v) > largest) {
            largest = std::fabs(v);
            w = e;
            vw = v;
        }
    }
    norm = std::sqrt(sum);
}

// A supplied gradient callback wins. Otherwise each partial uses the five-point central difference
// (8(f(x+h) - f(x-h)) - (f(x+2h) - f(x-2h))) / 12h, where 12h = 0.0024 for h = DiffStep.
void TImplicitCurveDescent::GradientOf(std::int32_t e, const Point4& x, Point4& g) {
    g = {0, 0, 0, 0};
    if (e < static_cast<std::int32_t>(EquationGradients->size()) && (*EquationGradients)[e]) {
        (*EquationGradients)[e](g, x);
        return;
    }
    for (std::int32_t u = 0; u < N; ++u) {
        Point4 y = x;
        y[u] = x[u] + DiffStep;
        const double f1 = Value(e, y);
        y[u] = x[u] + 2 * DiffStep;
        const double f2 = Value(e, y);
        y[u] = x[u] - DiffStep;
        const double f3 = Value(e, y);
        y[u] = x[u] - 2 * DiffStep;
        const double f4 = Value(e, y);
        g[u] = (8 * (f1 - f3) + f4 - f2) / 0.0024;
    }
}

void TImplicitCurveDescent::Gradients(const Point4& x, Rows& g) {
    for (std::int32_t e = 0; e < M; ++e)
        GradientOf(e, x, g[e]);
}

// Builds a vector orthogonal to every gradient row. For N = 2 it is the gradient turned by a right
// angle, and for N = 3 the ordinary cross product. For N = 4 it is the 3x3 minors with alternating
// signs, so its dot product with any row is a determinant with a repeated row, which is zero.
void TImplicitCurveDescent::CrossProduct(const Rows& g, Point4& c) const {
    c = {0, 0, 0, 0};
    if (N == 2) {
        c[0] = -g[0][1];
        c[1] = g[0][0];
    } else if (N == 3) {
        c[0] = g[0][1] * g[1][2] - g[0][2] * g[1][1];
        c[1] = g[0][2] * g[1][0] - g[0][0] * g[1][2];
        c[2] = g[0][0] * g[1][1] - g[0][1] * g[1][0];
    } else {
        for (int u = 0; u < 4; ++u) {
            // The three columns left when column u is removed.
            int col[3], n = 0;
            for (int k = 0; k < 4; ++k)
                if (k != u) col[n++] = k;
            auto at = [&](int r, int k) { return g[r][col[k]]; };
            const double det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                               at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                               at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
            c[u] = (u % 2 == 0) ? det : -det;
        }
    }
}

// The tangent is scaled to length Step. Near a singular point the gradients become dependent and
// the cross product's length drops to 1e-12 or less, so no tangent is given.
bool TImplicitCurveDescent::Tangent(const Point4& x, Point4& t) {
    Rows g{};
    Gradients(x, g);
    Point4 c;
    CrossProduct(g, c);
    const double n = NormN(c);
    if (!(n > 1e-12) || !std::isfinite(n)) return false;
    t = {0, 0, 0, 0};
    for (std::int32_t u = 0; u < N; ++u)
        t[u] = Step / n * c[u];
    return true;
}

// Newton correction that fixes one equation at a time. The worst equation's gradient is
// orthogonalised against the other rows of R and normalised, and y moves along it by -value/slope,
// which zeroes that equation to first order. After every M moves, the round's correction vector
// must be no longer than the bound, which starts at MaxCorrection and then becomes 0.9 of the last
// round. At most 10N + 1 moves are made.
bool TImplicitCurveDescent::Descend(const Point4& Q, const Point4& prev, int mode, Point4& x) {
    if (!(*Inside)(Q)) return false;
    Rows R{};
    // With M = N - 1 equations, w never reaches N - 1, so this row survives the whole loop.
    if (mode == CorrectorMode) {
        for (std::int32_t u = 0; u < N; ++u)
            R[N - 1][u] = Q[u] - prev[u];
        if (!NormalizeN(R[N - 1])) return false;
    }
    Point4 c{0, 0, 0, 0};
    double bound = MaxCorrection;

    Point4 y = Q;
    std::int32_t w;
    double vw, norm;
    WorstEquation(y, w, vw, norm);
    const double norm0 = norm;
    // A start already within Eps is accepted unchanged, and Step is set to a quarter of MaxStep.
    if (norm < Eps) {
        Step = MaxStep / 4;
        x = Q;
        return true;
    }
    if (!std::isfinite(norm)) return false;

    bool converged = false;
    for (std::int32_t it = 1; it <= 10 * N + 1; ++it) {
        Point4 g;
        GradientOf(w, y, g);
        Point4& Rw = R[w];
        Rw = g;
        for (std::int32_t k = 0; k < N; ++k) {
            if (k == w) continue;
            const double d = DotN(g, R[k]);
            for (std::int32_t u = 0; u < N; ++u)
                Rw[u] -= d * R[k][u];
        }
        if (!NormalizeN(Rw)) return false;
        const double s = DotN(g, Rw);
        if (!(std::fabs(s) >= 1e-12)) return false;
        c[w] = -vw / s;
        for (std::int32_t u = 0; u < N; ++u)
            y[u] += c[w] * Rw[u];
        if (!(*Inside)(y)) return false;
        if (it % M == 0) {
            const double cn = NormM(c);
            // The corrections must keep shrinking.
            if (!(cn <= bound)) return false;
            bound = 0.9 * cn;
            c = {0, 0, 0, 0};
        }
        WorstEquation(y, w, vw, norm);
        if (!std::isfinite(norm)) return false;
        if (norm < Eps) {
            converged = true;
            break;
        }
    }
    if (!converged) return false;

    const double d = DistanceN(Q, y);
    // For a seed, a long correction shortens the next step: with h = 0.1 and a correction of 0.05,
    // Step becomes 0.1 / 0.5 = 0.2, capped at MaxStep.
    if (mode == SeedingMode) {
        Step = d < 1e-14 ? MaxStep : MinOf(StepScale / (10 * d), MaxStep);
        x = y;
        return true;
    }
    // The correction must be shorter than half the distance from prev to the corrected point.
    // Otherwise this predictor is rejected and StepAlong tries a shorter one.
    const double half = 0.5 * DistanceN(prev, y);
    if (!(half > d)) return false;
    // The next tolerance follows this start's residual: RelTol times norm0, held within [1e-12,
    // 1e-7].
    Eps = MaxOf(MinOf(norm0 * RelTol, 1e-7), 1e-12);
    double target = MaxStep;
    // Step blends the achieved half-step with a target that shrinks when the correction was large.
    // With half = 0.5, d = 0.01 and MaxStep = 1, half / (20 d) = 2.5 is capped at 1, so target = 1
    // and Step = (2 + 1) / 5 = 0.6.
    if (!(d < 1e-14)) target = MaxStep * MinOf(static_cast<float>(half / (20 * d)), 1.0);
    Step = (4 * half + target) / 5;
    x = y;
    return true;
}

bool TImplicitCurveDescent::StepAlong(const Point4& p, Point4& dir, Point4& next) {
    Point4 t;
    if (!Tangent(p, t)) return false;
    const double sign = DotN(t, dir) < 0 ? -1.0 : 1.0;
    double factor = 1.2;
    for (int k = 1; k <= 8; ++k) {
        factor *= 0.8;
        Point4 Q = p;
        for (std::int32_t u = 0; u < N; ++u)
            Q[u] = p[u] + factor * sign * t[u];
        if (Descend(Q, p, CorrectorMode, next)) {
            for (std::int32_t u = 0; u < N; ++u)
                dir[u] = next[u] - p[u];
            ArcLength += NormN(dir);
            return true;
        }
    }
    return false;
}

std::array<std::int32_t, 4> TImplicitCurveDescent::StayCellOf(const Point4& x) const {
    // Indices on the grid of 41 parts per side, each rounded to the nearest line.
    std::array<std::int32_t, 4> cell{0, 0, 0, 0};
    for (std::int32_t u = 0; u < N; ++u)
        cell[u] = NearestInt((x[u] - Lo[u]) / StayCell[u]);
    return cell;
}

void TImplicitCurveDescent::TraceCurve(const Point4& s, MapCell m0) {
    Point4 t0;
    // At a seed without a tangent, only the seed itself is sent, as a one-point polyline, and
    // nothing is marked.
    if (!Tangent(s, t0)) {
        (*Output)(s, true);
        (*Output)(s, false);
        return;
    }
    if (!(*Inside)(s)) return;
    // Pass 0 walks against the seed's tangent and pass 1 along it, and each starts a new polyline
    // at the seed.
    for (int pass = 0; pass < 2; ++pass) {
        std::int32_t revisits = 0;
        ArcLength = 0;
        (*Output)(s, true);
        Point4 cur = s, next;
        MapCell curCell = m0;
        Point4 dir = t0;
        if (pass == 0)
            for (std::int32_t u = 0; u < N; ++u)
                dir[u] = -t0[u];
        std::int32_t stay = 0;
        bool moved = false;
        auto previousStay = StayCellOf(s);
        // If the first step fails, the seed cell is marked and the whole trace ends, the second
        // pass included.
        if (!StepAlong(cur, dir, next)) {
            Mark(m0, true);
            return;
        }
        for (;;) {
            const MapCell previousCell = curCell;
            const MapCell nextCell = ProjectToMap(next);
            // A point that leaves the domain or the map ends the pass before it is sent.
            if (!(*Inside)(next) || !OnMap(nextCell)) break;
            const auto stayCell = StayCellOf(cur);
            // stay counts consecutive steps whose starting point rounds to the same StayCell. More
            // than 40 ends the pass.
            stay = stayCell == previousStay ? stay + 1 : 0;
            previousStay = stayCell;
            // Until the projection first leaves the seed's map cell, nothing after the seed is
            // sent or marked. The step that leaves it only sets moved.
            if (moved)
                (*Output)(next, false);
            else if (!(nextCell == m0))
                moved = true;
            if (moved) {
                // revisits counts consecutive steps for which MarkSegment reports true. N + 2 in a
                // row (5 for N = 3) ends the pass.
                revisits = MarkSegment(previousCell, nextCell) ? revisits + 1 : 0;
                if (revisits >= N + 2) break;
            }
            if (ArcLength > MaxLength || !(*Inside)(next)) break;
            cur = next;
            curCell = nextCell;
            if (!StepAlong(cur, dir, next)) break;
            if (stay > 40) break;
        }
        // The seed cell is cleared after each pass, so the second pass, which starts there, does
        // not find the first pass's mark. It is marked for good after both passes.
        Mark(m0, false);
    }
    Mark(m0, true);
}
