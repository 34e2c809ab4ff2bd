// ws-probe: drives the GPU core (software back end), the widescreen engine and guest RAM from a
// script, one command per line ("#" starts a comment). Numbers are decimal, or hexadecimal with
// 0x; addresses and words are hexadecimal with or without 0x.
//   configure NUM DEN ANCHOR HUD MODE   the widescreen configuration
//   display W H             the GP1 display set-up for a W x H picture at (0, 0)
//   set NAME VALUE          a switch (see kSwitches)
//   frame [N]               advance the frame counter by N (1)
//   poke ADDR WORD...       guest words from ADDR on
//   gp0 ADDR                execute the packet at ADDR with that source address
//   list ADDR               a linked-list transfer: pre-pass, validation, packets
//   tiles X0 Y0 X1 Y1       textured 16 x 16 rectangles over the range (the last column trimmed)
//   call NAME ARGS...       one engine function (see kCalls): its result and out-parameters
//   json NAME SIZE          backdrop_ring or ui_groups into a SIZE-byte buffer
//   debug | bdx             the debug record or the coverage detector, name=value lines
//   checkpoint save|restore, reset, snapshot   the GPU's checkpoint, reset and state round trip
#include "host_base/host_frame_count.h"
#include "probe_script.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_engine.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_dma.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gr_backend.h"

#include <psx_cycles.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Serves as both the step of the tiles() loops and the largest rectangle side, so neighbouring
// rectangles meet without a gap or an overlap.
constexpr int TILE = 16;
// The largest 32-bit cycle budget, handed to each step of the list walk in linked_list().
constexpr uint32_t WALK_CYCLES = 0xFFFFFFFF;
// Display set-up: the 640 mode's 4 video clocks per pixel reach any width that is a multiple of 4.
constexpr uint32_t H_START = 0x200, V_START = 16, CLOCKS_PER_PIXEL = 4;

using Args = ProbeArgs;

// Makes the packet at addr the GPU's current packet (its words, count and source).
void current(uint32_t addr) {
    // The top byte of a packet's first word is its command, and that byte alone decides how many
    // words follow.
    const uint32_t first = psx_read_word(addr);
    // The lower bound keeps at least the command word when the count comes back as 0, and the
    // upper bound cuts a long packet to the first kWsMaxPacketWords words.
    const int n = std::clamp(gp0_command_word_count(first >> 24), 1, kWsMaxPacketWords);
    for (int i = 0; i < n; ++i)
        g_gpu.gp0_cmd_buf[i] = psx_read_word(addr + 4 * static_cast<uint32_t>(i));
    // The "lookup" branch of call() reads this clamped count back, so current() has to run before
    // it.
    g_gpu.gp0_words_needed = n;
    g_gpu.gp0_cmd_source_addr = addr;
}

// Sends the packet through the GP0 port one word at a time, unlike current(), which only fills in
// the packet state and executes nothing.
void execute(uint32_t addr) {
    const uint32_t first = psx_read_word(addr);
    // A command with a count of 0 still sends its first word. There is no upper bound here,
    // because nothing is copied into a buffer.
    const int n = std::max(1, gp0_command_word_count(first >> 24));
    for (int i = 0; i < n; ++i) {
        const uint32_t a = addr + 4 * static_cast<uint32_t>(i);
        // The source is set before each write, so every word arrives with its own address: a
        // four-word packet at 80010000 uses 80010000, 80010004, 80010008 and 8001000C.
        gpu_set_gp0_source(a);
        gpu_write_gp0(psx_read_word(a));
    }
}

