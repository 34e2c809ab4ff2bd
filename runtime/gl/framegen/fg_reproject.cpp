// Depth reprojection's arithmetic: which triangles of a real frame are placed in depth and how a
// view's camera moves them, kept apart from the OpenGL side so that every rule can be checked on
// plain records.
#include "gl/framegen/fg_reproject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The code sorts triangles into depth-map classes, each result carrying inverse depths, a class
// and a view. Newer triangles are judged by their vertex states; older ones look their vertices up
// in a map of the newer frame, so rp_vm_build must run before rp_classify_older. rp_pz_scale and
// rp_intrinsics derive the depth scale and view projection from the triangles, and the affine
// functions turn a view's fitted motion into matrices. The vertex, lookup and ratio arrays are
// file-wide scratch memory kept between calls until rp_arrays_free, so calls that use them must
// not overlap.
float* s_rp_v = nullptr;
uint64_t s_rp_vcap = 0;

namespace {

// Vertex lookup of the older map: a newer vertex's key with its status and view.
struct RpVmEntry {
    // Must stay the first member: rp_vm_cmp reads the key from the start of the entry.
    uint32_t key;
    uint8_t status;
    int8_t view;
};

RpVmEntry* s_rp_vm = nullptr;
uint32_t s_rp_vmcap = 0;
uint32_t s_rp_vmn = 0;
float* s_rp_pzr = nullptr;
uint32_t s_rp_pzr_cap = 0;

constexpr int kMinScaleValues = 16;
constexpr double kOwnMotionShare = 0.04;
constexpr float kNeedleBox = 48.0f;
constexpr float kHudMatchFraction = 0.5f;
constexpr float kObjectBoxW = 96.0f, kObjectBoxH = 64.0f;
constexpr float kOverlayBoxW = 160.0f, kOverlayBoxH = 120.0f;
constexpr float kUnplacedThin = 24.0f;
// Stands for a depth of a million, very far but still above zero.
constexpr float kFarInverseDepth = 0.000001f;
constexpr float kLeastZ = 1.0f;
constexpr uint64_t kFirstVertexFloats = 0x50000;
constexpr int kQuadVertices = 6;

// Grows a scratch array to `need` elements.
template <typename T> bool grow(T*& items, uint32_t& cap, uint64_t need) {
    // The array never shrinks, and on failure the old one stays valid with its old capacity.
    if (need <= cap) return true;
    if (need > UINT32_MAX) return false;
    void* p = fg_realloc(items, need * sizeof(T));
    if (p == nullptr) return false;
    items = static_cast<T*>(p);
    cap = static_cast<uint32_t>(need);
    return true;
}

// A key of 0 means none; one keyed vertex is enough to make a triangle keyed.
bool keyless(const FgPrim& p) {
    return p.key[0] == 0 && p.key[1] == 0 && p.key[2] == 0;
}

float view_area(const FgCamFit* fit, int v) {
    // A missing fit or a view out of range has area 0, which fails any positive least area.
    if (fit == nullptr || v < 0 || static_cast<uint32_t>(v) >= std::min(fit->views, FG_MAX_VIEWS))
        return 0.0f;
    const float* a = fit->view[v].area;
    return (a[2] - a[0]) * (a[3] - a[1]);
}

bool view_ok(const FgCamFit* fit, int v) {
    return fit != nullptr && v >= 0 &&
           static_cast<uint32_t>(v) < std::min(fit->views, FG_MAX_VIEWS) && fit->view[v].ok;
}

// The first fit view whose key is the primitive's view (and, with `need_ok`, that is usable).
int view_of_key(const FgCamFit* fit, uint32_t key, bool need_ok) {
    if (fit == nullptr) return -1;
    for (uint32_t v = 0; v < std::min(fit->views, FG_MAX_VIEWS); ++v)
        if (fit->view[v].key == key && (!need_ok || fit->view[v].ok)) return static_cast<int>(v);
    return -1;
}

RpTri flat(int cls) {
    return RpTri{{0.0f, 0.0f, 0.0f}, cls, 0};
}

RpTri far_in(int view) {
    return RpTri{{kFarInverseDepth, kFarInverseDepth, kFarInverseDepth}, RP_FAR, view};
}

// Callers have checked that each z is at least 1, so the division is sound. Inverse depth is
// stored because it varies linearly across the screen, unlike depth.
RpTri placed_at(const FgPrim& p, int view) {
    RpTri t{{}, RP_PLACED, view};
    for (int k = 0; k < 3; ++k)
        t.iz[k] = 1.0f / p.pos[k][2];
    return t;
}

// Class 1 from the depth notes of a keyless triangle, scaled into camera space.
RpTri noted_at(const FgPrim& p, float pz, int view) {
    RpTri t{{}, RP_PLACED, view};
    // The scale is camera z over noted depth, so the product is camera z again.
    for (int k = 0; k < 3; ++k)
        t.iz[k] = 1.0f / (p.depth[k] * pz);
    return t;
}

bool depths_noted(const FgPrim& p) {
    return p.depth[0] >= kLeastZ && p.depth[1] >= kLeastZ && p.depth[2] >= kLeastZ;
}

const RpVmEntry* vm_find(uint32_t key) {
    // An empty map may have no array at all, so it is not searched.
    if (s_rp_vmn == 0) return nullptr;
    const RpVmEntry probe{key, 0, -1};
    return static_cast<const RpVmEntry*>(
        std::bsearch(&probe, s_rp_vm, s_rp_vmn, sizeof(RpVmEntry), rp_vm_cmp));
}

// The fitted motion of a view; null when the fit is missing or the view is not one of its own.
const FgRigid* motion_of(const FgCamFit* fit, int view) {
    if (fit == nullptr || view < 0 || static_cast<uint32_t>(view) >= fit->views ||
        static_cast<uint32_t>(view) >= FG_MAX_VIEWS)
        return nullptr;
    return &fit->view[view].motion;
}

} // namespace

