/*
 * Finds the flat 2D items of a GPU linked list and gives them horizontal and vertical anchors.
 * gpu_ws_prepass_linked_list follows the nodes in memory, stores a key and fingerprint per node
 * and collects packet boxes with their rank; finish then keeps the top layer with its companions,
 * groups the items and sets the anchors. The validate functions compare nodes met later with the
 * stored ones and drop the whole result at the first difference, so the walk has to come first.
 * The arrays live in g_ws_prepass, their valid lengths in g_ws_config.ws_ui_prepass_state.
 */
#include "psx/geometry/ws_prepass.h"

#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_tags.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_state.h"

#include <psx_cycles.h>

#include <algorithm>
#include <memory>
#include <new>

constinit WsPrepassRecord g_ws_prepass;
constinit WsPrepassWalkRecord g_ws_prepass_walk;

namespace {

// Indexes into ws_ui_reject. Some of these counters are not rejections: REJECT_SECOND_LAYER and
// REJECT_COVERED count items that were rescued, and REJECT_STALE counts invalidations.
enum Reject {
    REJECT_OPCODE = 0,
    REJECT_NOT_AXIS = 1,
    REJECT_DEGENERATE = 2,
    REJECT_TOO_BIG = 3,
    REJECT_CAP = 4,
    REJECT_RANK = 5,
    REJECT_STALE = 6,
    REJECT_SECOND_LAYER = 7,
    REJECT_COVERED = 8,
};
enum StaleCause {
    STALE_KEY = 2,
    STALE_HEADER = 3,
    STALE_WORDS = 4,
    STALE_PAYLOAD = 5,
};

constexpr uint32_t LIST_END = 0xFFFFFF;
constexpr int MAX_NODE_WORDS = 255;
constexpr uint32_t CLASS_HASH = 0x9E3779B1u;
constexpr uint32_t BAND_DIVIDE = 0xAAAB; // (c * 0xAAAB) >> 17 = c / 3 / 8 ... a 24-line band
constexpr int VERTICAL_JOIN_GAP = 5;
constexpr int DENSE_ITEMS = 32;
constexpr int DEFAULT_WIDTH = 320, DEFAULT_HEIGHT = 240;

// Moves bit 10 up to the sign bit and back, so 0x7FF gives -1, 0x400 gives -1024 and higher bits
// are ignored.
int32_t sext11(uint32_t v) {
    return static_cast<int32_t>(v << 21) >> 21;
}

void vertex(uint32_t word, int32_t* x, int32_t* y) {
    *x = sext11(word);
    *y = sext11(word >> 16);
}

int gap(int a0, int a1, int b0, int b1) {
    if (b0 - a1 > 0) return b0 - a1;
    if (a0 - b1 > 0) return a0 - b1;
    return 0;
}

// Union-find lookup; each step points a node at its grandparent, which shortens later searches
// without changing the root.
int32_t find_root(uint32_t* parent, uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return static_cast<int32_t>(i);
}

// v is six times a centre, so the limits are the thirds of U. With U 320, a centre of 20 gives 120
// and anchor 0, 160 gives 960 and anchor 160, 300 gives 1800 and anchor 320.
int edge_anchor(int64_t v, int U) {
    if (v < 2LL * U) return 0;
    if (v <= 4LL * U) return U / 2;
    return U;
}

struct Frame {
    int lx = 0;
    int U = DEFAULT_WIDTH;
    int H = DEFAULT_HEIGHT;
    GpuDisplayInfo d{};
};

Frame frame_terms() {
    Frame f;
    gpu_get_display_info(&f.d);
    int x = 0, w = 0;
    const bool layout = ws_local_viewport_layout(&x, &w, nullptr, nullptr) != 0;
    f.lx = layout ? x : 0;
    f.U = layout && w > 0 ? w : (f.d.width != 0 ? f.d.width : DEFAULT_WIDTH);
    f.H = f.d.visible_height != 0 ? f.d.visible_height : DEFAULT_HEIGHT;
    return f;
}

bool is_fb_base(int x) {
    for (int i = 0; i < g_gpu.ws_fb_n && i < 4; ++i)
        if (g_gpu.ws_fb_base[i] == x) return true;
    return false;
}

// The pre-pass walk's view of the GPU environment, updated by the list's own setting words.
struct Walk {
    Frame f;
    int32_t area_left, area_right, offset_x;
    // running is raised by empty nodes; top is the highest rank at which a drawing command was
    // met.
    uint16_t running = kWsNoRank, top = kWsNoRank;

