// The render thread's executor: replays each recorded command through the direct operations of
// the OpenGL back end, and recorded presents through the presentation entry points.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "gl/gl_fg.h"
#include "gl/gl_hd_draw.h"
#include "gl/gl_internal.h"
#include "gl/gl_projected.h"
#include "gl/gl_renderer.h"
#include "psx/geometry/ws_backdrop.h"

namespace {

// Words 0 to 3 of a transfer record hold position and size and fill these 16 bytes; the 16-bit
// pixels start right behind them.
constexpr uint32_t kTransferHeaderBytes = 16;
// A present with this many guest frames already recorded behind it only adds latency.
constexpr uint64_t kStaleFramesAhead = 2;

// Plain tallies with no other data published through them, so relaxed order is enough. The first
// counts presents as they are recorded, including those replay later drops; the second counts the
// dropped ones.
std::atomic<uint64_t> s_rth_presents{0}, s_rth_presents_stale{0};
// Not atomic because replay_present alone reads and writes it.
bool s_skipped_last = false;

// Bounds-checked view of a payload as 32-bit words. A word that does not fit whole into n bytes
// reads as 0, so a short record replays with zero arguments instead of reading past its end. With
// n = 10, words 0 and 1 are real and word 2, which would need 12 bytes, is 0.
struct Words {
    const uint8_t* p;
    uint32_t n;
    uint32_t operator[](uint32_t i) const {
        uint32_t w = 0;
        // Copying the bytes lets p have any alignment.
        if ((i + 1) * sizeof w <= n) std::memcpy(&w, p + i * sizeof w, sizeof w);
        return w;
    }
    int i(uint32_t k) const { return static_cast<int>((*this)[k]); }
    // Drops the upper half of the word: 0x00017FFF gives 0x7FFF.
    uint16_t lo(uint32_t k) const { return static_cast<uint16_t>((*this)[k]); }
    // Takes the bits as they are, without converting the number: 0x3F800000 gives 1.0f.
    float f(uint32_t k) const { return std::bit_cast<float>((*this)[k]); }
};

// Shows, hands over or drops one recorded present. Frame generation, when on, is asked first and
// told whether the replay is behind; a nonzero answer settles the present. Otherwise a late
// present is dropped and counted.
void replay_present(uint16_t op, const uint8_t* payload, uint32_t bytes) {
    // Needing a present that was not skipped before keeps two drops from following each other, so
    // the picture still moves under constant lag. With three frames ahead throughout and frame
    // generation off, presents go drop, show, drop, show.
    const bool behind = rt_frames_ahead() >= kStaleFramesAhead && !s_skipped_last;
    if (g_gl_fg_settings.s_fg_on && fg_on_present(op, payload, bytes, behind ? 1 : 0)) {
        s_skipped_last = false;
        return;
    }
    if (behind) {
        s_rth_presents_stale.fetch_add(1, std::memory_order_relaxed);
        s_skipped_last = true;
        return;
    }
    s_skipped_last = false;
    rth_present_payload(op, payload);
}

} // namespace

uint64_t gl_rth_presents() {
    return s_rth_presents.load(std::memory_order_relaxed);
}

uint64_t gl_rth_presents_stale() {
    return s_rth_presents_stale.load(std::memory_order_relaxed);
}