// Programs the display through GP1 writes. A 320 x 240 picture gives a horizontal range of 0x200
// to 0x6F8 and a vertical range of 16 to 256.
void display(int width, int height) {
    // The range ends two pixels short because the GPU's width rule adds 2 and rounds down to a
    // multiple of 4. For 320 the end is 512 + 318 * 4 = 1784, and (1784 - 512) / 4 + 2 gives 320
    // again.
    const uint32_t x2 = H_START + static_cast<uint32_t>(width - 2) * CLOCKS_PER_PIXEL;
    gpu_write_gp1(0x05000000u);
    // This mode has to agree with CLOCKS_PER_PIXEL. Changing one without the other makes the
    // horizontal range describe a different width.
    gpu_write_gp1(0x08000003u);
    gpu_write_gp1(0x06000000u | x2 << 12 | H_START);
    // The end line sits ten bits up and the start line in the low bits, so height 240 gives 256 <<
    // 10 | 16.
    gpu_write_gp1(0x07000000u | (V_START + static_cast<uint32_t>(height)) << 10 | V_START);
    gpu_write_gp1(0x03000000u);
}

// Runs a whole list in a fixed order: the pre-pass goes over it before any packet is executed, the
// walk then executes the packets, and the closing call comes after the last one.
void linked_list(uint32_t addr) {
    // Resolved once, so that the pre-pass and the walk start from the same node.
    const uint32_t start = psx_mod_gpu_dma_resolve_address(addr);
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(start);
    GpuLinkedList walk{};
    // A local copy, so clearing the completion callback below affects this walk only and leaves
    // the shared gpu_ll_ops as it was.
    GpuLinkedListOps ops = gpu_ll_ops;
    ops.complete = nullptr;
    dma_gpu_ll_start(&walk, start, kGpuLinkedListNodeLimit);
    // One advance need not finish the list even with the full budget, so the loop goes on until
    // the walk clears its active flag.
    while (walk.active)
        dma_gpu_ll_advance(&walk, WALK_CYCLES, &ops, nullptr);
    gpu_ws_end_linked_list();
}

// Covers the half-open range from (x0, y0) to (x1, y1) row by row. An empty or reversed range
// draws nothing.
void tiles(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; y += TILE)
        for (int x = x0; x < x1; x += TILE) {
            // Trims the last column: for x from 0 to 40 the widths are 16, 16 and 8. The next line
            // trims the last row in the same way.
            const uint32_t w = static_cast<uint32_t>(std::min(TILE, x1 - x));
            const uint32_t h = static_cast<uint32_t>(std::min(TILE, y1 - y));
            // These words do not come from guest RAM, so they carry the no-source marker instead
            // of an address left over from an earlier gp0 or list command.
            gpu_set_gp0_source(kGp0NoSource);
            // The four words are command with colour, position, texture word and size. x is masked
            // because the sign bits of a negative value would spill into the y half: x = -16, y =
            // 16 packs to 0x0010FFF0. For y the shift itself drops the extra bits.
            for (uint32_t word :
                 {0x64808080u, static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFF),
                  0u, h << 16 | w})
                gpu_write_gp0(word);
        }
}

