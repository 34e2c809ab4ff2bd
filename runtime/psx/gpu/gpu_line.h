// The console's line stepping, shared by the back ends so that every one plots the same points,
// and the colour of each point of a shaded line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// Calls plot(k, x, y) for the k-th point from (x0, y0) to (x1, y1), both ends included.
template <typename Plot> void gpu_line_walk(int x0, int y0, int x1, int y1, Plot&& plot) {
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    int x = x0, y = y0;
    for (int k = 0;; ++k) {
        plot(k, x, y);
        if (x == x1 && y == y1) break;
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// BGR555 colour of point k of a shaded line from c0 to c1 spanning dx by dy pixels: each channel
// steps by the integer share of its difference over the longer axis.
inline uint16_t gpu_shaded_line_colour(uint16_t c0, uint16_t c1, int dx, int dy, int k) {
    const int n = std::max({std::abs(dx), std::abs(dy), 1});
    int out = 0;
    for (int c = 0; c < 3; ++c) {
        const int a = (c0 >> (5 * c)) & 31, b = (c1 >> (5 * c)) & 31;
        out |= (a + (k * (b - a)) / n) << (5 * c);
    }
    return static_cast<uint16_t>(out);
}
