// The camera motion between two real frames, per view: pair B's keyed vertices with A's by key,
// find the rigid motion most pairs agree on by random samples over Horn's closed-form absolute
// orientation, refine it on its inliers, reject implausible motions by name, and mark each of
// B's vertices as moving with the camera, on its own, following its neighbours or not at all.
#include "gl/framegen/fg_framegen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int32_t kIterations = 64;
// In pixels; explains() turns it into a distance at the vertex's depth.
constexpr float kInlierPx = 1.0f;
constexpr float kMinInlierRatio = 0.5f;
constexpr uint32_t kMinPairs = 24;
// In radians, about 20 degrees.
constexpr float kMaxTurn = 0.35f;
// A fraction of the view's median depth.
constexpr float kMaxMove = 0.5f;
// A fraction of the vertex's depth, to which the slack below is added in position units.
constexpr float kOwnMotion = 0.25f;
constexpr float kOwnMotionSlack = 1.0f;

// The sample generator: a linear congruential sequence seeded from the pair count.
constexpr uint32_t kSeedMix = 0x9E3779B9u;
// The unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
constexpr uint32_t kLcgMul = 1664525u;
constexpr uint32_t kLcgAdd = 1013904223u;
// The low bits of a power-of-two congruential sequence repeat after short periods, so they are
// shifted out before use.
constexpr int kLcgDrop = 8;
// Three points not on one line are the fewest that fix a rigid motion.
constexpr int kSampleSize = 3;
constexpr uint32_t kRefinements = 2;

constexpr int kJacobiSweeps = 50;
// Compared with the sum of squared off-diagonal entries, not with a single entry.
constexpr double kJacobiDone = 1e-30;
constexpr double kJacobiTiny = 1e-300;

constexpr int kDepthBins = 64;
// Just under the bin count, so the greatest depth falls in bin 63 and not in a bin 64 that does
// not exist.
constexpr double kDepthBinSpan = 63.999;

const char* const kTooManyViews = "too many views";
const char* const kNoProjections = "no projections";
const char* const kOutOfMemory = "out of memory";
const char* const kFewPairs = "few pairs";
const char* const kNoConsistent = "no consistent camera";
const char* const kFewInliers = "few inliers";
const char* const kTurned = "camera turned too far";
const char* const kMoved = "camera moved too far";

// A key of 0 marks a vertex without a key; one keyed corner is enough for the primitive to count.
bool keyed(const FgPrim& p) {
    return p.key[0] != 0 || p.key[1] != 0 || p.key[2] != 0;
}

// Asks for at least one element, so an empty list is not a zero-size request whose null result
// could pass for a failure.
template <typename T> T* alloc_array(size_t n) {
    return static_cast<T*>(fg_realloc(nullptr, (n == 0 ? 1 : n) * sizeof(T)));
}

// One view's working arrays, allocated together and freed before the next view.
struct ViewWork {
    FgSrcVertex* a = nullptr;
    FgSrcVertex* b = nullptr;
    // src[i] and dst[i] are the positions of pair i in A and in B, and h[i] comes from its B
    // vertex.
    float (*src)[3] = nullptr;
    float (*dst)[3] = nullptr;
    float* h = nullptr;
    uint32_t* b_index = nullptr;
    int32_t* pair_of = nullptr; // per gathered B vertex: its pair, or -1
    uint32_t* inlier = nullptr; // indices of the inliers of a motion
    uint8_t* is_inlier = nullptr;

    // Sized for the worst case of three keyed vertices per primitive. Each B vertex makes at most
    // one pair, so the per-pair arrays need no more than nb. After a partial failure the
    // destructor releases what was obtained.
    bool allocate(uint32_t a_prims, uint32_t b_prims) {
        const size_t na = 3ull * a_prims, nb = 3ull * b_prims;
        a = alloc_array<FgSrcVertex>(na);
        b = alloc_array<FgSrcVertex>(nb);
        src = alloc_array<float[3]>(nb);
        dst = alloc_array<float[3]>(nb);
        h = alloc_array<float>(nb);
        b_index = alloc_array<uint32_t>(nb);
        pair_of = alloc_array<int32_t>(nb);
        inlier = alloc_array<uint32_t>(nb);
        is_inlier = alloc_array<uint8_t>(nb);
        return a && b && src && dst && h && b_index && pair_of && inlier && is_inlier;
    }
    ~ViewWork() {
        fg_free(a);
        fg_free(b);
        fg_free(src);
        fg_free(dst);
        fg_free(h);
        fg_free(b_index);
        fg_free(pair_of);
        fg_free(inlier);
        fg_free(is_inlier);
    }
};