// One row of the switch table. The setter is a plain function pointer, so a lambda used here must
// not capture anything.
struct Switch {
    const char* name;
    void (*set)(int value);
};
// Names are matched exactly by the "set" command. Rows with a lambda adapt a setter to the
// one-value form, by fixing an extra argument (100 for nw_textured_edges, 0 for auto_backdrop) or
// by writing an engine field directly.
const Switch kSwitches[] = {
    {"full_2d", gpu_ws_set_full_2d},
    {"auto_ui_squash", gpu_ws_set_auto_ui_squash},
    {"auto_ui_in_place", gpu_ws_set_auto_ui_in_place},
    {"auto_ui_proportional", gpu_ws_set_auto_ui_proportional},
    {"hud_sprt", [](int v) { g_ws_config.process.ws_hud_sprt = v != 0; }},
    {"clear_reveal", gpu_ws_set_clear_reveal},
    {"gte_game_mode", gpu_ws_set_gte_game_mode},
    {"margin_override", gpu_ws_set_margin_override},
    {"nw_phase_backdrop", gpu_ws_set_nw_phase_backdrop},
    {"nw_hud_corners", gpu_ws_set_nw_hud_corners},
    {"nw_hud_tag_rects", [](int v) { gpu_ws_set_nw_hud_tag_rects(v); }},
    {"nw_backdrop", gpu_ws_set_nw_backdrop},
    {"nw_flat_backdrop", gpu_ws_set_nw_flat_backdrop},
    {"nw_textured_edges", [](int v) { gpu_ws_set_nw_textured_edges(v, 100); }},
    {"adaptive_backdrop_preload", gpu_ws_set_adaptive_backdrop_preload},
    {"auto_backdrop", [](int v) { gpu_ws_set_auto_hooks(0, v); }},
    {"bd_margin", [](int v) { g_ws_bdsite.process.g_ws_bd_margin = v; }},
    {"gte_sxy_tracking", [](int v) { gpu_ws_set_gte_sxy_tracking(v); }},
    {"tkp9_freshfix", [](int v) { gpu_ws_tkp9_set_freshfix(v); }},
    {"dbg_mode", [](int v) { g_ws_backdrop.process.g_dbg_mode = v; }},
    {"dbg_lo", [](int v) { g_ws_backdrop.process.g_dbg_lo = static_cast<uint32_t>(v); }},
    {"dbg_hi", [](int v) { g_ws_backdrop.process.g_dbg_hi = static_cast<uint32_t>(v); }},
    {"dbg_clut", [](int v) { g_ws_backdrop.process.g_dbg_clut = static_cast<uint32_t>(v); }},
};

// Null means the name is not an anchor table, which makes "lookup" go on to rect_table(). The two
// functions therefore must not share a name.
const WsAnchorTag* anchor_table(const std::string& name) {
    if (name == "hud") return g_ws_tags.ws_tag_tables.hud_anchor;
    if (name == "background") return g_ws_tags.ws_tag_tables.background;
    if (name == "reveal_clear") return g_ws_tags.ws_tag_tables.reveal_clear;
    if (name == "screen_mask") return g_ws_tags.ws_tag_tables.screen_mask;
    if (name == "reveal_edge") return g_ws_tags.ws_tag_tables.reveal_edge;
    return nullptr;
}

// The second and last stop for a table name. Null here makes "lookup" reject the line.
const WsRectTag* rect_table(const std::string& name) {
    if (name == "repeat") return g_ws_tags.ws_tag_tables.repeat_rect;
    if (name == "feedback") return g_ws_tags.ws_tag_tables.feedback_rect;
    return nullptr;
}

// The low 32 bits of the frame counter, the width the tag lookups take. The "frame" command moves
// this value, so a script can tag a packet, advance, and look it up in a later frame.
uint32_t now() {
    return static_cast<uint32_t>(s_frame_count);
}