void rp_box(const FgPrim* p, float* w, float* h) {
    *w = std::max({p->sx[0], p->sx[1], p->sx[2]}) - std::min({p->sx[0], p->sx[1], p->sx[2]});
    *h = std::max({p->sy[0], p->sy[1], p->sy[2]}) - std::min({p->sy[0], p->sy[1], p->sy[2]});
}

// ---- View motion ----

int fg_view_affine(const FgCamFit* fit, int view, double f, float rotation[9],
                   float translation[3]) {
    const FgRigid* motion = motion_of(fit, view);
    if (motion == nullptr) return 0;
    const FgRigid& m = *motion;
    double full[3][3], part[3][3];
    fg_rotation_matrix(m.q, full);
    fg_partial_rotation(m.q, f, part);
    // The matrix is the partial rotation times the transposed full one, which undoes the full
    // rotation. A newer point p thus becomes part × fullᵀ × (p - t) + f × t: first back to the
    // older frame, then forward by the share f.
    double r[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += part[i][k] * full[j][k];
    for (int i = 0; i < 3; ++i) {
        double rt = 0.0;
        for (int k = 0; k < 3; ++k) {
            rt += r[i][k] * m.t[k];
            rotation[3 * i + k] = static_cast<float>(r[i][k]);
        }
        // This is f × t less the rotated t, the constant part of that formula.
        translation[i] = static_cast<float>(f * m.t[i] - rt);
    }
    return 1;
}

// Older points need no undoing, so this is just the partial rotation and f × t; a share of 0 adds
// no translation.
int fg_view_affine_older(const FgCamFit* fit, int view, double f, float rotation[9],
                         float translation[3]) {
    const FgRigid* motion = motion_of(fit, view);
    if (motion == nullptr) return 0;
    const FgRigid& m = *motion;
    double part[3][3];
    fg_partial_rotation(m.q, f, part);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            rotation[3 * i + k] = static_cast<float>(part[i][k]);
        translation[i] = static_cast<float>(f * m.t[i]);
    }
    return 1;
}

// ---- Depth scale, independent motion, needles ----

