#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "equations/FGetPointsInR2.h"
#include "equations/FImplicitCurveDescent.h"
#include "equations/FOde.h"
#include "equations/ProjectionFailure.h"

// Implicit first order: F(u, v, u', v') = 0, G(u, v, u', v') = 0 with the state
// (u, v, p, q), p = u', q = v'. The admissible velocities at a point are the common zeros
// of F and G in [-b, b]^2; the discriminant is where F = G = 0 and dF/dp dG/dq - dF/dq dG/dp
// vanishes.
class TOdeIf final : public TOde {
public:
    TOdeIf();
    ~TOdeIf() override;

    void DrawSolution(const Vector2& Start, const Vector2& Velocity) override;
    bool RHS(std::span<double> f, std::span<const double> y) override;
    void Paint(std::int32_t LineWidth) override;
    void PaintTo(TPageBitmap& Target, const TRect& Rect) override;
    void GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) override;
    bool Clear(bool Solutions, bool ClearDiscriminant, bool Auxiliary) override;
    void SetBounds(const Vector3& Min, const Vector3& Max) override;
    void Project(std::span<double> y) override;
    bool CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                     std::span<const double> Cur) override;
    bool Inside(std::span<const double> y) override;
    double Distance(std::span<const double> a, std::span<const double> b) override;

    // Traces the discriminant anew into Discriminant.
    void ComputeDiscriminant();
    void AddDiscriminantPoint(std::span<const double> p, bool NewCurve);

    // F and G at (BaseState u, v, p[0], p[1]) and their derivatives along (0, 0, d).
    void DirFuncF(double& f, const Vector2& p);
    void DirFuncG(double& f, const Vector2& p);
    double EvalFDir(const Vector2& p, const Vector2& d);
    double EvalGDir(const Vector2& p, const Vector2& d);

    // The equations of the discriminant over x = (u, v, p, q) and their gradients.
    void EvalF(double& f, const Point4& x);
    void EvalG(double& f, const Point4& x);
    void EvalDiscriminant(double& f, const Point4& x);
    void GradF(Point4& g, const Point4& x);
    void GradG(Point4& g, const Point4& x);
    void GradDiscriminant(Point4& g, const Point4& x);

    cv2DArray Discriminant;
    RealProcList EquationTable;
    RealProcGradList GradientTable;

    static constexpr TColor32 DiscriminantColor = 0xFFC8C8C8u;
    static constexpr double DeterminantMin = 1e-20;
    static constexpr double GramMin = 1e-30;
    static constexpr std::int32_t ProjectionSteps = 5;
    static constexpr double DirectionsRelTol = 1e-7;
    static constexpr std::int32_t DirectionsCoarse = 100;
    static constexpr std::int32_t DirectionsFine = 600;
    static constexpr double DiscriminantRelTol = 1e-9;
    static constexpr std::int32_t DiscriminantCells = 47;

private:
    // Derivative of F (or G) at x along d, by the first-derivative code.
    double Slope(bool OfG, const Point4& x, const Point4& d);
    void Gradient(bool OfG, const Point4& x, Point4& g);
    // The second derivative of F (or G) at x along d, with the first derivative in d1.
    double Curvature(bool OfG, const Point4& x, const Point4& d, double& d1);
    void DrawLastSolution();

    PlaneFunc DirF, DirG;
    PlaneDerivative DirDF, DirDG;
    InsideProc InsideTest;
    OutputProc Output;
    std::array<double, 8> Work1{};
    std::array<double, 12> Work2{};
};

// Implicit second order: F and G of (u, v, u', v', u'', v'') vanish; the admissible
// accelerations at a point and velocity are the common zeros of F and G in [-b, b]^2.
class TOdeIs final : public TOde {
public:
    TOdeIs();

    void DrawSolution(const Vector2& Start, const Vector2& Velocity) override;
    bool RHS(std::span<double> f, std::span<const double> y) override;
    void GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) override;
    void Project(std::span<double> y) override;
    bool CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                     std::span<const double> Cur) override;
    bool Inside(std::span<const double> y) override;
    double Distance(std::span<const double> a, std::span<const double> b) override;

    using Gradient6 = std::array<double, 6>;
    // The gradients of F and G over the six state components at y.
    void Gradients(Gradient6& gF, Gradient6& gG, std::span<const double> y);

    void DirFuncF(double& f, const Vector2& p);
    void DirFuncG(double& f, const Vector2& p);
    double EvalFDir(const Vector2& p, const Vector2& d);
    double EvalGDir(const Vector2& p, const Vector2& d);

    static constexpr long double DeterminantMin = 1e-20L;
    static constexpr double GramMin = 1e-30;
    static constexpr std::int32_t ProjectionSteps = 5;
    static constexpr double DirectionsRelTol = 1e-7;
    static constexpr std::int32_t DirectionsCoarse = 50;
    static constexpr std::int32_t DirectionsFine = 800;

private:
    double DirValue(bool OfG, const Vector2& p);
    double DirSlope(bool OfG, const Vector2& p, const Vector2& d);

    PlaneFunc DirF, DirG;
    PlaneDerivative DirDF, DirDG;
    std::array<double, 12> Work{};
};
