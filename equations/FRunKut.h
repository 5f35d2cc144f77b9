#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "formula/VectorTools.h"

// Callbacks of the integrator, bound by the caller to its own object (the integrator never
// owns that object). Every array holds N doubles.
using TRunKutRHS = std::function<bool(std::span<double> F, std::span<const double> Y)>;
using TRunKutValid = std::function<bool(std::span<const double> Y)>;
using TRunKutPlot = std::function<void(std::span<const double> P, bool First)>;
using TRunKutClosed = std::function<bool(std::span<const double> Start, std::span<const double> Prev,
                                         std::span<const double> Cur)>;
using TRunKutNormalize = std::function<void(std::span<double> Y)>;
using TRunKutDistance = std::function<double(std::span<const double> A, std::span<const double> B)>;

// The embedded 6(5) pair: nine stages, the ninth at node 1 with the weights b as its row.
// Each entry is the nearest double of its fraction.
namespace RunKutTableau {

inline constexpr int Stages = 9;

inline constexpr std::array<double, Stages> c = {
    0.0, 1.0 / 5.0, 1.0 / 6.0, 1.0 / 3.0, 1.0 / 2.0, 3.0 / 4.0, 11.0 / 12.0, 1.0, 1.0,
};

// Row s holds a(s, 1) ... a(s, s - 1); the rest are zero.
inline constexpr std::array<std::array<double, Stages - 1>, Stages> a = {{
    {},
    {1.0 / 5.0},
    {7.0 / 72.0, 5.0 / 72.0},
    {-1.0 / 18.0, -5.0 / 18.0, 2.0 / 3.0},
    {13.0 / 344.0, -75.0 / 344.0, 15.0 / 43.0, 57.0 / 172.0},
    {-287.0 / 1216.0, 765.0 / 1216.0, 1239.0 / 1216.0, -1155.0 / 608.0, 1505.0 / 1216.0},
    {19723.0 / 59904.0, -275.0 / 1872.0, -5335.0 / 6656.0, 12397.0 / 6656.0, -16555.0 / 19968.0,
     209.0 / 416.0},
    {-1409.0 / 726.0, -45.0 / 22.0, 915.0 / 77.0, -1480.0 / 77.0, 559.0 / 33.0, -1520.0 / 231.0,
     1664.0 / 847.0},
    {113.0 / 2475.0, 0.0, 239.0 / 875.0, 9.0 / 3500.0, 43.0 / 125.0, 1216.0 / 7875.0, 1664.0 / 9625.0,
     11.0 / 1500.0},
}};

// Weights of the order-6 solution.
inline constexpr std::array<double, Stages> b = {
    113.0 / 2475.0,  0.0,           239.0 / 875.0, 9.0 / 3500.0, 43.0 / 125.0, 1216.0 / 7875.0,
    1664.0 / 9625.0, 11.0 / 1500.0, 0.0,
};

// Error weights: b minus the weights of the embedded order-5 solution.
inline constexpr std::array<double, Stages> e = {
    -53.0 / 1650.0,  0.0,           149.0 / 875.0, -1251.0 / 3500.0, 43.0 / 125.0, -608.0 / 2625.0,
    1664.0 / 9625.0, -33.0 / 500.0, 0.0,
};

} // namespace RunKutTableau

// Traces one solution curve of an autonomous system y' = f(y) and hands it to the caller as
// points about ten pixel lengths apart. One curve at a time; not re-entrant.
class TRunKut {
public:
    // Result of Integrate.
    static constexpr std::uint8_t ResultClosed = 0;
    static constexpr std::uint8_t ResultStopped = 1;
    static constexpr std::uint8_t ResultEnded = 255;

    // Plot, Closed, Normalize and StateDistance may be empty.
    void Setup(std::int32_t N, TRunKutRHS RHS, TRunKutValid Valid, double L, double tol,
               TRunKutPlot Plot = {}, TRunKutClosed Closed = {}, TRunKutNormalize Normalize = {},
               TRunKutDistance StateDistance = {});

    // Y holds the start point (at least N doubles). Result is written only when a curve has
    // been traced; a curve that cannot start leaves Result and Y as they were. Afterwards Y
    // holds the last point sent to Plot.
    void Integrate(std::span<double> Y, std::uint8_t& Result);

private:
    friend struct TRunKutProbe;

    bool Start(std::span<const double> Y);
    bool Step();
    enum class TAttempt { Accepted, Retry, Failed };
    TAttempt Attempt(bool& allowGrowth);
    void ControlStep();
    void ComputeDenseCoefficients();
    void DenseValue(double theta, std::span<double> P) const;
    double Move(std::span<const double> A, std::span<const double> B) const;

    std::int32_t N = 0;
    RealVector y0, y1, f0, f1, yMid, fMid;
    std::array<RealVector, RunKutTableau::Stages> k; // k[0] is k1
    std::array<RealVector, 5> r;                     // r[0] is r1
    RealVector prev, cur;                            // the last two points sent
    double tol = 0;
    double errMax = 0;
    double h = 0;
    double hUsed = 0;
    double d = 0;
    double dMin = 0;
    double spacing = 0;
    double t = 0;
    double tMax = 0;
    double L = 0;
    TRunKutRHS RHS;
    TRunKutValid Valid;
    TRunKutPlot Plot;
    TRunKutClosed Closed;
    TRunKutNormalize Normalize;
    TRunKutDistance StateDistance;
};

// The one integrator of the program; exists between CreateRunKut and FreeRunKut.
extern TRunKut* RunKut;
void CreateRunKut();
void FreeRunKut();
