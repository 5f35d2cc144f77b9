#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "equations/FOde.h"
#include "equations/ProjectionFailure.h"

// Arc-length second order: F(u, v, w, x) = 0 along a curve with direction angle w and
// curvature x, u' = cos w, v' = sin w, w' = x. The dragged vector gives the angle; the
// admissible curvatures are the sign changes of F in x over [-b, b].
class TOdeNs final : public TOde {
public:
    TOdeNs() = default;

    void DrawSolution(const Vector2& Start, const Vector2& Velocity) override;
    bool RHS(std::span<double> f, std::span<const double> y) override;
    // Writes the angle of Velocity into Velocity[0].
    void GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) override;
    void Project(std::span<double> y) override;
    bool CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                     std::span<const double> Cur) override;
    bool Inside(std::span<const double> y) override;
    double Distance(std::span<const double> a, std::span<const double> b) override;

    // The right-hand side before the sign of the pass: a unit vector, or false where the
    // unnormalised tangent vanishes.
    bool Derivative(std::span<double> f, std::span<const double> y);
    // (F_u, F_v, F_w, F_x) at y.
    void Gradient(std::array<double, 4>& g, std::span<const double> y);
    // Regula falsi on [a, b] for F(u, v, w, .) at the point and angle of the last
    // GetDirections; at most RefineEvaluations evaluations, the last estimate returned.
    double RefineRoot(double a, double b, double Fa, double Fb);

    // Evaluations of F's value code so far; lets a caller see what a search cost.
    std::int64_t Evaluations = 0;

    static constexpr double HalfPi = 1.5707963267948966;
    static constexpr double ThreeHalvesPi = 4.71238898038469;
    static constexpr long double VerticalMin = 1e-14L;
    static constexpr std::int32_t Samples = 401;
    static constexpr std::int32_t RefineEvaluations = 10;
    static constexpr long double RootTolerance = 1e-10L;
    static constexpr long double TangentMin = 1e-12L;
    static constexpr double DerivativeMin = 1e-14;
    static constexpr std::int32_t ProjectionSteps = 20;
    static constexpr double AngleBound = 500;
    static constexpr double CurvatureBound = 1e7;

private:
    double ValueAt(double u, double v, double w, double x);

    std::array<double, 8> Work{};
};
