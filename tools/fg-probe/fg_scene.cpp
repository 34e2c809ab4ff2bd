/*
 * Builds lists of triangles for frame-generation tests. A grid is rotated and projected through
 * the current pose, a keyless quad is split along its diagonal, and both send raw triangles to
 * add, which stamps the drawing area, forms the primitive and appends it. The primitive list and
 * the world x values grow together, so one index serves both. Pose, area and motion must be set
 * before the addition they are meant for.
 */
#include "fg_scene.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kSpacingX = 200.0;
constexpr double kSpacingY = 150.0;
constexpr double kDepth = 1000.0;
constexpr double kProjection = 256.0;
constexpr double kCentreX = 160.0;
constexpr double kCentreY = 120.0;
constexpr uint32_t kFlatKind = 1;
constexpr uint32_t kShadedKind = 2;
constexpr uint32_t kQuadColour = 0x00808080u;

// The flat kind hashes both words, so its colour is part of the look; the shaded kind hashes the
// kind alone and the colour has no effect.
uint32_t look_of(uint32_t kind, uint32_t colour) {
    const uint32_t words[2] = {kind, colour};
    return fg_hash(FG_HASH_SEED, words, kind == kFlatKind ? 2 : 1);
}

struct CamVertex {
    double pos[3];
    double sx, sy;
};

} // namespace

FgScene::~FgScene() {
    fg_prims_free(&list_);
}

void FgScene::clear() {
    fg_prims_reset(&list_);
    world_x_.clear();
    next_key_ = 1;
}

bool FgScene::add(FgRawPrim raw, double world_x) {
    raw.command = list_.count;
    raw.area[0] = area_.left;
    raw.area[1] = area_.top;
    raw.area[2] = area_.right;
    raw.area[3] = area_.bottom;
    FgPrim prim;
    fg_prim_form(&raw, 0, 0, &prim);
    // World x is stored after the list has accepted the primitive, so a failed addition leaves
    // both the same length.
    if (!fg_prims_add(&list_, &prim)) return false;
    world_x_.push_back(world_x);
    return true;
}

bool FgScene::grid(int nx, int ny) {
    const double yaw = pose_.yaw_deg * std::numbers::pi / 180.0;
    const double c = std::cos(yaw), s = std::sin(yaw);
    std::vector<CamVertex> v(static_cast<size_t>(nx) * ny);
    std::vector<double> wx(v.size());
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const uint32_t k = static_cast<uint32_t>(j * nx + i);
            wx[k] = kSpacingX * (i - (nx - 1) / 2.0);
            const double px = wx[k] - pose_.tx;
            const double py = kSpacingY * (j - (ny - 1) / 2.0) - pose_.ty;
            const double pz = kDepth - pose_.tz;
            CamVertex& cv = v[k];
            // The geometry engine hands out whole camera-space coordinates.
            cv.pos[0] = std::nearbyint(c * px - s * pz);
            cv.pos[1] = std::nearbyint(py);
            cv.pos[2] = std::nearbyint(s * px + c * pz);
            // The motion is added after rounding, so a fractional step survives: with dx 0.5,
            // vertex 0 moves 0.5 and vertex 1 moves 1.0.
            if (k < move_n_) cv.pos[0] += move_dx_ * (k + 1);
            // At depth 1000, x = 200 lands at 160 + 256 × 200 / 1000 = 211.2.
            cv.sx = kCentreX + kProjection * cv.pos[0] / cv.pos[2];
            cv.sy = kCentreY + kProjection * cv.pos[1] / cv.pos[2];
        }
    }
    const uint32_t look = look_of(kShadedKind, 0);
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t d) {
        FgRawPrim raw{};
        raw.look = look;
        const uint32_t idx[3] = {a, b, d};
        for (int n = 0; n < 3; ++n) {
            const CamVertex& cv = v[idx[n]];
            // Triangles that meet at a vertex give it the same key. Keyless triangles keep key 0,
            // and grid numbering starts at 1.
            raw.key[n] = next_key_ + idx[n];
            raw.sx[n] = static_cast<float>(cv.sx);
            raw.sy[n] = static_cast<float>(cv.sy);
            for (int e = 0; e < 3; ++e)
                raw.pos[n][e] = static_cast<float>(cv.pos[e]);
            raw.h[n] = static_cast<float>(kProjection);
        }
        return add(raw, (wx[a] + wx[b] + wx[d]) / 3.0);
    };
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            const auto at = [&](int x, int y) { return static_cast<uint32_t>(y * nx + x); };
            if (!triangle(at(i, j), at(i + 1, j), at(i, j + 1))) return false;
            if (!triangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1))) return false;
        }
    }
    // A first 9 × 7 grid uses keys 1 to 63, so the next one starts at 64 and shares none.
    next_key_ += static_cast<uint32_t>(v.size());
    return true;
}

bool FgScene::keyless(float x, float y, float w, float h) {
    const float xs[2][3] = {{x, x + w, x}, {x + w, x + w, x}};
    const float ys[2][3] = {{y, y, y + h}, {y, y + h, y + h}};
    for (int t = 0; t < 2; ++t) {
        FgRawPrim raw{};
        raw.look = look_of(kFlatKind, kQuadColour);
        for (int n = 0; n < 3; ++n) {
            raw.sx[n] = xs[t][n];
            raw.sy[n] = ys[t][n];
        }
        if (!add(raw, std::numeric_limits<double>::quiet_NaN())) return false;
    }
    return true;
}
