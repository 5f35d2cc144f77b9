#pragma once
#include <cmath>

// The pixel under a pointer position. Positions are small, but an int is only
// made from a checked value.
inline int PointerPixel(double x) {
    constexpr double Far = 1 << 20;
    if (!(x > -Far)) return -(1 << 20);
    if (!(x < Far)) return 1 << 20;
    return static_cast<int>(std::floor(x));
}
