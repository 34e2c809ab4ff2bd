/*
 * Saves and restores the GPU state held in g_gpu as a fixed-order binary record, and also prints
 * it as text or hashes it. A single walk over the fields serves three visitors: one counts or
 * writes bytes, one reads them back and one formats text. Loading a record also hands values such
 * as the draw area and dithering to the renderer, which filling g_gpu alone does not do. A
 * separate one-slot checkpoint combines the same record with counters and widescreen state, so
 * that a pass can be undone; saving fills the slot and restoring empties it.
 */
#include "psx/gpu/gpu_snapshot.h"

#include "psx/core/psx_video_timing.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_engine.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "psx/gpu/gr_backend.h"

#include <cstdio>
#include <cstring>

namespace {

// The flags start at bit 8 because the low byte of the same word carries the hold value itself.
constexpr uint32_t D24_SKIP_BIT = 0x100;
constexpr uint32_t D24_SKIP_MARKER = 0x200;
constexpr uint32_t RECT_FLIP_X_BIT = 0x400;
constexpr uint32_t RECT_FLIP_Y_BIT = 0x800;
constexpr uint32_t TEXPAGE_Y2_BIT = 0x1000;
constexpr uint32_t VRAM_Y_EXTENDED_BIT = 0x2000;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;
constexpr uint64_t FNV_START = 0x14650FB0739D0383ull;
// A capacity and not the record's size; record_into refuses a record that would not fit.
constexpr uint32_t PASS_BUFFER_BYTES = 512;
// Records written before the drawing time was kept end after the 24-bit staging.
constexpr uint32_t RECORD_BYTES_BEFORE_DRAWING_TIME = 288;

// The 24-bit present hold and skip travel as one word; the 0x200 marker tells that bit 8 is the
// skip flag, so records written before the marker existed still load. The record has no spare
// field, so the textured-rectangle flips ride in the same word's free bits 10 and 11, the texture
// page's second Y base bit and GP1(09h)'s bit in bits 12 and 13; a record without the marker
// predates them and loads with all clear (an older one with the marker has 12 and 13 clear).
uint32_t d24_hold_word() {
    // A hold of 3 with skip and the horizontal flip set gives 0x703: 0x003, 0x100, 0x400 and the
    // marker 0x200.
    uint32_t w = static_cast<uint32_t>(g_gpu.s_d24_present_hold) & 0xFF;
    if (g_gpu.s_d24_present_skip != 0) w |= D24_SKIP_BIT;
    if (g_gpu.rect_flip_x != 0) w |= RECT_FLIP_X_BIT;
    if (g_gpu.rect_flip_y != 0) w |= RECT_FLIP_Y_BIT;
    if (g_gpu.texpage_y2 != 0) w |= TEXPAGE_Y2_BIT;
    if (g_gpu.vram_y_extended != 0) w |= VRAM_Y_EXTENDED_BIT;
    return w | D24_SKIP_MARKER;
}

void d24_apply_hold_word(uint32_t w) {
    g_gpu.s_d24_present_hold = static_cast<int32_t>(w & 0xFF);
    const bool marked = (w & D24_SKIP_MARKER) != 0;
    // Without the marker, a nonzero hold also implies skip. So 0x005 loads as hold 5 with skip on,
    // while the marked 0x205 loads as hold 5 with skip off.
    if (marked)
        g_gpu.s_d24_present_skip = (w & D24_SKIP_BIT) != 0 ? 1 : 0;
    else
        g_gpu.s_d24_present_skip = (w & 0x1FF) != 0 ? 1 : 0;
    g_gpu.rect_flip_x = marked && (w & RECT_FLIP_X_BIT) != 0 ? 1 : 0;
    g_gpu.rect_flip_y = marked && (w & RECT_FLIP_Y_BIT) != 0 ? 1 : 0;
    g_gpu.texpage_y2 = marked && (w & TEXPAGE_Y2_BIT) != 0 ? 1 : 0;
    g_gpu.vram_y_extended = marked && (w & VRAM_Y_EXTENDED_BIT) != 0 ? 1 : 0;
}

// Each field is visited with its name (for the text form), so the binary writer, the reader and
// the text dump can never disagree on the order.
template <class V> bool walk_fields(V& v) {
    // This order is the record layout, so moving or inserting a field makes stored records load
    // into the wrong places. The drawing times have to stay last, because a shorter record is
    // recognised by ending just before them. The chain stops at the first visitor call that
    // returns false, and by then a reader has already overwritten the fields before it.
    return v.i32("texpage_x", g_gpu.texpage_x) && v.i32("texpage_y", g_gpu.texpage_y) &&
           v.i32("semi_transparency", g_gpu.semi_transparency) &&
           v.i32("texpage_colors", g_gpu.texpage_colors) &&
           v.i32("dither_enabled", g_gpu.dither_enabled) &&
           v.i32("draw_to_display", g_gpu.draw_to_display) &&
           v.i32("texture_disable", g_gpu.texture_disable) &&
           v.i32("texture_window_value", g_gpu.texture_window_value) &&
           v.i32("set_mask_bit", g_gpu.set_mask_bit) &&
           v.i32("check_mask_bit", g_gpu.check_mask_bit) &&
           v.i32("interlace_field", g_gpu.interlace_field) &&
           v.i32("reverse_flag", g_gpu.reverse_flag) &&
           v.i32("draw_area_left", g_gpu.draw_area_left) &&
           v.i32("draw_area_top", g_gpu.draw_area_top) &&
           v.i32("draw_area_right", g_gpu.draw_area_right) &&
           v.i32("draw_area_bottom", g_gpu.draw_area_bottom) &&
           v.i32("draw_offset_x", g_gpu.draw_offset_x) &&
           v.i32("draw_offset_y", g_gpu.draw_offset_y) && v.i32("hres1", g_gpu.hres1) &&
           v.i32("hres2", g_gpu.hres2) && v.i32("vres", g_gpu.vres) &&
           v.i32("video_mode", g_gpu.video_mode) && v.i32("display_depth", g_gpu.display_depth) &&
           v.i32("vertical_interlace", g_gpu.vertical_interlace) &&
           v.i32("display_disabled", g_gpu.display_disabled) &&
           v.i32("irq1_flag", g_gpu.irq1_flag) && v.i32("dma_direction", g_gpu.dma_direction) &&
           v.i32("lcf", g_gpu.lcf) && v.i32("display_area_x", g_gpu.display_area_x) &&
           v.i32("display_area_y", g_gpu.display_area_y) &&
           v.i32("h_display_x1", g_gpu.h_display_x1) && v.i32("h_display_x2", g_gpu.h_display_x2) &&
           v.i32("v_display_y1", g_gpu.v_display_y1) && v.i32("v_display_y2", g_gpu.v_display_y2) &&
           v.u32("gpuread_latch", g_gpu.gpuread_latch) && v.i32("gp0_state", g_gpu.gp0_state) &&
           v.cmd_buf() && v.i32("gp0_words_collected", g_gpu.gp0_words_collected) &&
           v.i32("gp0_words_needed", g_gpu.gp0_words_needed) &&
           v.u32("gp0_next_source_addr", g_gpu.gp0_next_source_addr) &&
           v.u32("gp0_cmd_source_addr", g_gpu.gp0_cmd_source_addr) &&
           v.u16("polyline_color", g_gpu.polyline_color) &&
           v.i32("polyline_prev_x", g_gpu.polyline_prev_x) &&
           v.i32("polyline_prev_y", g_gpu.polyline_prev_y) &&
           v.u16("polyline_prev_c", g_gpu.polyline_prev_c) &&
           v.i32("polyline_semi_trans", g_gpu.polyline_semi_trans) &&
           v.i32("polyline_has_prev", g_gpu.polyline_has_prev) &&
           v.u16("vram_write_x", g_gpu.vram_write_x) && v.u16("vram_write_y", g_gpu.vram_write_y) &&
           v.u16("vram_write_w", g_gpu.vram_write_w) && v.u16("vram_write_h", g_gpu.vram_write_h) &&
           v.u16("vram_write_col", g_gpu.vram_write_col) &&
           v.u16("vram_write_row", g_gpu.vram_write_row) &&
           v.u32("vram_write_remaining", g_gpu.vram_write_remaining) &&
           v.i32("vram_read_active", g_gpu.vram_read_active) &&
           v.u16("vram_read_x", g_gpu.vram_read_x) && v.u16("vram_read_y", g_gpu.vram_read_y) &&
           v.u16("vram_read_w", g_gpu.vram_read_w) && v.u16("vram_read_h", g_gpu.vram_read_h) &&
           v.u16("vram_read_col", g_gpu.vram_read_col) &&
           v.u16("vram_read_row", g_gpu.vram_read_row) && v.staging() &&
           v.drawing_time("busy_until", g_gpu.busy_until) &&
           v.drawing_time("upload_started", g_gpu.upload_started);
}

// A null position means counting only and always has room. The count grows before the check, so it
// includes a request that is then refused.
template <class Cursor> bool room(Cursor* c, uint32_t n) {
    c->counted += n;
    return c->pos == nullptr || static_cast<size_t>(c->end - c->pos) >= n;
}

// Values are copied as raw bytes in the host's byte order, and the names are ignored. With a null
// position nothing is copied, which lets the same walk measure the record.
struct Emitter {
    GpuSnapCursor* c;
    bool put(const void* src, uint32_t n) {
        if (!room(c, n)) return false;
        if (c->pos != nullptr) {
            std::memcpy(c->pos, src, n);
            c->pos += n;
        }
        return true;
    }
    bool i32(const char*, int32_t& f) { return put(&f, 4); }
    bool u32(const char*, uint32_t& f) { return put(&f, 4); }
    bool u16(const char*, uint16_t& f) { return put(&f, 2); }
    // The whole buffer is stored however many words have been collected, which keeps the record's
    // size constant.
    bool cmd_buf() { return put(g_gpu.gp0_cmd_buf, sizeof g_gpu.gp0_cmd_buf); }
    bool staging() {
        uint32_t hold = d24_hold_word();
        return put(&g_gpu.s_d24_upload_x1, 4) && put(&hold, 4) && put(&g_gpu.s_d24_prev_disp_h, 4);
    }
    bool drawing_time(const char*, uint64_t& f) { return put(&f, 8); }
};

struct Parser {
    GpuSnapReadCursor* c;
    bool get(void* dst, uint32_t n) {
        // Null has to be refused before room is asked, since room takes it for counting and would
        // let the copy read from a null pointer.
        if (c->pos == nullptr || !room(c, n)) return false;
        std::memcpy(dst, c->pos, n);
        c->pos += n;
        return true;
    }
    bool i32(const char*, int32_t& f) { return get(&f, 4); }
    bool u32(const char*, uint32_t& f) { return get(&f, 4); }
    bool u16(const char*, uint16_t& f) { return get(&f, 2); }
    bool cmd_buf() { return get(g_gpu.gp0_cmd_buf, sizeof g_gpu.gp0_cmd_buf); }
    bool staging() {
        // Read into a local first, because this one word unpacks into the hold, the skip flag and
        // four unrelated GPU flags.
        uint32_t hold = 0;
        if (!get(&g_gpu.s_d24_upload_x1, 4) || !get(&hold, 4)) return false;
        d24_apply_hold_word(hold);
        return get(&g_gpu.s_d24_prev_disp_h, 4);
    }
    // A record that ends before the drawing time leaves the GPU with nothing queued.
    bool drawing_time(const char*, uint64_t& f) {
        // Only an exact end counts as an older record. If some bytes remain but fewer than eight,
        // get fails and so does the parse.
        if (c->pos == c->end) {
            f = 0;
            return true;
        }
        return get(&f, 8);
    }
};

// Text form: " name value" per field in record order; the 24-bit staging is left out.
struct TextDumper {
    char* buf;
    uint32_t size;
    uint32_t len = 0;
    bool failed = false;
    void add(const char* fmt, const char* name, unsigned long long value) {
        // One byte is kept for the terminator. A full buffer or an earlier failure makes this a
        // no-op, while the visitors still return true and the walk runs to its end.
        if (failed || len + 1 >= size) return;
        int n = std::snprintf(buf + len, size - len, fmt, name, value);
        if (n < 0) {
            failed = true;
            return;
        }
        // snprintf returns the length it wanted, not what it wrote, so the length is clamped. With
        // size 64, len 60 and n 10, only 4 bytes were left and len becomes 63.
        len = static_cast<uint32_t>(n) >= size - len ? size - 1 : len + static_cast<uint32_t>(n);
    }
    bool i32(const char* name, int32_t& f) {
        // The cast keeps a negative value at 32 bits: -1 prints as ffffffff instead of being
        // sign-extended to 16 digits.
        add(" %s %llx", name, static_cast<uint32_t>(f));
        return true;
    }
    bool u32(const char* name, uint32_t& f) {
        add(" %s %llx", name, f);
        return true;
    }
    bool u16(const char* name, uint16_t& f) {
        add(" %s %llx", name, f);
        return true;
    }
    bool cmd_buf() {
        for (int i = 0; i < 16 && !failed && len + 1 < size; ++i) {
            int n = std::snprintf(buf + len, size - len, " gp0_cmd_buf%d %08x", i,
                                  g_gpu.gp0_cmd_buf[i]);
            if (n < 0) {
                failed = true;
                break;
            }
            len =
                static_cast<uint32_t>(n) >= size - len ? size - 1 : len + static_cast<uint32_t>(n);
        }
        return true;
    }
    bool staging() { return true; }
    bool drawing_time(const char* name, uint64_t& f) {
        add(" %s %llx", name, f);
        return true;
    }
};

struct PassCheckpoint {
    uint8_t regs[PASS_BUFFER_BYTES];
    // Doubles as the slot's state: zero means that no checkpoint is waiting.
    uint32_t regs_len;
    uint32_t poll_count;
    int32_t doff_min, doff_max, doff_cnt;
    GpuSplitTrace split;
    GpuWsPassState ws;
    WsEngineCheckpoint engine;
};

PassCheckpoint s_pass{};

// Measures with a counting walk before writing, so a record that is too large leaves the buffer
// untouched.
bool record_into(uint8_t* buf, uint32_t cap) {
    GpuSnapCursor count{nullptr, nullptr, 0};
    if (!gpu_snap_emit(&count) || count.counted > cap) return false;
    GpuSnapCursor c{buf, buf + cap, 0};
    return gpu_snap_emit(&c);
}

} // namespace