    // Picks the x of the framebuffer being drawn into, which may not be the one on display. The
    // last search accepts a base whose display-wide span contains the area's left edge: with base
    // 320 and width 320, an area starting at 400 gives 320.
    int display_origin() const {
        if (area_right - area_left + 1 == f.d.width) return area_left;
        if (is_fb_base(area_left)) return area_left;
        for (int i = 0; i < g_gpu.ws_fb_n && i < 4; ++i) {
            const int b = g_gpu.ws_fb_base[i];
            if (b >= 0 && b <= area_left && area_left < b + f.d.width) return b;
        }
        return f.d.x;
    }
};

// Mixes palette, texture page, vertical band and primitive kind, so that neighbours drawn from the
// same texture on one row compare equal in ws_ui_group_assign. The result is never 0.
uint32_t class_key(const uint32_t* w, uint32_t cmd, int32_t y, int32_t h) {
    const bool rect = cmd >= 0x60;
    const bool textured = (cmd & 0x04) != 0;
    uint32_t base = 0;
    if (rect || textured) {
        base = (w[2] >> 16) * CLASS_HASH;
        if (!rect) {
            const uint32_t page_word = (cmd & 0x10) ? w[5] : w[4];
            base ^= (page_word >> 5) & 0xFF800;
        }
    }
    const int16_t centre =
        static_cast<int16_t>(static_cast<int16_t>(y) + static_cast<int16_t>(h) / 2);
    // The product shifted by 17 is centre / 3, and the mask drops its low three bits. Centres 96
    // to 119 give 32; 120 starts the next band. A negative centre adds no band.
    if (centre >= 0) base ^= ((static_cast<uint32_t>(centre) * BAND_DIVIDE) >> 17) & 0xF8;
    const uint32_t key = base ^ (rect ? 2u : 1u);
    return key != 0 ? key : 1;
}

// The box of a drawing packet; false (with the reject counted) when it is not collected.
bool packet_box(const uint32_t* w, uint32_t cmd, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1,
                uint8_t* not_rect) {
    *not_rect = 0;
    if ((cmd & 0xE8) == 0x28 || (cmd & 0xE8) == 0x20) {
        const bool quad = (cmd & 0xE8) == 0x28;
        const int s = ((cmd & 0x04) ? 1 : 0) + ((cmd & 0x10) ? 1 : 0);
        const int n = quad ? 4 : 3;
        int32_t xs[4], ys[4];
        for (int i = 0; i < n; ++i)
            vertex(w[1 + i * (1 + s)], &xs[i], &ys[i]);
        // Triangles and slanted quads are still returned, flagged by not_rect, since keep_covered
        // may keep them later; the reject counter goes up for quads alone.
        if (!quad || !ws_axis_aligned_quad(xs, ys)) {
            if (quad) ++g_ws_prepass.stats.ws_ui_reject[REJECT_NOT_AXIS];
            *not_rect = 1;
        }
        *x0 = *std::min_element(xs, xs + n);
        *x1 = *std::max_element(xs, xs + n);
        *y0 = *std::min_element(ys, ys + n);
        *y1 = *std::max_element(ys, ys + n);
        return true;
    }
    if (cmd >= 0x60 && cmd <= 0x7F) {
        int32_t x = 0, y = 0, rw = 0, rh = 0;
        vertex(w[1], &x, &y);
        switch ((cmd >> 3) & 3) {
        case 0:
            // A textured size is masked and an untextured one is clamped, so a width of 1024
            // becomes 0 in the first case and is dropped below, but 1023 in the second.
            if (cmd & 0x04) {
                rw = static_cast<int32_t>(w[3] & 0x3FF);
                rh = static_cast<int32_t>((w[3] >> 16) & 0x1FF);
            } else {
                rw = std::min<int32_t>(static_cast<int32_t>(w[2] & 0xFFFF), 1023);
                rh = std::min<int32_t>(static_cast<int32_t>(w[2] >> 16), 511);
            }
            break;
        case 1:
            rw = rh = 1;
            break;
        case 2:
            rw = rh = 8;
            break;
        default:
            rw = rh = 16;
            break;
        }
        if (rw == 0 || rh == 0) {
            ++g_ws_prepass.stats.ws_ui_reject[REJECT_DEGENERATE];
            return false;
        }
        *x0 = x;
        *x1 = x + rw;
        *y0 = y;
        *y1 = y + rh;
        return true;
    }
    ++g_ws_prepass.stats.ws_ui_reject[REJECT_OPCODE];
    return false;
}

void collect(Walk& wk, const uint32_t* w, int k, uint32_t address) {
    WsUiPrepassState& S = g_ws_config.ws_ui_prepass_state;
    const uint32_t cmd = w[0] >> 24;
    // The top rank is raised before the tests below, so a command that is not collected, such as a
    // full-screen quad, still decides which layer is on top.
    if (cmd >= 0x20 && cmd <= 0x7F && wk.running != kWsNoRank)
        wk.top = wk.top == kWsNoRank ? wk.running : std::max(wk.top, wk.running);
    const int origin = wk.display_origin();
    if (wk.running == kWsNoRank) return;
    if (S.item_count >= kWsUiMaxItems) {
        ++g_ws_prepass.stats.ws_ui_reject[REJECT_CAP];
        return;
    }
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    uint8_t not_rect = 0;
    if (!packet_box(w, cmd, &x0, &x1, &y0, &y1, &not_rect)) return;
    // Turns packet x into display x by adding the drawing offset and removing the framebuffer
    // origin. With both at 320, o is 0.
    const int o = wk.offset_x - origin;
    const int lx = wk.f.lx, U = wk.f.U, H = wk.f.H;
    // Turns away backdrops and large panels. In a 320 by 240 view that means a box reaching within
    // 5 pixels of both sides, one wider than 160 and taller than 60, or one at least 80 wide and
    // 120 tall.
    const bool too_big = (x0 + o <= lx + U / 64 && x1 + o >= lx + U - U / 64) ||
                         (x1 - x0 > U / 2 && y1 - y0 > H / 4) ||
                         (x1 - x0 >= U / 4 && y1 - y0 >= H / 2);
    if (too_big) {
        ++g_ws_prepass.stats.ws_ui_reject[REJECT_TOO_BIG];
        return;
    }
    WsUiItem& it = g_ws_prepass.ws_ui_prepass[S.item_count];
    it = WsUiItem{};
    // x is measured from the viewport's left edge, while y stays as in the packet; finish undoes
    // the x change for the anchors.
    it.x = x0 + o - lx;
    it.w = x1 - x0;
    it.y = y0;
    it.h = y1 - y0;
    it.class_key = class_key(w, cmd, it.y, it.h);
    it.group = static_cast<uint32_t>(S.item_count);
    it.key = psx_gpu_packet_key(address);
    it.rank = wk.running;
    it.y_copy = it.y;
    it.h_copy = it.h;
    it.offset_x = o;
    it.command = static_cast<uint8_t>(cmd);
    it.full_width_area = wk.area_right - wk.area_left + 1 >= wk.f.d.width ? 1 : 0;
    it.not_rect = not_rect;
    it.words = static_cast<uint32_t>(k);
    it.fingerprint = ws_packet_fingerprint(w, static_cast<uint32_t>(k));
    ++S.item_count;
}

void environment(Walk& wk, uint32_t word) {
    switch (word >> 24) {
    case 0xE3:
        wk.area_left = static_cast<int32_t>(word & 0x3FF);
        break;
    case 0xE4:
        wk.area_right = static_cast<int32_t>(word & 0x3FF);
        break;
    case 0xE5:
        wk.offset_x = sext11(word);
        break;
    default:
        break;
    }
}

void walk_payload(Walk& wk, const uint32_t* payload, int n, uint32_t payload_address) {
    int i = 0;
    while (i < n) {
        const uint32_t cmd = payload[i] >> 24;
        const int k = gp0_command_word_count(cmd);
        // Parsing stops at a command without a usable length, at an image upload, whose data
        // length is not in the command byte, or at a packet that runs past the node. The k <= 0
        // test also keeps the loop from standing still.
        if (k <= 0 || (cmd >= 0xA0 && cmd <= 0xBF) || i + k > n) return;
        collect(wk, payload + i, k, payload_address + 4 * static_cast<uint32_t>(i));
        environment(wk, payload[i]);
        i += k;
    }
}

bool encloses(const WsUiItem& L, const WsUiItem& K) {
    return L.x <= K.x && K.x + K.w <= L.x + L.w && L.y <= K.y && K.y + K.h <= L.y + L.h;
}

bool untextured_panel(uint8_t cmd) {
    return (cmd & 0xEC) == 0x28 || (cmd & 0xFC) == 0x60;
}

// The second-layer rule: lower-layer items around or next to kept items are kept too.
void keep_second_layer(int n, uint16_t top, const Frame& f) {
    int r = -1;
    for (int i = 0; i < n; ++i)
        if (!g_ws_prepass.ws_ui_prepass[i].not_rect && g_ws_prepass.ws_ui_prepass[i].rank < top)
            r = std::max<int>(r, g_ws_prepass.ws_ui_prepass[i].rank);
    if (r < 0) return;
    const int H4 = f.d.visible_height != 0 ? f.d.visible_height / 4 : DEFAULT_HEIGHT / 4;
    bool more = true;
    // A newly kept item can pull in its own neighbours, so passes repeat until one adds nothing.
    // They end because a pass that asks for another has set at least one more flag.
    while (more) {
        more = false;
        for (int i = 0; i < n; ++i) {
            const WsUiItem& L = g_ws_prepass.ws_ui_prepass[i];
            if (g_ws_prepass.s_keep[i] || L.not_rect || L.rank != r) continue;
            const bool u = untextured_panel(L.command);
            const bool big = L.w > f.U / 4 || L.h > H4;
            bool keep = false;
            for (int j = 0; j < n && !keep; ++j) {
                if (!g_ws_prepass.s_keep[j]) continue;
                const WsUiItem& K = g_ws_prepass.ws_ui_prepass[j];
                // A panel of whatever size is kept if it surrounds a kept item. Otherwise the item
                // has to be small, overlap a kept one in x and lie less than 5 lines from it.
                if (u && encloses(L, K))
                    keep = true;
                else if (!big && L.x < K.x + K.w && K.x < L.x + L.w &&
                         gap(L.y, L.y + L.h, K.y, K.y + K.h) < VERTICAL_JOIN_GAP)
                    keep = true;
            }
            if (keep) {
                g_ws_prepass.s_keep[i] = 1;
                ++g_ws_prepass.stats.ws_ui_reject[REJECT_SECOND_LAYER];
                more = true;
            }
        }
    }
}

void keep_covered(int n, uint16_t top) {
    for (int i = 0; i < n; ++i) {
        const WsUiItem& N = g_ws_prepass.ws_ui_prepass[i];
        if (N.rank != top || !N.not_rect) continue;
        bool any = false;
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        for (int j = 0; j < n; ++j) {
            const WsUiItem& K = g_ws_prepass.ws_ui_prepass[j];
            if (!g_ws_prepass.s_keep[j] || K.not_rect) continue;
            const bool overlap =
                K.x < N.x + N.w && N.x < K.x + K.w && K.y < N.y + N.h && N.y < K.y + K.h;
            if (!overlap) continue;
            x0 = any ? std::min(x0, K.x) : K.x;
            x1 = any ? std::max(x1, K.x + K.w) : K.x + K.w;
            y0 = any ? std::min(y0, K.y) : K.y;
            y1 = any ? std::max(y1, K.y + K.h) : K.y + K.h;
            any = true;
        }
        if (any && x0 <= N.x && N.x + N.w <= x1 && y0 <= N.y && N.y + N.h <= y1) {
            g_ws_prepass.s_keep[i] = 1;
            ++g_ws_prepass.stats.ws_ui_reject[REJECT_COVERED];
        }
    }
}

// Packs the kept items to the front in their old order. kept does not pass i, so no unread item is
// overwritten. Dropped items are logged up to kWsUiMaxRankDrops, while ws_ui_reject counts them
// all.
void compact(int n) {
    int kept = 0;
    g_ws_prepass.stats.ws_ui_rankdrop_count = 0;
    for (int i = 0; i < n; ++i) {
        const WsUiItem& it = g_ws_prepass.ws_ui_prepass[i];
        if (g_ws_prepass.s_keep[i]) {
            g_ws_prepass.ws_ui_prepass[kept++] = it;
            continue;
        }
        if (g_ws_prepass.stats.ws_ui_rankdrop_count < kWsUiMaxRankDrops)
            g_ws_prepass.stats.ws_ui_rankdrop[g_ws_prepass.stats.ws_ui_rankdrop_count++] = {
                it.x, it.y, it.w, it.h, it.rank, it.command};
    }
    g_ws_prepass.stats.ws_ui_reject[REJECT_RANK] = static_cast<uint32_t>(n - kept);
    g_ws_config.ws_ui_prepass_state.item_count = kept;
}

// A group takes its top edge if its middle is in the upper half, else its bottom edge. At height
// 240, a group from 10 to 30 gets 10 and one from 200 to 230 gets 230.
void vertical_anchors(int n, const Frame& f) {
    const int half = f.d.visible_height != 0 ? f.d.visible_height / 2 : DEFAULT_HEIGHT / 2;
    for (int i = 0; i < n; ++i) {
        int32_t top = 0, bottom = 0;
        bool any = false;
        for (int j = 0; j < n; ++j) {
            const WsUiItem& it = g_ws_prepass.ws_ui_prepass[j];
            if (it.group != g_ws_prepass.ws_ui_prepass[i].group) continue;
            top = any ? std::min(top, it.y) : it.y;
            bottom = any ? std::max(bottom, it.y + it.h) : it.y + it.h;
            any = true;
        }
        g_ws_prepass.ws_ui_prepass[i].anchor_y = (top + bottom) / 2 < half ? top : bottom;
    }
}

void shared_elements(int n, const Frame& f) {
    if (!g_ws_config.process.ws_local_viewport_cfg || g_ws_config.process.ws_mode == 2 ||
        !ws_vertical_split_active())
        return;
    const int W = ws_disp_w();
    for (int i = 0; i < n; ++i) {
        WsUiItem& it = g_ws_prepass.ws_ui_prepass[i];
        int32_t x0 = it.x, x1 = it.x + it.w, y0 = it.y, y1 = it.y + it.h;
        bool all_full = true;
        for (int j = 0; j < n; ++j) {
            const WsUiItem& o = g_ws_prepass.ws_ui_prepass[j];
            if (o.group != it.group) continue;
            x0 = std::min(x0, o.x);
            x1 = std::max(x1, o.x + o.w);
            y0 = std::min(y0, o.y);
            y1 = std::max(y1, o.y + o.h);
            all_full = all_full && o.full_width_area;
        }
        // A shared group straddles the split line: at 320 by 240 it crosses x 160, is at most 160
        // wide and 60 tall, and was drawn with a full-width area.
        if (all_full && x0 < W / 2 && W / 2 < x1 && x1 - x0 <= W / 2 && y1 - y0 <= f.H / 4) {
            it.shared = 1;
            it.anchor_x = f.lx + W / 2 - it.offset_x;
        }
    }
}

// The order matters: keep flags refer to positions in the unpacked array, so compact runs after
// both keep passes, and grouping, which the last two steps read, works on the packed items.
void finish(uint16_t top, const Frame& f) {
    WsUiPrepassState& S = g_ws_config.ws_ui_prepass_state;
    const int n = S.item_count;
    if (n == 0) return;
    if (top == kWsNoRank) {
        g_ws_prepass.stats.ws_ui_reject[REJECT_RANK] = static_cast<uint32_t>(n);
        S.item_count = 0;
        return;
    }
    S.rank = top;
    for (int i = 0; i < n; ++i)
        g_ws_prepass.s_keep[i] =
            g_ws_prepass.ws_ui_prepass[i].rank == top && !g_ws_prepass.ws_ui_prepass[i].not_rect
                ? 1
                : 0;
    keep_second_layer(n, top, f);
    keep_covered(n, top);
    compact(n);
    const int kept = S.item_count;
    const bool split = g_ws_config.process.ws_local_viewport_cfg &&
                       g_ws_config.process.ws_local_viewport_native &&
                       gpu_last_frame_vertical_split_screen();
    // A dense result makes ws_ui_group_assign skip grouping and anchor the items at the centre of
    // the view. A split screen or the game-mode setting turns this off.
    S.dense = kept >= DENSE_ITEMS && !g_ws_config.process.ws_gte_game_mode_cfg && !split ? 1 : 0;
    if (kept == 0) return;
    for (int i = 0; i < kept; ++i) {
        const WsUiItem& it = g_ws_prepass.ws_ui_prepass[i];
        g_ws_prepass.s_records[i] = {it.class_key, it.x, it.w, it.y, it.h, it.anchor_x, it.group};
    }
    ws_ui_group_assign(g_ws_prepass.s_records, kept, f.U, S.dense,
                       g_ws_config.process.ws_auto_ui_in_place);
    for (int i = 0; i < kept; ++i) {
        // Anchors come back relative to the viewport and are needed in packet coordinates. With lx
        // 0 and offset_x 160, an item at packet x -150 has x 10; an anchor of 0 becomes -160.
        g_ws_prepass.ws_ui_prepass[i].anchor_x =
            f.lx + g_ws_prepass.s_records[i].anchor_x - g_ws_prepass.ws_ui_prepass[i].offset_x;
        g_ws_prepass.ws_ui_prepass[i].group = g_ws_prepass.s_records[i].group;
    }
    vertical_anchors(kept, f);
    shared_elements(kept, f);
}

const WsUiNode* find_node(uint32_t key) {
    WsUiPrepassState& S = g_ws_config.ws_ui_prepass_state;
    // The sorted index is rebuilt when the node table has changed, which a new generation or count
    // shows; code that edits the table has to raise the generation.
    if (g_ws_prepass_walk.s_order_gen != S.generation ||
        g_ws_prepass_walk.s_order_count != S.node_count) {
        for (int i = 0; i < S.node_count; ++i)
            g_ws_prepass.s_order[i] = static_cast<uint16_t>(i);
        std::sort(g_ws_prepass.s_order, g_ws_prepass.s_order + S.node_count,
                  [](uint16_t a, uint16_t b) {
                      const uint32_t ka = g_ws_prepass.ws_ui_prepass_nodes[a].key,
                                     kb = g_ws_prepass.ws_ui_prepass_nodes[b].key;
                      // Equal keys are ordered by index, so the search finds the node walked
                      // first.
                      return ka != kb ? ka < kb : a < b;
                  });
        g_ws_prepass_walk.s_order_gen = S.generation;
        g_ws_prepass_walk.s_order_count = S.node_count;
    }
    const uint16_t* it = std::lower_bound(
        g_ws_prepass.s_order, g_ws_prepass.s_order + S.node_count, key,
        [](uint16_t idx, uint32_t k) { return g_ws_prepass.ws_ui_prepass_nodes[idx].key < k; });
    if (it == g_ws_prepass.s_order + S.node_count ||
        g_ws_prepass.ws_ui_prepass_nodes[*it].key != key)
        return nullptr;
    return &g_ws_prepass.ws_ui_prepass_nodes[*it];
}

// One mismatch discards the items of the whole list; later validate calls then return at once
// because item_count is 0.
void stale(int cause, uint32_t key) {
    ++g_ws_prepass.stats.ws_ui_stale_why[cause];
    g_ws_prepass.stats.ws_ui_stale_addr = key;
    ws_ui_prepass_invalidate();
}

} // namespace

