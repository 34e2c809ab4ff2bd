// The GPU timeline: the last 32,768 display-related events (VBlank, display start, draw area,
// linked-list walks, presents, fills), each stamped with the guest cycle and the host frame, so
// a debugging client can look back at what the GPU did and when. A capture mark freezes it.
// Main thread only (the GPU, DMA, presentation and the debug server's safe point note events).
#pragma once

#include <cstdint>

struct GpuTimelineEvent {
    uint64_t cycle; // guest cycle count when noted
    uint32_t frame; // low 32 bits of the host frame counter
    int32_t a;
    int32_t b;
    uint8_t kind; // GpuTimelineKind
};

// Event kinds, with the values the noting code passes in (a, b).
enum GpuTimelineKind : uint8_t {
    kGpuTimelineVblank = 1,      // interlace field bit, 0
    kGpuTimelineDispStart = 2,   // display start X, Y
    kGpuTimelineDrawArea = 3,    // left, top
    kGpuTimelineListStart = 4,   // linked-list start address, 0
    kGpuTimelineListEnd = 5,     // two figures of the finished list
    kGpuTimelinePresent = 6,     // GpuTimelinePresentPath, two 16-bit figures (low half first)
    kGpuTimelinePresentSkip = 7, // reason (1 or 2), two 16-bit figures
    kGpuTimelineCapture = 8,     // 0, two 16-bit figures
    kGpuTimelineFill = 9, // X (aligned to 16) + Y * 65536, width (rounded up) + height * 65536
};

// The path of a present event (its first value).
enum GpuTimelinePresentPath : int32_t {
    kGpuPresentVram = 1,
    kGpuPresentWideImage = 2,
    kGpuPresentSoftware = 3,
    kGpuPresentHeld = 4,
};

inline constexpr uint64_t kGpuTimelineCapacity = 32768;

// Records one event unless the timeline is frozen.
void gpu_timeline_note(uint8_t kind, int32_t a, int32_t b);
void gpu_timeline_set_frozen(int frozen);
int gpu_timeline_frozen();
uint64_t gpu_timeline_total();
// Copies event `sequence`; 0 when not yet noted or more than the capacity behind the total.
int gpu_timeline_get(uint64_t sequence, GpuTimelineEvent* out);
// The kind's name ("vblank", ...); "?" for an unknown kind.
const char* gpu_timeline_kind_name(uint8_t kind);