// Takes w, x, y, z and expects unit length, as it does not normalise. For example 0, 0, 0, 1 gives
// the diagonal -1, -1, 1, a half turn about z.
void rotation_matrix(const double q[4], double r[3][3]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - w * z);
    r[0][2] = 2 * (x * z + w * y);
    r[1][0] = 2 * (x * y + w * z);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - w * x);
    r[2][0] = 2 * (x * z - w * y);
    r[2][1] = 2 * (y * z + w * x);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

// Eigenvalues on the diagonal of `a` and eigenvectors in the columns of `v`, by cyclic Jacobi
// rotations.
void jacobi4(double a[4][4], double v[4][4]) {
    // Starts from the identity, so that v gathers the product of all rotations applied to `a`.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            v[i][j] = i == j ? 1.0 : 0.0;
    for (int sweep = 0; sweep < kJacobiSweeps; ++sweep) {
        double off = 0;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q)
                off += a[p][q] * a[p][q];
        // Tested before each sweep, so a matrix that is already diagonal returns with v still the
        // identity.
        if (off < kJacobiDone) return;
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                // An entry this small is as good as zero, and dividing by it below could overflow.
                if (std::fabs(a[p][q]) < kJacobiTiny) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double sign = theta < 0 ? -1.0 : 1.0;
                // The smaller of the two possible tangents, which keeps the rotation within 45
                // degrees and the iteration stable. Equal diagonal entries give theta 0 and t 1,
                // exactly 45 degrees.
                const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1);
                const double s = t * c;
                // Columns first, then rows: both halves are needed to keep the matrix symmetric
                // and its eigenvalues unchanged.
                for (int k = 0; k < 4; ++k) {
                    const double kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
                // Zero in exact arithmetic; setting it removes the rounding residue.
                a[p][q] = a[q][p] = 0;
                // The eigenvectors take the column rotation alone, which keeps column k of v
                // matched to a[k][k].
                for (int k = 0; k < 4; ++k) {
                    const double kp = v[k][p], kq = v[k][q];
                    v[k][p] = c * kp - s * kq;
                    v[k][q] = s * kp + c * kq;
                }
            }
        }
    }
}

// Whether pair i is explained by the motion: its moved source lands within the pixel tolerance
// of its destination, measured at the destination's depth.
bool explains(const FgRigid& m, const double r[3][3], const float* src, const float* dst, float h,
              float inlier_px) {
    double d2 = 0;
    for (int row = 0; row < 3; ++row) {
        const double moved =
            r[row][0] * src[0] + r[row][1] * src[1] + r[row][2] * src[2] + m.t[row];
        const double d = moved - dst[row];
        d2 += d * d;
    }
    // Turns pixels into a distance: depth 200, h 100 and 1 px allow 2 units. Depth and h are held
    // at 1 or more, so a vertex near the camera plane keeps some tolerance and an h of 0 does not
    // divide by zero.
    const double tol = std::max(std::fabs(static_cast<double>(dst[2])), 1.0) * inlier_px /
                       std::max(static_cast<double>(h), 1.0);
    return d2 < tol * tol;
}

// Rewrites both the flag per pair and the packed index list that fit_rigid takes. The const on `w`
// covers its pointers, not the arrays behind them, so earlier marks are lost.
uint32_t mark_inliers(const FgRigid& m, const ViewWork& w, uint32_t n, float inlier_px) {
    double r[3][3];
    rotation_matrix(m.q, r);
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const bool in = explains(m, r, w.src[i], w.dst[i], w.h[i], inlier_px);
        w.is_inlier[i] = in ? 1 : 0;
        if (in) w.inlier[count++] = i;
    }
    return count;
}

