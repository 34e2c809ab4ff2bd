/*
 * Judges whether backdrop tiles fill the display but stop short of the side margins. ws_bdx_rect
 * sets bits in the grid, one word per 8-pixel column and one bit per row, and ws_bdx_evaluate
 * counts them afterwards. Both rely on the origin, row height and grid size in
 * g_ws_decision.ws_bdx being set before the first rectangle.
 */
#include "psx/geometry/ws_bdx.h"

#include "psx/geometry/ws_decision.h"

#include <algorithm>
#include <bit>

namespace {

constexpr int COLUMN_WIDTH = 8;
constexpr int COLUMN_SLACK = 3;
constexpr uint32_t FULL_PERCENT = 90;
constexpr uint32_t SUSTAIN_FRAMES = 6;
constexpr int MAX_ROWS = 32;

// Rounds to a column boundary as floor((d + 3) / 8), so d = 4 gives 0 and d = 5 gives 1. The
// second branch continues the same floor below zero: -4 and -11 give -1.
int column_of(int32_t x) {
    const int32_t d = x - g_ws_decision.ws_bdx.origin_x;
    return d >= -COLUMN_SLACK ? (d + COLUMN_SLACK) >> 3 : -((4 - d) >> 3);
}

// Rounds to the nearest row boundary, halves downward: with height 16, y = 8 gives 0 and y = 9
// gives 1. row_height must be nonzero.
int row_of(int32_t y) {
    const int32_t h = g_ws_decision.ws_bdx.row_height;
    const int32_t a = y - h / 2;
    return a + h > 0 ? (a + h - 1) / h : -((-a) / h);
}

uint32_t row_mask(int rows) {
    return rows >= MAX_ROWS ? 0xFFFFFFFFu : (1u << rows) - 1;
}

} // namespace

void ws_bdx_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    WsBdx& g = g_ws_decision.ws_bdx;
    if (x1 <= x0 || y1 <= y0 || !g.active || !g.open) return;
    ++g.rect_count;
    g.min_x = std::min(g.min_x, x0);
    g.max_x = std::max(g.max_x, x1);
    const int c0 = std::max(0, column_of(x0)), c1 = std::min(g.columns, column_of(x1));
    const int r0 = std::max(0, row_of(y0)), r1 = std::min(g.rows, row_of(y1));
    if (c0 >= c1 || r0 >= r1) return;
    // Sets rows r0 to r1 - 1: for 2 and 5, 0x1F & ~0x3 = 0x1C.
    const uint32_t bits = row_mask(r1) & ~row_mask(r0);
    for (int c = c0; c < c1; ++c)
        g.cells[c] |= bits;
}

void ws_bdx_evaluate() {
    WsBdx& g = g_ws_decision.ws_bdx;
    if (!g.active || g.rect_count <= 0 || g.margin <= 0 || g.width <= 0 || g.height <= 0) return;
    const int d0 = std::max(0, column_of(0)), d1 = std::min(g.columns, column_of(g.width));
    const int n = std::max(0, d1 - d0);
    const uint32_t mask = row_mask(g.rows);
    uint64_t t = 0;
    int per_row[MAX_ROWS] = {};
    for (int c = d0; c < d1; ++c) {
        const uint32_t cell = g.cells[c] & mask;
        t += static_cast<uint64_t>(std::popcount(cell));
        for (int r = 0; r < g.rows && r < MAX_ROWS; ++r)
            per_row[r] += (cell >> r) & 1;
    }
    ++g.evaluations;
    g.eval_frame = g.frame;
    g.eval_rects = g.rect_count;
    g.eval_min_x = g.min_x;
    g.eval_max_x = g.max_x;
    g.eval_margin = g.margin;
    const uint64_t u = static_cast<uint64_t>(g.rows) * static_cast<uint64_t>(n);
    g.positive = 0;
    g.left_pct = g.right_pct = 0;
    if (u == 0) {
        g.full = 0;
        g.coverage_pct = 0;
        return;
    }
    g.coverage_pct = static_cast<uint32_t>(100 * t / u);
    g.full = 100 * t >= FULL_PERCENT * u ? 1 : 0;
    if (!g.full) return;
    // Margins are judged on rows that are themselves 90 percent covered within the display, so a
    // row the backdrop leaves open does not count as a missing margin.
    uint32_t full_rows = 0;
    for (int r = 0; r < g.rows && r < MAX_ROWS; ++r)
        if (100 * per_row[r] >= static_cast<int>(FULL_PERCENT) * n) full_rows |= 1u << r;
    const int k = std::popcount(full_rows);
    uint64_t L = 0, Lt = 0, R = 0, Rt = 0;
    for (int c = 0; c < d0 && c < g.columns; ++c) {
        L += static_cast<uint64_t>(std::popcount(g.cells[c] & full_rows));
        Lt += static_cast<uint64_t>(k);
    }
    for (int c = std::max(d1, 0); c < g.columns; ++c) {
        R += static_cast<uint64_t>(std::popcount(g.cells[c] & full_rows));
        Rt += static_cast<uint64_t>(k);
    }
    g.left_pct = Lt == 0 ? 100 : static_cast<uint32_t>(100 * L / Lt);
    g.right_pct = Rt == 0 ? 100 : static_cast<uint32_t>(100 * R / Rt);
    if (L < Lt || R < Rt) {
        g.positive = 1;
    } else {
        // Whole columns can end before the margin does: with origin -48, margin 53 and tiles
        // starting at -48, all cells are set yet 5 pixels stay bare.
        const bool left_short = g.origin_x > -g.margin && g.min_x > -g.margin;
        const bool right_short = g.origin_x + COLUMN_WIDTH * g.columns < g.width + g.margin &&
                                 g.max_x < g.width + g.margin;
        g.positive = left_short || right_short ? 1 : 0;
    }
    if (!g.positive) return;
    const int32_t now = g.frame;
    ++g.positives;
    // Unsigned subtraction keeps the gap right when the counter wraps. A positive at frame 100
    // sustains one at 106 but not at 107; the comparison must precede the update below.
    if (g.had_positive &&
        static_cast<uint32_t>(now) - static_cast<uint32_t>(g.last_positive_frame) <=
            SUSTAIN_FRAMES) {
        g.last_sustained_frame = now;
        g.sustained = 1;
    }
    g.last_positive_frame = now;
    g.had_positive = 1;
}
