/*
 * Projects vertices to screen coordinates in the console's integer arithmetic, with host options
 * layered on top: a scaled focal length, a horizontal squash for wide displays and a replacement
 * camera pose. The setters write one process-wide record that the projection reads afresh for each
 * vertex, so a change applies from the next vertex on. A projection transforms the vertex, updates
 * MAC, IR and the SZ and SXY queues with their flag bits, then passes finer positions to the PGXP
 * and geometry-correction records. While the replay sandbox is active the registers are still
 * written, but the depth statistics, PGXP pushes and post-effect publication are skipped.
 */
#include "psx/geometry/gte_projection.h"

#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp_gte.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_tags.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/ports/psx_netplay.h"
#include "util/util_toml.h"

#include <psx_gte.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <toml.hpp>

namespace {

struct DomeProbeRecord {
    uint32_t site;
    // Zero marks a free slot, so clearing the whole array to zero bytes empties the probe.
    uint32_t count;
    uint32_t max_sz;
};
constexpr int kDomeProbeSlots = 48;
constexpr int kDomeCallSiteSlots = 32;
constexpr double kFovScaleMax = 8.0;

// The projection's widescreen and field-of-view settings, the render pose the host hands in
// (process state) and the depth samples and dome probe the diagnostics read.
struct GteProjectionRecord {
    struct {
        // Horizontal squash as a fraction. Equal terms mean off, and both stay positive because
        // the setter falls back to 1/1.
        int64_t s_ws_xnum = 1, s_ws_xden = 1;
        int64_t s_h_scale_num = 1, s_h_scale_den = 1;
        int s_ws_suppress = 0;
        // An SZ3 equal to or above this counts as far, both for the squash exemption and for the
        // dome widening.
        int s_ws_far_threshold = 900;
        int s_ws_dome_on = 0;
        int64_t s_ws_dome_num = 1, s_ws_dome_den = 1;
        // Stored with the top three address bits cleared; is_dome_site masks its argument the same
        // way before comparing.
        uint32_t s_ws_dome_call_sites[kDomeCallSiteSlots]{};
        int s_ws_dome_call_sites_n = 0;
        GteRenderPose s_render_pose{};
        // Derived from the pose when it is set: true for a present pose whose rotation is not the
        // identity.
        bool s_render_rotate = false;
        // Second copy of the pose's view vector, and the one the projection reads. Both setters
        // keep the two copies equal.
        int32_t s_render_view[3] = {0, 0, 0};
        bool s_netplay_fov_warned = false;
    } process;
    struct {
        int s_dome_probe_on = 0;
        int s_dome_probe_thr = 4000;
        DomeProbeRecord s_dome_probe[kDomeProbeSlots]{};
        // The minimum starts at the largest int so that the first sample replaces it.
        int s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0, s_ws_sz_n = 0, s_ws_sz_far = 0;
    } stats;
};
constinit GteProjectionRecord g_gte_projection;

// The reciprocal table of the divider, fixed by the console.
constexpr std::array<uint8_t, 257> s_gte_div_table = [] {
    std::array<uint8_t, 257> table{};
    for (int i = 0; i < 256; ++i) {
        // Rounded reciprocal less 0x101, which the divider adds back. Entry 0 is 1024, then 1025 /
        // 2 = 512, less 257 = 255; entry 255 comes to 0.
        const int v = ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101;
        table[i] = static_cast<uint8_t>(std::max(0, v));
    }
    table[256] = 0;
    return table;
}();

// Unsigned Newton-Raphson reciprocal division of the console, saturated at 0x1FFFF.
uint32_t unr_divide(uint32_t h, uint16_t sz3) {
    const int z = std::countl_zero(sz3);
    const uint64_t n = uint64_t{h} << z;
    const uint64_t d = uint64_t{sz3} << z;
    // Rounding can carry the index to 256: d = 0xFFFF gives (0x7FC0 + 0x40) >> 7. That is why the
    // table has 257 entries.
    const uint64_t u = s_gte_div_table[((d & 0x7FC0) + 0x40) >> 7] + 0x101u;
    const uint64_t d2 = (0x2000080u - d * u) >> 8;
    const uint64_t d3 = (0x80u + d2 * u) >> 8;
    return static_cast<uint32_t>(std::min<uint64_t>(0x1FFFF, (n * d3 + 0x8000u) >> 16));
}

bool is_dome_site(uint32_t call_site) {
    // A MIPS call returns 8 bytes past the jump, after its delay slot, so subtracting 8 gives the
    // address of the call itself. Masking makes the memory segments equal: 0x80012348 becomes
    // 0x00012340.
    const uint32_t call = (call_site - 8) & 0x1FFFFFFFu;
    for (int i = 0; i < g_gte_projection.process.s_ws_dome_call_sites_n; ++i)
        if (g_gte_projection.process.s_ws_dome_call_sites[i] == call) return true;
    return false;
}

// Multiplies before dividing to keep precision and truncates toward zero: -10 at 3/4 gives -7. The
// denominator must not be zero.
int64_t scale_ratio(int64_t value, int64_t num, int64_t den) {
    return value * num / den;
}

// Lives for one vertex, so a vertex that passes through both the squash and the dome branch is
// counted once.
struct WsVertexNote {
    bool sampled = false;
    bool counted_far = false;
};

void sample_sz(WsVertexNote& note, uint16_t sz3) {
    if (note.sampled || gte_replay_sandbox_active()) return;
    note.sampled = true;
    g_gte_projection.stats.s_ws_sz_min = std::min<int>(g_gte_projection.stats.s_ws_sz_min, sz3);
    g_gte_projection.stats.s_ws_sz_max = std::max<int>(g_gte_projection.stats.s_ws_sz_max, sz3);
    ++g_gte_projection.stats.s_ws_sz_n;
}

void count_far(WsVertexNote& note) {
    if (note.counted_far || gte_replay_sandbox_active()) return;
    note.counted_far = true;
    ++g_gte_projection.stats.s_ws_sz_far;
}

// Applies the widescreen x rules to the horizontal product; returns the ratio applied.
void widescreen_x(int64_t& p, uint16_t sz3, uint32_t call_site, int64_t& num, int64_t& den) {
    // Stays 1/1 unless a rule below fires. The caller hands this ratio to the PGXP projection so
    // that the precise x gets the same scaling as the integer x.
    num = den = 1;
    // The presenter is asked only when the squash or the dome is switched on; a native 4:3 picture
    // then turns both rules off.
    const bool native43 =
        (g_gte_projection.process.s_ws_xnum != g_gte_projection.process.s_ws_xden ||
         g_gte_projection.process.s_ws_dome_on) &&
        gpu_ws_present_native_43();
    const bool squash =
        g_gte_projection.process.s_ws_xnum != g_gte_projection.process.s_ws_xden && !native43;
    const bool dome_ready =
        g_gte_projection.process.s_ws_dome_on &&
        g_gte_projection.process.s_ws_dome_num != g_gte_projection.process.s_ws_dome_den &&
        !native43;
    const bool far = sz3 >= g_gte_projection.process.s_ws_far_threshold;
    WsVertexNote note;

    // A vertex reaches the dome rule in three ways: it comes from a dome call site, the squash is
    // off, or it is far while suppression is on. A squashed vertex never gets the dome ratio as
    // well.
    bool to_dome = true;
    if (!is_dome_site(call_site) && squash) {
        if (g_gte_projection.process.s_ws_suppress) sample_sz(note, sz3);
        // Without suppression everything is squashed; with it, far vertices keep their full width.
        if (!g_gte_projection.process.s_ws_suppress || !far) {
            p = scale_ratio(p, g_gte_projection.process.s_ws_xnum,
                            g_gte_projection.process.s_ws_xden);
            num = g_gte_projection.process.s_ws_xnum;
            den = g_gte_projection.process.s_ws_xden;
            to_dome = false;
        } else {
            count_far(note);
        }
    }
    if (!to_dome || !dome_ready) return;
    // Near vertices are sampled too, so the count covers all that reach this rule while far counts
    // just the widened ones.
    sample_sz(note, sz3);
    if (far) {
        p = scale_ratio(p, g_gte_projection.process.s_ws_dome_num,
                        g_gte_projection.process.s_ws_dome_den);
        count_far(note);
        num = g_gte_projection.process.s_ws_dome_num;
        den = g_gte_projection.process.s_ws_dome_den;
    }
}

void dome_probe_note(uint32_t call_site, uint16_t sz3) {
    if (!g_gte_projection.stats.s_dome_probe_on || gte_replay_sandbox_active() ||
        sz3 < g_gte_projection.stats.s_dome_probe_thr)
        return;
    // The scan runs on past a free slot so that an existing record for the site is found first.
    // Once all 48 slots are taken, new sites are dropped while known ones go on counting.
    DomeProbeRecord* free_slot = nullptr;
    for (auto& rec : g_gte_projection.stats.s_dome_probe) {
        if (rec.count == 0) {
            if (!free_slot) free_slot = &rec;
        } else if (rec.site == call_site) {
            ++rec.count;
            rec.max_sz = std::max<uint32_t>(rec.max_sz, sz3);
            return;
        }
    }
    if (!free_slot) return;
    *free_slot = DomeProbeRecord{call_site, 1, sz3};
}

// Limits a position with 16 fraction bits to the range from -4096 up to just under 4096 pixels,
// which fits in 32 bits.
int32_t clamp_pgxp(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -0x10000000, 0x0FFFFFFF));
}

