#pragma once
#include "equations/FOde.h"

// Explicit first order: u' = F(u, v), v' = G(u, v); F and G are EvaluatorF and EvaluatorG.
class TOdeEf : public TOde {
public:
    void DrawSolution(const Vector2& Start, const Vector2& Velocity) override;
    bool RHS(std::span<double> f, std::span<const double> y) override;
    // One entry: the velocity (F, G) at Point.
    void GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) override;
    void Project(std::span<double>) override {}
    bool CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                     std::span<const double> Cur) override;
    bool Inside(std::span<const double> y) override;
    double Distance(std::span<const double> a, std::span<const double> b) override;
};

// Explicit second order: u'' = F(u, v, u', v'), v'' = G(u, v, u', v'); the state is
// (u, v, u', v').
class TOdeEs : public TOde {
public:
    void DrawSolution(const Vector2& Start, const Vector2& Velocity) override;
    bool RHS(std::span<double> f, std::span<const double> y) override;
    // One entry: the acceleration (F, G) at (Point, Velocity).
    void GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) override;
    void Project(std::span<double>) override {}
    bool CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                     std::span<const double> Cur) override;
    bool Inside(std::span<const double> y) override;
    double Distance(std::span<const double> a, std::span<const double> b) override;
};
