// CD input ring and output ring.
#include "psx/spu/spu_rings.h"

#include "psx/spu/audio_trace.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_state.h"
#include "psx_cycles.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <cstring>

namespace {

// A circular queue of stereo frames, two samples each: positions and counts are in frames, so an
// index into the storage is doubled. write_pos stays at read_pos + count modulo the ring size. The
// positions are equal both when the ring is empty and when it is full, and count tells the two
// apart.
struct CdRing {
    // Zeroed storage the system backs only once it is written: the drive fills it when CD audio
    // plays.
    int16_t* const frames = heap_table_startup<int16_t>(kSpuCdRingFrames * 2, "CD audio ring");
    uint32_t read_pos = 0;
    uint32_t write_pos = 0;
    uint32_t count = 0;
    uint64_t push_frames = 0;
    uint64_t overflow_frames = 0;
    uint64_t underflow_frames = 0;
    // Frames below this were written since the last reset; the rest are still zero, so a reset
    // clears only these (resets come with every CD command that stops the audio).
    uint32_t written_end = 0;
};

// The CD audio input ring the drive fills and the output ring the host's audio pump drains.
struct SpuRingsRecord {
    CdRing ring;
    int16_t s_out[kSpuOutRingFrames * 2];
    uint32_t s_out_head = 0;
    uint32_t s_out_count = 0;
    uint64_t s_out_drops = 0;
};
SpuRingsRecord g_spu_rings;

CdRing& cd() {
    return g_spu_rings.ring;
}

} // namespace

void spu_cd_audio_reset() {
    CdRing& r = cd();
    // Needs the old written_end, so the clear comes before that mark goes back to 0.
    std::fill_n(r.frames, static_cast<size_t>(r.written_end) * 2, 0);
    r.written_end = 0;
    r.read_pos = r.write_pos = r.count = 0;
    r.push_frames = r.overflow_frames = r.underflow_frames = 0;
}

void spu_cd_audio_push(const int16_t* frames, int count) {
    // Frames already owed are rendered from what was queued before this push; otherwise the new
    // audio would sound in output frames from before it arrived.
    spu_catch_up();
    if (frames == nullptr || count <= 0) return;
    CdRing& r = cd();
    uint32_t n = static_cast<uint32_t>(count);
    if (n > kSpuCdRingFrames) {
        // More than a whole ring at once: only the newest kSpuCdRingFrames are kept, which also
        // bounds the excess below by count.
        const uint32_t skip = n - kSpuCdRingFrames;
        frames += static_cast<size_t>(skip) * 2;
        r.overflow_frames += skip;
        n = kSpuCdRingFrames;
    }
    if (r.count + n > kSpuCdRingFrames) {
        // The oldest waiting frames make room. In a ring of 8 with 6 waiting and 5 arriving, the
        // excess is 3: the reader skips 3, 3 stay, and the push fills the ring to 8.
        const uint32_t excess = r.count + n - kSpuCdRingFrames;
        r.read_pos = (r.read_pos + excess) % kSpuCdRingFrames;
        r.count -= excess;
        r.overflow_frames += excess;
    }
    uint32_t done = 0;
    while (done < n) {
        // A run stops at the end of the storage, so a push that wraps takes two copies.
        const uint32_t run = std::min(n - done, kSpuCdRingFrames - r.write_pos);
        std::memcpy(&r.frames[static_cast<size_t>(r.write_pos) * 2], frames + done * 2,
                    static_cast<size_t>(run) * 4);
        r.written_end = std::max(r.written_end, r.write_pos + run);
        r.write_pos = (r.write_pos + run) % kSpuCdRingFrames;
        done += run;
    }
    r.count += n;
    r.push_frames += n;
    audio_trace_pcm(1, frames, static_cast<int>(n));
    audio_trace_event(7, static_cast<int32_t>(static_cast<uint32_t>(psx_get_cycle_count())),
                      r.count);
}

// Takes the oldest frames and returns how many there were; the rest of out is left untouched, and
// the caller has to treat it as silence.
uint32_t spu_cd_pop_frames(int16_t* out, uint32_t max) {
    CdRing& r = cd();
    const uint32_t n = std::min(max, r.count);
    uint32_t done = 0;
    while (done < n) {
        const uint32_t run = std::min(n - done, kSpuCdRingFrames - r.read_pos);
        std::memcpy(out + static_cast<size_t>(done) * 2,
                    &r.frames[static_cast<size_t>(r.read_pos) * 2], static_cast<size_t>(run) * 4);
        r.read_pos = (r.read_pos + run) % kSpuCdRingFrames;
        done += run;
    }
    r.count -= n;
    return n;
}

