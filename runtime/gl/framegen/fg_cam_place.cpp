// Where B's vertices lie on screen at a fraction of the way from real frame A to B: camera
// vertices ride a partial camera motion, own-motion vertices are interpolated, followers borrow
// their neighbours' motion, and vertices sharing a screen position are welded so no cracks open.
// Keyless screen-space triangles are matched on screen between two frames and interpolated.
#include "gl/framegen/fg_framegen.h"
#include "gl/framegen/fg_reproject.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this sine of the half angle view_motion treats the rotation as none, because finding the
// axis would mean dividing by nearly zero.
constexpr double kTinyAxis = 1e-9;
constexpr double kLeastDepth = 1.0;
constexpr double kNearShare = 0.25;
constexpr double kNearest = 16.0;
constexpr float kCell = 16.0f;
// Limits of cell_of, counted in cells of kCell pixels. From -64 to 128 there are 193 cells, so the
// follower grid never exceeds 193 by 193 heads, however far off screen a vertex lies.
constexpr int32_t kGridLow = -64;
constexpr int32_t kGridHigh = 128;
constexpr int64_t kMaxEdgeCells = 4096;
constexpr float kFollowReach = 0.75f;
constexpr float kWideSpread = 1.0f;
constexpr float kKeyScale = 16.0f;
constexpr uint32_t kLeastTable = 64;
// Slots per follower here and per triangle below. A follower adds at most one key and a triangle
// at most three, so both shares leave at least half the table empty, which the probing in
// SumTable::slot relies on to stop.
constexpr uint32_t kFollowTableShare = 2;
constexpr uint32_t kWeldTableShare = 6;
constexpr uint32_t kHashX = 73856093u;
constexpr uint32_t kHashY = 19349663u;
constexpr int kViewByteShift = 24;
constexpr double kSmallViewShare = 0.15;
constexpr int kHudLook = 8;

// These two statuses have a displacement computed by own_motion; followers borrow from them alone.
bool placed(uint8_t status) {
    return status == FG_VERTEX_CAMERA || status == FG_VERTEX_MOVING;
}

// Open-addressed table of displacement sums keyed by a 16th-pixel position.
struct SumEntry {
    int32_t kx;
    int32_t ky;
    float dx;
    float dy;
    // Zero marks the slot as empty, so there is no separate flag.
    uint32_t count;
};

struct SumTable {
    SumEntry* entries = nullptr;
    uint32_t size = 0;

    // Rounds the size up to a power of two, since slot() wraps with a mask instead of a remainder:
    // a request for 100 gives 128. On failure size stays 0 and slot() must not be called.
    bool allocate(uint64_t least) {
        uint64_t n = kLeastTable;
        while (n < least)
            n *= 2;
        if (n > UINT32_MAX) return false;
        entries = static_cast<SumEntry*>(fg_realloc(nullptr, n * sizeof(SumEntry)));
        if (entries == nullptr) return false;
        size = static_cast<uint32_t>(n);
        std::fill(entries, entries + size, SumEntry{});
        return true;
    }
    ~SumTable() { fg_free(entries); }

    // The entry of the key: its own, else the empty slot where it goes.
    SumEntry* slot(int32_t kx, int32_t ky) {
        uint32_t i = ((static_cast<uint32_t>(kx) * kHashX) ^ (static_cast<uint32_t>(ky) * kHashY)) &
                     (size - 1);
        // Linear probing: a taken slot with another key sends the search to the next one, wrapping
        // at the end. It ends at the key or at a gap, so a full table without the key would loop
        // forever.
        while (entries[i].count != 0 && (entries[i].kx != kx || entries[i].ky != ky))
            i = (i + 1) & (size - 1);
        return &entries[i];
    }
    // Writing the key again for an existing entry changes nothing; for an empty slot it claims it,
    // together with the count going to 1.
    void add(int32_t kx, int32_t ky, float dx, float dy) {
        SumEntry* e = slot(kx, ky);
        e->kx = kx;
        e->ky = ky;
        e->dx += dx;
        e->dy += dy;
        ++e->count;
    }
};

