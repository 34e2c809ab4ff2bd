/*
 * Shows more of scrolling tile layers than the 4:3 picture by widening the column ranges the game
 * streams. The column count and start queries call refresh, which once per frame samples the view
 * and rewrites ring columns from the tile map. Between the begin and end calls of a view layer,
 * ws_view_layer names the layer whose extent may limit the reveal; outside them the common view
 * applies. A nonzero host arena size switches streaming off and allows padding of layers too
 * narrow for the screen.
 */
#include "psx/geometry/ws_bg2d.h"

#include "psx/core/psx_memory.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "psx/gpu/gr_backend.h"

#include <psx_cycles.h>

#include <algorithm>
#include <bit>

WsBg2dRecord g_ws_bg2d;

namespace {

constexpr uint32_t PHYS_MASK = 0x1FFFFFFF;
constexpr uint32_t ARENA_ALIGN = 32;
constexpr int MAX_STREAM_WIDTH = 384;
constexpr int TILE = 16;
constexpr int PAGE = 256;
constexpr int RING_ROWS = 32;
constexpr int BLOCK_BYTES = 512;
constexpr int BLOCK_ROW_BYTES = 32;
constexpr int TKP9_RING_MASK = 0x3F;
constexpr int TKP9_PACKET_LIMIT = 1000;
// Layer record offsets and the scratchpad words naming the tile map and the tile blocks.
constexpr uint32_t LAYER_SCROLL_X = 10, LAYER_SCROLL_Y = 14;
constexpr uint32_t LAYER_FIRST_PAGE = 77, LAYER_LAST_PAGE = 78, LAYER_PARENT = 82;
constexpr uint32_t LAYER_INDEPENDENT = 0x80;
constexpr uint32_t SCRATCH_TILE_MAP = 0x1F800004, SCRATCH_TILE_BLOCKS = 0x1F800008;
constexpr int CLEAR_BOTH_MARGINS = 3;
constexpr int FB_LINES = 512;

bool arena_on() {
    return g_ws_bg2d.process.g_bg2d_host_size != 0;
}

int offset_a() {
    return g_ws_config.process.ws_mode == 2 && gpu_ws_present_native_43() == 0
               ? ws_nw_configured_offset()
               : 0;
}

// Extra columns are streamed: arena off, native wide shown wide, a width of at most 384.
bool streaming() {
    return !arena_on() && g_ws_config.process.ws_mode == 2 && gpu_ws_present_native_43() == 0 &&
           gpu_ws_view_width() <= MAX_STREAM_WIDTH;
}

uint32_t layer_record(int i) {
    return g_ws_bg2d.process.s_layer_base +
           static_cast<uint32_t>(i * g_ws_bg2d.process.s_layer_struct_stride);
}

int32_t scroll(int i, uint32_t offset) {
    return static_cast<int16_t>(psx_read_half(layer_record(i) + offset));
}

// The layer's scrolls, relative to its parent's when parent links are on.
void layer_scrolls(int i, int32_t* sx, int32_t* sy) {
    *sx = scroll(i, LAYER_SCROLL_X);
    *sy = scroll(i, LAYER_SCROLL_Y);
    // A parent byte of 0x80 or more marks a layer that scrolls on its own; an index at or past the
    // layer count is ignored as well.
    const uint32_t parent = psx_read_byte(layer_record(i) + LAYER_PARENT);
    if (g_ws_bg2d.process.s_parent_links && parent < LAYER_INDEPENDENT &&
        static_cast<int>(parent) < g_ws_bg2d.process.s_layer_count) {
        *sx += scroll(static_cast<int>(parent), LAYER_SCROLL_X);
        *sy += scroll(static_cast<int>(parent), LAYER_SCROLL_Y);
    }
}

int right_cols() {
    if (!streaming()) return 0;
    WsView v{};
    ws_bg2d_layer_view(&v, g_ws_bg2d.ws_view_layer);
    // A partly revealed column counts whole: 53 pixels need (53 + 15) / 16 = 4 columns.
    return (v.right_reveal + TILE - 1) / TILE;
}

int extra_cols() {
    return ws_bg2d_left_cols() + right_cols();
}

void refresh() {
    const int32_t frame = ws_frame_number();
    if (frame == g_ws_bg2d.s_refill_frame) return;
    // Storing the frame makes later calls in it return at once. The view must be sampled before
    // the refill, whose column range comes from it.
    g_ws_bg2d.s_refill_frame = frame;
    ws_view_sample();
    psx_ws_tkp9_bg_refill_all();
}

// Zeroes the same 17 or 18 rows that bg2d_fill_column would write for y = sy - TILE. A layer's
// ring is s_ring_cols by 32 halfwords, so 64 columns take 4096 bytes.
void clear_ring_column(int i, int32_t sx, int32_t sy, int j) {
    const uint32_t ring = g_ws_bg2d.process.s_ring_base +
                          static_cast<uint32_t>(i * g_ws_bg2d.process.s_ring_cols * 2 * RING_ROWS);
    const int col = (sx / TILE + j) & (g_ws_bg2d.process.s_ring_cols - 1);
    const int first = std::max(sy - TILE, 0) >> 4;
    const int rows = sy < TILE ? 17 : 18;
    for (int r = 0; r < rows; ++r) {
        const int g = (first + r) & (RING_ROWS - 1);
        psx_host_write_half(
            ring + static_cast<uint32_t>((col + g_ws_bg2d.process.s_ring_cols * g) * 2), 0);
    }
}

} // namespace