// Packs a present into one command: header, then the pixels of each flagged overlay picture, laid
// out as rth_present_overlay_load reads them. Returns 1 once committed, or 0 with nothing recorded
// when count is out of range, the record would be too large or no room was given.
int rth_record_present(RtCmdOp op, int count, const int32_t* args) {
    if (count < 0 || count > kRtPresentMaxArgs) return 0;
    // The host's pictures travel with the present: the render thread never asks the host.
    GlOsdFrame f;
    gl_osd_take_frame(&f);
    // Summed in 64 bits so that large pictures cannot wrap the 32-bit record size. A flagged 640
    // by 480 picture adds 1,228,800 bytes.
    uint64_t bytes = kRtPresentRecordBytes;
    // This loop must pick the same pictures by the same flag test as the copying loop below, or
    // the pixels would not match the space reserved.
    for (int i = 0; i < kGlOsdImages; ++i)
        if (f.flags & (1u << i))
            bytes += static_cast<uint64_t>(f.images[i].w) * f.images[i].h * sizeof(uint32_t);
    if (bytes > UINT32_MAX) return 0;
    auto* p = static_cast<uint8_t*>(rth_cmd_begin(op, static_cast<uint32_t>(bytes)));
    if (p == nullptr) return 0;
    // Zeroed so that arguments beyond count replay as 0: rth_present_payload passes on six or four
    // of them without looking at count.
    RtPresentHeader h{};
    h.needs = static_cast<uint32_t>(f.needs);
    h.flags = f.flags;
    for (int i = 0; i < kGlOsdImages; ++i) {
        h.widths[i] = f.images[i].w;
        h.heights[i] = f.images[i].h;
    }
    h.slide = f.slide;
    std::memcpy(h.args, args, sizeof(int32_t) * static_cast<size_t>(count));
    h.count = static_cast<uint32_t>(count);
    std::memcpy(p, &h, sizeof h);
    uint8_t* at = p + sizeof h;
    for (int i = 0; i < kGlOsdImages; ++i) {
        if (!(f.flags & (1u << i))) continue;
        const size_t n = static_cast<size_t>(f.images[i].w) * f.images[i].h * sizeof(uint32_t);
        std::memcpy(at, f.images[i].pixels, n);
        at += n;
    }
    // Header and pixels are complete at this point; nothing writes through p after the commit.
    rt_cmd_commit();
    // Comes after the copy, so the record no longer depends on the pixel pointers of the frame
    // taken above.
    gl_osd_present_done();
    psx_ws_dbg_gate_frame_snapshot();
    s_rth_presents.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

// Rebuilds the overlay frame from a present record and installs it as the snapshot. The pictures
// point into the payload instead of being copied, so the payload must outlive their use.
void rth_present_overlay_load(const uint8_t* payload) {
    RtPresentHeader h;
    std::memcpy(&h, payload, sizeof h);
    GlOsdFrame f;
    f.needs = static_cast<int>(h.needs);
    f.flags = h.flags;
    f.slide = h.slide;
    // The pixels follow the header in flag order; the record stays put while it is shown.
    const uint8_t* at = payload + sizeof h;
    for (int i = 0; i < kGlOsdImages; ++i) {
        if (!(h.flags & (1u << i))) continue;
        f.images[i] = {reinterpret_cast<const uint32_t*>(at), h.widths[i], h.heights[i]};
        // A picture without its flag takes no bytes, so the position moves on only for flagged
        // ones, by the same size the recorder used.
        at += static_cast<size_t>(h.widths[i]) * h.heights[i] * sizeof(uint32_t);
    }
    gl_osd_set_snapshot(&f);
}

// Performs a present with the overlay from its own record and returns the entry point's result.
// Any opcode other than kRtPresentVram is treated as a wide present.
int rth_present_payload(uint16_t op, const uint8_t* payload) {
    RtPresentHeader h;
    std::memcpy(&h, payload, sizeof h);
    rth_present_overlay_load(payload);
    const int32_t* a = h.args;
    const int r = op == kRtPresentVram
                      ? gl_renderer_present_vram(a[0], a[1], a[2], a[3], a[4], a[5])
                      : gl_renderer_present_wide_fbo(a[0], a[1], a[2], a[3]);
    // The snapshot's pictures point into this record, so it is taken down before the caller moves
    // on to another one.
    gl_osd_set_snapshot(nullptr);
    return r;
}

// Runs one command. The cost meter goes first, so a command that opens a frame is itself measured
// and a boundary closes the frame before being dispatched. Frame generation then sees the record
// before it takes effect; boundaries are not captured.
void gl_rth_exec(uint64_t, const RtCmdHeader* header, const void* payload) {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    gl_rth_cost_command(header->opcode);
    if (g_gl_fg_settings.s_fg_on && header->opcode != kRtFrameBoundary)
        fg_capture(header->opcode, header->tag, bytes, header->payload);
    rth_dispatch(header, bytes);
}

// Unpacks a record and calls the matching operation directly. The word positions are a contract
// with the code that records each command: changing one side alone shifts the arguments silently.
void rth_dispatch(const RtCmdHeader* header, const uint8_t* bytes) {
    const Words w{bytes, header->payload};
    // Set ahead of the switch so that each operation runs under the tag of its own record.
    g_gl_rth.s_rths_prim_tag = header->tag;
    const GpuRenderBackend& b = GL_BACKEND;
    switch (header->opcode) {
    case kRtSetSemi:
        b.set_semi_transparency(w.i(0), w.i(1));
        break;
    case kRtSetMaskBits:
        b.set_mask_bits(w.i(0), w.i(1));
        break;
    case kRtSetTextureWindow:
        b.set_texture_window(w[0]);
        break;
    case kRtSetColorModulation:
        b.set_color_modulation(w.i(0), w.i(1), w.i(2), w.i(3));
        break;
    case kRtSetPreciseTriangle:
        b.set_precise_triangle(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6));
        break;
    case kRtSetPerspectiveTriangle:
        b.set_perspective_triangle(w.i(0), w.f(1), w.f(2), w.f(3));
        break;
    case kRtFillRect:
        b.fill_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.lo(4));
        break;
    case kRtCopyRect:
        b.copy_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5));
        break;
    case kRtFlatTriangle:
        b.draw_flat_triangle(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.lo(6));
        break;
    case kRtGouraudTriangle:
        b.draw_gouraud_triangle(w.i(0), w.i(1), w.lo(2), w.i(3), w.i(4), w.lo(5), w.i(6), w.i(7),
                                w.lo(8));
        break;
    case kRtTexturedTriangle:
        b.draw_textured_triangle(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6), w.i(7),
                                 w.i(8), w.i(9), w.i(10), w.i(11), w.lo(12), w.lo(13), w.lo(14));
        break;
    case kRtShadedTexturedTriangle:
        // Five words per vertex: 0 to 4, 5 to 9 and 10 to 14. The last of each five is passed
        // whole and unsigned.
        b.draw_shaded_textured_triangle(w.i(0), w.i(1), w.i(2), w.i(3), w[4], w.i(5), w.i(6),
                                        w.i(7), w.i(8), w[9], w.i(10), w.i(11), w.i(12), w.i(13),
                                        w[14], w.lo(15), w.lo(16), w.lo(17), w.i(18));
        break;
    case kRtFlatRect:
        b.draw_flat_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.lo(4));
        break;
    case kRtTexturedRect:
        b.draw_textured_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.lo(6), w.lo(7),
                             w.lo(8));
        break;
    case kRtTexturedRectScaled:
        b.draw_textured_rect_scaled(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6), w.i(7),
                                    w.lo(8), w.lo(9), w.lo(10));
        break;
    case kRtLine:
        b.draw_line(w.i(0), w.i(1), w.i(2), w.i(3), w.lo(4));
        break;
    case kRtShadedLine:
        b.draw_shaded_line(w.i(0), w.i(1), w.lo(2), w.i(3), w.i(4), w.lo(5));
        break;
    case kRtVramWrite:
        b.vram_write(w.i(0), w.i(1), w.lo(2));
        break;
    case kRtVramTransferIn: {
        const int tw = w.i(2), th = w.i(3);
        // Multiplied in 64 bits so that huge sizes cannot wrap and slip past the length check; a
        // zero or negative side counts as no pixels.
        const uint64_t count = tw > 0 && th > 0 ? static_cast<uint64_t>(tw) * th : 0;
        // Drops a record whose pixels are not all there. A 64 by 32 transfer has 2048 pixels, or
        // 4096 bytes, and needs a payload of at least 4112.
        if (kTransferHeaderBytes + count * sizeof(uint16_t) > header->payload) break;
        b.vram_transfer_in(w.i(0), w.i(1), tw, th,
                           reinterpret_cast<const uint16_t*>(bytes + kTransferHeaderBytes));
        break;
    }
    case kRtSetDrawArea:
        b.set_draw_area(w.i(0), w.i(1), w.i(2), w.i(3));
        break;
    case kRtSetDrawOffset:
        b.set_draw_offset(w.i(0), w.i(1));
        break;
    case kRtWideConfigure:
        b.wide_configure(w.i(0), w.i(1));
        break;
    case kRtWideSetView:
        b.wide_set_view(w.i(0), w.i(1), w.i(2), w.i(3));
        break;
    case kRtWideSetTarget:
        b.wide_set_target(w.i(0));
        break;
    case kRtWideDisableTarget:
        b.wide_disable_target();
        break;
    case kRtWideClear:
        b.wide_clear(w.i(0), w.i(1), w.i(2), w.lo(3));
        break;
    case kRtWideClearMargins:
        b.wide_clear_margins(w.i(0), w.i(1), w.i(2), w.lo(3), w.i(4));
        break;
    case kRtWideRecoveryNote:
        gl_renderer_note_wide_triangle_recovery(w.i(0));
        break;
    case kRtInterpSuspended:
        gl_interp_apply_suspended(w.i(0));
        break;
    case kRtWideComposite:
        // Nothing is drawn here; the three values are only stored in the render thread's state.
        g_gl_rth.s_rths_flat_bd = w.i(0);
        g_gl_rth.s_rths_vp_w = w.i(1);
        g_gl_rth.s_rths_bg_full = w.i(2);
        break;
    case kRtPresentVram:
    case kRtPresentWide:
        // The functions behind this copy out the header without knowing the record's length, so a
        // shorter record is ignored here.
        if (header->payload >= kRtPresentRecordBytes)
            replay_present(header->opcode, bytes, header->payload);
        break;
    case kRtProjectedTriangle:
        if (header->payload >= kProjectedRecordBytes) {
            // Copied into a local array because the payload need not be aligned for doubles.
            double vertices[3 * kProjectedValues];
            std::memcpy(vertices, bytes, sizeof vertices);
            // Index of the first 32-bit word behind the doubles. Each double spans two words, so
            // this is six times kProjectedValues.
            const uint32_t k = 3 * kProjectedValues * sizeof(double) / sizeof(uint32_t);
            gl_renderer_draw_projected_triangle(vertices, w.i(k), w.i(k + 1), w.i(k + 2),
                                                w.i(k + 3), w.i(k + 4), w.i(k + 5));
        }
        break;
    case kRtDynStep: {
        // A short record leaves the remaining steps at 0 and surplus bytes are ignored: 8 bytes
        // fill only the first two.
        int32_t step[6] = {};
        std::memcpy(step, bytes, std::min<size_t>(sizeof step, header->payload));
        dyn_apply_recorded(step);
        break;
    }
    case kRtSetDepthTriangle:
        b.set_depth_triangle(w.i(0), w.f(1), w.f(2), w.f(3));
        break;
    case kRtSetDither:
        b.set_dither(w.i(0));
        break;
    case kRtHdTextureNote:
        gl_hd_note_exec(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6));
        break;
    case kRtFboPeek:
        gl_rth_peek_exec(bytes, header->payload);
        break;
    case kRtWideFeedbackRect:
        b.wide_feedback_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6), w.i(7), w.i(8),
                             w.i(9), w.i(10), w.i(11));
        break;
    default:
        break; // unassigned numbers and the commands of parts not built here
    }
}