// The same test without touching the marks, used to score each random hypothesis.
uint32_t count_inliers(const FgRigid& m, const ViewWork& w, uint32_t n, float inlier_px) {
    double r[3][3];
    rotation_matrix(m.q, r);
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (explains(m, r, w.src[i], w.dst[i], w.h[i], inlier_px)) ++count;
    return count;
}

// Index of the first entry of the sorted array whose key is not below `key`.
uint32_t first_with_key(const FgSrcVertex* v, uint32_t n, uint32_t key) {
    // Relies on gather's order, which sorts by key first. Yields n when no key is high enough, so
    // callers must test the bound before reading.
    const FgSrcVertex* at =
        std::lower_bound(v, v + n, key, [](const FgSrcVertex& e, uint32_t k) { return e.key < k; });
    return static_cast<uint32_t>(at - v);
}

float distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Pairs every gathered vertex of B with its nearest A vertex of the same key when that one is
// unambiguous; returns the pair count.
uint32_t pair_vertices(ViewWork& w, uint32_t na, uint32_t nb) {
    uint32_t n = 0;
    for (uint32_t bi = 0; bi < nb; ++bi) {
        const FgSrcVertex& b = w.b[bi];
        w.pair_of[bi] = -1;
        uint32_t nearest = UINT32_MAX;
        float best = INFINITY, second = INFINITY;
        uint32_t candidates = 0;
        for (uint32_t ai = first_with_key(w.a, na, b.key); ai < na && w.a[ai].key == b.key; ++ai) {
            const float d = distance(w.a[ai].pos, b.pos);
            ++candidates;
            // The first candidate is taken whatever its distance, so `nearest` is a valid index
            // whenever there was a candidate.
            if (nearest == UINT32_MAX || d < best) {
                second = best;
                best = d;
                nearest = ai;
            } else if (d < second) {
                second = d;
            }
        }
        // With several candidates the nearest must be at most half as far as the runner-up: 2
        // against 5 passes, 3 against 5 does not. A lone candidate passes at any distance, leaving
        // wrong pairs to the consensus. The negated test also rejects NaN.
        if (candidates == 0 || (candidates > 1 && !(best <= 0.5f * second))) continue;
        for (int c = 0; c < 3; ++c) {
            w.src[n][c] = w.a[nearest].pos[c];
            w.dst[n][c] = b.pos[c];
        }
        w.h[n] = b.h;
        w.b_index[n] = bi;
        // Lets mark_view get from a gathered vertex to its pair; skipped vertices keep the -1 set
        // above.
        w.pair_of[bi] = static_cast<int32_t>(n);
        ++n;
    }
    return n;
}

// Approximates the median with a histogram instead of a sort, so the result is the middle of a bin
// and may be off by about half a bin width.
double median_depth(const FgSrcVertex* v, uint32_t n) {
    if (n == 0) return 0;
    double lo = v[0].pos[2], hi = v[0].pos[2];
    for (uint32_t i = 1; i < n; ++i) {
        lo = std::min(lo, static_cast<double>(v[i].pos[2]));
        hi = std::max(hi, static_cast<double>(v[i].pos[2]));
    }
    // With equal depths there is no span to divide by, and that depth is the answer.
    if (!(lo < hi)) return lo;
    uint32_t bins[kDepthBins] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const auto bin = static_cast<int>((v[i].pos[2] - lo) / (hi - lo) * kDepthBinSpan);
        ++bins[std::clamp(bin, 0, kDepthBins - 1)];
    }
    uint32_t running = 0;
    for (int k = 0; k < kDepthBins; ++k) {
        running += bins[k];
        // The first bin at which half the vertices are reached. With depths from 0 to 64 each bin
        // is 1 wide, so bin 9 returns 9.5. Doubling in 64 bits avoids overflow.
        if (2ull * running >= n) return lo + (hi - lo) * (k + 0.5) / kDepthBins;
    }
    return hi;
}

