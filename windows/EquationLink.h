#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "equations/Directions.h"
#include "formula/VectorTools.h"

// What the curves panel asks of the equation object. The main window binds it
// to the current object; a member left empty is skipped (no curves, no
// crosses, no numbers of it), and tests put stand-ins in its place.
struct TEquationLink {
    std::function<void(const Vector2& Start, const Vector2& Velocity)> DrawSolution;
    std::function<void(Directions& Dirs, Vector2& Velocity, const Vector2& Point)> GetDirections;
    std::function<bool(std::span<double> f, std::span<const double> y)> RHS;
    std::function<void(std::int32_t LineWidth)> Paint;
    std::function<void(const Vector3& Min, const Vector3& Max)> SetBounds;
    // Kinds 2 and 6 trace their discriminant again after a change of domain.
    std::function<void()> ComputeDiscriminant;
};