void ws_ui_prepass_invalidate() {
    WsUiPrepassState& S = g_ws_config.ws_ui_prepass_state;
    S.item_count = 0;
    S.node_count = 0;
    ++S.generation;
    S.rank = kWsNoRank;
    S.dense = 0;
    ++g_ws_prepass.stats.ws_ui_reject[REJECT_STALE];
}

void gpu_ws_prepass_linked_list(uint32_t start_address) {
    WsUiPrepassState& S = g_ws_config.ws_ui_prepass_state;
    // State is cleared before the early return below, so switching the feature off does not leave
    // items from the previous list.
    ++S.generation;
    S.item_count = S.node_count = 0;
    g_ws_prepass.stats.ws_ui_rankdrop_count = 0;
    S.rank = kWsNoRank;
    S.dense = 0;
    std::fill(g_ws_prepass.stats.ws_ui_reject, g_ws_prepass.stats.ws_ui_reject + kWsUiRejectKinds,
              0u);
    if (!g_ws_config.process.ws_auto_ui_squash ||
        g_ws_config.process.ws_xnum == g_ws_config.process.ws_xden ||
        gpu_ws_present_native_43() != 0)
        return;
    Walk wk;
    wk.f = frame_terms();
    wk.area_left = g_gpu.draw_area_left;
    wk.area_right = g_gpu.draw_area_right;
    wk.offset_x = g_gpu.draw_offset_x;
    uint32_t node = psx_mod_gpu_dma_resolve_address(start_address);
    uint32_t payload[MAX_NODE_WORDS];
    for (;;) {
        const uint32_t header = psx_read_word(node);
        // The node limit is also what ends a list that loops back on itself. Nothing partial is
        // kept in that case.
        if (S.node_count >= kWsUiMaxNodes) {
            ++g_ws_prepass.stats.ws_ui_reject[REJECT_CAP];
            S.item_count = S.node_count = 0;
            ++S.generation;
            return;
        }
        const int n = static_cast<int>(header >> 24);
        for (int i = 0; i < n; ++i)
            payload[i] = psx_read_word(node + 4 + 4 * static_cast<uint32_t>(i));
        g_ws_prepass.ws_ui_prepass_nodes[S.node_count++] = {psx_gpu_packet_key(node), header,
                                                            static_cast<uint32_t>(n),
                                                            ws_packet_fingerprint(payload, n)};
        ++S.generation;
        // An empty node starts the next rank. gpu_set_gp0_linked_list_node counts gp0_ot_rank in
        // the same way, and the two have to stay in step for ranks to be comparable.
        if (n == 0)
            wk.running = static_cast<uint16_t>(wk.running + 1);
        else
            walk_payload(wk, payload, n, node + 4);
        if ((header & LIST_END) == LIST_END) break;
        node = psx_mod_gpu_dma_resolve_address(header & LIST_END);
    }
    finish(wk.top, wk.f);
}

