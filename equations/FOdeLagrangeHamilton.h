#pragma once
#include <array>

#include "equations/FOde.h"

// Hamilton: H(u, v, x, y) in EvaluatorF, x and y the momenta; the state is (u, v, x, y).
class TOdeH : public TOde {
public:
    void DrawSolution(const Vector2& Start, const Vector2& Velocity) override;
    // u' = H_x, v' = H_y, x' = -H_u, y' = -H_v.
    bool RHS(std::span<double> f, std::span<const double> y) override;
    void GetDirections(Directions&, Vector2&, const Vector2&) override {}
    void Project(std::span<double>) override {}
    bool CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                     std::span<const double> Cur) override;
    bool Inside(std::span<const double> y) override;
    double Distance(std::span<const double> a, std::span<const double> b) override;

private:
    std::array<double, 8> Work{}; // point and direction of one derivative call
};

// Lagrange: L(u, v, u', v') in EvaluatorF; the state is (u, v, p, q) with p = u', q = v'.
class TOdeL : public TOde {
public:
    void DrawSolution(const Vector2& Start, const Vector2& Velocity) override;
    // The Euler-Lagrange equations solved for the accelerations; false where L is
    // singular in the velocities. Runs the same whatever Direction holds.
    bool RHS(std::span<double> f, std::span<const double> y) override;
    void GetDirections(Directions&, Vector2&, const Vector2&) override {}
    void Project(std::span<double>) override {}
    bool CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                     std::span<const double> Cur) override;
    bool Inside(std::span<const double> y) override;
    double Distance(std::span<const double> a, std::span<const double> b) override;
    // The first partials in u and v and the mixed and velocity second partials at x.
    void Partials(double& L_u, double& L_v, double& L_up, double& L_uq, double& L_vp, double& L_vq,
                  double& L_pp, double& L_pq, double& L_qq, std::span<const double> x);

    static constexpr double SingularDeterminant = 1e-18;

private:
    // The second derivative of L at x along d (and the first, into First).
    double SecondAlong(std::span<const double> x, const std::array<double, 4>& d, double* First = nullptr);
    std::array<double, 12> Work{}; // point, direction and a zero second direction
};