// The per-view motion at fraction f: the camera's full rotation R and the partial one R'.
struct ViewMotion {
    double r[3][3];
    double rp[3][3];
    // The whole translation; own_motion scales it by the fraction.
    double t[3];
};

// The columns of a rotation matrix are the images of the unit axes, so each axis is rotated and
// stored as a column.
void matrix_of(const double q[4], double m[3][3]) {
    const double e[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int c = 0; c < 3; ++c) {
        double col[3];
        fg_quat_rotate(q, e[c], col);
        for (int r = 0; r < 3; ++r)
            m[r][c] = col[r];
    }
}

ViewMotion view_motion(const FgRigid& m, double f) {
    ViewMotion vm{};
    matrix_of(m.q, vm.r);
    const double w = m.q[0];
    // q and -q are the same rotation, so the absolute value picks the shorter turn; the axis sign
    // is flipped below to match. The cap keeps rounding above 1 from making acos return NaN.
    const double c = std::min(std::fabs(w), 1.0);
    const double half = std::acos(c);
    const double s = std::sqrt(std::max(1 - c * c, 0.0));
    double partial[4] = {1, 0, 0, 0};
    if (s > kTinyAxis) {
        const double sign = w < 0 ? -1.0 : 1.0;
        const double sn = std::sin(half * f);
        partial[0] = std::cos(half * f);
        for (int k = 1; k < 4; ++k)
            partial[k] = m.q[k] / s * sign * sn;
    }
    matrix_of(partial, vm.rp);
    for (int k = 0; k < 3; ++k)
        vm.t[k] = m.t[k];
    return vm;
}

// Working state of one fg_cam_place call. dx and dy hold displacements from B's screen position,
// indexed by 3 * triangle + corner, as are the states.
struct Placement {
    const FgPrimList* b;
    const FgCamFit* fit;
    const FgVertexState* states;
    double f;
    float* dx;
    float* dy;
    uint32_t vertices;
    uint32_t clamped;
    uint32_t spread;
};

// The displacement of one camera or own-motion vertex.
void own_motion(Placement& pl, const ViewMotion* motions, uint32_t i) {
    const FgVertexState& st = pl.states[i];
    const FgPrim& prim = pl.b->items[i / 3];
    const int v = static_cast<int>(i % 3);
    const double bp[3] = {prim.pos[v][0], prim.pos[v][1], prim.pos[v][2]};
    const double h = prim.h[v];
    double x[3];
    // Straight line from the earlier position to B's: with prev x 80, B's x 100 and f = 0.5 the
    // vertex is at 90.
    if (st.status == FG_VERTEX_MOVING) {
        for (int c = 0; c < 3; ++c)
            x[c] = st.prev[c] + (bp[c] - st.prev[c]) * pl.f;
    } else {
        // A vertex without a fitted view keeps its zero displacement.
        if (st.view < 0 || static_cast<uint32_t>(st.view) >= pl.fit->views) return;
        const ViewMotion& m = motions[st.view];
        double back[3];
        // Undoes the full motion: the transpose of R is its inverse, so this is R^T (b - t), the
        // vertex as seen in frame A. The partial motion is then applied to it, which gives A's
        // position at f = 0 and B's at f = 1.
        for (int r = 0; r < 3; ++r) {
            back[r] = 0;
            for (int c = 0; c < 3; ++c)
                back[r] += m.r[c][r] * (bp[c] - m.t[c]);
        }
        for (int r = 0; r < 3; ++r)
            x[r] =
                m.rp[r][0] * back[0] + m.rp[r][1] * back[1] + m.rp[r][2] * back[2] + pl.f * m.t[r];
    }
    if (bp[2] < kLeastDepth) return;
    // Keeps the projection from blowing up near the eye. A B depth of 100 allows no less than 25,
    // a depth of 40 no less than 16.
    const double nearest = std::max(kNearShare * bp[2], kNearest);
    if (x[2] < nearest) {
        x[2] = nearest;
        ++pl.clamped;
    }
    // Difference of two projections, so a screen offset common to both cancels out. With h = 256
    // and depth 200, moving x from 100 to 90 gives 115.2 - 128 = -12.8 pixels.
    pl.dx[i] = static_cast<float>(h * x[0] / x[2] - h * bp[0] / bp[2]);
    pl.dy[i] = static_cast<float>(h * x[1] / x[2] - h * bp[1] / bp[2]);
}

