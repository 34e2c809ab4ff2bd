/*
 * Keeps diagnostic records of each frame in three rings: machine state in the history, VRAM in the
 * display ring, and the fingerprint words with their cycle count. debug_server_record_frame drives
 * them all: it fills the history slot, then the display slot, advances the shared frame counter
 * and appends the fingerprint last. Each ring has its own memory and may be missing, so the
 * readers check for null before they index. A capture mark stops the display ring and the rings of
 * other subsystems until it is released, while history and fingerprints carry on.
 */
#include "debug/debug_frame_records.h"

#include "debug/debug_pictures.h"
#include "gl/gl_renderer.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/gpu/gr_backend.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"
#include "psx/trace/debug_env.h"
#include "psx/trace/host_gpu_timeline.h"
#include "psx/trace/host_present_image_ring.h"
#include "psx_cycles.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kNoTracking[] = "(no tracking)";
constexpr uint8_t kTimelineDisplayStart = 8;
constexpr unsigned kHalfWordBits = 16;
constexpr int kBackendOpenGl = 1;
// The fingerprint words that start at the seed; the others start at 0.
constexpr int kSeededWords[] = {0, 1, 4, 6};
constexpr uint64_t kFingerprintSeed = 0xCBF29CE484222325ull;

// The frame records: the history and display rings (taken on first use), the fingerprint ring and
// its state, the snapshot regions, the capture mark, the FMV quiet setting and the two switches
// read on first use (-1: not read yet). Diagnostics and settings since start-up; no console reset
// touches them.
struct DebugFrameRecordsRecord {
    FrameHistoryRecord* s_history = nullptr; // calloc'd at the server's start
    uint64_t s_history_count = 0;
    DisplayRingSlot* s_display_ring = nullptr; // calloc'd at the first recorded frame
    // Remembers a failed allocation, so that it is not tried again on every frame.
    bool s_display_ring_failed = false;
    FingerprintEntry* s_fp_ring = nullptr;
    uint32_t s_fp_head = 0;
    uint64_t s_fp_total = 0;
    uint64_t s_fp_state[FINGERPRINT_WORDS] = {};
    bool s_fp_seeded = false;
    bool s_fp_reset_on_load = false;
    FrameSnapshotRegion s_snapshots[FRAME_SNAPSHOTS] = {};
    CaptureMark s_capture{};
    int s_fmv_quiet = 0;
    int8_t s_display_ring_on = -1;   // PSX_DISPLAY_RING
    int8_t s_fmv_quiet_allowed = -1; // PSX_DEBUG_FMV_QUIET
};
DebugFrameRecordsRecord g_debug_frame_records;

// The switch as first read.
bool read_once(int8_t& cache, bool (*read)()) {
    // The first answer is kept for the rest of the run; later changes to the setting have no
    // effect.
    if (cache < 0) cache = read() ? 1 : 0;
    return cache != 0;
}

bool display_ring_enabled() {
    return read_once(g_debug_frame_records.s_display_ring_on,
                     [] { return fenwarp_switch::PSX_DISPLAY_RING(); });
}

void advance_counter() {
    ++s_frame_count;
    // Taken after the increment, so the count is the number of the next frame and everything below
    // it is in the past.
    g_debug_frame_records.s_history_count = s_frame_count;
}

