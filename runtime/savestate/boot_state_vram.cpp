// The VRAM mirror of raw captures, kept current from the GPU's dirty rows.
#include "savestate/boot_state_vram.h"
#include "savestate/api/boot_state.h"

#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_vram_dirty.h"
#include "psx/gpu/gr_backend.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One row is 1024 pixels of 16 bits, 2048 bytes; 512 rows make the 1 MiB mirror.
constexpr size_t kRowBytes = size_t{kVramWidth} * 2;
constexpr uint32_t kAllRows = kVramHeight;
constexpr int kMaskWordBits = 64;

// Zero static storage, not a start-up allocation: its pages cost nothing until a capture fills it.
// Apart from the record, whose non-zero start would put it among the initialised data.
std::array<uint16_t, kVramBytes / 2> s_vram_mirror{};
// Whether the mirror is current and the last capture's rows.
struct BootStateVram {
    // While false, the next sync copies the whole image, since copying dirty rows is correct only
    // on top of a mirror that matched VRAM when those rows were last cleared.
    bool vram_mirror_valid = false;
    uint32_t last_vram_dirty_rows = kAllRows;
    bool last_vram_incremental = false;
};
BootStateVram g_boot_state_vram{};

void read_back_into_mirror() {
    gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, s_vram_mirror.data());
}

// Fills the mirror from the given image, or through the graphics backend when there is none, and
// records a full, non-incremental capture.
void take_whole(const uint16_t* image) {
    if (image != nullptr)
        std::memcpy(s_vram_mirror.data(), image, kVramBytes);
    else
        read_back_into_mirror();
    g_boot_state_vram.vram_mirror_valid = true;
    g_boot_state_vram.last_vram_dirty_rows = kAllRows;
    g_boot_state_vram.last_vram_incremental = false;
}

} // namespace

const uint16_t* boot_state_vram_mirror() {
    return s_vram_mirror.data();
}

void boot_state_vram_note_full_copy() {
    g_boot_state_vram.last_vram_dirty_rows = kAllRows;
    g_boot_state_vram.last_vram_incremental = false;
}

// Brings the mirror up to date before a capture records it. Dirty rows alone are copied only with
// tracking on, a CPU-side image, a valid mirror and fewer than 512 dirty rows; otherwise
// everything is copied. With no dirty rows nothing is copied, and the sync still counts as
// incremental.
void sync_vram_mirror_for_save() {
    const uint16_t* image = gpu_get_vram();
    if (!gpu_vram_dirty_tracking()) {
        take_whole(image);
        return;
    }
    const uint32_t n = static_cast<uint32_t>(gpu_vram_dirty_row_count());
    if (image == nullptr || n >= kAllRows || !g_boot_state_vram.vram_mirror_valid) {
        take_whole(image);
    } else {
        const uint64_t* mask = gpu_vram_dirty_mask();
        // One bit per row in 64-bit words: row 130 is bit 2 of word 2.
        for (int row = 0; row < kVramHeight; ++row)
            if ((mask[row / kMaskWordBits] >> (row % kMaskWordBits)) & 1u)
                std::memcpy(s_vram_mirror.data() + size_t(row) * kVramWidth,
                            image + size_t(row) * kVramWidth, kRowBytes);
        g_boot_state_vram.last_vram_dirty_rows = n;
        g_boot_state_vram.last_vram_incremental = true;
    }
    // Checks the mirror against a fresh read-back from the backend. On a difference the read-back
    // replaces the mirror, and the capture is then recorded as full.
    if (gpu_vram_dirty_verify_enabled()) {
        std::vector<uint16_t> actual(kVramBytes / 2);
        gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, actual.data());
        if (std::memcmp(actual.data(), s_vram_mirror.data(), kVramBytes) != 0) {
            std::printf("fenwarp: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full "
                        "mirror\n",
                        g_boot_state_vram.last_vram_dirty_rows,
                        g_boot_state_vram.last_vram_incremental ? 1 : 0);
            take_whole(actual.data());
        }
    }
    // Cleared only after the rows are in the mirror; clearing earlier would lose the mask that the
    // copy reads.
    gpu_vram_dirty_clear();
}

void boot_state_vram_after_load(const uint8_t* vram) {
    if (gpu_vram_dirty_tracking()) {
        std::memcpy(s_vram_mirror.data(), vram, kVramBytes);
        g_boot_state_vram.vram_mirror_valid = true;
        gpu_vram_dirty_clear();
    } else {
        // VRAM has changed without the mirror following, so the next sync must not build on it.
        g_boot_state_vram.vram_mirror_valid = false;
    }
}

// Forces a full copy at the next sync; the pixels may stay, because the flag alone decides whether
// they are used.
void boot_state_vram_mirror_reset() {
    g_boot_state_vram.vram_mirror_valid = false;
    g_boot_state_vram.last_vram_dirty_rows = kAllRows;
    g_boot_state_vram.last_vram_incremental = false;
}

uint32_t boot_state_last_vram_dirty_rows() {
    return g_boot_state_vram.last_vram_dirty_rows;
}

int boot_state_last_vram_incremental() {
    return g_boot_state_vram.last_vram_incremental ? 1 : 0;
}