// `call NAME ARGS...`: false for an unknown name or bad arguments.
bool call(Args& a) {
    // Word 0 is "call" and word 1 the function name, so the function's own arguments start at
    // index 2 in all the branches below.
    const std::string name = a.words.size() > 1 ? a.words[1] : "";
    const auto u = [&](size_t i) { return a.hex(i); };
    if (name == "fingerprint") {
        // The packet words are given on the line itself, not read from guest RAM, and any number
        // of them is accepted.
        std::vector<uint32_t> words;
        for (size_t i = 2; i < a.words.size(); ++i)
            words.push_back(u(i));
        std::printf("%016" PRIX64 "\n",
                    ws_packet_fingerprint(words.data(), static_cast<uint32_t>(words.size())));
    } else if (name == "tag_hud_prim") {
        gpu_ws_tag_hud_prim(u(2), a.n(3));
    } else if (name == "tag_hud_prim_projected") {
        gpu_ws_tag_hud_prim_projected(u(2), a.n(3));
    } else if (name == "tag_background_prim") {
        gpu_ws_tag_background_prim(u(2));
    } else if (name == "tag_black_reveal_rect") {
        gpu_ws_tag_black_reveal_rect(u(2));
    } else if (name == "tag_repeat_rect") {
        gpu_ws_tag_repeat_rect(u(2), a.n(3));
    } else if (name == "tag_feedback_rect") {
        gpu_ws_tag_feedback_rect(u(2));
    } else if (name == "tag_screen_mask_quad") {
        gpu_ws_tag_screen_mask_quad(u(2));
    } else if (name == "tag_reveal_edge_quad") {
        gpu_ws_tag_reveal_edge_quad(u(2), a.n(3));
    } else if (name == "tag_radial_screen_mask_quad") {
        gpu_ws_tag_radial_screen_mask_quad(u(2), a.real(3));
    } else if (name == "tag_screen_prim") {
        gpu_ws_tag_screen_prim(u(2), a.n(3));
    } else if (name == "tag_tiled_strip") {
        gpu_ws_tag_tiled_strip(u(2), a.n(3), a.n(4), a.n(5));
    } else if (name == "tag_stretched_prim") {
        gpu_ws_tag_stretched_prim(u(2), a.n(3), a.n(4), a.n(5), a.n(6));
    } else if (name == "tag_hud_primitive") {
        gpu_ws_tag_hud_primitive(u(2), a.n(3));
    } else if (name == "tag_world_primitive") {
        gpu_ws_tag_world_primitive(u(2), a.n(3));
    } else if (name == "lookup") { // lookup TABLE ADDR: ADDR is the packet's first word
        const std::string table = a.words.size() > 2 ? a.words[2] : "";
        // Has to come before the count is read below, since it is what sets gp0_words_needed for
        // the packet at this address.
        current(u(3));
        // The key is derived from the same address as the current packet, so key and word count
        // describe one packet.
        const uint32_t key = psx_gpu_packet_key(u(3));
        const auto count = static_cast<uint32_t>(g_gpu.gp0_words_needed);
        if (const WsAnchorTag* t = anchor_table(table)) {
            // Both start at 0, so the printed line has defined values even when the lookup does
            // not write them.
            int side = 0, projected = 0;
            const int r = ws_hud_anchor_lookup_result_ex(t, key, count, now(), &side, &projected);
            std::printf("result=%d side=%d projected=%d\n", r, side, projected);
        } else if (const WsRectTag* r = rect_table(table)) {
            std::printf("result=%d\n", ws_repeat_rect_tag_lookup(r, key, count, now()));
        } else {
            return false;
        }
    } else if (name == "prim_in_backdrop" || name == "prim_is_tagged" ||
               name == "tagged_world_primitive") {
        // The three queries below take no arguments, so the packet under test has to be made
        // current first.
        current(u(2));
        const int r = name == "prim_in_backdrop" ? psx_ws_prim_in_backdrop()
                      : name == "prim_is_tagged" ? psx_ws_prim_is_tagged()
                                                 : ws_tagged_world_primitive();
        std::printf("result=%d\n", r);
    } else if (name == "expand_fullscreen_rect") {
        // All four values are passed by address and printed afterwards, which shows the rectangle
        // as the engine left it.
        int32_t x = a.n(2), y = a.n(3), w = a.n(4), h = a.n(5);
        ws_expand_fullscreen_rect(&x, &y, &w, &h);
        std::printf("x=%d y=%d w=%d h=%d\n", x, y, w, h);
    } else if (name == "nw_hud_shift") {
        std::printf("result=%d\n", ws_nw_hud_shift(a.n(2), a.n(3)));
    } else if (name == "backdrop_stretch_quad") {
        // The x values are arguments 2 to 5 and the y values 6 to 9, not x, y pairs. Only the x
        // values are printed after the call.
        int32_t xs[4], ys[4];
        for (int i = 0; i < 4; ++i) {
            xs[i] = a.n(2 + static_cast<size_t>(i));
            ys[i] = a.n(6 + static_cast<size_t>(i));
        }
        ws_nw_backdrop_stretch_quad(xs, ys);
        std::printf("x0=%d x1=%d x2=%d x3=%d\n", xs[0], xs[1], xs[2], xs[3]);
    } else if (name == "feedback_rect_spans") {
        // Room for two spans; the returned count decides how many are printed, and 0 prints the
        // result line alone.
        WsFeedbackSpan s[2] = {};
        const int n = ws_feedback_rect_spans(a.n(2), a.n(3), a.n(4), a.n(5), a.n(6), a.n(7), s);
        std::printf("result=%d\n", n);
        for (int i = 0; i < n; ++i)
            std::printf("span=%d,%d,%d\n", s[i].dst_x, s[i].src_x, s[i].width);
    } else if (name == "sprt_fixed_transform") {
        // Arguments are in x, y, w, h order. The width (index 4) goes in by value while x, y and
        // the height may be changed, so only those three are printed.
        int32_t x = a.n(2), y = a.n(3), h = a.n(5);
        const int r = ws_sprt_fixed_transform(&x, &y, a.n(4), &h);
        std::printf("result=%d x=%d y=%d h=%d\n", r, x, y, h);
    } else if (name == "ui_anchor_for_bounds") {
        std::printf("result=%d\n", ws_ui_anchor_for_bounds(a.n(2), a.n(3), a.n(4)));
    } else if (name == "ui_group_pair") { // two boxes: x w y h class_key each
        WsUiGroupRecord r[2] = {};
        for (int i = 0; i < 2; ++i) {
            // Each box takes five words, so box 0 starts at index 2 and box 1 at index 7, with
            // their class keys at 6 and 11.
            const size_t b = 2 + 5 * static_cast<size_t>(i);
            // The initialiser follows the record's field order, in which the class key comes first
            // although the script gives it last. A change to the field order in WsUiGroupRecord
            // has to be matched here.
            r[i] = {
                static_cast<uint32_t>(a.n(b + 4)), a.n(b), a.n(b + 1), a.n(b + 2), a.n(b + 3), 0,
                static_cast<uint32_t>(i)};
        }
        // Both records go in together, and the boxes count as joined when they come out with the
        // same group value.
        ws_ui_group_assign(r, 2, 320, 0, 0);
        std::printf("joined=%d anchor0=%d anchor1=%d\n", r[0].group == r[1].group, r[0].anchor_x,
                    r[1].anchor_x);
    } else if (name == "ui_state") {
        // Reads state left behind by earlier commands, typically "list", whose pre-pass runs over
        // the packets. Elements 1 to 5 of the stale counters are printed.
        std::printf("items=%d nodes=%d rank=%u stale_why=%u,%u,%u,%u,%u\n",
                    g_ws_config.ws_ui_prepass_state.item_count,
                    g_ws_config.ws_ui_prepass_state.node_count,
                    g_ws_config.ws_ui_prepass_state.rank, g_ws_prepass.stats.ws_ui_stale_why[1],
                    g_ws_prepass.stats.ws_ui_stale_why[2], g_ws_prepass.stats.ws_ui_stale_why[3],
                    g_ws_prepass.stats.ws_ui_stale_why[4], g_ws_prepass.stats.ws_ui_stale_why[5]);
    } else if (name == "backdrop_x") {
        std::printf("result=%d\n", psx_ws_backdrop_x(a.n(2)));
    } else if (name == "backdrop_value") {
        std::printf("result=%d\n", psx_ws_backdrop_value(a.n(2), a.n(3), a.n(4)));
    } else if (name == "backdrop_interp_value") {
        // This flag is the only difference from "backdrop_value" and must be set before the call,
        // since the function takes the same three arguments in both cases.
        g_ws_bdsite.g_ws_bd_from_interp = 1;
        std::printf("result=%d\n", psx_ws_backdrop_value(a.n(2), a.n(3), a.n(4)));
    } else if (name == "backdrop_ring_note") {
        psx_ws_backdrop_ring_note(u(2), a.n(3), a.n(4), a.n(5), a.n(6), a.n(7), a.n(8), a.n(9),
                                  u(10), u(11));
    } else if (name == "set_nw_left_hud_packet_range") {
        // The bounds are parsed as unsigned hexadecimal and then cast, because the setter takes
        // int. The range is printed from the engine's own fields, so the output shows what was
        // stored and not what was typed.
        gpu_ws_set_nw_left_hud_packet_range(static_cast<int>(u(2)), static_cast<int>(u(3)));
        std::printf("lo=0x%08X hi=0x%08X\n", g_ws_backdrop.process.ws_nw_left_hud_packet_lo,
                    g_ws_backdrop.process.ws_nw_left_hud_packet_hi);
    } else if (name == "bg2d_left_cols") {
        std::printf("result=%d\n", ws_bg2d_left_cols());
    } else if (name == "bg2d_startx") {
        std::printf("result=%d\n", psx_ws_bg2d_startx(a.n(2)));
    } else if (name == "bg2d_set_host_arena") {
        gpu_ws_bg2d_set_host_arena(u(2), u(3));
        std::printf("base=0x%08X size=%u\n", g_ws_bg2d.process.g_bg2d_host_base,
                    g_ws_bg2d.process.g_bg2d_host_size);
    } else if (name == "dbg_matches") {
        // The snapshot has to run before the two counters are read for printing.
        psx_ws_dbg_gate_frame_snapshot();
        std::printf("matches=%u tagged=%u\n", g_ws_backdrop.stats.g_dbg_match_n,
                    g_ws_backdrop.stats.g_dbg_match_tagged);
    } else {
        return false;
    }
    // Argument errors gather in a.ok and are reported here once, so the branches need no check of
    // their own.
    return a.ok;
}