// Saturates to the signed 11-bit screen range and sets the given flag bit if it had to. The limits
// themselves pass without a flag.
int16_t clamp_screen(Fenwarp::GTE::GTEState& s, int64_t v, uint32_t flag_bit) {
    if (v < -0x400) {
        s.flag |= flag_bit;
        return -0x400;
    }
    if (v > 0x3FF) {
        s.flag |= flag_bit;
        return 0x3FF;
    }
    return static_cast<int16_t>(v);
}

bool pose_is_identity(const GteRenderPose& p) {
    // Row-major with 12 fraction bits, so 4096 on the diagonal is 1.0.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (p.rotation[r * 3 + c] != (r == c ? 4096 : 0)) return false;
    return true;
}

uint32_t pack_sxy(int16_t x, int16_t y) {
    // Going through uint16_t stops the sign of x from spilling into y: (-1, 2) packs to
    // 0x0002FFFF.
    return static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}

} // namespace

uint32_t gte_fov_h(uint16_t h) {
    // Tested before netplay, so a neutral scale never triggers the warning.
    if (g_gte_projection.process.s_h_scale_num == g_gte_projection.process.s_h_scale_den) return h;
    if (h == 0) return 0;
    // During netplay H stays as the game set it, and the message is printed once per process.
    if (psx_netplay_active()) {
        if (!g_gte_projection.process.s_netplay_fov_warned) {
            g_gte_projection.process.s_netplay_fov_warned = true;
            std::fputs("fenwarp: fov_scale ignored while netplay is active\n", stderr);
        }
        return h;
    }
    const int64_t scaled = int64_t{h} * g_gte_projection.process.s_h_scale_num /
                           g_gte_projection.process.s_h_scale_den;
    // The lower bound keeps a nonzero H from becoming zero and the upper one keeps it within 16
    // bits. With a scale of 3/2, H = 320 becomes 480.
    return static_cast<uint32_t>(std::clamp<int64_t>(scaled, 1, 0xFFFF));
}

