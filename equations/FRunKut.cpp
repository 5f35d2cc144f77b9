#include "equations/FRunKut.h"

#include <cmath>
#include <utility>

#include "formula/VectorState.h"
#include "windows/core/FMainFormState.h"

TRunKut* RunKut = nullptr;

void CreateRunKut() {
    if (!RunKut) RunKut = new TRunKut;
}

void FreeRunKut() {
    delete RunKut;
    RunKut = nullptr;
}

namespace {

using namespace RunKutTableau;

// Output points come this often between stop polls.
constexpr std::int32_t StopPollPoints = 25;
// The closed test is first asked with this many points sent plus one.
constexpr std::int32_t PointsBeforeClosedTest = 20;
constexpr std::int32_t MaxPoints = 5000;
// No sane step sends more points than this (a step across the whole panel sends about 70);
// the bound keeps a runaway distance from flooding the caller.
constexpr double MaxPointsPerStep = 10000;

bool AllFinite(const RealVector& v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

} // namespace

void TRunKut::Setup(std::int32_t N_, TRunKutRHS RHS_, TRunKutValid Valid_, double L_, double tol_,
                    TRunKutPlot Plot_, TRunKutClosed Closed_, TRunKutNormalize Normalize_,
                    TRunKutDistance StateDistance_) {
    N = N_ > 0 ? N_ : 0;
    RHS = std::move(RHS_);
    Valid = std::move(Valid_);
    Plot = std::move(Plot_);
    Closed = std::move(Closed_);
    Normalize = std::move(Normalize_);
    StateDistance = std::move(StateDistance_);
    L = L_;
    tol = tol_;
    dMin = L / 1000;
    spacing = 10 * L;
    tMax = 1e6;
    for (RealVector& ri : r)
        ri.resize(N);
}

double TRunKut::Move(std::span<const double> A, std::span<const double> B) const {
    return StateDistance ? StateDistance(A, B) : VectorTools::Distance(A, B);
}

bool TRunKut::Start(std::span<const double> Y) {
    for (RealVector* v : {&y0, &y1, &f0, &f1, &yMid, &fMid, &prev, &cur})
        v->resize(N);
    for (RealVector& ki : k)
        ki.resize(N);
    for (std::int32_t i = 0; i < N; ++i)
        y0[i] = Y[i];
    if (Normalize) Normalize(y0);
    if (!RHS(f0, y0)) return false;
    h = 5 * L / std::sqrt(tol + VectorTools::SquaredNorm(f0));
    return true;
}

// One accepted step, or false when the step fails. An exception from a callback fails it.
bool TRunKut::Step() {
    bool allowGrowth = true;
    try {
        for (;;) {
            // A vanished or infinite step length would halve forever.
            if (!(h > 0) || !std::isfinite(h)) return false;
            const TAttempt outcome = Attempt(allowGrowth);
            if (outcome == TAttempt::Failed) return false;
            if (outcome == TAttempt::Accepted) break;
        }
    } catch (...) {
        return false;
    }
    if (allowGrowth) ControlStep();
    return true;
}

TRunKut::TAttempt TRunKut::Attempt(bool& allowGrowth) {
    const std::size_t n = static_cast<std::size_t>(N);
    // A non-finite k1 cannot be cured by a shorter step.
    if (!RHS(k[0], y0) || !AllFinite(k[0])) return TAttempt::Failed;
    for (int s = 1; s < Stages; ++s) {
        const auto& row = a[s];
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0;
            for (int j = 0; j < s; ++j)
                sum += row[j] * k[j][i];
            y1[i] = y0[i] + h * sum;
        }
        d = Move(y0, y1);
        if (!(d >= dMin) || !std::isfinite(d)) return TAttempt::Failed;
        if (!Valid(y1)) {
            h *= 0.5;
            return TAttempt::Retry;
        }
        if (s < Stages - 1) {
            // Where the derivative does not exist the stage is refused like an invalid state,
            // so that a curve stops at a singular set instead of running on stale derivatives.
            if (!RHS(k[s], y1)) {
                h *= 0.5;
                return TAttempt::Retry;
            }
        }
        if (s == 4) {
            yMid = y1;
            fMid = k[4];
        }
    }
    f1 = k[7];

