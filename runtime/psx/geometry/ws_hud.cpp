/*
 * Moves and narrows interface primitives so that they keep their shape and screen edge in a
 * widened picture. The current GP0 packet's source address is the key to three lookups: explicit
 * HUD anchors, screen tags and the items found by the pre-pass. The transform functions try the
 * HUD anchor first, then stand back if a screen tag covers the packet, and only then use a
 * pre-pass item. Coordinates are changed in place, and the packet globals must still describe the
 * primitive being transformed.
 */
#include "psx/geometry/ws_hud.h"

#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"

#include <algorithm>
#include <cmath>

namespace {

// Applied means the coordinates were changed, Leave means the primitive must stay as it is here,
// and Continue lets the caller try the pre-pass items.
enum class AnchorBranch { Applied, Leave, Continue };

uint32_t now_frame() {
    return static_cast<uint32_t>(ws_frame_number());
}

bool has_source() {
    return g_gpu.gp0_cmd_source_addr != kGp0NoSource;
}

double xscale() {
    return static_cast<double>(g_ws_config.process.ws_xnum) / g_ws_config.process.ws_xden;
}

// The packet's address can carry a tag: word-aligned, inside RAM or the mod GPU memory.
bool source_taggable() {
    const uint32_t a = g_gpu.gp0_cmd_source_addr;
    // The mask removes the segment bits, so cached and uncached addresses of the same RAM word are
    // treated alike. The whole 4-byte word has to fit in RAM.
    if (!has_source() || (a & 3) != 0) return false;
    if ((a & 0x1FFFFFFF) + 4 <= memory_get_ram_bytes()) return true;
    return psx_mod_gpu_dma_memory_contains(a, 4) != 0;
}

// The screen-tag record that covers the packet (see psx_ws_prim_is_tagged).
const WsScreenTag* tagged_record() {
    if (g_ws_config.process.ws_mode == 0 || !has_source()) return nullptr;
    const uint32_t now = now_frame();
    const uint32_t words = static_cast<uint32_t>(g_gpu.gp0_words_needed);
    // The word before the packet is looked up first, then the packet's own address.
    const uint32_t keys[2] = {psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr - 4),
                              psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr)};
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t key = keys[pass];
        if (key == 0) continue;
        // A guarded record counts only in mode 1, on the first key, and when its guard matches the
        // packet words; an unguarded one needs just the key and a fresh stamp.
        const bool guarded_ok = pass == 0 && g_ws_config.process.ws_mode == 1 && words != 0;
        // Probing starts at the key's word index and wraps through the mask, which relies on a
        // power-of-two capacity. A foreign or stale slot is skipped rather than ending the search.
        const uint32_t h = (key >> 2) & (kWsTagCapacity - 1);
        for (int i = 0; i < kWsTagProbes; ++i) {
            const WsScreenTag& r = g_ws_tags.ws_tag_tables.screen[(h + i) & (kWsTagCapacity - 1)];
            if (r.key != key || !ws_tag_fresh(r.stamp, now)) continue;
            if (!r.guarded) return &r;
            if (guarded_ok && ws_guard_matches_packet(r.guard, words)) return &r;
        }
    }
    return nullptr;
}

// The HUD anchor tag's branch, taken first. A rectangle passes its x and its width.
AnchorBranch anchor_branch(int32_t* xs, int n, int32_t* width = nullptr) {
    int a = 0, projected = 0;
    if (ws_projection_hud_anchor_ex(&a, &projected)) {
        // Projected vertices are only shifted, without a second narrowing; other vertices are
        // scaled about the anchor.
        const int shift = projected ? ws_projected_hud_shift(a) : 0;
        for (int i = 0; i < n; ++i)
            xs[i] = projected ? xs[i] + shift : ws_scale_about(xs[i], a);
        if (width != nullptr && !projected) *width = ws_scale_width(*width);
        return AnchorBranch::Applied;
    }
    // Reached when the anchor was not applied, for example with a scale of 1; an explicitly
    // anchored packet is then still kept away from the automatic handling.
    if (g_ws_config.process.ws_mode == 2 && gpu_ws_present_native_43() == 0 &&
        ws_explicit_hud_anchor_ex(nullptr, nullptr))
        return AnchorBranch::Leave;
    if (psx_ws_prim_is_tagged()) return AnchorBranch::Leave;
    return AnchorBranch::Continue;
}

