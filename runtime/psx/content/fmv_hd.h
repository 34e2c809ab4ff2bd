// HD FMV replacement: while a 24-bit display shows a movie, the present path asks for the
// high-definition frame of a pack ("fmv_hd" beside the program, or PSX_FMV_HD_DIR) that matches the
// source frame shown. Frames are found by small luma fingerprints, stepped by guest time within a
// source frame, and decoded ahead by six worker threads. Everything starts on the first lookup.
#pragma once

#include <cstdint>

// The moment a presented frame belongs to, filled by the present path.
struct FmvTimeline {
    uint64_t guest_cycle;       // guest CPU cycles (33,868,800 per second)
    uint64_t host_frame;        // host frame counter
    uint64_t epoch;             // grows when a save state or rollback snapshot is loaded
    uint64_t stream_generation; // the CD drive's read stream
    int32_t stream_lba;         // where that stream started
    int32_t delivered_lba;      // the sector the drive delivered last
    uint32_t decode_serial;     // the video decoder's count of decode commands
};
static_assert(sizeof(FmvTimeline) == 48, "the present path and the lookup share this layout");

// An HD frame: width*height RGBA8 pixels, valid until the next lookup; an unchanged serial means
// the same image as last time.
struct FmvHdFrame {
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
    uint64_t serial;
};

// `pixels` holds width*height source pixels, blue in the lowest byte; only the first
// `active_width` columns are compared when 0 < active_width < width. 1 when `out` was filled.
int gpu_fmv_hd_lookup(const uint32_t* pixels, int width, int height, int active_width,
                      const FmvTimeline* timeline, FmvHdFrame* out);
// Forgets the frame shown and the current match (something else than a movie is shown).
void gpu_fmv_hd_reset_tracking();
// Stops the decoders and frees everything; the next lookup starts again.
void gpu_fmv_hd_shutdown();
// The state as JSON members without braces, snprintf-style; the length it needed.
int gpu_fmv_hd_debug_json(char* buf, int size);
