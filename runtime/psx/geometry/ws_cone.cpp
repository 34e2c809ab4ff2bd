/*
 * Widens the game's view-cone culling so that objects in the side margins are kept. Call sites are
 * configured by address: angle sites get a larger angle, while aspect-cone sites have their
 * verdict worked out again from position and forward vector, where 0 keeps the object and nonzero
 * culls it. A small table remembers which objects were visible, so that those at the edge do not
 * flicker, and it is emptied when the margin disappears or the cone sites change. Sites must be
 * set before the queries, since an unknown address leaves the game's own result in place.
 */
#include "psx/geometry/ws_cone.h"

#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"

#include <psx_cycles.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

constinit WsConeRecord g_ws_cone;

namespace {

using AngleSite = WsConeRecord::AngleSite;
using ConeObjectState = WsConeRecord::ConeObjectState;
constexpr int kStateSlots = kWsAspectConeStateSlots;

int16_t guest_half(uint32_t address) {
    return static_cast<int16_t>(psx_read_half(address));
}

int norm320(int pixels) {
    return ws_margin_320(pixels, ws_margin_width());
}

void clear_state() {
    std::memset(g_ws_cone.ws_aspect_cone_state, 0, sizeof(g_ws_cone.ws_aspect_cone_state));
    g_ws_cone.ws_aspect_cone_wide_latched = false;
}

// Probes 8 neighbouring slots from a hash; the masking needs kStateSlots to be a power of two. The
// search for a match goes on past a free or stale slot, since the live entry may lie behind it. A
// new entry starts as not visible. Object 0 also marks an empty slot, so it never matches and
// keeps no memory.
ConeObjectState& object_slot(uint32_t site, uint32_t object, int32_t frame) {
    const uint32_t h = ((site >> 2) * 0x77u) ^ ((object >> 2) * 0x1B1u);
    ConeObjectState* claim = nullptr;
    ConeObjectState* oldest = nullptr;
    for (uint32_t k = 0; k < 8; ++k) {
        ConeObjectState& e = g_ws_cone.ws_aspect_cone_state[(h + k) & (kStateSlots - 1)];
        if (e.object != 0 && e.site == site && e.object == object) {
            e.last_frame = frame;
            return e;
        }
        // Unsigned subtraction also makes an entry stale when the frame counter has gone back. A
        // matching entry is reused whatever its age.
        const bool stale =
            static_cast<uint32_t>(frame) - static_cast<uint32_t>(e.last_frame) > 120u;
        if (!claim && (e.object == 0 || stale)) claim = &e;
        if (!oldest || e.last_frame < oldest->last_frame) oldest = &e;
    }
    ConeObjectState& slot = claim ? *claim : *oldest;
    slot = ConeObjectState{site, object, frame, 0};
    return slot;
}

// Adds one to a counter of both the site and the global tally.
void count(WsAspectConeSite& site, uint64_t WsAspectConeSite::*field,
           uint64_t WsAspectConeCounters::*global) {
    ++(site.*field);
    ++(g_ws_cone.stats.ws_aspect_cone_counters.*global);
}

// The first queue whose mask holds the object's type decides. It counts as full at capacity minus
// reserve: 64 and 4 give 60. Types from 32 up have no mask bit, and a queue without a capacity or
// count address sets no limit. Object 0 has no type to read, so a guarded site reports full.
bool queue_full(const WsAspectConeSite& site, uint32_t object) {
    if (!site.queue_guard) return false;
    if (object == 0) return true;
    const uint32_t t =
        psx_read_byte(object +
                      static_cast<uint32_t>(g_ws_cone.process.ws_aspect_cone_object_type_offset)) &
        0xFF;
    if (t >= 32) return false;
    for (int q = 0; q < 3; ++q) {
        if (!((g_ws_cone.process.ws_aspect_cone_queue_type_masks[q] >> t) & 1u)) continue;
        const int32_t cap = g_ws_cone.process.ws_aspect_cone_queue_capacities[q];
        if (cap == 0 || g_ws_cone.process.ws_aspect_cone_queue_count_addrs[q] == 0) return false;
        const int32_t limit = std::max(0, cap - g_ws_cone.process.ws_aspect_cone_queue_reserve);
        const int32_t n = static_cast<uint16_t>(
            psx_read_half(g_ws_cone.process.ws_aspect_cone_queue_count_addrs[q]));
        return n >= limit;
    }
    return false;
}

} // namespace