// The cursor is left just past the record, so a caller can append further data. A cursor with a
// null position only collects the size.
bool gpu_snap_emit(GpuSnapCursor* cursor) {
    Emitter e{cursor};
    return walk_fields(e);
}

// Fills g_gpu only and tells neither the renderer nor the video timing. After a false result g_gpu
// may hold a mix of old and new fields.
bool gpu_snap_parse(GpuSnapReadCursor* cursor) {
    Parser p{cursor};
    return walk_fields(p);
}

// Each field has a fixed size, so the result does not depend on the GPU's state.
uint32_t gpu_snapshot_bytes() {
    GpuSnapCursor c{nullptr, nullptr, 0};
    gpu_snap_emit(&c);
    return c.counted;
}

// The buffer must hold GPU_SNAPSHOT_BYTES, and that constant has to match what the walk counts,
// because the end of the writable range is derived from it.
void gpu_snapshot_write(uint8_t* out) {
    GpuSnapCursor c{out, out + GPU_SNAPSHOT_BYTES, 0};
    gpu_snap_emit(&c);
}

bool gpu_snapshot_read(const uint8_t* bytes, uint32_t size) {
    // Checked before parsing, so a record of the wrong size is refused with the GPU state
    // unchanged.
    if (bytes == nullptr || !gpu_snapshot_size_ok(size)) return false;
    GpuSnapReadCursor c{bytes, bytes + size, 0};
    if (!gpu_snap_parse(&c)) return false;
    // From here on the code brings other modules in line with the loaded fields, so it must follow
    // the parse.
    psx_video_timing_set_pal(static_cast<uint32_t>(g_gpu.video_mode));
    gpu_ws_detection_reset();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right,
                     g_gpu.draw_area_bottom);
    gr_set_dither(g_gpu.dither_enabled);
    // A record taken in the middle of a transfer into VRAM reopens the upload, so that the words
    // still to come have an open one to go to; any other state closes it.
    gr_vram_upload_set_open(g_gpu.gp0_state == kGp0VramStream ? 1 : 0);
    ws_nw_sync_target();
    return true;
}