void fill_history(FrameHistoryRecord& r, const CPUState& cpu, const GpuDisplayInfo& info) {
    // Slots are reused, so the record is emptied first; without this, a snapshot that is off would
    // show bytes of the frame that held the slot before.
    r = FrameHistoryRecord{};
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.verify = -1;
    std::copy(std::begin(cpu.gpr), std::end(cpu.gpr), r.gpr);
    r.hi = cpu.hi;
    r.lo = cpu.lo;
    r.cop0_sr = cpu.cop0[PSX_COP0_SR];
    r.cop0_cause = cpu.cop0[PSX_COP0_CAUSE];
    r.cop0_epc = cpu.cop0[PSX_COP0_EPC];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    r.display_x = static_cast<uint16_t>(info.x);
    r.display_y = static_cast<uint16_t>(info.y);
    r.display_w = static_cast<uint16_t>(info.width);
    r.display_h = static_cast<uint16_t>(info.visible_height);
    r.display_disabled = info.disabled ? 1 : 0;
    r.pad_buttons = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.total_dispatches = s_frame_count;
    // The text is 13 characters and its null, which fills the 14 bytes of last_func exactly. A
    // longer text would run past the field.
    std::memcpy(r.last_func, kNoTracking, sizeof kNoTracking);
    for (int slot = 0; slot < FRAME_SNAPSHOTS; ++slot) {
        const FrameSnapshotRegion& region = g_debug_frame_records.s_snapshots[slot];
        // The address is stored even for a slot that is off; its bytes then stay 0.
        r.snapshot_addr[slot] = region.addr;
        if (!region.active || region.addr == 0) continue;
        for (int i = 0; i < FRAME_SNAPSHOT_BYTES; ++i)
            r.snapshots[slot][i] =
                static_cast<uint8_t>(psx_read_byte(region.addr + static_cast<uint32_t>(i)));
    }
}

void record_display(uint64_t frame, const GpuDisplayInfo& info) {
    if (g_debug_frame_records.s_display_ring == nullptr &&
        !g_debug_frame_records.s_display_ring_failed) {
        g_debug_frame_records.s_display_ring =
            static_cast<DisplayRingSlot*>(std::calloc(DISPLAY_RING_SLOTS, sizeof(DisplayRingSlot)));
        g_debug_frame_records.s_display_ring_failed =
            g_debug_frame_records.s_display_ring == nullptr;
    }
    if (g_debug_frame_records.s_display_ring == nullptr) return;
    DisplayRingSlot& slot = g_debug_frame_records.s_display_ring[frame % DISPLAY_RING_SLOTS];
    // The slot gets its new number and loses its valid mark before the early return below. A frame
    // with the display off thus leaves an invalid slot instead of an older frame's picture under
    // that index.
    slot.frame = frame;
    slot.valid = 0;
    if (info.disabled || info.width <= 0 || info.visible_height <= 0) return;
    // Packs y into the upper half and x into the lower: x 320 and y 16 give 0x00100140.
    gpu_timeline_note(kTimelineDisplayStart,
                      static_cast<int32_t>((static_cast<uint32_t>(info.y) << kHalfWordBits) |
                                           (static_cast<uint32_t>(info.x) & 0xFFFFu)),
                      0);
    slot.info = info;
    // The picture is read back from OpenGL only when that backend is active and the display is not
    // 24-bit. In the other cases, and when the read-back returns 0, the GPU's own VRAM array is
    // copied, 1 MiB per frame.
    const bool from_gl =
        !info.depth24 && gr_backend() == kBackendOpenGl &&
        gl_renderer_fbo_peek_deferred(0, 0, VRAM_WIDTH, VRAM_HEIGHT, slot.vram) != 0;
    if (!from_gl) std::memcpy(slot.vram, gpu_get_vram(), sizeof slot.vram);
    slot.valid = 1;
}

void seed_fingerprint() {
    std::fill(std::begin(g_debug_frame_records.s_fp_state),
              std::end(g_debug_frame_records.s_fp_state), 0);
    for (int word : kSeededWords)
        g_debug_frame_records.s_fp_state[word] = kFingerprintSeed;
    g_debug_frame_records.s_fp_seeded = true;
}