int gte_set_fov_scale(int num, int den) {
    // One bad term resets both, so the division in gte_fov_h cannot meet a zero denominator.
    if (num <= 0 || den <= 0) num = den = 1;
    g_gte_projection.process.s_h_scale_num = num;
    g_gte_projection.process.s_h_scale_den = den;
    return 1;
}

void gte_set_display_aspect(int w, int h) {
    if (w <= 0 || h <= 0) {
        g_gte_projection.process.s_ws_xnum = g_gte_projection.process.s_ws_xden = 1;
        return;
    }
    // The ratio is 4:3 over the display's aspect. For 16:9 that is 36/48, reduced to 3/4; a 4:3
    // display reduces to 1/1, which switches the squash off. The products are 64-bit so large
    // sizes cannot overflow.
    const int64_t a = 4LL * h, b = 3LL * w;
    const int64_t g = std::gcd(a, b);
    g_gte_projection.process.s_ws_xnum = a / g;
    g_gte_projection.process.s_ws_xden = b / g;
}

bool psx_projection_scale_valid(double scale) {
    return std::isfinite(scale) && scale > 0.0 && scale <= kFovScaleMax;
}

// A missing table or key gives 1.0 silently. A parse error, a wrong type or a value out of range
// ends in the catch block, which prints one line and also gives 1.0, so the caller always gets a
// usable scale.
double psx_projection_scale_load_config(const char* path) {
    try {
        const toml::value root = util_toml_parse_file(path ? path : "");
        if (!root.is_table() || !root.contains("video")) return 1.0;
        const toml::value& video = root.at("video");
        if (!video.is_table() || !video.contains("fov_scale")) return 1.0;
        const toml::value& v = video.at("fov_scale");
        double scale;
        // TOML keeps integers and floats apart, so both are accepted: 2 and 2.0 mean the same
        // here.
        if (v.is_integer())
            scale = static_cast<double>(v.as_integer());
        else if (v.is_floating())
            scale = v.as_floating();
        else
            throw std::runtime_error("must be a number");
        if (!psx_projection_scale_valid(scale)) throw std::runtime_error("must be > 0 and <= 8");
        return scale;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fenwarp: [video] fov_scale ignored (%s); using 1.0 (faithful)\n",
                     e.what());
        return 1.0;
    }
}

