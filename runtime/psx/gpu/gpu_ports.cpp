// The GPU's register front: GP0 word collection, GP1 display control, GPUSTAT and GPUREAD, and
// the power-on and reset defaults. Complete GP0 commands go to gpu_commands.cpp; only the
// CPU-to-VRAM pixel stream and polylines, whose length is open, are handled word by word here.
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_busy.h"
#include "psx/gpu/gpu_commands.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/gpu_vram_dirty.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "psx/gpu/gr_backend.h"

#include "platform/platform_pages.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_video_timing.h"
#include "psx/geometry/ws_config.h"
#include "psx/trace/event_ring.h"
#include "psx/trace/host_gpu_timeline.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

GpuState g_gpu;

namespace {

// Whether every kPollsPerSyntheticVblank-th GPUSTAT poll also produces a synthetic VBlank.
constexpr uint32_t kPollsPerSyntheticVblank = 1000;

uint16_t bgr555(uint32_t word) {
    return static_cast<uint16_t>(((word >> 3) & 0x1F) | (((word >> 11) & 0x1F) << 5) |
                                 (((word >> 19) & 0x1F) << 10));
}

bool is_polyline_terminator(uint32_t word) {
    return (word & 0xF000F000) == 0x50005000;
}

// A segment longer than the console's rasteriser can span is skipped.
bool segment_too_long(int x0, int y0, int x1, int y1) {
    return std::abs(x1 - x0) > 1023 || std::abs(y1 - y0) > 511;
}

void polyline_vertex(uint32_t word, int32_t* x, int32_t* y) {
    gp0_decode_vertex(word, x, y);
    *x += g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
}

void mono_polyline_word(uint32_t word) {
    if (g_gpu.polyline_has_prev >= 2 && is_polyline_terminator(word)) {
        g_gpu.gp0_state = kGp0Decode;
        return;
    }
    int32_t x = 0, y = 0;
    polyline_vertex(word, &x, &y);
    if (g_gpu.polyline_has_prev > 0 &&
        !segment_too_long(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y)) {
        gpu_busy_add_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y,
                          g_gpu.polyline_semi_trans != 0);
        gr_draw_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y, g_gpu.polyline_color);
    }
    g_gpu.polyline_prev_x = x;
    g_gpu.polyline_prev_y = y;
    if (g_gpu.polyline_has_prev < 2) ++g_gpu.polyline_has_prev;
}

void shaded_polyline_word(uint32_t word) {
    switch (g_gpu.polyline_has_prev) {
    case 0:
        polyline_vertex(word, &g_gpu.polyline_prev_x, &g_gpu.polyline_prev_y);
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_has_prev = 1;
        return;
    case 1:
    case 3:
        if (g_gpu.polyline_has_prev == 3 && is_polyline_terminator(word)) {
            g_gpu.gp0_state = kGp0Decode;
            return;
        }
        g_gpu.polyline_color = bgr555(word);
        g_gpu.polyline_has_prev = 2;
        return;
    default: {
        int32_t x = 0, y = 0;
        polyline_vertex(word, &x, &y);
        if (!segment_too_long(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y)) {
            gpu_busy_add_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y,
                              g_gpu.polyline_semi_trans != 0);
            gr_draw_shaded_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, g_gpu.polyline_prev_c,
                                x, y, g_gpu.polyline_color);
        }
        g_gpu.polyline_prev_x = x;
        g_gpu.polyline_prev_y = y;
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_has_prev = 3;
        return;
    }
    }
}