int32_t narrowed_offset(int32_t d, double k) {
    // At full size the integer rounding matches ws_scale_about, so both paths place a point on the
    // same pixel.
    if (k >= 1)
        return static_cast<int32_t>(ws_round_div(
            static_cast<int64_t>(d) * g_ws_config.process.ws_xnum, g_ws_config.process.ws_xden));
    return static_cast<int32_t>(std::lround(d * xscale() * k));
}

void apply_item(const WsUiItem& it, int32_t* xs, int32_t* ys, int n) {
    const double k = ws_auto_ui_size();
    const int delta = ws_shared_ui_delta();
    for (int i = 0; i < n; ++i) {
        // x takes the aspect scale and the size factor, y only the size factor. The shared-copy
        // shift is added after scaling, so it is not narrowed itself.
        xs[i] = it.anchor_x + narrowed_offset(xs[i] - it.anchor_x, k) + delta;
        if (k < 1)
            ys[i] = it.anchor_y + static_cast<int32_t>(std::lround((ys[i] - it.anchor_y) * k));
    }
    ++g_ws_config.ws_ui_prepass_state.transforms;
}

// Full-screen and large boxes are backgrounds, never interface elements.
bool screen_sized(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    const int lx = gpu_ws_view_x(), U = gpu_ws_view_width(), H = gpu_ws_view_height();
    const bool full = x0 <= lx && x1 >= lx + U && y0 <= 0 && y1 >= H;
    // In a 320 by 240 view a box 161 wide and 61 high counts as background, while a bar 320 wide
    // and 60 high does not.
    return full || (x1 - x0 > U / 2 && y1 - y0 > H / 4);
}

} // namespace

int64_t ws_round_div(int64_t n, int64_t d) {
    // Rounds halves away from zero for a positive divisor: 5 / 2 gives 3 and -5 / 2 gives -3.
    // Offsets left and right of an anchor therefore stay symmetric.
    return n >= 0 ? (n + d / 2) / d : (n - d / 2) / d;
}

int32_t ws_scale_about(int32_t x, int32_t a) {
    // Without a valid denominator the point is returned unchanged. At 3/4, x 100 about anchor 0
    // becomes 75 and the anchor itself stays put.
    if (g_ws_config.process.ws_xden <= 0) return x;
    return a + static_cast<int32_t>(
                   ws_round_div(static_cast<int64_t>(x - a) * g_ws_config.process.ws_xnum,
                                g_ws_config.process.ws_xden));
}

int32_t ws_scale_width(int32_t w) {
    if (g_ws_config.process.ws_xden <= 0) return w;
    // The floor of 1 keeps a thin element from vanishing when it is narrowed.
    return std::max<int32_t>(
        1, static_cast<int32_t>(ws_round_div(static_cast<int64_t>(w) * g_ws_config.process.ws_xnum,
                                             g_ws_config.process.ws_xden)));
}

bool ws_xscale_frame() {
    // Both scale terms must be positive, so code behind this test can divide by the denominator. A
    // frame shown at 4:3 is not scaled.
    return g_ws_config.process.ws_xnum != g_ws_config.process.ws_xden &&
           g_ws_config.process.ws_xnum > 0 && g_ws_config.process.ws_xden > 0 &&
           gpu_ws_present_native_43() == 0;
}

int ws_explicit_hud_anchor_ex(int* out_side, int* out_projected) {
    const int words = g_gpu.gp0_words_needed;
    // The size test comes before the lookup, so an empty or overlong packet is neither searched
    // nor counted in the statistics.
    if (words < 1 || words > kWsMaxPacketWords || !source_taggable()) return 0;
    const uint32_t now = now_frame();
    const int r = ws_hud_anchor_lookup_result_ex(
        g_ws_tags.ws_tag_tables.hud_anchor, psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr),
        static_cast<uint32_t>(words), now, out_side, out_projected);
    ws_tag_stats_count(&g_ws_tags.stats.ws_hud_tag_stats, r, now);
    return r == 1 ? 1 : 0;
}

int ws_projection_hud_anchor_ex(int* out_x, int* out_projected) {
    if (!ws_xscale_frame()) return 0;
    int side = 0, projected = 0;
    if (!ws_explicit_hud_anchor_ex(&side, &projected)) return 0;
    const int lx = gpu_ws_view_x(), U = gpu_ws_view_width();
    if (out_projected != nullptr) *out_projected = projected;
    // A negative side anchors to the left edge of the view, zero to its centre and a positive one
    // to its right edge.
    if (out_x != nullptr) *out_x = side < 0 ? lx : side == 0 ? lx + U / 2 : lx + U;
    return 1;
}