void append_fingerprint() {
    // Unlike the display ring, a failed allocation here is tried again at the next frame.
    if (g_debug_frame_records.s_fp_ring == nullptr) {
        g_debug_frame_records.s_fp_ring = static_cast<FingerprintEntry*>(
            std::calloc(FINGERPRINT_RING_SIZE, sizeof(FingerprintEntry)));
        if (g_debug_frame_records.s_fp_ring == nullptr) return;
    }
    if (!g_debug_frame_records.s_fp_seeded) seed_fingerprint();
    FingerprintEntry& e = g_debug_frame_records.s_fp_ring[g_debug_frame_records.s_fp_head];
    // The counter has already advanced at this point, so the entry made along with history record
    // 100 carries frame 101.
    e.frame = s_frame_count;
    std::copy(std::begin(g_debug_frame_records.s_fp_state),
              std::end(g_debug_frame_records.s_fp_state), e.state);
    e.cycle = psx_get_cycle_count();
    // The head wraps while the total does not: after 32770 entries the head is 2, and the total
    // shows that the oldest two are overwritten.
    g_debug_frame_records.s_fp_head = (g_debug_frame_records.s_fp_head + 1) % FINGERPRINT_RING_SIZE;
    ++g_debug_frame_records.s_fp_total;
}

} // namespace

void frame_history_allocate() {
    if (g_debug_frame_records.s_history == nullptr)
        g_debug_frame_records.s_history =
            heap_table_new<FrameHistoryRecord>(FRAME_HISTORY_SIZE, HeapTableKind::debug);
    // A repeated call keeps the memory, but still resets the count and switches off all four
    // snapshot windows.
    g_debug_frame_records.s_history_count = 0;
    std::fill(std::begin(g_debug_frame_records.s_snapshots),
              std::end(g_debug_frame_records.s_snapshots), FrameSnapshotRegion{});
}

bool frame_history_allocated() {
    return g_debug_frame_records.s_history != nullptr;
}

uint64_t frame_history_count() {
    return g_debug_frame_records.s_history_count;
}

const FrameHistoryRecord* frame_history_get(uint64_t frame) {
    // The second test must precede the subtraction, which would otherwise wrap for a future frame.
    // With a count of 36010, frame 10 is the oldest one held; frame 9 is 36001 back and gives
    // null.
    if (g_debug_frame_records.s_history == nullptr ||
        frame >= g_debug_frame_records.s_history_count ||
        g_debug_frame_records.s_history_count - frame > FRAME_HISTORY_SIZE)
        return nullptr;
    return &g_debug_frame_records.s_history[frame % FRAME_HISTORY_SIZE];
}

const DisplayRingSlot* display_ring_slot(uint64_t frame) {
    // The slot may belong to another frame, since 6 and 70 share slot 6. Callers must compare its
    // frame number and check its valid mark.
    return g_debug_frame_records.s_display_ring != nullptr
               ? &g_debug_frame_records.s_display_ring[frame % DISPLAY_RING_SLOTS]
               : nullptr;
}

DisplayRingSpan display_ring_span() {
    DisplayRingSpan span{0, 0, 0};
    for (uint32_t i = 0; g_debug_frame_records.s_display_ring != nullptr && i < DISPLAY_RING_SLOTS;
         ++i) {
        const DisplayRingSlot& slot = g_debug_frame_records.s_display_ring[i];
        if (!slot.valid) continue;
        const auto frame = static_cast<uint32_t>(slot.frame);
        // The first valid slot sets both ends; comparing with the initial 0 would pin the oldest
        // frame to 0.
        span.oldest = span.valid == 0 ? frame : std::min(span.oldest, frame);
        span.newest = span.valid == 0 ? frame : std::max(span.newest, frame);
        ++span.valid;
    }
    return span;
}

uint64_t fingerprint_total() {
    return g_debug_frame_records.s_fp_total;
}

FingerprintEntry fingerprint_get(uint64_t index) {
    // The index is not checked against the total: one that was never written gives a zeroed entry,
    // and an overwritten one gives its successor in that slot.
    return g_debug_frame_records.s_fp_ring != nullptr
               ? g_debug_frame_records.s_fp_ring[index % FINGERPRINT_RING_SIZE]
               : FingerprintEntry{};
}

void fingerprint_arm_reset_on_load() {
    g_debug_frame_records.s_fp_reset_on_load = true;
}