void store_stream_pixel(uint16_t value) {
    const int px = (g_gpu.vram_write_x + g_gpu.vram_write_col) & 1023;
    const int py = (g_gpu.vram_write_y + g_gpu.vram_write_row) & 511;
    if (!(g_gpu.check_mask_bit && (gr_vram_read(px, py) & 0x8000))) {
        vram[py * kVramWidth + px] =
            g_gpu.set_mask_bit ? static_cast<uint16_t>(value | 0x8000) : value;
        if (g_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(py);
    }
    if (++g_gpu.vram_write_col >= g_gpu.vram_write_w) {
        g_gpu.vram_write_col = 0;
        ++g_gpu.vram_write_row;
    }
}

void vram_stream_word(uint32_t word) {
    gp0_a0_capture_word(word);
    store_stream_pixel(static_cast<uint16_t>(word));
    if (g_gpu.vram_write_row >= g_gpu.vram_write_h) {
        gp0_commit_cpu_to_vram();
        return;
    }
    store_stream_pixel(static_cast<uint16_t>(word >> 16));
    if (g_gpu.vram_write_row >= g_gpu.vram_write_h) {
        gp0_commit_cpu_to_vram();
        return;
    }
    if (g_gpu.vram_write_remaining > 0 && --g_gpu.vram_write_remaining == 0)
        gp0_commit_cpu_to_vram();
}

void start_polyline(uint32_t word, uint32_t opcode) {
    g_gpu.polyline_semi_trans = (word >> 25) & 1;
    g_gpu.polyline_color = g_gpu.polyline_prev_c = bgr555(word);
    g_gpu.polyline_has_prev = 0;
    gr_set_semi_transparency(g_gpu.polyline_semi_trans, g_gpu.semi_transparency);
    g_gpu.gp0_state = (word & (1u << 28)) ? kGp0ShadedPolyline : kGp0MonoPolyline;
    ++g_gpu.stats.gp0_draw_count;
    ++g_gpu.stats.gp0_opcode_count[opcode];
}

void decode_word(uint32_t word) {
    const uint32_t opcode = word >> 24;
    const int count = gp0_command_word_count(opcode);
    if (count < 0) {
        start_polyline(word, opcode);
        return;
    }
    // An unused opcode (F0h-FEh, count 0) is a one-word command that the console ignores.
    const int n = std::max(count, 1);
    g_gpu.gp0_cmd_buf[0] = word;
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
    g_gpu.gp0_words_collected = 1;
    g_gpu.gp0_words_needed = n;
    if (n == 1) {
        gp0_execute_command();
    } else {
        g_gpu.gp0_state = kGp0Collect;
    }
}

void note_display_origin(int32_t x) {
    for (int i = 0; i < g_gpu.ws_fb_n; ++i)
        if (g_gpu.ws_fb_base[i] == x) return;
    if (g_gpu.ws_fb_n == 4) {
        std::memmove(g_gpu.ws_fb_base, g_gpu.ws_fb_base + 1, 3 * sizeof g_gpu.ws_fb_base[0]);
        g_gpu.ws_fb_n = 3;
    }
    g_gpu.ws_fb_base[g_gpu.ws_fb_n++] = x;
}

void gp1_display_enable(uint32_t word) {
    const int32_t off = word & 1;
    if (off && !g_gpu.display_disabled && g_ws_config.process.ws_clear_reveal &&
        g_ws_config.process.ws_mode == 2)
        for (int i = 0; i < g_gpu.ws_fb_n; ++i)
            gr_wide_clear_margins(g_gpu.ws_fb_base[i], 0, 512, 0, 3);
    g_gpu.display_disabled = off;
}

void gp1_vertical_range(uint32_t word) {
    g_gpu.v_display_y1 = word & 0x3FF;
    g_gpu.v_display_y2 = (word >> 10) & 0x3FF;
    const int32_t height =
        g_gpu.v_display_y2 >= g_gpu.v_display_y1 ? g_gpu.v_display_y2 - g_gpu.v_display_y1 : 0;
    if ((g_gpu.display_depth & 1) && g_gpu.s_d24_prev_disp_h != 0 &&
        g_gpu.s_d24_prev_disp_h != height) {
        g_gpu.s_d24_upload_x1 = 0;
        g_gpu.s_d24_present_hold = 3;
    }
    if (g_gpu.v_display_y2 > g_gpu.v_display_y1) g_gpu.s_d24_prev_disp_h = height;
}

void gp1_display_mode(uint32_t word) {
    g_gpu.hres1 = word & 3;
    g_gpu.vres = (word >> 2) & 1;
    g_gpu.video_mode = (word >> 3) & 1;
    psx_video_timing_set_pal(g_gpu.video_mode);
    const int32_t depth = (word >> 4) & 1;
    if (depth != g_gpu.display_depth) g_gpu.s_d24_upload_x1 = 0;
    g_gpu.display_depth = depth;
    g_gpu.vertical_interlace = (word >> 5) & 1;
    if (!g_gpu.vertical_interlace) g_gpu.interlace_field = 0;
    g_gpu.hres2 = (word >> 6) & 1;
    g_gpu.reverse_flag = (word >> 7) & 1;
}

void gp1_info(uint32_t word) {
    switch (word & 0xF) {
    case 2:
        g_gpu.gpuread_latch = static_cast<uint32_t>(g_gpu.texture_window_value);
        break;
    case 3:
        g_gpu.gpuread_latch =
            static_cast<uint32_t>(g_gpu.draw_area_top << 10 | g_gpu.draw_area_left);
        break;
    case 4:
        g_gpu.gpuread_latch =
            static_cast<uint32_t>(g_gpu.draw_area_bottom << 10 | g_gpu.draw_area_right);
        break;
    case 5:
        g_gpu.gpuread_latch = ((static_cast<uint32_t>(g_gpu.draw_offset_y) << 11) & 0x3FF800) |
                              (static_cast<uint32_t>(g_gpu.draw_offset_x) & 0x7FF);
        break;
    case 7:
        g_gpu.gpuread_latch = 2;
        break;
    case 8:
        g_gpu.gpuread_latch = 0;
        break;
    default:
        break;
    }
}

bool pollhack_on() {
    return fenwarp_switch::PSX_POLLHACK_VBLANK();
}

void pollhack_vblank() {
    if (!pollhack_on()) return;
    ++g_gpu.stats.g_pollhack_vblank_count;
    g_gpu.lcf ^= 1;
    psx_irq_raise(0, 0);
    event_ring_record_aux(10, 16, 0xFFFFFFFF);
}

constexpr uint32_t kStatDmaRequest = 1u << 25, kStatCommandReady = 1u << 26,
                   kStatReadReady = 1u << 27, kStatBlockReady = 1u << 28;

// A polygon's or line's parameters, or a polyline's vertices, are being received: the console
// clears bit 28 from the command word on, as it starts drawing before they are all in.
bool receiving_drawing_words() {
    if (g_gpu.gp0_state == kGp0MonoPolyline || g_gpu.gp0_state == kGp0ShadedPolyline) return true;
    const uint32_t opcode = g_gpu.gp0_cmd_buf[0] >> 24;
    return g_gpu.gp0_state == kGp0Collect && opcode >= 0x20 && opcode < 0x60;
}

// GPUSTAT bits 25-28. While queued drawing runs (gpu_busy.cpp) the GPU takes neither a command
// nor a block and holds back read data; bit 26 also waits for a command's last parameter and a
// CPU-to-VRAM stream's last word, but not for a VRAM-to-CPU transfer's reads: once the drawing
// is done it is set again, so a program that waits for it after drawing never waits for ever.
// Bit 25 follows the DMA direction: the FIFO has room (1), bit 28 (2) or bit 27 (3).
uint32_t ready_bits() {
    const bool drawing = gpu_busy_drawing();
    uint32_t s = 0;
    if (!drawing && g_gpu.gp0_state == kGp0Decode) s |= kStatCommandReady;
    if (!drawing && g_gpu.vram_read_active) s |= kStatReadReady;
    if (!drawing && !receiving_drawing_words()) s |= kStatBlockReady;
    switch (g_gpu.dma_direction & 3) {
    case 1:
        s |= kStatDmaRequest;
        break;
    case 2:
        if (s & kStatBlockReady) s |= kStatDmaRequest;
        break;
    case 3:
        if (s & kStatReadReady) s |= kStatDmaRequest;
        break;
    default:
        break;
    }
    return s;
}

uint16_t read_pixel_advance() {
    const uint16_t v = gr_vram_read((g_gpu.vram_read_x + g_gpu.vram_read_col) & 1023,
                                    (g_gpu.vram_read_y + g_gpu.vram_read_row) & 511);
    if (++g_gpu.vram_read_col >= g_gpu.vram_read_w) {
        g_gpu.vram_read_col = 0;
        ++g_gpu.vram_read_row;
    }
    return v;
}

} // namespace