// The two drawing times take 16 bytes, so the older record is shorter than the full one by exactly
// that much. No length in between is accepted.
bool gpu_snapshot_size_ok(uint32_t size) {
    return size == GPU_SNAPSHOT_BYTES || size == RECORD_BYTES_BEFORE_DRAWING_TIME;
}

uint32_t gpu_cosim_snapshot_bytes() {
    return gpu_snapshot_bytes();
}

void gpu_cosim_snapshot_write(uint8_t* out) {
    gpu_snapshot_write(out);
}

void gpu_cosim_dump(char* buffer, uint32_t size) {
    // Two bytes are the least that hold a newline and the terminator; a smaller buffer is not
    // touched at all.
    if (buffer == nullptr || size < 2) return;
    buffer[0] = '\0';
    TextDumper d{buffer, size};
    walk_fields(d);
    if (d.failed) {
        buffer[0] = '\0';
        return;
    }
    // Text that filled the buffer is cut off and gets no newline, so its absence shows that the
    // dump may be incomplete.
    if (d.len + 1 < size) {
        buffer[d.len++] = '\n';
        buffer[d.len] = '\0';
    }
}

// There is one slot, and a new save replaces a checkpoint not yet restored. When the record does
// not fit, the function returns before changing anything, so an earlier checkpoint stays valid.
bool gpu_pass_checkpoint_save() {
    if (!record_into(s_pass.regs, PASS_BUFFER_BYTES)) return false;
    s_pass.regs_len = gpu_snapshot_bytes();
    s_pass.poll_count = g_gpu.gpustat_poll_count;
    s_pass.doff_min = g_gpu.g_doff_min_this;
    s_pass.doff_max = g_gpu.g_doff_max_this;
    s_pass.doff_cnt = g_gpu.g_doff_cnt_this;
    s_pass.split = g_gpu.split_trace_this;
    s_pass.ws = gpu_ws_pass_capture();
    ws_engine_checkpoint_save(&s_pass.engine);
    return true;
}