void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* keys, int count) {
    const int n = (addresses && keys) ? std::clamp(count, 0, kWsAngleSites) : 0;
    // Dropping the top three bits lets the cached and uncached mirrors of an address match:
    // 0x80012340 and 0xA0012340 both become 0x00012340.
    for (int i = 0; i < n; ++i)
        g_ws_cone.process.ws_angle_sites[i] = AngleSite{addresses[i] & 0x1FFFFFFFu, keys[i]};
    g_ws_cone.process.ws_angle_n = n;
    g_ws_cone.stats.ws_angle_calls = g_ws_cone.stats.ws_angle_43_identity = 0;
    g_ws_cone.stats.ws_angle_max_vanilla = g_ws_cone.stats.ws_angle_max_widened = 0;
}

int psx_ws_angle_site(uint32_t address, uint32_t key, int* out) {
    const uint32_t a = address & 0x1FFFFFFFu;
    for (int i = 0; i < g_ws_cone.process.ws_angle_n; ++i) {
        if (g_ws_cone.process.ws_angle_sites[i].address == a &&
            g_ws_cone.process.ws_angle_sites[i].key == key) {
            // The low half of the key is the signed angle itself, so a key ending in 0x0155 yields
            // 341.
            if (out) *out = psx_ws_angle_widen(static_cast<int16_t>(key));
            return 1;
        }
    }
    return 0;
}

// Scales the tangent, not the angle, by (160 + widening) / 160, with 4096 units to a turn. Angle
// 512, which is 45 degrees, with widening 53 has its tangent raised from 1 to 1.33 and becomes
// 604. When widening is positive, negative angles and those of a quarter turn or more become 1023.
int psx_ws_widen_angle_q12(int angle, int widening) {
    if (widening <= 0) return angle;
    if (angle == 0) return 0;
    if (static_cast<uint32_t>(angle) > 1023u) return 1023;
    constexpr double kTurn = 2.0 * std::numbers::pi;
    const double widened =
        std::atan(std::tan(angle * kTurn / 4096.0) * (widening + 160) / 160.0) * 4096.0 / kTurn;
    return static_cast<int>(std::clamp<long>(std::lround(widened), 1, 1023));
}

int psx_ws_angle_widen(int angle) {
    ++g_ws_cone.stats.ws_angle_calls;
    const int m = psx_ws_x_margin_320();
    if (m <= 0) {
        ++g_ws_cone.stats.ws_angle_43_identity;
        return angle;
    }
    const int r = psx_ws_widen_angle_q12(angle, m);
    g_ws_cone.stats.ws_angle_max_vanilla =
        std::max(g_ws_cone.stats.ws_angle_max_vanilla, static_cast<uint32_t>(angle));
    g_ws_cone.stats.ws_angle_max_widened =
        std::max(g_ws_cone.stats.ws_angle_max_widened, static_cast<uint32_t>(r));
    return r;
}