// The consensus motion of the pairs; null when no hypothesis is good enough.
const char* consensus(ViewWork& w, uint32_t n, const FgCamParams* params, FgRigid* motion) {
    if (params->iterations < 1) return kNoConsistent;
    // Seeded from the pair count alone, so the same input gives the same samples and the same
    // motion on each run.
    uint32_t s = n ^ kSeedMix;
    uint32_t best_inliers = 0;
    FgRigid best{};
    for (int32_t it = 0; it < params->iterations; ++it) {
        uint32_t idx[kSampleSize];
        for (uint32_t& i : idx) {
            s = s * kLcgMul + kLcgAdd;
            // Needs n above 0, which the caller's min_pairs test ensures for any positive minimum.
            i = (s >> kLcgDrop) % n;
        }
        // A repeated index leaves fewer than three points. The draw is dropped but still uses up
        // an iteration.
        if (idx[0] == idx[1] || idx[0] == idx[2] || idx[1] == idx[2]) continue;
        FgRigid hyp;
        if (!fit_rigid(w.src, w.dst, idx, kSampleSize, &hyp)) continue;
        const uint32_t count = count_inliers(hyp, w, n, params->inlier_px);
        // Strictly greater, so among equal counts the earliest hypothesis wins.
        if (count > best_inliers) {
            best_inliers = count;
            best = hyp;
        }
    }
    if (best_inliers < kSampleSize) return kNoConsistent;
    // Each round refits on all inliers of the motion so far, which evens out the noise of a
    // three-point sample. The second round works from the inliers of the first refit; a failed
    // refit keeps the motion as it was.
    for (uint32_t round = 0; round < kRefinements; ++round) {
        const uint32_t count = mark_inliers(best, w, n, params->inlier_px);
        FgRigid refined;
        if (count >= kSampleSize && fit_rigid(w.src, w.dst, w.inlier, count, &refined))
            best = refined;
    }
    *motion = best;
    return nullptr;
}

double turn_angle(const FgRigid& m) {
    // q[0] is the cosine of half the angle. Its absolute value is used because q and -q are the
    // same rotation, and the cap at 1 keeps a rounding excess from making acos return NaN.
    return 2 * std::acos(std::min(std::fabs(m.q[0]), 1.0));
}

double move_length(const FgRigid& m) {
    return std::sqrt(m.t[0] * m.t[0] + m.t[1] * m.t[1] + m.t[2] * m.t[2]);
}

// Marks B's vertices of an accepted view.
void mark_view(const FgPrimList* b, const FgCamView& view, int8_t index, const ViewWork& w,
               uint32_t nb, const FgCamParams* params, FgVertexState* states) {
    for (uint32_t p = 0; p < b->count; ++p) {
        const FgPrim& prim = b->items[p];
        if (prim.view != view.key) continue;
        for (int v = 0; v < 3; ++v) {
            if (prim.key[v] == 0) continue;
            FgVertexState& st = states[3 * p + v];
            // Starts each keyed vertex of the view as moving with the camera. The steps below
            // change that just for a pair that the motion does not explain.
            st.status = FG_VERTEX_CAMERA;
            st.view = index;
            // The zero h does no harm, as src_cmp looks at key and position alone.
            FgSrcVertex probe{prim.key[v], {prim.pos[v][0], prim.pos[v][1], prim.pos[v][2]}, 0};
            const FgSrcVertex* at = std::lower_bound(
                w.b, w.b + nb, probe,
                [](const FgSrcVertex& x, const FgSrcVertex& y) { return src_cmp(&x, &y) < 0; });
            if (at == w.b + nb || src_cmp(at, &probe) != 0) continue;
            // Pairs are stored per gathered vertex, and gather merged the duplicates, so corners
            // shared by several primitives all arrive at the same pair.
            const int32_t pair = w.pair_of[at - w.b];
            if (pair < 0) continue;
            st.paired = 1;
            if (w.is_inlier[pair]) continue;
            const float* from = w.src[pair];
            // At depth 100 with 0.25 the limit is 26 units. A pair farther apart than that is not
            // taken as the vertex's own motion, and the vertex stays with the camera.
            const float limit = std::fabs(prim.pos[v][2]) * params->own_motion + kOwnMotionSlack;
            if (distance(from, prim.pos[v]) < limit) {
                st.status = FG_VERTEX_MOVING;
                for (int c = 0; c < 3; ++c)
                    st.prev[c] = from[c];
            }
        }
    }
}