float src_x(const Placement& pl, uint32_t i) {
    return pl.b->items[i / 3].sx[i % 3];
}
float src_y(const Placement& pl, uint32_t i) {
    return pl.b->items[i / 3].sy[i % 3];
}

int32_t cell_of(float v) {
    const float c = std::floor(v / kCell);
    // Written as a negated comparison so that NaN also lands here; casting NaN or a huge value to
    // an integer would be undefined.
    if (!(c >= kGridLow)) return kGridLow;
    if (c > kGridHigh) return kGridHigh;
    return static_cast<int32_t>(c);
}

// Follow vertices lying on an edge between two placed vertices take the edge's motion there.
void fill_along_edges(Placement& pl, uint8_t* filled) {
    int32_t x0 = kGridHigh, y0 = kGridHigh, x1 = kGridLow, y1 = kGridLow;
    for (uint32_t i = 0; i < pl.vertices; ++i) {
        x0 = std::min(x0, cell_of(src_x(pl, i)));
        x1 = std::max(x1, cell_of(src_x(pl, i)));
        y0 = std::min(y0, cell_of(src_y(pl, i)));
        y1 = std::max(y1, cell_of(src_y(pl, i)));
    }
    const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    const size_t cells = static_cast<size_t>(w) * h;
    auto* head = static_cast<int32_t*>(fg_realloc(nullptr, cells * sizeof(int32_t)));
    auto* next = static_cast<int32_t*>(fg_realloc(nullptr, pl.vertices * sizeof(int32_t)));
    auto* best = static_cast<float*>(fg_realloc(nullptr, pl.vertices * sizeof(float)));
    if (head && next && best) {
        std::fill(head, head + cells, -1);
        for (uint32_t i = 0; i < pl.vertices; ++i) {
            // Starting at the reach makes the distance test below serve both as the limit and as
            // the search for the nearest edge.
            best[i] = kFollowReach;
            next[i] = -1;
            if (pl.states[i].status != FG_VERTEX_FOLLOW) continue;
            const float cx = std::floor(src_x(pl, i) / kCell),
                        cy = std::floor(src_y(pl, i) / kCell);
            // Clamped bounds may leave a follower outside the grid; it is not entered, since its
            // index would fall outside head.
            if (!(cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1)) continue;
            const size_t at = static_cast<size_t>(cy - y0) * w + static_cast<size_t>(cx - x0);
            next[i] = head[at];
            head[at] = static_cast<int32_t>(i);
        }
        for (uint32_t p = 0; p < pl.b->count; ++p) {
            for (uint32_t v = 0; v < 3; ++v) {
                const uint32_t a = 3 * p + v, b = 3 * p + (v + 1) % 3;
                if (!placed(pl.states[a].status) || !placed(pl.states[b].status)) continue;
                const float ax = src_x(pl, a), ay = src_y(pl, a);
                const float ex = src_x(pl, b) - ax, ey = src_y(pl, b) - ay;
                const float len2 = ex * ex + ey * ey;
                // Edges shorter than a pixel have no useful direction, and a zero length would
                // divide by zero below.
                if (!(len2 >= 1.0f)) continue;
                const int32_t cx0 = std::max(cell_of(std::min(ax, ax + ex)), x0);
                const int32_t cx1 = std::min(cell_of(std::max(ax, ax + ex)), x1);
                const int32_t cy0 = std::max(cell_of(std::min(ay, ay + ey)), y0);
                const int32_t cy1 = std::min(cell_of(std::max(ay, ay + ey)), y1);
                if (cx1 < cx0 || cy1 < cy0) continue;
                if (static_cast<int64_t>(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxEdgeCells) continue;
                for (int32_t cy = cy0; cy <= cy1; ++cy) {
                    for (int32_t cx = cx0; cx <= cx1; ++cx) {
                        for (int32_t q = head[(cy - y0) * w + (cx - x0)]; q >= 0; q = next[q]) {
                            const float px = src_x(pl, q) - ax, py = src_y(pl, q) - ay;
                            // Position along the edge, 0 at a and 1 at b. For an edge from (0, 0)
                            // to (10, 0) and a follower at (4, 0.5), s is 0.4 and the distance
                            // 0.5; end displacements of 2 and 7 give it 2 + 5 * 0.4 = 4.
                            const float s = (px * ex + py * ey) / len2;
                            if (!(s > 0 && s < 1)) continue;
                            const float ox = px - s * ex, oy = py - s * ey;
                            const float d = std::sqrt(ox * ox + oy * oy);
                            // Strictly nearer, so at equal distances the first edge in list order
                            // wins.
                            if (!(d < best[q])) continue;
                            best[q] = d;
                            pl.dx[q] = pl.dx[a] + (pl.dx[b] - pl.dx[a]) * s;
                            pl.dy[q] = pl.dy[a] + (pl.dy[b] - pl.dy[a]) * s;
                            filled[q] = 1;
                        }
                    }
                }
            }
        }
    }
    fg_free(head);
    fg_free(next);
    fg_free(best);
}

// Rounds to the nearest 16th of a pixel: 10.02 and 10.03 both give 160, while 10.04 gives 161.
int32_t key_of(float v) {
    return static_cast<int32_t>(lrintf(kKeyScale * v));
}

// Follow vertices off every edge take the average motion of the primitives they belong to.
void fill_from_prims(Placement& pl, const uint8_t* filled, uint32_t followers) {
    SumTable table;
    if (!table.allocate(std::max<uint64_t>(kLeastTable, uint64_t{kFollowTableShare} * followers)))
        return;
    for (uint32_t p = 0; p < pl.b->count; ++p) {
        float ax = 0, ay = 0;
        int n = 0;
        for (uint32_t i = 3 * p; i < 3 * p + 3; ++i) {
            if (!placed(pl.states[i].status) || std::isnan(pl.dx[i])) continue;
            ax += pl.dx[i];
            ay += pl.dy[i];
            ++n;
        }
        // A triangle of followers alone has nothing to lend; its corners can still gain motion
        // from a neighbour at the same position.
        if (n == 0) continue;
        ax /= static_cast<float>(n);
        ay /= static_cast<float>(n);
        float spread = 0;
        for (uint32_t i = 3 * p; i < 3 * p + 3; ++i) {
            if (!placed(pl.states[i].status) || std::isnan(pl.dx[i])) continue;
            const float ox = pl.dx[i] - ax, oy = pl.dy[i] - ay;
            spread = std::max(spread, ox * ox + oy * oy);
        }
        for (uint32_t i = 3 * p; i < 3 * p + 3; ++i) {
            if (pl.states[i].status != FG_VERTEX_FOLLOW || filled[i]) continue;
            table.add(key_of(src_x(pl, i)), key_of(src_y(pl, i)), ax, ay);
            // Compares a squared distance, and counts follower corners rather than triangles.
            if (spread > kWideSpread) ++pl.spread;
        }
    }
    for (uint32_t i = 0; i < pl.vertices; ++i) {
        if (pl.states[i].status != FG_VERTEX_FOLLOW || filled[i]) continue;
        const SumEntry* e = table.slot(key_of(src_x(pl, i)), key_of(src_y(pl, i)));
        // No triangle lent motion at this position, so the follower stays where B has it.
        if (e->count == 0) continue;
        pl.dx[i] = e->dx / static_cast<float>(e->count);
        pl.dy[i] = e->dy / static_cast<float>(e->count);
    }
}

// Vertices at one position of one view end with one displacement.
void weld(Placement& pl) {
    SumTable table;
    if (!table.allocate(std::max<uint64_t>(kLeastTable, uint64_t{kWeldTableShare} * pl.b->count)))
        return;
    auto key_x = [&](uint32_t i) {
        // The view goes into the key's top byte, so coincident vertices of different views are not
        // averaged together. A view of -1 becomes 255.
        const uint32_t view_byte = static_cast<uint8_t>(pl.states[i].view);
        return static_cast<int32_t>(static_cast<uint32_t>(key_of(src_x(pl, i))) ^
                                    (view_byte << kViewByteShift));
    };
    for (uint32_t i = 0; i < pl.vertices; ++i)
        if (pl.states[i].status != FG_VERTEX_NONE)
            table.add(key_x(i), key_of(src_y(pl, i)), pl.dx[i], pl.dy[i]);
    for (uint32_t i = 0; i < pl.vertices; ++i) {
        if (pl.states[i].status == FG_VERTEX_NONE) continue;
        const SumEntry* e = table.slot(key_x(i), key_of(src_y(pl, i)));
        pl.dx[i] = e->dx / static_cast<float>(e->count);
        pl.dy[i] = e->dy / static_cast<float>(e->count);
    }
}

double area_of(const FgCamView& v) {
    return static_cast<double>(v.area[2] - v.area[0]) * static_cast<double>(v.area[3] - v.area[1]);
}

// Under depth reprojection, views much smaller than the largest stay still.
void silence_small_views(Placement& pl) {
    double largest = 0;
    for (uint32_t v = 0; v < pl.fit->views; ++v)
        largest = std::max(largest, area_of(pl.fit->view[v]));
    // If the largest view is 320 by 240, the threshold is 11520 pixels: a 100 by 100 view is held
    // still, a 128 by 100 one moves.
    const double threshold = kSmallViewShare * largest;
    for (uint32_t i = 0; i < pl.vertices; ++i) {
        const int8_t v = pl.states[i].view;
        if (v < 0 || static_cast<uint32_t>(v) >= pl.fit->views) continue;
        if (area_of(pl.fit->view[v]) < threshold) pl.dx[i] = pl.dy[i] = 0;
    }
}

// Measures how far vertices that lay at or beyond an area's border, within one pixel, end up
// inside it. With the left border at 0, a vertex at x = 0 moved by 3 leaves a gap of 3. Outward
// motion leaves the gap unchanged.
void edge_gaps(const Placement& pl, FgEdgeGaps& gaps) {
    for (uint32_t i = 0; i < pl.vertices; ++i) {
        const FgVertexState& st = pl.states[i];
        if (st.view < 0 || static_cast<uint32_t>(st.view) >= pl.fit->views ||
            st.status == FG_VERTEX_NONE || std::isnan(pl.dx[i]))
            continue;
        const float* area = pl.fit->view[st.view].area;
        float* gap = gaps[st.view];
        const float x = src_x(pl, i), y = src_y(pl, i);
        const float px = x + pl.dx[i], py = y + pl.dy[i];
        if (area[0] + 1 >= x) gap[0] = std::max(gap[0], px - area[0]);
        if (area[1] + 1 >= y) gap[1] = std::max(gap[1], py - area[1]);
        if (x >= area[2] - 1) gap[2] = std::max(gap[2], area[2] - px);
        if (y >= area[3] - 1) gap[3] = std::max(gap[3], area[3] - py);
    }
}

} // namespace

