// Per-frame records for the frame-oriented debug commands: the frame history (CPU, interrupt,
// display and pad state of each frame), the display ring (VRAM of the last 64 frames) and the
// frame-fingerprint ring, filled by debug_server_record_frame; the capture mark, which freezes
// other subsystems' diagnostic rings at a client's chosen moment and saves a wide image of that
// frame; and the FMV-quiet switch. Everything runs on the emulation thread.
#pragma once

#include "psx/gpu/gpu.h"

#include <cstdint>

inline constexpr uint32_t FRAME_HISTORY_SIZE = 36000;
inline constexpr uint32_t DISPLAY_RING_SLOTS = 64;
inline constexpr uint32_t FINGERPRINT_RING_SIZE = 32768;
inline constexpr int FRAME_SNAPSHOTS = 4;
inline constexpr int FRAME_SNAPSHOT_BYTES = 128;
inline constexpr int FINGERPRINT_WORDS = 9;
inline constexpr int VRAM_WIDTH = 1024;
inline constexpr int VRAM_HEIGHT = 512;

struct FrameHistoryRecord {
    uint32_t frame;
    int32_t verify;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t cop0_sr, cop0_cause, cop0_epc;
    uint32_t i_stat, i_mask;
    uint16_t display_x, display_y, display_w, display_h;
    uint8_t display_disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    uint8_t reserved[32];
    char last_func[14];
    uint32_t snapshot_addr[FRAME_SNAPSHOTS];
    uint8_t snapshots[FRAME_SNAPSHOTS][FRAME_SNAPSHOT_BYTES];
    uint8_t spare[128];
};

struct DisplayRingSlot {
    uint64_t frame;
    int32_t valid;
    GpuDisplayInfo info;
    uint16_t vram[VRAM_WIDTH * VRAM_HEIGHT];
};

struct FingerprintEntry {
    uint64_t frame;
    uint64_t state[FINGERPRINT_WORDS];
    uint64_t cycle;
};

// Allocates the frame history zero-filled (once) and sets its count to 0.
void frame_history_allocate();
// The number of the next frame to record, and record `frame` (null when the history is missing
// or the frame is no longer held).
uint64_t frame_history_count();
bool frame_history_allocated();
const FrameHistoryRecord* frame_history_get(uint64_t frame);
// The display ring slot of `frame` modulo 64 (null before the first recorded frame).
const DisplayRingSlot* display_ring_slot(uint64_t frame);
// The valid slots of the display ring and their smallest and largest frame (0 and 0 when none).
struct DisplayRingSpan {
    int valid;
    uint32_t oldest;
    uint32_t newest;
};
DisplayRingSpan display_ring_span();
// Fingerprint entries written and entry `index` modulo the ring.
uint64_t fingerprint_total();
FingerprintEntry fingerprint_get(uint64_t index);
// Asks for the fingerprint state and ring to start over at the next save-state load (one shot).
void fingerprint_arm_reset_on_load();
// The save-state load's part: when armed, disarms, reseeds the state and empties the ring.
void fingerprint_note_state_load();

// The four guest-memory windows each recorded frame copies (all off when the server starts):
// setting address 0 switches a slot off.
struct FrameSnapshotRegion {
    uint32_t addr;
    int32_t active;
};
void frame_snapshot_set(int slot, uint32_t addr);
FrameSnapshotRegion frame_snapshot_get(int slot);

// Records the current frame and advances the debug frame counter; returns the fingerprint head.
uint32_t debug_server_record_frame();

// Freezes the diagnostic rings once and saves "capture_mark_<frame>_wide.png".
void debug_server_capture_mark();
// Clears the frozen flag and lets the three rings take records again; the mark is kept.
void debug_server_capture_release();
struct CaptureMark {
    int32_t frozen;
    uint64_t frame;
    uint64_t count;
    char wide_path[512];
    int32_t wide_ok;
};
const CaptureMark& capture_mark_state();

// The FMV-quiet switch: on only while asked and PSX_DEBUG_FMV_QUIET does not begin with "0".
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet();