    double worst = 1e-50;
    bool nanRatio = false;
    for (std::size_t i = 0; i < n; ++i) {
        double sb = 0, se = 0;
        for (int j = 0; j < Stages - 1; ++j) {
            sb += b[j] * k[j][i];
            se += e[j] * k[j][i];
        }
        const double delta = h * sb;
        y1[i] = y0[i] + delta;
        const double rho = std::fabs(h * se) / (std::fabs(delta) + std::fabs(y1[i]) + dMin);
        if (std::isnan(rho)) nanRatio = true;
        if (rho > worst) worst = rho;
    }
    errMax = nanRatio ? std::nan("") : worst;

    d = Move(y0, y1);
    if (!(d > dMin) || !std::isfinite(d)) return TAttempt::Failed;
    if (!(errMax < tol)) {
        h *= 0.5;
        return TAttempt::Retry;
    }
    if (t + h > tMax) {
        h *= 0.5;
        allowGrowth = false;
        return TAttempt::Retry;
    }
    if (Normalize) Normalize(y1);
    if (!Valid(y1)) {
        h *= 0.5;
        allowGrowth = false;
        return TAttempt::Retry;
    }
    hUsed = h;
    ComputeDenseCoefficients();
    return TAttempt::Accepted;
}

void TRunKut::ControlStep() {
    hUsed = h;
    float factor = static_cast<float>(0.95 * std::pow(tol / errMax, 1.0 / 6.0));
    if (factor > 3.0f) factor = 3.0f;
    h = h * factor;
}

void TRunKut::ComputeDenseCoefficients() {
    for (std::int32_t i = 0; i < N; ++i) {
        const double A = (yMid[i] - y0[i]) / hUsed;
        const double B = (y1[i] - yMid[i]) / hUsed;
        r[0][i] = fMid[i] / 2;
        r[1][i] = fMid[i] / 2 - A;
        r[2][i] = f0[i] + fMid[i] - 4 * A;
        r[3][i] = B + 5 * A - 2 * fMid[i] - f0[i];
        r[4][i] = 4 * fMid[i] + f0[i] + f1[i] - 6 * (A + B);
    }
}

// The quintic through y0, yMid, y1 at theta = 0, 1/2, 1 with the step's derivatives there.
void TRunKut::DenseValue(double theta, std::span<double> P) const {
    const double s = 2 * theta - 1;
    for (std::int32_t i = 0; i < N; ++i)
        P[i] = yMid[i] +
               hUsed * s *
                   (r[0][i] + s * (r[1][i] + theta * (r[2][i] + theta * (r[3][i] + (theta - 1) * r[4][i]))));
}

void TRunKut::Integrate(std::span<double> Y, std::uint8_t& Result) {
    if (N < 1 || !RHS || !Valid || Y.size() < static_cast<std::size_t>(N)) return;
    bool started = false;
    try {
        started = Start(Y);
    } catch (...) {
        started = false;
    }
    if (!started) return;

    ClearUpperVectorState();
    if (Plot) Plot(y0, true);
    std::int32_t count = 1;
    cur = y0;
    t = 0;
    std::uint8_t outcome = ResultEnded;
    for (;;) {
        if (count % StopPollPoints == 0 && MainForm) {
            MainForm->DispatchPendingInput();
            ClearUpperVectorState();
            if (MainForm && MainForm->StopRequested) {
                outcome = ResultStopped;
                break;
            }
        }
        if (Normalize) Normalize(y0);
        if (!Step()) break;

        // d is finite and above dMin here, so the count is a small positive integer.
        double points = std::nearbyint(d / spacing + 1);
        if (!(points <= MaxPointsPerStep)) points = MaxPointsPerStep;
        if (!(points >= 1)) points = 1;
        const auto n = static_cast<std::int32_t>(points);
        const double part = 1.0 / n;
        cur = y0;
        bool closed = false, tooLong = false;
        for (std::int32_t j = 1; j <= n; ++j) {
            std::swap(prev, cur);
            t = t + hUsed * part;
            DenseValue(j * part, cur);
            if (Plot) Plot(cur, false);
            ++count;
            if (count > PointsBeforeClosedTest && Closed && Closed(Y.first(N), prev, cur)) {
                closed = true;
                break;
            }
            if (count > MaxPoints) tooLong = true;
        }
        if (closed) {
            outcome = ResultClosed;
            break;
        }
        y0 = y1;
        f0 = f1;
        if (tooLong) break;
    }
    Result = outcome;
    for (std::int32_t i = 0; i < N; ++i)
        Y[i] = cur[i];
}