int gp0_command_word_count(uint32_t opcode) {
    opcode &= 0xFF;
    if (opcode <= 0x01) return 1;
    if (opcode == 0x02) return 3;
    if (opcode <= 0x1F) return 1;
    if (opcode < 0x40) {
        static constexpr int kPolygon[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        return kPolygon[(opcode - 0x20) >> 2];
    }
    if (opcode < 0x48) return 3;
    if (opcode < 0x50) return -1;
    if (opcode < 0x58) return 4;
    if (opcode < 0x60) return -1;
    if (opcode < 0x80) {
        static constexpr int kRect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
        return kRect[(opcode - 0x60) >> 2];
    }
    if (opcode < 0xA0) return 4;
    if (opcode < 0xE0) return 3;
    if (opcode < 0xF0) return 1;
    return opcode == 0xFF ? 1 : 0;
}

int gpu_gp0_command_word_count(uint32_t opcode) {
    return gp0_command_word_count(opcode);
}

void gpu_init() {
    gpu_reset_state(1);
    g_gpu.video_mode = g_gpu.process.s_power_on_video_mode;
    psx_video_timing_set_pal(g_gpu.video_mode);
}

void gpu_set_power_on_video_mode(int pal) {
    g_gpu.process.s_power_on_video_mode = g_gpu.video_mode = pal != 0;
    psx_video_timing_set_pal(g_gpu.video_mode);
}

// With clear_vram this is power-on (gpu_init): the record starts afresh but for the diagnostic
// counters, which only gpu_stats_clear() empties, and the host's choices. Without it, it is the
// guest's GP1(00), which keeps VRAM, the recent display origins and the draw-offset statistics.
// Both clear the GP0 command counts.
void gpu_reset_state(int clear_vram) {
    if (clear_vram) {
        const GpuStats stats = g_gpu.stats;
        const GpuState::Process process = g_gpu.process;
        g_gpu = GpuState{};
        g_gpu.stats = stats;
        g_gpu.process = process;
    } else {
        static_cast<GpuResetState&>(g_gpu) = GpuResetState{};
    }
    static_cast<GpuGp0Counters&>(g_gpu.stats) = GpuGp0Counters{};
    gr_set_dither(0);
    psx_video_timing_set_pal(0);
    gpu_ws_detection_reset();
    if (clear_vram) {
        platform_zero_pages(vram, sizeof vram); // fresh zero pages, none written
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);
}

void gpu_stats_clear() {
    g_gpu.stats = GpuStats{};
}

void gpu_set_gp0_source(uint32_t address) {
    g_gpu.gp0_next_source_addr = address;
}

void gpu_write_gp0(uint32_t word) {
    // The phase sampler counts the time spent on the GPU command path.
    const PsxExecPhaseScope phase(PSX_EXEC_PHASE_GPU_PORT);
    ++g_gpu.stats.gp0_write_count;
    switch (g_gpu.gp0_state) {
    case kGp0Decode:
        decode_word(word);
        break;
    case kGp0Collect:
        g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected++] = word;
        if (g_gpu.gp0_words_collected >= g_gpu.gp0_words_needed) {
            g_gpu.gp0_state = kGp0Decode;
            gp0_execute_command();
        }
        break;
    case kGp0VramStream:
        vram_stream_word(word);
        break;
    case kGp0MonoPolyline:
        mono_polyline_word(word);
        break;
    case kGp0ShadedPolyline:
        shaded_polyline_word(word);
        break;
    default:
        g_gpu.gp0_state = kGp0Decode;
        break;
    }
}