// Fits one view; returns null when it passed, else its reason.
const char* fit_view(const FgPrimList* a, const FgPrimList* b, const FgCamParams* params,
                     FgCamView& view, int8_t index, FgVertexState* states) {
    // The view's area is taken from its first primitive in B.
    for (uint32_t p = 0; p < b->count; ++p) {
        if (b->items[p].view != view.key) continue;
        std::copy(b->items[p].area, b->items[p].area + 4, view.area);
        break;
    }
    // Its destructor releases the arrays on each return below, so one view's memory is gone before
    // the next is fitted.
    ViewWork w;
    if (!w.allocate(a->count, b->count)) return kOutOfMemory;
    // Both lists come back sorted and without duplicates, which the binary searches in
    // pair_vertices and mark_view depend on.
    const uint32_t na = gather(a, view.key, w.a);
    const uint32_t nb = gather(b, view.key, w.b);
    view.points = nb;
    const uint32_t n = pair_vertices(w, na, nb);
    // Stored before the test, so a view that fails still reports its counts.
    view.pairs = n;
    if (n < params->min_pairs) return kFewPairs;
    if (const char* failed = consensus(w, n, params, &view.motion)) return failed;
    // Marked afresh, because the last refit changed the motion after the previous marking.
    // mark_view reads these flags.
    view.inliers = mark_inliers(view.motion, w, n, params->inlier_px);
    const double median = median_depth(w.b, nb);
    // Both limits must hold: of 100 pairs at ratio 0.5 at least 50 must agree, while of 30 pairs
    // 15 would meet the ratio but the minimum of 24 still applies.
    if (static_cast<double>(n) * params->min_inlier_ratio > view.inliers ||
        view.inliers < params->min_pairs)
        return kFewInliers;
    if (turn_angle(view.motion) > params->max_turn) return kTurned;
    // The limit scales with the scene: at median depth 40 and 0.5 a move above 20 is refused.
    // Without a positive median there is no scale, and the test is skipped.
    if (median > 0 && move_length(view.motion) > median * params->max_move) return kMoved;
    view.ok = 1;
    // Runs after the last test, so a rejected view leaves no marks in `states`.
    mark_view(b, view, index, w, nb, params, states);
    return nullptr;
}

// A successful fit's last touches: vertices that did not pair in a primitive with a moving
// vertex, and keyless vertices beside placed ones, follow their neighbours.
void complete(const FgPrimList* b, FgCamFit* fit, FgVertexState* states) {
    for (uint32_t p = 0; p < b->count; ++p) {
        FgVertexState* st = states + 3 * p;
        const bool moving = st[0].status == FG_VERTEX_MOVING || st[1].status == FG_VERTEX_MOVING ||
                            st[2].status == FG_VERTEX_MOVING;
        // Changing a vertex to follow cannot affect another primitive's test, which looks for
        // moving vertices, so the order of primitives does not matter.
        if (moving)
            for (int v = 0; v < 3; ++v)
                if (st[v].status == FG_VERTEX_CAMERA && !st[v].paired)
                    st[v].status = FG_VERTEX_FOLLOW;
    }
    for (uint32_t p = 0; p < b->count; ++p) {
        FgVertexState* st = states + 3 * p;
        const int placed = (st[0].status != 0) + (st[1].status != 0) + (st[2].status != 0);
        // With none placed there is nothing to follow, and with all three placed there is nothing
        // to fill.
        if (placed == 0 || placed == 3) continue;
        // Takes the view of the last corner that has one; -1 is the starting value of a corner
        // without a view.
        const int8_t view = st[2].view >= 0   ? st[2].view
                            : st[1].view >= 0 ? st[1].view
                                              : st[0].view;
        for (int v = 0; v < 3; ++v) {
            if (st[v].status != FG_VERTEX_NONE || b->items[p].key[v] != 0) continue;
            st[v].status = FG_VERTEX_FOLLOW;
            st[v].view = view;
        }
    }
    // Counted after both passes, so each vertex is counted once under its final status and the
    // four counts add up to three per primitive.
    for (uint32_t i = 0; i < 3 * b->count; ++i) {
        switch (states[i].status) {
        case FG_VERTEX_CAMERA:
            ++fit->n_camera;
            break;
        case FG_VERTEX_MOVING:
            ++fit->n_moving;
            break;
        case FG_VERTEX_FOLLOW:
            ++fit->n_follow;
            break;
        default:
            ++fit->n_none;
            break;
        }
    }
}

} // namespace