void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header) {
    if (g_ws_config.ws_ui_prepass_state.item_count == 0) return;
    const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(node_address));
    const WsUiNode* n = find_node(key);
    if (n == nullptr)
        stale(STALE_KEY, key);
    else if (n->header != header)
        stale(STALE_HEADER, key);
}

void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t words) {
    if (g_ws_config.ws_ui_prepass_state.item_count == 0) return;
    const uint32_t node = psx_mod_gpu_dma_resolve_address(node_address);
    const uint32_t key = psx_gpu_packet_key(node);
    const WsUiNode* n = find_node(key);
    if (n == nullptr) {
        stale(STALE_KEY, key);
        return;
    }
    if (n->words != words) {
        stale(STALE_WORDS, key);
        return;
    }
    uint32_t payload[MAX_NODE_WORDS];
    const uint32_t count = std::min<uint32_t>(words, MAX_NODE_WORDS);
    for (uint32_t i = 0; i < count; ++i)
        payload[i] = psx_read_word(node + 4 + 4 * i);
    // Catches a payload rewritten in place, which leaves address, link and length as they were.
    if (ws_packet_fingerprint(payload, count) != n->fingerprint) stale(STALE_PAYLOAD, key);
}

void ws_ui_group_assign(WsUiGroupRecord* records, int count, int U, int dense, int in_place) {
    if (records == nullptr || count <= 0 || U <= 0) return;
    const auto n = static_cast<uint32_t>(count);
    if (dense) {
        for (uint32_t i = 0; i < n; ++i) {
            records[i].anchor_x = U / 2;
            records[i].group = i;
        }
        return;
    }
    std::unique_ptr<uint32_t[]> parent(new (std::nothrow) uint32_t[n]);
    if (!parent) {
        for (uint32_t i = 0; i < n; ++i) {
            WsUiGroupRecord& r = records[i];
            r.anchor_x = in_place ? r.x + r.w / 2 : edge_anchor(6LL * r.x + 3LL * r.w, U);
            r.group = i;
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        parent[i] = i;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t l = j + 1; l < n; ++l) {
            const WsUiGroupRecord& a = records[j];
            const WsUiGroupRecord& b = records[l];
            const int hg = gap(a.x, a.x + a.w, b.x, b.x + b.w);
            const int vg = gap(a.y, a.y + a.h, b.y, b.y + b.h);
            const bool overlap_x = a.x < b.x + b.w && b.x < a.x + a.w;
            // Three ways to join: overlap in x with under 5 lines between, the same class key
            // within kWsUiJoinGap pixels in x, or consecutive records close on both axes. Joins
            // chain, so distant items can share a group through others.
            const bool join = (overlap_x && vg < VERTICAL_JOIN_GAP) ||
                              (a.class_key == b.class_key && hg <= kWsUiJoinGap) ||
                              (l == j + 1 && hg <= kWsUiJoinGap && vg < VERTICAL_JOIN_GAP);
            if (!join) continue;
            const int32_t rj = find_root(parent.get(), j), rl = find_root(parent.get(), l);
            if (rj != rl) parent[rl] = static_cast<uint32_t>(rj);
        }
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t root = find_root(parent.get(), i);
        int64_t d = records[i].x, e = records[i].x + records[i].w;
        for (uint32_t k = 0; k < n; ++k) {
            if (find_root(parent.get(), k) != root) continue;
            d = std::min<int64_t>(d, records[k].x);
            e = std::max<int64_t>(e, records[k].x + records[k].w);
        }
        // d + e is twice the group's centre, and times 3 gives the sixfold value edge_anchor
        // expects: a group from 200 to 300 gives 1500 and, with U 320, anchor 320.
        records[i].anchor_x =
            static_cast<int32_t>(in_place ? d + (e - d) / 2 : edge_anchor(3 * (d + e), U));
        records[i].group = static_cast<uint32_t>(root);
    }
}