void print_bdx() {
    // A reference to the live detector record: printing neither evaluates nor resets anything, so
    // "bdx" can be used between any two drawing commands.
    const WsBdx& b = g_ws_decision.ws_bdx;
    std::printf("frame=%d\nactive=%d\nopen=%d\nwidth=%d\nheight=%d\nmargin=%d\norigin_x=%d\n"
                "columns=%d\nrow_height=%d\nrows=%d\nmin_x=%d\nmax_x=%d\nrect_count=%d\n"
                "eval_frame=%d\neval_rects=%d\neval_min_x=%d\neval_max_x=%d\neval_margin=%d\n"
                "full=%d\npositive=%d\ncoverage_pct=%u\nleft_pct=%u\nright_pct=%u\n"
                "had_positive=%d\nsustained=%d\nlast_positive_frame=%d\nlast_sustained_frame=%d\n"
                "evaluations=%" PRIu64 "\npositives=%" PRIu64 "\n",
                b.frame, b.active, b.open, b.width, b.height, b.margin, b.origin_x, b.columns,
                b.row_height, b.rows, b.min_x, b.max_x, b.rect_count, b.eval_frame, b.eval_rects,
                b.eval_min_x, b.eval_max_x, b.eval_margin, b.full, b.positive, b.coverage_pct,
                b.left_pct, b.right_pct, b.had_positive, b.sustained, b.last_positive_frame,
                b.last_sustained_frame, b.evaluations, b.positives);
}