// map_size_addr and layer_stride_addr are guest addresses that a column fill reads afresh, not the
// sizes themselves. ring_cols must be a positive power of two, since columns wrap by masking;
// otherwise nothing is filled.
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, int ring_cols, int layer_count,
                           int layer_struct_stride, int packet_cap) {
    g_ws_bg2d.process.s_layer_base = layer_base;
    g_ws_bg2d.process.s_ring_base = ring_base;
    g_ws_bg2d.process.s_map_size_addr = map_size_addr;
    g_ws_bg2d.process.s_layer_stride_addr = layer_stride_addr;
    g_ws_bg2d.process.s_ring_cols = ring_cols;
    g_ws_bg2d.process.s_layer_count = layer_count;
    g_ws_bg2d.process.s_layer_struct_stride = layer_struct_stride;
    g_ws_bg2d.process.s_packet_cap = packet_cap;
}

int gpu_ws_bg2d_set_parent_links(int on) {
    g_ws_bg2d.process.s_parent_links = on != 0 ? 1 : 0;
    return g_ws_bg2d.process.s_parent_links;
}

// A base off a 32-byte boundary or a size under 32 turns the arena off by storing size 0. Base
// 0x80100010 becomes 0x00100010, which is 16 bytes off and fails. The result is 0 either way.
int gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
    g_ws_bg2d.process.g_bg2d_host_base = base & PHYS_MASK;
    g_ws_bg2d.process.g_bg2d_host_size =
        (g_ws_bg2d.process.g_bg2d_host_base % ARENA_ALIGN) != 0 || size < ARENA_ALIGN ? 0 : size;
    return 0;
}

// Opens the layer's packet range as empty, start equal to end, until the end call extends it. With
// the arena on, index 0 also advances the host generation, even when views are disabled.
void gpu_ws_bg2d_begin_view_layer(int index, uint32_t address, uint32_t independent_mask) {
    if (arena_on()) {
        ws_view_sample();
        if (index == 0) ++g_ws_bg2d.process.g_bg2d_host_generation;
    }
    if (static_cast<uint32_t>(index) >= kWsViewLayers || !ws_view_enabled()) return;
    g_ws_bg2d.ws_view_independent_mask = independent_mask;
    g_ws_bg2d.ws_view_layer = index;
    WsViewLayer& l = g_ws_bg2d.ws_view_layers[index];
    l.start = l.end = static_cast<int32_t>(address & PHYS_MASK);
    l.frame = ws_frame_number();
}

int gpu_ws_bg2d_end_view_layer(int index, uint32_t address) {
    if (static_cast<uint32_t>(index) >= kWsViewLayers || !ws_view_enabled()) return 0;
    WsViewLayer& l = g_ws_bg2d.ws_view_layers[index];
    l.end = static_cast<int32_t>(address & PHYS_MASK);
    ws_bg2d_layer_view(&l.view, index);
    g_ws_bg2d.ws_view_layer = -1;
    return l.view.right_pad;
}