// Null addresses or keys leave no sites. Other null arrays get defaults: threshold 0, which no
// position passes, register 0, queue guard on, and forward components at offsets 0, 2 and 4. The
// forward offsets run in the order x, z, y. Remembered visibility and counters are discarded with
// the old sites.
void gpu_ws_set_aspect_cone(const int* addresses, const int* keys, const int* thresholds,
                            const int* object_regs, const int* x_regs, const int* z_regs,
                            const int* y_regs, const int* queue_guards, int count, int forward_addr,
                            const int* forward_offsets, int object_type_offset,
                            int hysteresis_pixels, int queue_reserve, const int* queue_count_addrs,
                            const int* queue_capacities, const int* queue_type_masks) {
    const int n = (addresses && keys) ? std::clamp(count, 0, kWsAspectConeSites) : 0;
    std::memset(g_ws_cone.process.ws_aspect_cone_sites, 0,
                sizeof(g_ws_cone.process.ws_aspect_cone_sites));
    auto reg = [](const int* regs, int i) {
        return static_cast<uint8_t>(regs ? (regs[i] & 0x1F) : 0);
    };
    for (int i = 0; i < n; ++i) {
        WsAspectConeSite& s = g_ws_cone.process.ws_aspect_cone_sites[i];
        s.address = static_cast<uint32_t>(addresses[i]) & 0x1FFFFFFFu;
        s.key = static_cast<uint32_t>(keys[i]);
        s.threshold = thresholds ? thresholds[i] : 0;
        s.object_reg = reg(object_regs, i);
        s.x_reg = reg(x_regs, i);
        s.z_reg = reg(z_regs, i);
        s.y_reg = reg(y_regs, i);
        s.queue_guard = queue_guards ? (queue_guards[i] ? 1 : 0) : 1;
    }
    g_ws_cone.process.ws_aspect_cone_n = n;
    g_ws_cone.process.ws_aspect_cone_forward_addr = static_cast<uint32_t>(forward_addr);
    for (int i = 0; i < 3; ++i) {
        g_ws_cone.process.ws_aspect_cone_forward_offsets[i] =
            forward_offsets ? forward_offsets[i] : 2 * i;
        g_ws_cone.process.ws_aspect_cone_queue_count_addrs[i] =
            queue_count_addrs ? static_cast<uint32_t>(queue_count_addrs[i]) : 0;
        g_ws_cone.process.ws_aspect_cone_queue_capacities[i] =
            queue_capacities ? queue_capacities[i] : 0;
        g_ws_cone.process.ws_aspect_cone_queue_type_masks[i] =
            queue_type_masks ? static_cast<uint32_t>(queue_type_masks[i]) : 0;
    }
    g_ws_cone.process.ws_aspect_cone_object_type_offset = object_type_offset;
    g_ws_cone.process.ws_aspect_cone_hysteresis_pixels = hysteresis_pixels;
    g_ws_cone.process.ws_aspect_cone_queue_reserve = queue_reserve;
    clear_state();
    g_ws_cone.stats.ws_aspect_cone_counters = WsAspectConeCounters{};
    std::memset(g_ws_cone.stats.ws_aspect_cone_queue_highwater, 0,
                sizeof(g_ws_cone.stats.ws_aspect_cone_queue_highwater));
}

int psx_ws_aspect_cone_site(const uint32_t* regs, uint32_t address, uint32_t key, int vanilla,
                            int* out) {
    const uint32_t a = address & 0x1FFFFFFFu;
    for (int i = 0; i < g_ws_cone.process.ws_aspect_cone_n; ++i) {
        const WsAspectConeSite& s = g_ws_cone.process.ws_aspect_cone_sites[i];
        // A key of 0 accepts the address alone.
        if (s.address != a || (key != 0 && s.key != key)) continue;
        if (out && regs)
            *out = psx_ws_aspect_cone_result(
                address, vanilla, regs[s.object_reg], static_cast<int16_t>(regs[s.x_reg]),
                static_cast<int16_t>(regs[s.z_reg]), static_cast<int16_t>(regs[s.y_reg]));
        return 1;
    }
    return 0;
}