// x and y must hold three floats per triangle of b. They get B's own positions first, so an early
// return or a failed allocation still leaves a drawable frame, just unmoved.
void fg_cam_place(const FgPrimList* b, FgCamFit* fit, const FgVertexState* states, double f,
                  float* x, float* y, FgEdgeGaps* gaps) {
    if (gaps != nullptr)
        for (auto& view : *gaps)
            std::fill(view, view + 4, 0.0f);
    const uint32_t vertices = 3 * b->count;
    for (uint32_t i = 0; i < vertices; ++i) {
        x[i] = b->items[i / 3].sx[i % 3];
        y[i] = b->items[i / 3].sy[i % 3];
    }
    if (f >= 1 || !fit->ok) return;
    if (f < 0) f = 0;
    ViewMotion motions[FG_MAX_VIEWS];
    for (uint32_t v = 0; v < fit->views && v < FG_MAX_VIEWS; ++v)
        motions[v] = view_motion(fit->view[v].motion, f);

    Placement pl{b, fit, states, f, nullptr, nullptr, vertices, 0, 0};
    // One element extra, so that an empty list does not ask for zero bytes, for which realloc may
    // return null.
    pl.dx = static_cast<float*>(fg_realloc(nullptr, (vertices + 1) * sizeof(float)));
    pl.dy = static_cast<float*>(fg_realloc(nullptr, (vertices + 1) * sizeof(float)));
    auto* filled = static_cast<uint8_t*>(fg_realloc(nullptr, vertices + 1));
    if (pl.dx != nullptr && pl.dy != nullptr && filled != nullptr) {
        std::fill(pl.dx, pl.dx + vertices, 0.0f);
        std::fill(pl.dy, pl.dy + vertices, 0.0f);
        std::fill(filled, filled + vertices, uint8_t{0});
        uint32_t followers = 0;
        // All own displacements must be complete before the follower passes, which read them from
        // any triangle.
        for (uint32_t i = 0; i < vertices; ++i) {
            if (placed(states[i].status)) own_motion(pl, motions, i);
            if (states[i].status == FG_VERTEX_FOLLOW) ++followers;
        }
        if (followers > 0) {
            fill_along_edges(pl, filled);
            fill_from_prims(pl, filled, followers);
        }
        weld(pl);
        fit->clamped = pl.clamped;
        fit->spread = pl.spread;
        // Comes before the positions and gaps are computed, so both see the zeroed displacements.
        if (fit->reproject) silence_small_views(pl);
        for (uint32_t i = 0; i < vertices; ++i) {
            x[i] += pl.dx[i];
            y[i] += pl.dy[i];
        }
        if (gaps != nullptr) edge_gaps(pl, *gaps);
    }
    fg_free(pl.dx);
    fg_free(pl.dy);
    fg_free(filled);
}