int gpu_ws_bg2d_get_view(int layer, WsView* out) {
    if (out == nullptr || g_ws_config.process.ws_mode != 2 || gpu_ws_present_native_43() != 0)
        return 0;
    const int w = gpu_ws_view_width();
    if (w > MAX_STREAM_WIDTH) return 0;
    ws_bg2d_layer_view(out, layer);
    return w;
}

// Starts from the sampled view if it is at most one frame old, else from offset a on both sides.
// The extent limits apply to a layer flagged independent both in the mask and in its record;
// others keep the starting view.
void ws_bg2d_layer_view(WsView* out, int layer) {
    if (out == nullptr) return;
    const int a = offset_a();
    const bool enabled = ws_view_enabled() != 0;
    *out = enabled && ws_frame_number() - g_ws_config.ws_view_frame < 2 ? g_ws_config.ws_view
                                                                        : WsView{a, a, 0, 0, 0};
    if (static_cast<uint32_t>(layer) >= kWsViewLayers || !enabled) return;
    if (!(g_ws_bg2d.ws_view_independent_mask & (1u << layer))) return;
    const uint32_t L = layer_record(layer);
    if (!(psx_read_byte(L + LAYER_PARENT) & LAYER_INDEPENDENT)) return;
    const int s = scroll(layer, LAYER_SCROLL_X);
    const int last = static_cast<int>(psx_read_byte(L + LAYER_LAST_PAGE));
    const int u = static_cast<int>(psx_read_byte(L + LAYER_FIRST_PAGE)) * PAGE;
    const int t = (last + 1) * PAGE;
    const int w = gpu_ws_view_width(), v = w + 2 * a, e = w + s;
    if (t - u < v || s < u || t < e) {
        // With the arena on, a layer narrower than the wide view gets pads for the missing width:
        // v = 426 over one 256-pixel page lacks r = 170, split 85 and 85, and an odd pixel goes
        // right. The other cases caught here keep the starting view.
        if (t - u < v && arena_on() && last * PAGE >= u) {
            const int r = v + u - t;
            const int lp = static_cast<int>(static_cast<uint32_t>(r) / 2);
            *out = WsView{u < s ? s - u : 0, e < t ? t - e : 0, (s - u) + lp - a, lp, r - lp};
        }
        return;
    }
    // Keeps the wide window inside the map by moving reveal from one side to the other; the total
    // stays 2 * a. With w = 320, a = 53, no shift and a map from 0 to 1024, s = 20 gives 20 left
    // and 86 right, while s = 700 gives 102 and 4.
    const int k = std::max(v + s - t, std::min(a + out->shift, s - u));
    *out = WsView{k, 2 * a - k, k - a, out->left_pad, out->right_pad};
}

int ws_bg2d_left_cols() {
    if (!streaming()) return 0;
    WsView v{};
    ws_bg2d_layer_view(&v, g_ws_bg2d.ws_view_layer);
    // Without the test, a reveal of -32 would round to -1 column.
    return v.left_reveal > 0 ? (v.left_reveal + TILE - 1) / TILE : 0;
}

int psx_ws_bg2d_cols(int native_cols) {
    // Stored before refresh, because the refill takes it as the number of 4:3 columns.
    g_ws_bg2d.s_native_cols = native_cols;
    refresh();
    return native_cols + extra_cols();
}

int psx_ws_bg2d_startcol(int column, int mask) {
    refresh();
    // mask must be one less than a power of two so that columns left of 0 wrap: column 0 with 2
    // extra columns and mask 0x3F starts at 62.
    return mask & (column - ws_bg2d_left_cols());
}

int psx_ws_bg2d_startx(int x) {
    return x - TILE * ws_bg2d_left_cols();
}

int psx_ws_bg2d_stream_left(int x) {
    return psx_ws_bg2d_startx(x);
}

int psx_ws_bg2d_stream_right(int x) {
    return x + TILE * right_cols();
}