int gte_ws_set_suppress(int on) {
    g_gte_projection.process.s_ws_suppress = on ? 1 : 0;
    return g_gte_projection.process.s_ws_suppress;
}

void gte_ws_set_far_threshold(int value) {
    g_gte_projection.process.s_ws_far_threshold = value;
}
int gte_ws_get_far_threshold() {
    return g_gte_projection.process.s_ws_far_threshold;
}

// Reading also resets the figures, so each call covers the vertices since the previous one. Null
// pointers are skipped, and the minimum reads 0 when there were no samples.
void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far) {
    if (min) *min = g_gte_projection.stats.s_ws_sz_n == 0 ? 0 : g_gte_projection.stats.s_ws_sz_min;
    if (max) *max = g_gte_projection.stats.s_ws_sz_max;
    if (count) *count = g_gte_projection.stats.s_ws_sz_n;
    if (far) *far = g_gte_projection.stats.s_ws_sz_far;
    g_gte_projection.stats.s_ws_sz_min = 0x7FFFFFFF;
    g_gte_projection.stats.s_ws_sz_max = g_gte_projection.stats.s_ws_sz_n =
        g_gte_projection.stats.s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int on, int w, int h) {
    g_gte_projection.process.s_ws_dome_on = on ? 1 : 0;
    // The inverse of the squash, and set only for displays wider than 4:3: 16:9 gives 48/36, which
    // widens by a third. Other sizes store 1/1, which leaves the rule idle even when switched on.
    if (w > 0 && h > 0 && 4LL * h < 3LL * w) {
        g_gte_projection.process.s_ws_dome_num = 3LL * w;
        g_gte_projection.process.s_ws_dome_den = 4LL * h;
    } else {
        g_gte_projection.process.s_ws_dome_num = g_gte_projection.process.s_ws_dome_den = 1;
    }
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int n) {
    if (n < 1 || !sites) {
        g_gte_projection.process.s_ws_dome_call_sites_n = 0;
        return;
    }
    // Sites beyond the 32 slots are dropped without notice; the return type has no way to report
    // it.
    g_gte_projection.process.s_ws_dome_call_sites_n = std::min(n, kDomeCallSiteSlots);
    for (int i = 0; i < g_gte_projection.process.s_ws_dome_call_sites_n; ++i)
        g_gte_projection.process.s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
}

