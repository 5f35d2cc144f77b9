#pragma once
#include <cstdlib>

// Visits the pixels of the one-pixel line from (X1, Y1) to (X2, Y2) in order,
// the end pixel only with IncludeEnd. Every pixel is visited once, so XOR
// drawing of a line is undone by drawing it again.
template <class Plot> void WalkLine(int X1, int Y1, int X2, int Y2, bool IncludeEnd, Plot&& plot) {
    const int dx = std::abs(X2 - X1), dy = std::abs(Y2 - Y1);
    const int sx = X1 < X2 ? 1 : -1, sy = Y1 < Y2 ? 1 : -1;
    int steps = (dx > dy ? dx : dy) + (IncludeEnd ? 1 : 0);
    int x = X1, y = Y1;
    if (dx >= dy) {
        int err = 2 * dy - dx;
        for (; steps > 0; --steps) {
            plot(x, y);
            if (err > 0) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
            x += sx;
        }
    } else {
        int err = 2 * dx - dy;
        for (; steps > 0; --steps) {
            plot(x, y);
            if (err > 0) {
                x += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
            y += sy;
        }
    }
}