int psx_ws_bg2d_undercap(int count, int limit) {
    // Extra columns need more packets, so the configured cap replaces the caller's limit while
    // there are some.
    return extra_cols() > 0 ? count < g_ws_bg2d.process.s_packet_cap : count < limit;
}

int psx_ws_tkp9_bg_cols(int native_cols) {
    return psx_ws_bg2d_cols(native_cols);
}

int psx_ws_tkp9_bg_startx(int x) {
    return psx_ws_bg2d_startx(x);
}

int psx_ws_tkp9_bg_stream_left(int x) {
    return psx_ws_bg2d_stream_left(x);
}

int psx_ws_tkp9_bg_stream_right(int x) {
    return psx_ws_bg2d_stream_right(x);
}

int psx_ws_tkp9_bg_startcol(int column) {
    return psx_ws_bg2d_startcol(column, TKP9_RING_MASK);
}

int psx_ws_tkp9_bg_undercap(int count) {
    return psx_ws_bg2d_undercap(count, TKP9_PACKET_LIMIT);
}

int psx_ws_tkp9_bg_bufbase(int x) {
    return x;
}

void psx_ws_tkp9_bg_stage_init() {
    const int32_t frame = ws_frame_number();
    if (!g_ws_config.process.ws_clear_reveal || g_ws_config.process.ws_mode != 2 ||
        frame == g_ws_bg2d.s_void_frame)
        return;
    // Runs once per frame number. The generation advances even with the arena on, where the margin
    // clear is skipped.
    g_ws_bg2d.s_void_frame = frame;
    ++g_ws_bg2d.s_void_generation;
    if (arena_on()) return;
    for (int i = 0; i < g_gpu.ws_fb_n && i < 4; ++i)
        gr_wide_clear_margins(g_gpu.ws_fb_base[i], 0, FB_LINES, 0, CLEAR_BOTH_MARGINS);
}

void psx_ws_tkp9_bg_refill_all() {
    if (!g_ws_bg2d.process.s_freshfix || !streaming() || ws_nw_configured_offset() <= 0) return;
    if (g_ws_bg2d.process.s_ring_cols <= 0 ||
        !std::has_single_bit(static_cast<unsigned>(g_ws_bg2d.process.s_ring_cols)))
        return;
    g_ws_bg2d.s_refill_cols = 0;
    for (int i = 0; i < g_ws_bg2d.process.s_layer_count; ++i) {
        int32_t sx = 0, sy = 0;
        layer_scrolls(i, &sx, &sy);
        WsView v{};
        ws_bg2d_layer_view(&v, i);
        const int j0 = -((v.left_reveal + TILE - 1) / TILE);
        const int j1 = (v.right_reveal + TILE - 1) / TILE + g_ws_bg2d.s_native_cols;
        for (int j = j0; j < j1; ++j) {
            // Columns left of the map have no tiles and are blanked, or old ring contents would
            // stay there. With sx = 20 and a left reveal of 53, j starts at -4: x = -44, -28 and
            // -12 are cleared and x = 4 is filled.
            if (sx + TILE * j < 0)
                clear_ring_column(i, sx, sy, j);
            else if (bg2d_fill_column(i, sx + TILE * j, sy - TILE, sx, 1, nullptr, nullptr) == 1)
                ++g_ws_bg2d.s_refill_cols;
        }
    }
}