void gpu_write_gp1(uint32_t word) {
    const uint32_t command = (word >> 24) & 0x3F;
    switch (command) {
    case 0x00:
        gpu_reset_state(0);
        return;
    case 0x01:
        if (g_gpu.gp0_state == kGp0VramStream) gr_vram_upload_set_open(0);
        g_gpu.gp0_state = kGp0Decode;
        g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 0;
        g_gpu.vram_write_remaining = 0;
        return;
    case 0x02:
        g_gpu.irq1_flag = 0;
        return;
    case 0x03:
        gp1_display_enable(word);
        return;
    case 0x04:
        g_gpu.dma_direction = word & 3;
        return;
    case 0x05:
        g_gpu.display_area_x = word & 0x3FF;
        g_gpu.display_area_y = (word >> 10) & 0x1FF;
        note_display_origin(g_gpu.display_area_x);
        gpu_timeline_note(2, g_gpu.display_area_x, g_gpu.display_area_y);
        return;
    case 0x06:
        g_gpu.h_display_x1 = word & 0xFFF;
        g_gpu.h_display_x2 = (word >> 12) & 0xFFF;
        return;
    case 0x07:
        gp1_vertical_range(word);
        return;
    case 0x08:
        gp1_display_mode(word);
        return;
    case 0x09:
        // The VRAM size: bit 0 lets Y addresses reach a second megabyte, which this console does
        // not fit (texture pages there disappear, see gpu_commands.cpp), and lets later page
        // writes reach GPUSTAT bit 15; changing it leaves bit 15 as it is.
        g_gpu.vram_y_extended = word & 1;
        return;
    default:
        break;
    }
    // 0Bh is internal and the rest (0Ah, 0Ch-0Fh, 20h-3Fh) have no function: all are ignored.
    if (command >= 0x10 && command <= 0x1F) gp1_info(word);
}