void fg_cam_defaults(FgCamParams* params) {
    *params = FgCamParams{
        kIterations, kInlierPx, kMinInlierRatio, kMinPairs, kMaxTurn, kMaxMove, kOwnMotion, 0, 0};
}

// Orders by key, then x, y and z. h is left out, so 0 means the same key at the same place. The
// sort in gather and the search in mark_view must share this order, or the search misses vertices.
int src_cmp(const FgSrcVertex* a, const FgSrcVertex* b) {
    if (a->key != b->key) return a->key < b->key ? -1 : 1;
    for (int c = 0; c < 3; ++c)
        if (!(a->pos[c] == b->pos[c])) return a->pos[c] < b->pos[c] ? -1 : 1;
    return 0;
}

// `out` must have room for three vertices per primitive, since duplicates are removed after all
// have been written.
uint32_t gather(const FgPrimList* list, uint32_t view, FgSrcVertex* out) {
    uint32_t n = 0;
    for (uint32_t p = 0; p < list->count; ++p) {
        const FgPrim& prim = list->items[p];
        if (prim.view != view) continue;
        for (int v = 0; v < 3; ++v) {
            if (prim.key[v] == 0) continue;
            out[n++] = FgSrcVertex{
                prim.key[v], {prim.pos[v][0], prim.pos[v][1], prim.pos[v][2]}, prim.h[v]};
        }
    }
    // Brings equal vertices side by side, which the single pass below needs.
    std::sort(out, out + n,
              [](const FgSrcVertex& x, const FgSrcVertex& y) { return src_cmp(&x, &y) < 0; });
    // Corners shared by neighbouring primitives are kept once. Left in, two copies in A would be
    // equally far from a moved B vertex, and pair_vertices would reject the match as ambiguous.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (kept > 0 && out[i].key == out[kept - 1].key && out[i].pos[0] == out[kept - 1].pos[0] &&
            out[i].pos[1] == out[kept - 1].pos[1] && out[i].pos[2] == out[kept - 1].pos[2])
            continue;
        out[kept++] = out[i];
    }
    return kept;
}

void fg_quat_rotate(const double q[4], const double v[3], double out[3]) {
    double r[3][3];
    rotation_matrix(q, r);
    // `out` must not be the same array as `v`, which is still being read while `out` is written.
    for (int row = 0; row < 3; ++row)
        out[row] = r[row][0] * v[0] + r[row][1] * v[1] + r[row][2] * v[2];
}