// Writes only the triangles of p that find a moving match in q; the rest of x and y keeps what the
// caller put there.
void fg_hud_lerp(const FgPrimList* p, const FgPrimList* q, double f, float* x, float* y,
                 float tolerance) {
    if (!(f < 1) || !(f > 0) || p == nullptr || q == nullptr || p->count == 0) return;
    const auto ff = static_cast<float>(f);
    // Both lists are walked in order and the cursor moves past each match, so a triangle of q is
    // used at most once and matches never cross. A failed search leaves it in place for the next
    // triangle.
    uint32_t cursor = 0;
    for (uint32_t ri = 0; ri < p->count && cursor < q->count; ++ri) {
        const FgPrim& r = p->items[ri];
        if (r.key[0] != 0 || r.key[1] != 0 || r.key[2] != 0) continue;
        uint32_t found = UINT32_MAX;
        int looked = 0;
        // Only keyless candidates count towards the limit; keyed ones in between are passed over
        // freely.
        for (uint32_t k = cursor; k < q->count && looked < kHudLook; ++k) {
            const FgPrim& c = q->items[k];
            if (c.key[0] != 0 || c.key[1] != 0 || c.key[2] != 0) continue;
            ++looked;
            if (c.identity == r.identity && c.view == r.view) {
                found = k;
                break;
            }
        }
        if (found == UINT32_MAX) continue;
        cursor = found + 1;
        const FgPrim& c = q->items[found];
        bool far = false, still = true;
        for (int v = 0; v < 3; ++v) {
            const float ex = std::fabs(c.sx[v] - r.sx[v]), ey = std::fabs(c.sy[v] - r.sy[v]);
            // One corner moving too far on either axis rejects the whole triangle, so it is never
            // bent by moving some corners alone.
            if (ex > tolerance || ey > tolerance) far = true;
            if (ex != 0 || ey != 0) still = false;
        }
        if (far || still) continue;
        for (int v = 0; v < 3; ++v) {
            // From p's position towards q's: 100 and 108 at f = 0.25 give 102.
            x[3 * ri + v] = r.sx[v] + (c.sx[v] - r.sx[v]) * ff;
            y[3 * ri + v] = r.sy[v] + (c.sy[v] - r.sy[v]) * ff;
        }
    }
}

void fg_rotation_matrix(const double q[4], double m[3][3]) {
    matrix_of(q, m);
}

// Goes through view_motion with a zero translation, so it takes the same shorter turn as the
// placement does.
void fg_partial_rotation(const double q[4], double f, double m[3][3]) {
    FgRigid rigid{};
    std::copy(q, q + 4, rigid.q);
    const ViewMotion vm = view_motion(rigid, f);
    for (int r = 0; r < 3; ++r)
        std::copy(vm.rp[r], vm.rp[r] + 3, m[r]);
}
