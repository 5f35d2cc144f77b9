#pragma once
#include <cmath>
#include <cstdint>

// Helpers shared by the geometric solvers: conversions that are safe for NaN and
// huge values, and minimum/maximum that ignore a NaN operand.
namespace NumericGuards {

// Returned for a value that has no integer cell (NaN, infinite or beyond any grid).
inline constexpr std::int32_t OffGrid = -1000000;

// Integer part for v >= 0, integer part minus one for v < 0.
inline std::int32_t FloorToInt(double v) {
    if (!(v > -1e8 && v < 1e8)) return OffGrid;
    const double t = std::trunc(v);
    return static_cast<std::int32_t>(v < 0 ? t - 1 : t);
}

// Nearest integer, halves to even.
inline std::int32_t NearestInt(double v) {
    if (!(v > -1e8 && v < 1e8)) return OffGrid;
    return static_cast<std::int32_t>(std::nearbyint(v));
}

// Minimum and maximum that give the other operand when one is NaN, so a NaN
// never becomes a tolerance.
inline double MinOf(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? a : b;
}
inline double MaxOf(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

} // namespace NumericGuards