void print_debug() {
    // The record is zeroed first and then filled by the engine, so this prints a copy taken at one
    // moment.
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    std::printf("frame=%u\ngame_mode=%d\nnative43=%d\nnw_extra=%d\nlast_tag_frame=%u\n"
                "prev_vertices=%u\nprev_overhead=%u\nbackdrop_frame=%u\n",
                d.frame, d.game_mode, d.native43, d.nw_extra, d.last_tag_frame, d.prev_vertices,
                d.prev_overhead, d.backdrop_frame);
}

bool json(Args& a) {
    const std::string name = a.words.size() > 1 ? a.words[1] : "";
    // The script picks the buffer size, so it can also try sizes too small for the whole report.
    const int size = a.n(2);
    // Checked before the size is converted: a negative value would turn into a huge size_t and a
    // failed allocation.
    if (!a.ok || size <= 0) return false;
    // The vector starts out zeroed and is exactly as long as the size passed to the writer.
    std::vector<char> buf(static_cast<size_t>(size));
    int n = 0;
    if (name == "backdrop_ring")
        n = psx_ws_backdrop_ring_json(buf.data(), size);
    else if (name == "ui_groups")
        n = psx_ws_ui_groups_json(buf.data(), size);
    else
        return false;
    // The returned length gets its own line, so a script's expected output can compare it with the
    // text that was really written.
    std::printf("%s\nlength=%d\n", buf.data(), n);
    return true;
}