// Returns 0 without touching anything when no checkpoint is waiting. The record is parsed first,
// because the renderer calls further down take their arguments from the g_gpu fields it fills.
int gpu_pass_checkpoint_restore() {
    if (s_pass.regs_len == 0) return 0;
    GpuSnapReadCursor c{s_pass.regs, s_pass.regs + s_pass.regs_len, 0};
    gpu_snap_parse(&c);
    g_gpu.gpustat_poll_count = s_pass.poll_count;
    g_gpu.g_doff_min_this = s_pass.doff_min;
    g_gpu.g_doff_max_this = s_pass.doff_max;
    g_gpu.g_doff_cnt_this = s_pass.doff_cnt;
    g_gpu.split_trace_this = s_pass.split;
    // Applied ahead of the target sync so that the sync runs with the saved widescreen state, and
    // once more after it.
    gpu_ws_pass_apply(s_pass.ws);
    ws_engine_checkpoint_restore(s_pass.engine);
    gr_set_texture_window(static_cast<uint32_t>(g_gpu.texture_window_value));
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right,
                     g_gpu.draw_area_bottom);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
    gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
    gr_set_dither(g_gpu.dither_enabled);
    ws_nw_sync_target();
    // The target sync may touch the engine's scalars; the pass must leave them as they were.
    gpu_ws_pass_apply(s_pass.ws);
    // Empties the slot, so a second restore without a new save returns 0.
    s_pass.regs_len = 0;
    return 1;
}

// Covers the record and the status poll count, but not the draw-offset counters, split trace or
// widescreen state that the checkpoint also keeps. It builds the record in a local buffer, so a
// waiting checkpoint is not disturbed. A result of 0 is also what a record that does not fit
// gives.
uint64_t gpu_pass_state_hash() {
    uint8_t buf[PASS_BUFFER_BYTES];
    if (!record_into(buf, PASS_BUFFER_BYTES)) return 0;
    uint32_t n = gpu_snapshot_bytes();
    uint64_t h = FNV_START;
    // Stops at the record's length, because the rest of the buffer is uninitialised and would make
    // equal states hash differently.
    for (uint32_t i = 0; i < n; ++i) {
        h ^= buf[i];
        h *= FNV_PRIME;
    }
    return (h ^ g_gpu.gpustat_poll_count) * FNV_PRIME;
}