void spu_cd_note_underflows(uint32_t frames) {
    // Missing frames count only once something was pushed since the last reset: CD input that has
    // not started is not an underflow.
    if (cd().push_frames != 0) cd().underflow_frames += frames;
}

uint32_t spu_cd_frames_waiting() {
    return cd().count;
}
uint64_t spu_cd_push_frames() {
    return cd().push_frames;
}
uint64_t spu_cd_overflow_frames() {
    return cd().overflow_frames;
}
uint64_t spu_cd_underflow_frames() {
    return cd().underflow_frames;
}

// Copies oldest first without consuming, so out needs room for count stereo frames.
void spu_cd_copy_waiting(int16_t* out) {
    const CdRing& r = cd();
    for (uint32_t i = 0; i < r.count; ++i) {
        const size_t at = static_cast<size_t>((r.read_pos + i) % kSpuCdRingFrames) * 2;
        out[i * 2] = r.frames[at];
        out[i * 2 + 1] = r.frames[at + 1];
    }
}

// The saved frames go to the start of the storage, so count must not exceed kSpuCdRingFrames; a
// full ring puts write_pos back at 0.
void spu_cd_restore(const uint8_t* frames, uint32_t count) {
    CdRing& r = cd();
    std::memcpy(r.frames, frames, static_cast<size_t>(count) * 4);
    // Keeps a higher earlier mark, for older frames may still lie past the restored ones.
    r.written_end = std::max(r.written_end, count);
    r.read_pos = 0;
    r.write_pos = count % kSpuCdRingFrames;
    r.count = count;
}

void spu_output_push(const int16_t* frames, uint32_t count) {
    static_assert(kSpuBlockFrames <= kSpuOutRingFrames, "a rendered block fits the ring");
    if (g_spu_rings.s_out_count + count > kSpuOutRingFrames) {
        const uint32_t excess = g_spu_rings.s_out_count + count - kSpuOutRingFrames;
        g_spu_rings.s_out_head = (g_spu_rings.s_out_head + excess) % kSpuOutRingFrames;
        g_spu_rings.s_out_drops += excess;
        g_spu_rings.s_out_count -= excess;
    }
    uint32_t done = 0;
    while (done < count) {
        // The write position follows from head and count, so count must grow with each run. In a
        // ring of 8 with head 6 and count 1, 3 frames go as one at 7, then two at 0.
        const uint32_t at = (g_spu_rings.s_out_head + g_spu_rings.s_out_count) % kSpuOutRingFrames;
        const uint32_t run = std::min(count - done, kSpuOutRingFrames - at);
        std::memcpy(&g_spu_rings.s_out[static_cast<size_t>(at) * 2],
                    frames + static_cast<size_t>(done) * 2, static_cast<size_t>(run) * 4);
        g_spu_rings.s_out_count += run;
        done += run;
    }
}

void spu_rings_reset() {
    spu_cd_audio_reset();
    spu_output_flush();
}

uint32_t spu_output_available() {
    return g_spu_rings.s_out_count;
}

uint32_t spu_output_pop(int16_t* destination, uint32_t n) {
    const uint32_t take = std::min(n, g_spu_rings.s_out_count);
    for (uint32_t i = 0; i < take; ++i) {
        destination[i * 2] = g_spu_rings.s_out[g_spu_rings.s_out_head * 2];
        destination[i * 2 + 1] = g_spu_rings.s_out[g_spu_rings.s_out_head * 2 + 1];
        g_spu_rings.s_out_head = (g_spu_rings.s_out_head + 1) % kSpuOutRingFrames;
    }
    g_spu_rings.s_out_count -= take;
    return take;
}

// Skips frames unread; unlike an overflow, these do not add to s_out_drops.
void spu_output_drop(uint32_t n) {
    const uint32_t take = std::min(n, g_spu_rings.s_out_count);
    g_spu_rings.s_out_head = (g_spu_rings.s_out_head + take) % kSpuOutRingFrames;
    g_spu_rings.s_out_count -= take;
}

void spu_output_flush() {
    g_spu_rings.s_out_head = 0;
    g_spu_rings.s_out_count = 0;
}

uint64_t spu_output_overflow_drops() {
    return g_spu_rings.s_out_drops;
}

// A null gate, or one returning 0, lets blocks reach the output ring; otherwise they are still
// rendered but not pushed. spu_catch_up asks once per catch-up.
void spu_set_output_gate(int (*gate)()) {
    g_spu.s_output_suppressed = gate;
}

// The hook may change the block in place: it runs after the level meters and before the push, even
// when output is suppressed. Null removes it.
void spu_set_pcm_overlay(void (*hook)(int16_t* frames, int count)) {
    g_spu.pcm_overlay = hook;
}