// Finds tiles in two steps: the map byte for a 256-pixel page names a block, and the block's 16 by
// 16 halfwords hold the entries. Without write, results are added to the counters, which the
// caller must zero first.
int bg2d_fill_column(int layer, int x, int y, int scroll_x, int write, int* count_out,
                     int* mismatch_out) {
    if (x < 0 || g_ws_bg2d.process.s_ring_cols <= 0 ||
        !std::has_single_bit(static_cast<unsigned>(g_ws_bg2d.process.s_ring_cols)))
        return 0;
    const int P = g_ws_bg2d.process.s_ring_cols * TILE;
    const int bits = std::countr_zero(static_cast<unsigned>(P));
    const uint32_t L = layer_record(layer);
    const int first = static_cast<int>(psx_read_byte(L + LAYER_FIRST_PAGE));
    const int last = static_cast<int>(psx_read_byte(L + LAYER_LAST_PAGE));
    if (x < first * PAGE) return 2;
    int page = x >> 8;
    // A column past the last page wraps to the first while the scroll itself is still inside the
    // map: with pages 2 to 5, x = 1600 is page 6 and becomes 6 + 2 - 5 - 1 = 2.
    if (page > last) {
        if (scroll_x >= (last + 1) * PAGE) return 2;
        page += first - last - 1;
    }
    const uint32_t rowlen = psx_read_byte(g_ws_bg2d.process.s_map_size_addr);
    const uint32_t map = psx_read_word(SCRATCH_TILE_MAP);
    const uint32_t blocks = psx_read_word(SCRATCH_TILE_BLOCKS);
    if (rowlen == 0 || map == 0 || blocks == 0) return 0;
    const uint32_t cell =
        map + static_cast<uint32_t>(page) +
        static_cast<uint32_t>(layer) * psx_read_half(g_ws_bg2d.process.s_layer_stride_addr);
    const int y0 = std::max(y, 0);
    uint32_t mrow = static_cast<uint32_t>(y0 >> 8);
    uint32_t block = psx_read_byte(cell + mrow * rowlen);
    const int rows = y < 0 ? 17 : 18;
    int g = (y0 >> 4) & (RING_ROWS - 1);
    int h = (y0 >> 4) & (TILE - 1);
    // Takes x modulo the ring width, then divides into tiles: for 64 columns, x = 1300 leaves 276,
    // which is ring column 17 and column 17 & 15 = 1 of the block.
    int col = (x - (x >> bits) * P) / TILE;
    const uint32_t source = blocks + static_cast<uint32_t>((col & (TILE - 1)) * 2);
    col &= g_ws_bg2d.process.s_ring_cols - 1;
    const uint32_t ring =
        g_ws_bg2d.process.s_ring_base +
        static_cast<uint32_t>(layer * g_ws_bg2d.process.s_ring_cols * 2 * RING_ROWS);
    for (int r = 0; r < rows; ++r) {
        const uint32_t entry = psx_read_half(source + static_cast<uint32_t>(h * BLOCK_ROW_BYTES) +
                                             block * BLOCK_BYTES);
        const uint32_t ring_cell =
            ring + static_cast<uint32_t>((col + g_ws_bg2d.process.s_ring_cols * g) * 2);
        if (write) {
            psx_host_write_half(ring_cell, entry);
        } else if (count_out != nullptr) {
            ++*count_out;
            if (mismatch_out != nullptr && psx_read_half(ring_cell) != entry) ++*mismatch_out;
        }
        // Row 15 ends the block, so the next entry comes from the top row of the page below.
        if (h == TILE - 1) {
            h = 0;
            block = psx_read_byte(cell + (++mrow) * rowlen);
        } else {
            ++h;
        }
        g = (g + 1) & (RING_ROWS - 1);
    }
    return 1;
}

int gpu_ws_tkp9_set_freshfix(int on) {
    g_ws_bg2d.process.s_freshfix = on != 0 ? 1 : 0;
    return g_ws_bg2d.process.s_freshfix;
}

int gpu_ws_tkp9_freshfix_get() {
    return g_ws_bg2d.process.s_freshfix;
}

int gpu_ws_tkp9_refill_cols() {
    return g_ws_bg2d.s_refill_cols;
}

// Compares the 4:3 columns of the layers with the tile map without writing. Columns outside the
// map add nothing to the returned count, so 0 can also mean that nothing was read.
int gpu_ws_tkp9_validate(int* mismatches_out) {
    int cells = 0, mismatches = 0;
    for (int i = 0; i < g_ws_bg2d.process.s_layer_count; ++i) {
        int32_t sx = 0, sy = 0;
        layer_scrolls(i, &sx, &sy);
        for (int j = 0; j < g_ws_bg2d.s_native_cols; ++j)
            bg2d_fill_column(i, sx + TILE * j, sy - TILE, sx, 0, &cells, &mismatches);
    }
    if (mismatches_out != nullptr) *mismatches_out = mismatches;
    return cells;
}