// Finds the least-squares rotation and translation taking the chosen src points to their dst
// points. `index` lets the same arrays serve a three-point sample and the full inlier list. On
// failure it returns 0 and leaves `out` untouched.
int fit_rigid(const float (*src)[3], const float (*dst)[3], const uint32_t* index, uint32_t count,
              FgRigid* out) {
    if (count == 0) return 0;
    double cs[3] = {}, cd[3] = {};
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            cs[c] += src[index[i]][c];
            cd[c] += dst[index[i]][c];
        }
    // Centring both sets on their means removes the translation, so the rotation can be solved by
    // itself.
    for (int c = 0; c < 3; ++c) {
        cs[c] /= count;
        cd[c] /= count;
    }
    // Cross-covariance s[i][j] = sum of centred source i times centred destination j.
    double s[3][3] = {};
    for (uint32_t i = 0; i < count; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                s[r][c] += (src[index[i]][r] - cs[r]) * (dst[index[i]][c] - cd[c]);
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
    const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
    const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
    // Horn's symmetric matrix: its eigenvector with the largest eigenvalue is the quaternion of
    // the best rotation, in the order w, x, y, z.
    double n[4][4] = {
        {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
        {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
        {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
        {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    double v[4][4];
    jacobi4(n, v);
    int best = 0;
    // Largest by signed value, not by magnitude; a large negative eigenvalue belongs to a poor
    // rotation.
    for (int k = 1; k < 4; ++k)
        if (n[k][k] > n[best][best]) best = k;
    double q[4] = {v[0][best], v[1][best], v[2][best], v[3][best]};
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Written so that a NaN norm from bad input fails as well.
    if (!(norm > 0)) return 0;
    // q and -q turn alike; choosing w at 0 or above gives each motion a single form.
    const double sign = q[0] < 0 ? -1.0 : 1.0;
    for (double& e : q)
        e = e / norm * sign;
    double moved[3];
    fg_quat_rotate(q, cs, moved);
    for (int k = 0; k < 4; ++k)
        out->q[k] = q[k];
    // The translation carries the rotated source centre onto the destination centre: with no
    // rotation, centres at x 1 and x 3 give a move of 2.
    for (int c = 0; c < 3; ++c)
        out->t[c] = cd[c] - moved[c];
    return 1;
}

int fg_cam_fit(const FgPrimList* a, const FgPrimList* b, const FgCamParams* params, FgCamFit* fit,
               FgVertexState* states) {
    *fit = FgCamFit{};
    fit->reproject = params->reproject;
    fit->prims = b->count;
    if (b->count == 0) {
        fit->reason = kNoProjections;
        return 0;
    }
    // `states` must hold three entries per primitive of B. They are set before the views are
    // looked at, so the later failures leave valid entries behind.
    for (uint32_t i = 0; i < 3 * b->count; ++i)
        states[i] = FgVertexState{FG_VERTEX_NONE, -1, 0, {0, 0, 0}};

    uint32_t keys[FG_MAX_VIEWS] = {}, keyed_prims[FG_MAX_VIEWS] = {}, views = 0;
    for (uint32_t p = 0; p < b->count; ++p) {
        // A primitive without any key cannot be paired, so it neither opens a view nor counts
        // towards one.
        if (!keyed(b->items[p])) continue;
        const uint32_t key = b->items[p].view;
        uint32_t v = 0;
        while (v < views && keys[v] != key)
            ++v;
        if (v == views) {
            // One view too many fails the whole fit before any view is tried.
            if (views == FG_MAX_VIEWS) {
                fit->reason = kTooManyViews;
                return 0;
            }
            keys[views++] = key;
        }
        ++keyed_prims[v];
    }
    if (views == 0) {
        fit->reason = kNoProjections;
        return 0;
    }
    fit->views = views;

    bool failed = false, any_ok = false;
    for (uint32_t v = 0; v < views; ++v) {
        FgCamView& view = fit->view[v];
        view.key = keys[v];
        view.reason = fit_view(a, b, params, view, static_cast<int8_t>(v), states);
        if (view.reason == nullptr) {
            any_ok = true;
        } else if (keyed_prims[v] >= params->min_pairs) {
            failed = true;
            if (fit->reason == nullptr) fit->reason = view.reason;
        }
    }
    // One failed larger view sinks the whole fit, unless keep_partial is set and another view
    // passed.
    if (failed && !(params->keep_partial && any_ok)) {
        // Withdraws the marks of views that did pass. The status alone is reset, so it must be
        // read before the other fields.
        for (uint32_t i = 0; i < 3 * b->count; ++i)
            states[i].status = FG_VERTEX_NONE;
        return 0;
    }
    fit->ok = 1;
    // Runs after all views are fitted, because it builds on their marks and counts the final
    // statuses.
    complete(b, fit, states);
    return 1;
}