int ws_projected_hud_shift(int a) {
    if (g_ws_config.process.ws_xden <= 0) return 0;
    const int e = gpu_ws_view_x() + gpu_ws_view_width() / 2;
    auto narrowed = [](int v) {
        return static_cast<int>(ws_round_div(static_cast<int64_t>(v) * g_ws_config.process.ws_xnum,
                                             g_ws_config.process.ws_xden));
    };
    // Converts a point already scaled about the view centre into one scaled about a. With a view
    // from 0 to 320 at 3/4, the centre term is 160 - 120 = 40, so anchor 0 shifts by -40 and
    // anchor 320 by +40.
    return (a - narrowed(a)) - (e - narrowed(e));
}

const WsScreenTag* ws_screen_tag() {
    // Stricter than tagged_record: only mode 1, only the word before the packet and only guarded
    // records are accepted.
    if (g_ws_config.process.ws_mode != 1 || !ws_xscale_frame() || !has_source()) return nullptr;
    const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr - 4);
    if (key == 0) return nullptr;
    const uint32_t now = now_frame();
    const uint32_t words = static_cast<uint32_t>(g_gpu.gp0_words_needed);
    const uint32_t h = (key >> 2) & (kWsTagCapacity - 1);
    for (int i = 0; i < kWsTagProbes; ++i) {
        const WsScreenTag& r = g_ws_tags.ws_tag_tables.screen[(h + i) & (kWsTagCapacity - 1)];
        if (r.key == key && r.guarded && ws_tag_fresh(r.stamp, now) &&
            ws_guard_matches_packet(r.guard, words))
            return &r;
    }
    return nullptr;
}

int ws_tagged_anchor(int32_t* out_x) {
    if (!ws_xscale_frame() || !has_source()) return 0;
    // An explicit HUD anchor takes precedence, so the screen tag is not reported for such a
    // packet.
    if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;
    const WsScreenTag* r = tagged_record();
    if (r == nullptr) return 0;
    if (out_x != nullptr) *out_x = r->anchor_x;
    return 1;
}

int psx_ws_prim_is_tagged() {
    return tagged_record() != nullptr ? 1 : 0;
}

const WsUiItem* ws_auto_ui_item() {
    if (!g_ws_config.process.ws_auto_ui_squash || !ws_xscale_frame() || !has_source())
        return nullptr;
    const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr);
    WsUiPrepassState& S = g_ws_config.ws_ui_prepass_state;
    for (int i = 0; i < S.item_count; ++i) {
        const WsUiItem& it = g_ws_prepass.ws_ui_prepass[i];
        if (it.key != key) continue;
        const uint32_t words = static_cast<uint32_t>(g_gpu.gp0_words_needed);
        // The length is checked before the fingerprint is computed, which bounds how much of the
        // command buffer is read.
        if (it.words == words && words <= kWsMaxPacketWords &&
            it.fingerprint == ws_packet_fingerprint(g_gpu.gp0_cmd_buf, words)) {
            ++S.candidates;
            return &it;
        }
        // The key matches but the packet no longer does, so the pre-pass describes older contents.
        // The whole pre-pass is invalidated, not just this item.
        ++g_ws_prepass.stats.ws_ui_stale_why[1];
        g_ws_prepass.stats.ws_ui_stale_addr = key;
        ws_ui_prepass_invalidate();
        return nullptr;
    }
    return nullptr;
}

double ws_auto_ui_size() {
    if (!g_ws_config.process.ws_auto_ui_proportional || g_ws_config.process.ws_mode == 2 ||
        g_ws_config.process.ws_xden <= 0)
        return 1.0;
    const double q = g_ws_config.process.ws_xnum * 4.0 / 3.0 / g_ws_config.process.ws_xden;
    // The square root spreads the size loss beyond 3/4 over both axes. A scale of 3/4 gives q = 1
    // and full size; 1/2 gives q = 0.667 and a size of about 0.816.
    return q >= 1 ? 1.0 : std::sqrt(q);
}

int ws_ui_x(int x, int a, double k) {
    if (k >= 1) return ws_scale_about(x, a);
    return a + static_cast<int>(std::lround(k * ((x - a) * xscale())));
}

int ws_shared_ui_delta() {
    if (g_gpu_ws_adapt.ws_shared_ui_copy < 0) return 0;
    const int U = gpu_ws_view_width();
    // Moves the view centre to the three-quarter or the quarter point: +80 or -80 pixels in a
    // 320-wide view. A negative copy number means no shift.
    return g_gpu_ws_adapt.ws_shared_ui_copy == 1 ? (U * 3) / 4 - U / 2 : U / 4 - U / 2;
}

int ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int n) {
    const AnchorBranch b = anchor_branch(xs, n);
    if (b != AnchorBranch::Continue) return b == AnchorBranch::Applied ? 1 : 0;
    const WsUiItem* it = ws_auto_ui_item();
    if (it == nullptr) return 0;
    apply_item(*it, xs, ys, n);
    return 1;
}

void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys) {
    // A quad that is not axis-aligned skips the background size test and goes straight to the
    // anchor and item lookups.
    if (!ws_axis_aligned_quad(xs, ys)) {
        ws_auto_ui_transform_part(xs, ys, 4);
        return;
    }
    // Anchors come before the size test, so a large box with an explicit anchor is still moved.
    if (anchor_branch(xs, 4) != AnchorBranch::Continue) return;
    const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    if (screen_sized(x0, x1, y0, y1)) return;
    if (const WsUiItem* it = ws_auto_ui_item()) apply_item(*it, xs, ys, 4);
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (*w <= 0) return 0;
    const AnchorBranch b = anchor_branch(x, 1, w);
    if (b != AnchorBranch::Continue) return b == AnchorBranch::Applied ? 1 : 0;
    if (screen_sized(*x, *x + *w, *y, *y + *h)) return 0;
    const WsUiItem* it = ws_auto_ui_item();
    if (it == nullptr) return 0;
    const double k = ws_auto_ui_size();
    if (k >= 1) {
        *x = it->anchor_x + ws_shared_ui_delta() + narrowed_offset(*x - it->anchor_x, k);
        *w = ws_scale_width(*w);
    } else {
        // Both edges are scaled and the width is their difference, so two rectangles sharing an
        // edge still meet after rounding.
        const int left = ws_ui_x(*x, it->anchor_x, k), right = ws_ui_x(*x + *w, it->anchor_x, k);
        *x = left + ws_shared_ui_delta();
        *w = std::max(1, right - left);
        // Top and bottom must both be computed before y is overwritten, since each reads the old
        // value.
        const auto top = static_cast<int32_t>(std::lround((*y - it->anchor_y) * k));
        const auto bottom = static_cast<int32_t>(std::lround((*y + *h - it->anchor_y) * k));
        *y = it->anchor_y + top;
        *h = std::max(1, bottom - top);
    }
    ++g_ws_config.ws_ui_prepass_state.transforms;
    return 1;
}

int ws_sprt_fixed_transform(int32_t* x, int32_t* y, int size, int32_t* h) {
    if (!ws_xscale_frame()) return 0;
    int32_t a = 0;
    if (!ws_tagged_anchor(&a)) {
        int32_t w = size;
        // The return value is the width to draw, with 0 meaning that nothing was changed.
        if (ws_auto_ui_transform_rect(x, y, &w, h)) return w;
        if (!g_ws_config.process.ws_hud_sprt) return 0;
        const int lx = gpu_ws_view_x(), U = gpu_ws_view_width();
        // This is six times the sprite's centre, which compares it with the thirds of the view
        // without fractions. For a 16-pixel sprite in a 320-wide view, x 90 gives 588, below 640,
        // and anchors left; x 100 gives 648 and anchors to the centre.
        const int64_t v = 6LL * (*x - lx) + 3LL * size;
        a = v < 2LL * U ? lx : v > 4LL * U ? lx + U : lx + U / 2;
    }
    *x = ws_scale_about(*x, a);
    return ws_scale_width(size);
}

void ws_screen_transform_quad(int32_t* xs) {
    const WsScreenTag* t = ws_screen_tag();
    if (t == nullptr) return;
    // An empty stretch range selects plain scaling about one anchor, and a non-empty one
    // guarantees a positive divisor below.
    if (t->stretch_x0 < t->stretch_x1) {
        const int32_t L = t->stretch_left_anchor, R = t->stretch_right_anchor;
        const int32_t x0 = t->stretch_x0, x1 = t->stretch_x1;
        // Each end is scaled about its own anchor and the vertices are interpolated between them.
        // At 3/4, a range of 0 to 320 anchored at 0 and 320 keeps both ends, so a panel still
        // spans the full width.
        const int32_t nl = ws_scale_about(x0, L), nr = ws_scale_about(x1, R);
        for (int i = 0; i < 4; ++i)
            xs[i] = nl + static_cast<int32_t>(
                             ws_round_div(static_cast<int64_t>(xs[i] - x0) * (nr - nl), x1 - x0));
        return;
    }
    for (int i = 0; i < 4; ++i)
        xs[i] = ws_scale_about(xs[i], t->anchor_x);
}