float rp_pz_scale(const FgPrimList* prims) {
    // No list or no memory gives the neutral scale 1, as do too few ratios below.
    if (prims == nullptr || !grow(s_rp_pzr, s_rp_pzr_cap, uint64_t{3} * prims->count)) return 1.0f;
    uint32_t n = 0;
    for (uint32_t i = 0; i < prims->count; ++i) {
        const FgPrim& p = prims->items[i];
        for (int k = 0; k < 3; ++k)
            if (p.key[k] != 0 && p.pos[k][2] >= kLeastZ && p.depth[k] >= kLeastZ)
                s_rp_pzr[n++] = p.pos[k][2] / p.depth[k];
    }
    if (n < kMinScaleValues) return 1.0f;
    std::qsort(s_rp_pzr, n, sizeof(float), rp_float_cmp);
    // The median ignores stray ratios that would pull a mean. For 16 values it is the ninth
    // smallest.
    return s_rp_pzr[n / 2];
}

// Moves each newer vertex back to the older frame by its view's camera motion and compares it with
// the recorded earlier position. The result is 1 when all three vertices are moving and at least
// one is off by more than the camera explains; without a fitted motion it is 0.
int rp_is_car(const FgPrim* prims, const FgVertexState* states, const FgCamFit* fit, uint32_t i) {
    if (prims == nullptr || states == nullptr) return 0;
    for (int k = 0; k < 3; ++k) {
        const FgVertexState& s = states[3 * i + k];
        if (s.status != FG_VERTEX_MOVING || s.view < 0) return 0;
    }
    bool own = false;
    for (int k = 0; k < 3; ++k) {
        const FgVertexState& s = states[3 * i + k];
        float r[9], t[3];
        if (!fg_view_affine(fit, s.view, 0.0, r, t)) return 0;
        const float* pos = prims[i].pos[k];
        float len2 = 0.0f;
        for (int c = 0; c < 3; ++c) {
            const float d = r[3 * c] * pos[0] + r[3 * c + 1] * pos[1] + r[3 * c + 2] * pos[2] +
                            t[c] - s.prev[c];
            len2 += d * d;
        }
        // The allowance grows with distance: at z = 99 it is 4 units.
        const float limit = static_cast<float>(kOwnMotionShare) * (std::fabs(pos[2]) + 1.0f);
        if (std::sqrt(len2) > limit) own = true;
    }
    return own ? 1 : 0;
}

void fg_hud_match(const FgPrimList* newer, const FgPrimList* older, float tolerance,
                  uint8_t* flags) {
    if (newer == nullptr || flags == nullptr) return;
    // Cleared first, so a missing older list or a failed allocation leaves every flag at 0.
    std::fill(flags, flags + newer->count, uint8_t{0});
    if (older == nullptr || newer->count == 0) return;
    const uint64_t n = uint64_t{3} * newer->count;
    auto* x = static_cast<float*>(fg_realloc(nullptr, n * sizeof(float)));
    auto* y = static_cast<float*>(fg_realloc(nullptr, n * sizeof(float)));
    if (x != nullptr && y != nullptr) {
        for (uint32_t i = 0; i < newer->count; ++i)
            for (int k = 0; k < 3; ++k) {
                x[3 * i + k] = newer->items[i].sx[k];
                y[3 * i + k] = newer->items[i].sy[k];
            }
        // Works on copies of the screen positions. A small triangle whose copy comes back changed
        // was matched to one elsewhere and is flagged; one that did not move stays 0.
        fg_hud_lerp(newer, older, kHudMatchFraction, x, y, tolerance);
        for (uint32_t i = 0; i < newer->count; ++i) {
            const FgPrim& p = newer->items[i];
            float w = 0.0f, h = 0.0f;
            rp_box(&p, &w, &h);
            if (w > kNeedleBox || h > kNeedleBox) continue;
            for (int k = 0; k < 3; ++k)
                if (!(x[3 * i + k] == p.sx[k]) || !(y[3 * i + k] == p.sy[k])) flags[i] = 1;
        }
    }
    fg_free(x);
    fg_free(y);
}

int rp_float_cmp(const void* a, const void* b) {
    const float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
    // Compared rather than subtracted, as a small fraction cut to int would read as equal.
    return x < y ? -1 : (x > y ? 1 : 0);
}