void gte_dome_probe(int on, int threshold) {
    g_gte_projection.stats.s_dome_probe_on = on ? 1 : 0;
    // A threshold of zero or less keeps the earlier one.
    if (threshold > 0) g_gte_projection.stats.s_dome_probe_thr = threshold;
    // Switching on starts from an empty table; switching off leaves the records in place for a
    // later dump.
    if (g_gte_projection.stats.s_dome_probe_on)
        std::memset(g_gte_projection.stats.s_dome_probe, 0,
                    sizeof(g_gte_projection.stats.s_dome_probe));
}

// Writes the used slots without gaps, up to the capacity, and returns how many. Any array may be
// null, in which case that column is left out.
int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int capacity) {
    int n = 0;
    for (const auto& rec : g_gte_projection.stats.s_dome_probe) {
        if (n >= capacity) break;
        if (rec.count == 0) continue;
        if (sites) sites[n] = rec.site;
        if (counts) counts[n] = rec.count;
        if (max_sz) max_sz[n] = rec.max_sz;
        ++n;
    }
    return n;
}

void gte_render_pose_set(const GteRenderPose* pose) {
    if (pose)
        std::memcpy(&g_gte_projection.process.s_render_pose, pose, sizeof(GteRenderPose));
    else
        std::memset(&g_gte_projection.process.s_render_pose, 0, sizeof(GteRenderPose));
    // Worked out once here so the projection need not compare nine entries per vertex. An identity
    // rotation counts as none, which sends the view offset through the translation instead. A null
    // pose was zeroed above, so its size of 0 gives false.
    g_gte_projection.process.s_render_rotate =
        g_gte_projection.process.s_render_pose.size != 0 &&
        !pose_is_identity(g_gte_projection.process.s_render_pose);
    std::memcpy(g_gte_projection.process.s_render_view, g_gte_projection.process.s_render_pose.view,
                sizeof(g_gte_projection.process.s_render_view));
}

void gte_render_pose_get(GteRenderPose* out) {
    if (out) std::memcpy(out, &g_gte_projection.process.s_render_pose, sizeof(GteRenderPose));
}

void gte_render_view_set(const int32_t* view) {
    if (!view) return;
    // Both copies are written so that gte_render_pose_get reports the view in use. The rotation
    // and its flag stay as they were.
    std::memcpy(g_gte_projection.process.s_render_pose.view, view,
                sizeof(g_gte_projection.process.s_render_view));
    std::memcpy(g_gte_projection.process.s_render_view, view,
                sizeof(g_gte_projection.process.s_render_view));
}

void gte_render_view_get(int32_t* out) {
    if (out)
        std::memcpy(out, g_gte_projection.process.s_render_view,
                    sizeof(g_gte_projection.process.s_render_view));
}

int gte_render_projective_mode() {
    return g_gte_projection.process.s_render_pose.projective && gpu_render_projective_enabled() ? 1
                                                                                                : 0;
}