namespace {

static_assert(std::is_standard_layout_v<GpuResetState>);
static_assert(offsetof(GpuResetState, dma_direction) - offsetof(GpuResetState, texpage_x) ==
              (kGpuStatusRegisterWords - 1) * sizeof(int32_t));

// GPUSTAT's bits from the registers it shows but lcf. Bit 15 is the page's bit 11 as it was last
// let through by GP1(09h) bit 0 (see gpu_commands.cpp), whatever texture addressing makes of it.
uint32_t pack_status_registers() {
    uint32_t s = static_cast<uint32_t>(g_gpu.texpage_x & 0xF) | (g_gpu.texpage_y & 1) << 4 |
                 (g_gpu.semi_transparency & 3) << 5 | (g_gpu.texpage_colors & 3) << 7 |
                 (g_gpu.dither_enabled & 1) << 9 | (g_gpu.draw_to_display & 1) << 10 |
                 (g_gpu.set_mask_bit & 1) << 11 | (g_gpu.check_mask_bit & 1) << 12 |
                 (g_gpu.interlace_field & 1) << 13 | (g_gpu.reverse_flag & 1) << 14 |
                 (g_gpu.texture_disable & 1) << 15 | (g_gpu.hres2 & 1) << 16 |
                 (g_gpu.hres1 & 3) << 17 | (g_gpu.vres & 1) << 19 | (g_gpu.video_mode & 1) << 20 |
                 (g_gpu.display_depth & 1) << 21 | (g_gpu.vertical_interlace & 1) << 22 |
                 (g_gpu.display_disabled & 1) << 23 | (g_gpu.irq1_flag & 1) << 24;
    return s | static_cast<uint32_t>(g_gpu.dma_direction & 3) << 29;
}

// Four registers at a time, for the memo's comparison.
using RegisterLanes = int32_t __attribute__((vector_size(16)));
constexpr int kLaneWords = sizeof(RegisterLanes) / sizeof(int32_t);
static_assert(kGpuStatusRegisterWords % kLaneWords == 0);

// The packed registers from the memo while none of them changed: a program polls the word
// thousands of times between two register writes.
uint32_t status_register_bits() {
    auto& memo = g_gpu.process.s_status_memo;
    const unsigned char* now =
        reinterpret_cast<const unsigned char*>(static_cast<const GpuResetState*>(&g_gpu)) +
        offsetof(GpuResetState, texpage_x);
    RegisterLanes differ{};
#pragma GCC unroll 8
    for (int i = 0; i < kGpuStatusRegisterWords; i += kLaneWords) {
        RegisterLanes was, is;
        std::memcpy(&was, memo.registers + i, sizeof was);
        std::memcpy(&is, now + i * sizeof(int32_t), sizeof is);
        differ |= was ^ is;
    }
    if ((differ[0] | differ[1] | differ[2] | differ[3]) != 0) {
        std::memcpy(memo.registers, now, sizeof memo.registers);
        memo.bits = pack_status_registers();
    }
    return memo.bits;
}

} // namespace

uint32_t gpu_read_gpustat() {
    const uint32_t s =
        status_register_bits() | ready_bits() | static_cast<uint32_t>(g_gpu.lcf & 1) << 31;
    if (++g_gpu.gpustat_poll_count >= kPollsPerSyntheticVblank) {
        g_gpu.gpustat_poll_count = 0;
        pollhack_vblank();
    }
    return s;
}

bool gpu_status_read_is_quiet() {
    return !pollhack_on();
}

uint64_t gpu_status_stands_until(uint64_t read_cycle) {
    // Of the word's bits only the ready bits follow the guest time, and they follow the drawing.
    return gpu_busy_drawing_turns(read_cycle);
}

void gpu_status_reads_repeat(uint64_t n) {
    // Each read counts one poll and starts the count again at the synthetic VBlank's period,
    // whose VBlank a quiet read never raises.
    g_gpu.gpustat_poll_count =
        static_cast<uint32_t>((g_gpu.gpustat_poll_count + n) % kPollsPerSyntheticVblank);
}

uint32_t gpu_read_gpuread() {
    if (!g_gpu.vram_read_active) return g_gpu.gpuread_latch;
    uint32_t word = read_pixel_advance();
    if (g_gpu.vram_read_row >= g_gpu.vram_read_h) {
        g_gpu.vram_read_active = 0;
    } else {
        word |= static_cast<uint32_t>(read_pixel_advance()) << 16;
        if (g_gpu.vram_read_row >= g_gpu.vram_read_h) g_gpu.vram_read_active = 0;
    }
    gp0_c0_capture_word(word, g_gpu.vram_read_active == 0);
    g_gpu.gpuread_latch = word;
    return word;
}

const uint16_t* gpu_get_vram() {
    return vram;
}

uint16_t* gpu_get_vram_ptr() {
    return vram;
}

int gpu_get_vram_bytes() {
    return static_cast<int>(sizeof vram);
}

uint16_t gpu_vram_peek(int x, int y) {
    if (x < 0 || y < 0 || x >= kVramWidth || y >= kVramHeight) return 0;
    return gr_vram_read(x, y);
}