int rp_vm_cmp(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    // A difference of two unsigned keys could wrap and give the wrong sign.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// ---- Depth-map classes ----

void rp_intrinsics(const FgPrimList* prims, const FgVertexState* states, RpViews out) {
    double sum[FG_MAX_VIEWS][3] = {};
    uint32_t count[FG_MAX_VIEWS] = {};
    for (uint32_t i = 0; prims != nullptr && states != nullptr && i < prims->count; ++i) {
        const FgPrim& p = prims->items[i];
        for (int k = 0; k < 3; ++k) {
            const FgVertexState& s = states[3 * i + k];
            const float z = p.pos[k][2], h = p.h[k];
            // Only vertices that follow the camera and have a usable depth and scale say where the
            // view's centre is.
            if (s.status != FG_VERTEX_CAMERA || s.view < 0 ||
                static_cast<uint32_t>(s.view) >= FG_MAX_VIEWS || !(z >= kLeastZ) || !(h > 0.0f))
                continue;
            // Solves sx = centre + x × h / z for the centre: sx = 400, x = 10, h = 500 and z = 50
            // give 300. The mean over the view evens out small errors.
            sum[s.view][0] += p.sx[k] - p.pos[k][0] * h / z;
            sum[s.view][1] += p.sy[k] - p.pos[k][1] * h / z;
            sum[s.view][2] += h;
            ++count[s.view];
        }
    }
    for (uint32_t v = 0; v < FG_MAX_VIEWS; ++v) {
        if (count[v] == 0) {
            // The 0 in the fourth place marks a view without samples, which rp_classify_newer will
            // not use.
            out[v][0] = out[v][1] = out[v][3] = 0.0f;
            out[v][2] = 1.0f;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            out[v][c] = static_cast<float>(sum[v][c] / count[v]);
        out[v][3] = 1.0f;
    }
}

float rp_largest_area(const FgCamFit* fit) {
    float m = 0.0f;
    for (uint32_t v = 0; fit != nullptr && v < std::min(fit->views, FG_MAX_VIEWS); ++v)
        m = std::max(m, view_area(fit, static_cast<int>(v)));
    return m;
}

// The rules run from strongest to weakest evidence: vertices anchored to the camera, then noted
// depths of a keyless triangle, then object or far for keyed ones, and last needle or screen. An
// earlier rule that fails its view or area test lets the later ones decide.
RpTri rp_classify_newer(const RpNewerInputs* in, uint32_t i) {
    const FgPrim& p = in->prims->items[i];
    const FgVertexState* st = in->states + 3 * uint64_t{i};
    const auto has_view = [&](int v) {
        return v >= 0 && v < static_cast<int>(FG_MAX_VIEWS) && in->views[v][3] == 1.0f;
    };
    // The motion test covers the whole triangle, so its answer is kept here and worked out at most
    // once.
    int car = -1;
    const auto anchored = [&](int k) {
        if (!(p.pos[k][2] >= kLeastZ)) return false;
        if (st[k].status == FG_VERTEX_CAMERA) return true;
        if (st[k].status != FG_VERTEX_MOVING) return false;
        if (car < 0) car = rp_is_car(in->prims->items, in->states, in->fit, i);
        // A moving vertex still counts as anchored when the camera's motion explains the triangle.
        return car == 0;
    };
    int v = -1;
    int n_anchored = 0;
    bool one_view = true;
    for (int k = 0; k < 3; ++k) {
        if (!anchored(k)) continue;
        ++n_anchored;
        if (v < 0)
            v = st[k].view;
        else if (st[k].view != v)
            one_view = false;
    }
    // Camera-anchored.
    if (n_anchored == 3 && one_view && v >= 0 && has_view(v) && view_ok(in->fit, v) &&
        view_area(in->fit, v) >= in->small_area)
        return placed_at(p, v);
    // Depth-noted.
    if (keyless(p) && depths_noted(p)) {
        const int k = view_of_key(in->fit, p.view, true);
        if (k >= 0 && has_view(k) && view_area(in->fit, k) >= in->small_area)
            return noted_at(p, in->pz, k);
    }
    // A keyed triangle anchored in a view that is too small goes on to the needle or screen class.
    if (!keyless(p) && (v < 0 || view_area(in->fit, v) >= in->small_area)) {
        float w = 0.0f, h = 0.0f;
        rp_box(&p, &w, &h);
        // Up to 96 × 64 pixels it is taken as an object; a larger one goes far away if a usable
        // view is found.
        if (w <= kObjectBoxW && h <= kObjectBoxH) return flat(RP_OBJECT);
        // With no anchored vertex, the first vertex that names a view supplies it.
        int vf = v;
        for (int k = 0; k < 3 && vf < 0; ++k)
            if (st[k].view >= 0) vf = st[k].view;
        if (vf >= 0 && has_view(vf) && view_ok(in->fit, vf)) return far_in(vf);
        return flat(RP_OBJECT);
    }
    return flat(in->needles != nullptr && in->needles[i] ? RP_NEEDLE : RP_SCREEN);
}

bool rp_vm_build(const FgPrimList* newer, const FgVertexState* states) {
    // Emptied before anything can fail, so entries of an earlier frame are not found after an
    // early return.
    s_rp_vmn = 0;
    if (newer == nullptr || !grow(s_rp_vm, s_rp_vmcap, uint64_t{3} * newer->count)) return false;
    for (uint32_t i = 0; states != nullptr && i < newer->count; ++i)
        for (int k = 0; k < 3; ++k) {
            const uint32_t key = newer->items[i].key[k];
            if (key == 0) continue;
            const FgVertexState& s = states[3 * i + k];
            s_rp_vm[s_rp_vmn++] = RpVmEntry{key, s.status, s.view};
        }
    // Sorting is what bsearch relies on. A vertex used by several triangles is stored once per
    // use, and a lookup may return any of these entries.
    std::qsort(s_rp_vm, s_rp_vmn, sizeof(RpVmEntry), rp_vm_cmp);
    return true;
}

RpTri rp_classify_older(const FgPrim* p, const FgCamFit* fit, float pz, float least_area) {
    if (p->key[0] != 0) {
        int first = -1;
        bool passed = true;
        for (int k = 0; k < 3 && passed; ++k) {
            if (p->key[k] == 0 || !(p->pos[k][2] >= kLeastZ)) {
                passed = false;
                break;
            }
            const RpVmEntry* e = vm_find(p->key[k]);
            // One moving vertex settles the class at once, whatever the vertices after it say.
            if (e != nullptr && e->status == FG_VERTEX_MOVING) {
                // Own motion: not placed in depth.
                float w = 0.0f, h = 0.0f;
                rp_box(p, &w, &h);
                const int j = view_of_key(fit, p->view, true);
                if ((w > kObjectBoxW || h > kObjectBoxH) && j >= 0) return far_in(j);
                return flat(RP_OBJECT);
            }
            // A vertex absent from the newer frame takes the view that matches the triangle's own
            // key, usable or not; view_ok decides later.
            const int view = e != nullptr ? e->view : view_of_key(fit, p->view, false);
            // All three vertices have to agree on one view.
            if (view < 0 || (k > 0 && view != first)) passed = false;
            if (k == 0) first = view;
        }
        if (passed && first <= 3 && view_ok(fit, first) && view_area(fit, first) >= least_area)
            return placed_at(*p, first);
        return flat(RP_SCREEN);
    }
    if (keyless(*p) && depths_noted(*p)) {
        const int k = view_of_key(fit, p->view, true);
        // Unlike for newer triangles, a view that is too small ends in the screen class directly.
        if (k >= 0) return view_area(fit, k) >= least_area ? noted_at(*p, pz, k) : flat(RP_SCREEN);
    }
    return flat(RP_SCREEN);
}

bool rp_overlay_rect(int32_t width, int32_t height) {
    return static_cast<float>(width) <= kOverlayBoxW && static_cast<float>(height) <= kOverlayBoxH;
}

// A keyless needle is never an overlay. Otherwise a keyless box of up to 160 × 120 is one, and so
// is any triangle whose area rectangle is smaller than the limit.
bool rp_overlay_triangle(const FgPrim* p, float small_area, bool needle) {
    if (keyless(*p) && needle) return false;
    float w = 0.0f, h = 0.0f;
    rp_box(p, &w, &h);
    if (keyless(*p) && w <= kOverlayBoxW && h <= kOverlayBoxH) return true;
    const float aw = p->area[2] - p->area[0], ah = p->area[3] - p->area[1];
    // An empty or inverted area would pass the size test, so both sides must be positive.
    return aw > 0.0f && ah > 0.0f && aw * ah < small_area;
}

// ---- Depth-map vertex array ----

bool rp_push_vertex(uint64_t* count, float x, float y, float iz, float cls, float view) {
    // The count is in vertices and the capacity in floats.
    const uint64_t at = *count * kRpVertexFloats;
    if (at + kRpVertexFloats > s_rp_vcap) {
        const uint64_t cap = s_rp_vcap == 0 ? kFirstVertexFloats : s_rp_vcap * 2;
        void* p = fg_realloc(s_rp_v, cap * sizeof(float));
        // The array and the count stay as they were, so the vertices pushed so far can still be
        // used.
        if (p == nullptr) return false;
        s_rp_v = static_cast<float*>(p);
        s_rp_vcap = cap;
    }
    float* v = s_rp_v + at;
    v[0] = x;
    v[1] = y;
    v[2] = iz;
    v[3] = cls;
    v[4] = view;
    ++*count;
    return true;
}

// Two triangles share the diagonal from (x1, y0) to (x0, y1). On failure, vertices already pushed
// remain in the count.
int rp_push_quad(uint64_t* count, float x0, float y0, float x1, float y1) {
    const float corners[kQuadVertices][2] = {{x0, y0}, {x1, y0}, {x0, y1},
                                             {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& c : corners)
        if (!rp_push_vertex(count, c[0], c[1], 0.0f, RP_SCREEN, 0.0f)) return 0;
    return 1;
}

void rp_arrays_free() {
    fg_free(s_rp_v);
    s_rp_v = nullptr;
    s_rp_vcap = 0;
    fg_free(s_rp_vm);
    s_rp_vm = nullptr;
    // The entry count goes to 0 too, so vm_find does not search the freed map.
    s_rp_vmcap = s_rp_vmn = 0;
    fg_free(s_rp_pzr);
    s_rp_pzr = nullptr;
    s_rp_pzr_cap = 0;
}

// ---- Switches ----

int rp_debug_from(const char* value) {
    // Text that is not a number gives 0, the same as no value.
    return value != nullptr ? std::atoi(value) : 0;
}

int rp_noprev_from(const char* value) {
    // Only the first character counts: "1" and "off" both switch it on, "0" and "01" do not.
    return value != nullptr && value[0] != '\0' && value[0] != '0' ? 1 : 0;
}

// ---- The tick's check ----

double fg_unplaced_share(const FgPrimList* prims, const int32_t* prim_of, uint32_t commands,
                         const FgCamFit* fit) {
    // Dividing by the largest view's area makes the sum a share of the picture; without a view
    // there is nothing to compare with and the result is 0.
    const double m = rp_largest_area(fit);
    if (m <= 0.0 || prims == nullptr || prim_of == nullptr) return 0.0;
    bool keyed_seen = false;
    double sum = 0.0;
    for (uint32_t c = 0; c < commands; ++c) {
        // Commands without a triangle have a negative index and are passed over.
        if (prim_of[c] < 0 || static_cast<uint32_t>(prim_of[c]) >= prims->count) continue;
        const FgPrim& p = prims->items[prim_of[c]];
        if (!keyless(p)) {
            keyed_seen = true;
            continue;
        }
        // What is drawn before the first keyed triangle is not counted, so the order of the
        // commands matters.
        if (depths_noted(p) || !keyed_seen) continue;
        float w = 0.0f, h = 0.0f;
        rp_box(&p, &w, &h);
        // Small thin pieces are left out: a 100 × 20 box is skipped, a 100 × 30 one counts.
        if (w <= kOverlayBoxW && h <= kOverlayBoxH && (w < kUnplacedThin || h < kUnplacedThin))
            continue;
        // The cross product is twice the triangle's area, with a sign for its winding, hence the
        // fabs and the half below.
        const double cross = (static_cast<double>(p.sx[1]) - p.sx[0]) * (p.sy[2] - p.sy[0]) -
                             (static_cast<double>(p.sx[2]) - p.sx[0]) * (p.sy[1] - p.sy[0]);
        sum += std::fabs(cross) / 2.0;
    }
    // Overlapping triangles each count in full, so the share can exceed 1.
    return sum / m;
}