int ws_ui_anchor_for_bounds(int x, int w, int U) {
    return edge_anchor(6LL * x + 3LL * w, U);
}

// Accepts the four corners in whatever order, but each has to occur once. A quad of zero width or
// height fails, because two corners coincide and the first match takes both vertices.
int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys) {
    const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    const int32_t cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
    unsigned seen = 0;
    for (int v = 0; v < 4; ++v) {
        int corner = -1;
        for (int c = 0; c < 4 && corner < 0; ++c)
            if (xs[v] == cx[c] && ys[v] == cy[c]) corner = c;
        if (corner < 0) return 0;
        seen |= 1u << corner;
    }
    return seen == 0xF ? 1 : 0;
}

// The rank goes back to none at both ends of a list, so packets sent outside one do not inherit a
// layer.
void gpu_ws_begin_linked_list() {
    g_ws_prepass_walk.gp0_ot_rank = kWsNoRank;
}

void gpu_ws_end_linked_list() {
    g_ws_prepass_walk.gp0_ot_rank = kWsNoRank;
}

void gpu_set_gp0_linked_list_node(uint32_t, uint32_t words) {
    if (words == 0)
        g_ws_prepass_walk.gp0_ot_rank = static_cast<uint16_t>(g_ws_prepass_walk.gp0_ot_rank + 1);
}

void gpu_ws_restore_linked_list_rank(int32_t rank) {
    g_ws_prepass_walk.gp0_ot_rank = static_cast<uint16_t>(rank);
}