namespace Fenwarp::GTE {

// Flag bits are set here but never cleared, so the caller must zero FLAG before the first vertex.
// All camera-space values carry 12 fraction bits until the shift into MAC.
void gte_rtps_internal(GteOp& op, int vertex, bool last) {
    GTEState& s = op.s;
    const bool sandbox = gte_replay_sandbox_active() != 0;
    const bool projective = gte_render_projective_mode() != 0;
    const bool warp = projective && g_gte_projection.process.s_render_pose.warp;
    const bool sf = op.shift != 0;
    const Vec3S16 v = s.v[vertex];
    // The scaled H feeds the divide and the PGXP records; the register itself is not changed.
    const uint32_t hp = gte_fov_h(s.h);

    // Camera-space sums; the last addition stays unwrapped until the final range check.
    int64_t cam[3];
    // Without rotation or warp the view offset simply joins the translation. With a rotation it is
    // added after turning, and with a warp it is not used, since the warp brings its own
    // translation.
    const bool offset_in_translation = !g_gte_projection.process.s_render_rotate && !warp;
    for (int n = 0; n < 3; ++n) {
        const int64_t o = offset_in_translation ? g_gte_projection.process.s_render_view[n] : 0;
        // Multiplying by 4096 gives the translation the 12 fraction bits of the matrix products.
        int64_t sum = (int64_t{s.tr[n]} + o) * 4096;
        sum = gte_accumulate(s, n + 1, sum + int64_t{s.rt[n][0]} * v.x);
        sum = gte_accumulate(s, n + 1, sum + int64_t{s.rt[n][1]} * v.y);
        cam[n] = sum + int64_t{s.rt[n][2]} * v.z;
    }
    if (warp) {
        const double* m = g_gte_projection.process.s_render_pose.warp_matrix;
        const double* t = g_gte_projection.process.s_render_pose.warp_translation;
        // Every output row reads all three inputs, so the results are gathered here before cam is
        // overwritten.
        int64_t out[3];
        for (int n = 0; n < 3; ++n)
            out[n] = std::llround(m[n * 3] * static_cast<double>(cam[0]) +
                                  m[n * 3 + 1] * static_cast<double>(cam[1]) +
                                  m[n * 3 + 2] * static_cast<double>(cam[2]) + t[n] * 4096.0);
        std::copy(out, out + 3, cam);
    } else if (g_gte_projection.process.s_render_rotate) {
        // Runs on the finished camera-space sums. The shift by 12 removes the scale of the pose
        // matrix, leaving the sums in the format they had.
        const int32_t* p = g_gte_projection.process.s_render_pose.rotation;
        int64_t out[3];
        for (int n = 0; n < 3; ++n)
            out[n] = ((p[n * 3] * cam[0] + p[n * 3 + 1] * cam[1] + p[n * 3 + 2] * cam[2]) >> 12) +
                     int64_t{g_gte_projection.process.s_render_view[n]} * 4096;
        std::copy(out, out + 3, cam);
    }
    const int64_t X = cam[0], Y = cam[1], Z = cam[2];
    for (int n = 0; n < 3; ++n) {
        // The range check follows the pose, so overflow flags describe the posed vertex.
        gte_check_mac(s, n + 1, cam[n]);
        s.mac[n + 1] = static_cast<int32_t>(cam[n] >> op.shift);
    }

    gte_set_ir(s, 1, s.mac[1], op.lm);
    gte_set_ir(s, 2, s.mac[2], op.lm);
    // IR3 saturates silently; its flag reflects the depth before the sf shift.
    s.ir[3] = static_cast<int16_t>(std::clamp<int32_t>(s.mac[3], op.lm ? 0 : -0x8000, 0x7FFF));
    // Always shifted by 12, even when the command leaves MAC unshifted, so SZ3 and the divide do
    // not depend on sf.
    const int32_t depth = static_cast<int32_t>(Z >> 12);
    if (depth < -0x8000 || depth > 0x7FFF) s.flag |= 1u << 22;

    // The queue moves for every vertex, the oldest depth dropping out.
    s.sz[0] = s.sz[1];
    s.sz[1] = s.sz[2];
    s.sz[2] = s.sz[3];
    // Bit 43 is the sign of the 44-bit sum, so a point behind the camera gets depth 0.
    if ((static_cast<uint64_t>(Z) >> 43) & 1) {
        s.sz[3] = 0;
        s.flag |= 1u << 18;
    } else if (static_cast<uint32_t>(depth) > 0xFFFF) {
        s.sz[3] = 0xFFFF;
        s.flag |= 1u << 18;
    } else {
        s.sz[3] = static_cast<uint16_t>(depth);
    }
    const uint16_t sz3 = s.sz[3];

    uint32_t q;
    // Keeps the quotient below 2.0 with 16 fraction bits. It also fails for sz3 = 0, so the
    // divider never sees zero; H = 0x200 at depth 0x100 already saturates.
    if (hp < 2u * sz3) {
        q = unr_divide(hp, sz3);
    } else {
        q = 0x1FFFF;
        s.flag |= 1u << 17;
    }

    int64_t p = int64_t{s.ir[1]} * q;
    int64_t rnum = 1, rden = 1;
    // Scales only x; the ratio it returns is needed again for the PGXP records below.
    widescreen_x(p, sz3, op.call_site, rnum, rden);
    dome_probe_note(op.call_site, sz3);
    // Publishes the H register as the game wrote it, not the scaled hp.
    if (!sandbox) gte_postfx_projection_publish(s.h, s.ofx, s.ofy);

    enum class Path { normal, focal, precise } path = Path::normal;
    int64_t sxf = p + s.ofx;
    int64_t syf = int64_t{s.ir[2]} * q + s.ofy;
    const GteRenderPose& pose = g_gte_projection.process.s_render_pose;
    // Divides the full camera-space sums, so IR saturation does not distort wide vertices. It
    // needs unlimited, shifted MAC values and a depth of at least 1.0, which is Z = 4096; anything
    // else falls to the branches around it.
    if (projective && !op.lm && sf && Z >= 4096) {
        // Adapts a focal length given for ref_h to the current H: ref_h = 256 with hp = 384 gives
        // 1.5.
        const double k = pose.ref_h ? static_cast<double>(hp) / pose.ref_h : 1.0;
        const double zd = static_cast<double>(Z);
        sxf = std::llround(pose.focal_x * static_cast<double>(X) / zd * k) + s.ofx + pose.center_x;
        syf = std::llround(pose.focal_y * static_cast<double>(Y) / zd * k) + s.ofy + pose.center_y;
        path = Path::precise;
    } else if (pose.projective && sz3 != 0) {
        // Integer version from the saturated IR values. It tests the pose alone, so it also serves
        // when the renderer has projective mode disabled. Like the branch above it replaces sxf,
        // so the squash in p does not reach it.
        int64_t fx = int64_t{pose.focal_x} * s.ir[1] / sz3;
        int64_t fy = int64_t{pose.focal_y} * s.ir[2] / sz3;
        if (pose.ref_h) {
            fx = fx * hp / pose.ref_h;
            fy = fy * hp / pose.ref_h;
        }
        sxf = fx + s.ofx + pose.center_x;
        syf = fy + s.ofy + pose.center_y;
        path = Path::focal;
    }

    // Tested before the shift and clamp, because MAC0 overflow concerns the full value with its 16
    // fraction bits.
    gte_check_mac0(s, sxf);
    gte_check_mac0(s, syf);
    const int16_t sx2 = clamp_screen(s, sxf >> 16, 1u << 14);
    const int16_t sy2 = clamp_screen(s, syf >> 16, 1u << 13);
    s.sxy[0] = s.sxy[1];
    s.sxy[1] = s.sxy[2];
    // Entry 3 mirrors the newest position.
    s.sxy[2] = s.sxy[3] = XyS16{sx2, sy2};
    gpu_ws_note_gte_sxy(sx2, sy2);
    const uint32_t sxy2 = pack_sxy(sx2, sy2);

    if (!sandbox) {
        const int32_t cx = clamp_pgxp(sxf), cy = clamp_pgxp(syf);
        // The focal position is pushed as it stands; other paths first try for a more precise one.
        if (path == Path::focal) {
            pgxp_gte_push_sxy(cx, cy, sz3, sxy2);
        } else {
            int32_t px = 0, py = 0;
            int r = 0;
            if (pgxp_preserve_projection() && pgxp_active())
                r = pgxp_project_precise(X, Y, Z, op.shift, s.ir[1], s.ir[2], sz3, hp, s.ofx, s.ofy,
                                         rnum, rden, &px, &py);
            // A result of 2 is taken without the acceptance test and marked with its depth; 1 must
            // also pass that test against the packed position. Anything else falls back to the
            // position computed above.
            if (r == 2) {
                pgxp_gte_push_sxy(px, py, sz3, sxy2);
                pgxp_gte_mark_unclamped(Z >> 12);
            } else if (r == 1 && pgxp_ppp_accept(px, py, sxy2)) {
                pgxp_gte_push_sxy(px, py, sz3, sxy2);
            } else {
                pgxp_gte_push_sxy(cx, cy, sz3, sxy2);
            }
            if (pgxp_projection_tracking() && !op.lm && sf) {
                const double zi = static_cast<double>(Z >> 12);
                const double ratio = static_cast<double>(rnum) / static_cast<double>(rden);
                // Homogeneous screen position: dividing the first two terms by the third gives
                // pixels. The first includes the widescreen ratio so that it agrees with the
                // squashed x. MAC must hold whole units here, hence the sf condition.
                const float rec[4] = {
                    static_cast<float>(s.ofx / 65536.0 * zi +
                                       static_cast<double>(s.mac[1]) * hp * ratio),
                    static_cast<float>(s.ofy / 65536.0 * zi + static_cast<double>(s.mac[2]) * hp),
                    static_cast<float>(zi), static_cast<float>(hp / 2.0)};
                pgxp_gte_set_projection(rec);
            }
        }
        if (!gte_precision_speculative_open() && gte_geometry_correction_enabled() &&
            pgxp_position_fallback())
            gte_geometry_correction_record(sx2, sy2, sxf, syf);
        // Comes after the record above on purpose: in projective mode this second call supplies
        // the pose's focal lengths and centre.
        if (projective && pgxp_projection_tracking() && !op.lm && sf) {
            const double k = pose.ref_h ? static_cast<double>(hp) / pose.ref_h : 1.0;
            const double zc = static_cast<double>(Z) / 4096.0;
            const float rec[4] = {
                static_cast<float>(X / 4096.0 * k * pose.focal_x / 65536.0 +
                                   (pose.center_x + static_cast<double>(s.ofx)) / 65536.0 * zc),
                static_cast<float>(Y / 4096.0 * k * pose.focal_y / 65536.0 +
                                   (pose.center_y + static_cast<double>(s.ofy)) / 65536.0 * zc),
                static_cast<float>(zc), 1.0f};
            pgxp_gte_set_projection(rec);
        }
    }

    // The depth cue uses the quotient of this vertex, so in RTPT it reflects the third. With q =
    // 0x10000, DQA = -0x100 and DQB = 0x1800000, the sum is 0x800000 and IR0 is 0x800, half of its
    // 0x1000 limit.
    if (last) {
        const int64_t d = int64_t{q} * s.dqa + s.dqb;
        gte_check_mac0(s, d);
        // MAC0 keeps the low 32 bits, while IR0 is taken from the full sum.
        s.mac[0] = static_cast<int32_t>(d);
        const int32_t ir0 = static_cast<int32_t>(d >> 12);
        if (ir0 < 0) {
            s.ir[0] = 0;
            s.flag |= 1u << 12;
        } else if (ir0 > 0x1000) {
            s.ir[0] = 0x1000;
            s.flag |= 1u << 12;
        } else {
            s.ir[0] = static_cast<int16_t>(ir0);
        }
    }
}

void gte_rtps(GTEState& state, uint32_t command) {
    GteOp op = gte_make_op(state, command, 0);
    state.flag = 0;
    gte_rtps_internal(op, 0, true);
    gte_finish_flag(state);
}

void gte_rtpt(GTEState& state, uint32_t command) {
    GteOp op = gte_make_op(state, command, 0);
    // Cleared once for all three vertices, so FLAG collects the overflows of each. Afterwards SXY0
    // to SXY2 and SZ1 to SZ3 hold the three results in order, and SZ0 the newest depth from
    // before.
    state.flag = 0;
    gte_rtps_internal(op, 0, false);
    gte_rtps_internal(op, 1, false);
    gte_rtps_internal(op, 2, true);
    gte_finish_flag(state);
}

} // namespace Fenwarp::GTE
