#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

// Marks the discrete line from cell (a, b) to (c, d) of a map whose indices run
// 0..high: mark (a, b), then walk the longer axis in unit steps with the other
// index rounded to nearest. Ends are clamped just past the map first, so cells
// off it are neither read nor marked and the walk stays short. Answers whether
// the walk, past its first cell, met marked cells.
template <class IsMarked, class Mark>
bool MarkCellLine(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t high,
                  IsMarked&& isMarked, Mark&& mark) {
    auto clampIndex = [high](std::int32_t i) { return i < -1 ? -1 : (i > high + 1 ? high + 1 : i); };
    a = clampIndex(a);
    b = clampIndex(b);
    c = clampIndex(c);
    d = clampIndex(d);
    mark(a, b);
    if (a == c && b == d) return false;
    bool met = false;
    auto visit = [&](std::int32_t i, std::int32_t j) {
        if (isMarked(i, j)) met = true;
        mark(i, j);
    };
    const std::int32_t di = c - a, dj = d - b;
    if (std::abs(di) >= std::abs(dj)) {
        const std::int32_t s = di > 0 ? 1 : -1;
        for (std::int32_t k = 1; k <= std::abs(di); ++k)
            visit(a + s * k, NearestInt(b + static_cast<double>(s * k) * dj / di));
    } else {
        const std::int32_t s = dj > 0 ? 1 : -1;
        for (std::int32_t k = 1; k <= std::abs(dj); ++k)
            visit(NearestInt(a + static_cast<double>(s * k) * di / dj), b + s * k);
    }
    return met;
}

} // namespace NumericGuards