// Executes one script line. False means an unknown command, name or sub-command, or an argument
// that could not be parsed.
bool run(const std::string& cmd, Args& a) {
    if (cmd == "configure") {
        gpu_ws_configure(a.n(1), a.n(2), a.n(3), a.n(4), a.n(5));
    } else if (cmd == "display") {
        display(a.n(1), a.n(2));
    } else if (cmd == "set") {
        const std::string name = a.words.size() > 1 ? a.words[1] : "";
        const int value = a.n(2);
        // The first row with exactly this name wins. With no match the search ends at std::end,
        // which must not be dereferenced, so the line is rejected before the setter call.
        const Switch* s = std::find_if(std::begin(kSwitches), std::end(kSwitches),
                                       [&](const Switch& w) { return name == w.name; });
        if (s == std::end(kSwitches)) return false;
        s->set(value);
    } else if (cmd == "frame") {
        // Without an argument the counter moves by one frame.
        s_frame_count += a.words.size() > 1 ? static_cast<uint64_t>(a.num(1)) : 1;
    } else if (cmd == "poke") {
        const uint32_t addr = a.hex(1);
        // Word 2 goes to the address itself and each later one 4 bytes further: "poke 80010000 1
        // 2" writes 1 at 80010000 and 2 at 80010004.
        for (size_t i = 2; i < a.words.size(); ++i)
            psx_write_word(addr + 4 * static_cast<uint32_t>(i - 2), a.hex(i));
    } else if (cmd == "gp0") {
        execute(a.hex(1));
    } else if (cmd == "list") {
        linked_list(a.hex(1));
    } else if (cmd == "tiles") {
        tiles(a.n(1), a.n(2), a.n(3), a.n(4));
    } else if (cmd == "call") {
        return call(a);
    } else if (cmd == "json") {
        return json(a);
    } else if (cmd == "debug") {
        print_debug();
    } else if (cmd == "bdx") {
        print_bdx();
    } else if (cmd == "checkpoint") {
        // A missing sub-command becomes an empty string, which matches neither name and is
        // rejected.
        const std::string what = a.words.size() > 1 ? a.words[1] : "";
        if (what == "save")
            std::printf("saved=%d\n", gpu_pass_checkpoint_save() ? 1 : 0);
        else if (what == "restore")
            std::printf("restored=%d\n", gpu_pass_checkpoint_restore());
        else
            return false;
    } else if (cmd == "reset") {
        gpu_reset_state(0);
    } else if (cmd == "snapshot") {
        // The state is written out and read straight back from the same buffer, so the result
        // tells whether the reader accepts what the writer has just produced.
        uint8_t state[GPU_SNAPSHOT_BYTES];
        gpu_snapshot_write(state);
        std::printf("restored=%d\n", gpu_snapshot_read(state, sizeof state) ? 1 : 0);
    } else {
        return false;
    }
    return a.ok;
}

} // namespace

int main(int argc, char** argv) {
    // The back end is chosen before gpu_init(), and the GPU is initialised before the first GP0 or
    // GP1 write below.
    gr_set_backend(0);
    gpu_init();
    // The whole VRAM open for drawing, no offset.
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u})
        gpu_write_gp0(w);
    // Gives every script a 320 x 240 picture to start from; a "display" command replaces it.
    display(320, 240);
    // All the lines run in one process against the same GPU, engine and RAM state, so each command
    // sees the effects of those before it.
    return probe_run_script("ws-probe", argc, argv, [](Args& a) { return run(a.words[0], a); });
}
