#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <span>

#include "equations/Directions.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "formula/VectorTools.h"

// What the curves panel and the directions view ask of the equation object and
// of the value code of the two defining functions. Whoever makes the equation
// object fills it in; an empty member means that part is not there, and the
// panel then leaves it out (no curves, no crosses, no numbers of it).
struct TEquationLink {
    std::function<void(const Vector2& Start, const Vector2& Velocity)> DrawSolution;
    std::function<void(Directions& Dirs, Vector2& Velocity, const Vector2& Point)> GetDirections;
    std::function<bool(std::span<double> f, std::span<const double> y)> RHS;
    std::function<void(std::int32_t LineWidth)> Paint;
    std::function<void(const Vector3& Min, const Vector3& Max)> SetBounds;
    // Kinds 2 and 6 trace their discriminant again after a change of domain.
    std::function<void()> ComputeDiscriminant;
    // Value code of F and G over the kind's variables.
    TValueMethod F, G;
};

// The value of code at values, or NaN without code.
inline double ValueOf(const TValueMethod& Code, std::span<const double> Values) {
    if (!Code.Code) return std::numeric_limits<double>::quiet_NaN();
    return Code.Code(Code.Data, Values.data(), static_cast<std::int64_t>(Values.size()) - 1);
}
