// The CHD side of an open disc image: the container handle, the LBA map built from the track
// metadata and one cached decompressed hunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psx/disc/disc_chd_codec.h"
#include "psx/disc/disc_chd_file.h"

namespace PS1 {

enum class CHDTrackMode : uint32_t {
    Mode1 = 0,
    Mode1Raw = 1,
    Mode2 = 2,
    Mode2Form1 = 3,
    Mode2Form2 = 4,
    Mode2FormMix = 5,
    Mode2Raw = 6,
    Audio = 7,
};

struct CHDSpan {
    uint32_t lba = 0;
    uint32_t count = 0;
    uint64_t chd_frame = 0;
    CHDTrackMode mode = CHDTrackMode::Mode1;
    bool has_data = false; // false: a pregap the image does not store, read as silence
};

struct CHDState {
    ChdFile* handle = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    uint32_t cached_hunk = 0xFFFFFFFF;
    uint32_t sector_count = 0;
    std::vector<uint8_t> hunk;
    std::vector<CHDSpan> spans;
    // The first hunk read that failed since the image was opened, as "hunk N" and why; empty
    // while every read has worked.
    std::string read_failure;

    CHDState() = default;
    CHDState(const CHDState&) = delete;
    CHDState& operator=(const CHDState&) = delete;
    ~CHDState() {
        if (handle) chd_close(handle);
    }
};

// Cooked track types keep fewer than 2,352 bytes per frame; raw reads of them fail.
bool chd_mode_is_cooked(CHDTrackMode mode);

// Byte offset of the 2,048 bytes of user data inside a frame of this type as read.
uint32_t chd_user_data_offset(CHDTrackMode mode, const uint8_t frame[kChdSectorBytes]);

const CHDSpan* chd_span_for_lba(const CHDState& state, uint32_t lba);

// One 2,352-byte frame as stored (audio delivered little-endian); `mode` receives the type. A
// hunk that cannot be read fails the read and is noted in `read_failure`.
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* buffer, CHDTrackMode* mode);

} // namespace PS1