// Accepts in bands of growing margin. With m = 53, guard 8 and hysteresis 16, an object within 45
// is kept outright, within 53 it is kept if its queue has room, and within 69 it must also have
// been visible before. What the game itself keeps is kept first, without a queue test.
int psx_ws_aspect_cone_result(uint32_t address, int vanilla, uint32_t object, int x, int z, int y) {
    const uint32_t a = address & 0x1FFFFFFFu;
    WsAspectConeSite* site = nullptr;
    for (int i = 0; i < g_ws_cone.process.ws_aspect_cone_n && !site; ++i)
        if (g_ws_cone.process.ws_aspect_cone_sites[i].address == a)
            site = &g_ws_cone.process.ws_aspect_cone_sites[i];
    if (!site) return vanilla;
    using S = WsAspectConeSite;
    using G = WsAspectConeCounters;
    count(*site, &S::calls, &G::calls);

    const int m = psx_ws_x_margin_320();
    if (m < 1) {
        count(*site, &S::identity_43, &G::identity_43);
        // Leaving wide drops the remembered visibility once; the latch avoids clearing the table
        // on each 4:3 call.
        if (g_ws_cone.ws_aspect_cone_wide_latched) clear_state();
        return vanilla;
    }
    g_ws_cone.ws_aspect_cone_wide_latched = true;
    for (int q = 0; q < 3; ++q) {
        if (!g_ws_cone.process.ws_aspect_cone_queue_count_addrs[q]) continue;
        const uint32_t n =
            psx_read_half(g_ws_cone.process.ws_aspect_cone_queue_count_addrs[q]) & 0xFFFF;
        g_ws_cone.stats.ws_aspect_cone_queue_highwater[q] =
            std::max(g_ws_cone.stats.ws_aspect_cone_queue_highwater[q], n);
    }

    // Looked up before the game's own verdict is honoured, so that objects it keeps are remembered
    // as visible too.
    ConeObjectState& state = object_slot(a, object, ws_frame_number());
    if (vanilla == 0) {
        state.visible = 1;
        count(*site, &S::vanilla_keep, &G::vanilla_keep);
        return 0;
    }

    const int g = norm320(g_ws_config.process.ws_cull_guard_pixels);
    const int v = g < m ? m - g : 0;
    const uint32_t fwd = g_ws_cone.process.ws_aspect_cone_forward_addr;
    const int fx = guest_half(
        fwd + static_cast<uint32_t>(g_ws_cone.process.ws_aspect_cone_forward_offsets[0]));
    const int fz = guest_half(
        fwd + static_cast<uint32_t>(g_ws_cone.process.ws_aspect_cone_forward_offsets[1]));
    const int fy = guest_half(
        fwd + static_cast<uint32_t>(g_ws_cone.process.ws_aspect_cone_forward_offsets[2]));
    const int t = site->threshold;

    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, t, v)) {
        state.visible = 1;
        count(*site, &S::visible_keep, &G::visible_keep);
        return 0;
    }
    const bool inside = psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, t, m) != 0;
    if (!inside) {
        const int h = norm320(g_ws_cone.process.ws_aspect_cone_hysteresis_pixels);
        if (!state.visible || !psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, t, m + h)) {
            state.visible = 0;
            count(*site, &S::outside_reject, &G::outside_reject);
            return 1;
        }
    }
    // Reached by objects in the guard or hysteresis band. A rejection clears visible, so the
    // hysteresis band alone cannot bring the object back on the next call.
    if (queue_full(*site, object)) {
        state.visible = 0;
        count(*site, &S::queue_reject, &G::queue_reject);
        return 1;
    }
    state.visible = 1;
    if (inside)
        count(*site, &S::guard_keep, &G::guard_keep);
    else
        count(*site, &S::hysteresis_keep, &G::hysteresis_keep);
    return 0;
}

// Tests a pyramid with its apex at the origin. threshold / 1024 is the cosine of the half angle
// and r the half-height at that depth; the margin stretches the sideways limit alone. Threshold
// 512 at depth 1000 gives r = 1732, and margin 40 raises the lateral limit to 1.25 times that,
// 2165.
int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int threshold,
                                int margin) {
    // These bounds keep k strictly between 0 and 1, so the division and the root below stay
    // defined.
    if (threshold < 1 || threshold > 1023 || margin < 0) return 0;
    const double o = std::hypot(double(fx), double(fz));
    // A forward vector pointing straight up or down has no sideways direction, and the divisions
    // by o below need this exit.
    if (o < 1.0) return 0;
    const double depth = (double(x) * fx + double(z) * fz + double(y) * fy) / 4096.0;
    if (depth <= 0.0) return 0;
    const double k = threshold / 1024.0;
    const double r = depth * std::sqrt((1.0 - k * k) / (k * k));
    // The component along the axis perpendicular to both forward and the lateral direction, so a
    // pitched camera is handled.
    const double vertical = (double(fy) * fz * z + double(fx) * fy * x - o * o * y) / (4096.0 * o);
    if (std::fabs(vertical) > r) return 0;
    const double lateral = (double(x) * fz - double(z) * fx) / o;
    return std::fabs(lateral) <= (margin + 160) / 160.0 * r ? 1 : 0;
}

// The buffer must hold 18 words. Word 0 is the address in its 0x80000000 mirror; the 64-bit
// counters start at word 2, low half first, so calls fills words 2 and 3 and queue_reject 16 and
// 17.
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint32_t* out18) {
    if (!out18) return 0;
    const uint32_t a = address & 0x1FFFFFFFu;
    for (int i = 0; i < g_ws_cone.process.ws_aspect_cone_n; ++i) {
        const WsAspectConeSite& s = g_ws_cone.process.ws_aspect_cone_sites[i];
        if (s.address != a) continue;
        out18[0] = a | 0x80000000u;
        const uint64_t counters[8] = {s.calls,          s.identity_43, s.vanilla_keep,
                                      s.visible_keep,   s.guard_keep,  s.hysteresis_keep,
                                      s.outside_reject, s.queue_reject};
        for (int c = 0; c < 8; ++c) {
            out18[2 + 2 * c] = static_cast<uint32_t>(counters[c]);
            out18[3 + 2 * c] = static_cast<uint32_t>(counters[c] >> 32);
        }
        return 1;
    }
    return 0;
}