void fingerprint_note_state_load() {
    if (!g_debug_frame_records.s_fp_reset_on_load) return;
    g_debug_frame_records.s_fp_reset_on_load = false;
    seed_fingerprint();
    // The old entries stay in memory; only the head and the total say that they are gone.
    g_debug_frame_records.s_fp_head = 0;
    g_debug_frame_records.s_fp_total = 0;
}

void frame_snapshot_set(int slot, uint32_t addr) {
    // An index outside 0 to 3 is ignored here, and reads back as address 0, inactive, from
    // frame_snapshot_get.
    if (slot < 0 || slot >= FRAME_SNAPSHOTS) return;
    g_debug_frame_records.s_snapshots[slot] = FrameSnapshotRegion{addr, addr != 0 ? 1 : 0};
}

FrameSnapshotRegion frame_snapshot_get(int slot) {
    return slot >= 0 && slot < FRAME_SNAPSHOTS ? g_debug_frame_records.s_snapshots[slot]
                                               : FrameSnapshotRegion{};
}

uint32_t debug_server_record_frame() {
    if (g_debug_frame_records.s_fmv_quiet || g_debug_frame_records.s_history == nullptr ||
        debug_cpu_ptr == nullptr) {
        // The frame number advances even when nothing is recorded, so numbering keeps step with
        // the frames. The returned head is then unchanged.
        advance_counter();
        return g_debug_frame_records.s_fp_head;
    }
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const uint64_t frame = s_frame_count;
    fill_history(g_debug_frame_records.s_history[frame % FRAME_HISTORY_SIZE], *debug_cpu_ptr, info);
    // A frozen capture stops only the display ring here, which keeps the pictures leading up to
    // the mark.
    if (display_ring_enabled() && !g_debug_frame_records.s_capture.frozen)
        record_display(frame, info);
    // Must follow the two records above, which take their number from the counter before it moves.
    advance_counter();
    append_fingerprint();
    return g_debug_frame_records.s_fp_head;
}

void debug_server_capture_mark() {
    // A second mark before the release does nothing, so the first one's frame, path and count
    // survive.
    if (g_debug_frame_records.s_capture.frozen) return;
    g_debug_frame_records.s_capture.frame = s_frame_count;
    ++g_debug_frame_records.s_capture.count;
    std::snprintf(g_debug_frame_records.s_capture.wide_path,
                  sizeof g_debug_frame_records.s_capture.wide_path, "capture_mark_%llu_wide.png",
                  static_cast<unsigned long long>(g_debug_frame_records.s_capture.frame));
    // A null result means that the picture was written. A failure shows only in wide_ok; the rings
    // are frozen all the same.
    g_debug_frame_records.s_capture.wide_ok =
        write_wide_png(g_debug_frame_records.s_capture.wide_path, nullptr, nullptr) == nullptr ? 1
                                                                                               : 0;
    g_debug_frame_records.s_capture.frozen = 1;
    gpu_gp0_ring_set_frozen(1);
    gl_renderer_render_thread_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
}

void debug_server_capture_release() {
    g_debug_frame_records.s_capture.frozen = 0;
    gpu_gp0_ring_set_frozen(0);
    present_image_ring_set_frozen(0);
    gpu_timeline_set_frozen(0);
}

const CaptureMark& capture_mark_state() {
    return g_debug_frame_records.s_capture;
}

int debug_server_set_fmv_quiet(int on) {
    const bool allowed = read_once(g_debug_frame_records.s_fmv_quiet_allowed,
                                   [] { return fenwarp_switch::PSX_DEBUG_FMV_QUIET(); });
    // Returns the setting now in force, so a caller that asks for 1 gets 0 when the switch forbids
    // it.
    g_debug_frame_records.s_fmv_quiet = on && allowed ? 1 : 0;
    return g_debug_frame_records.s_fmv_quiet;
}

int debug_server_fmv_quiet() {
    return g_debug_frame_records.s_fmv_quiet;
}
