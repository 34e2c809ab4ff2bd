#include "psx/trace/host_gpu_timeline.h"

#include "host_base/host_frame_count.h"
#include "psx/trace/host_ring.h"
#include "psx_cycles.h"

#include <iterator>

namespace {

// The GPU timeline's record: the event ring and its freeze (diagnostics since start-up).
struct HostGpuTimelineRecord {
    HostRing<GpuTimelineEvent, kGpuTimelineCapacity> s_timeline;
    bool s_timeline_frozen = false;
};
HostGpuTimelineRecord g_host_gpu_timeline;

// The longest kind name with its terminator (character arrays keep the table in read-only data).
constexpr size_t kKindNameChars = 13;
constexpr char kKindNames[][kKindNameChars] = {
    "?",      "vblank",  "disp_start",   "draw_area",    "ll_start",
    "ll_end", "present", "present_skip", "disp_capture", "fill",
};

} // namespace

void gpu_timeline_note(uint8_t kind, int32_t a, int32_t b) {
    if (g_host_gpu_timeline.s_timeline_frozen) return;
    g_host_gpu_timeline.s_timeline.push(
        GpuTimelineEvent{psx_cycle_count, static_cast<uint32_t>(s_frame_count), a, b, kind});
}

void gpu_timeline_set_frozen(int frozen) {
    g_host_gpu_timeline.s_timeline_frozen = frozen != 0;
}

int gpu_timeline_frozen() {
    return g_host_gpu_timeline.s_timeline_frozen ? 1 : 0;
}

uint64_t gpu_timeline_total() {
    return g_host_gpu_timeline.s_timeline.total();
}

int gpu_timeline_get(uint64_t sequence, GpuTimelineEvent* out) {
    return g_host_gpu_timeline.s_timeline.get(sequence, out) ? 1 : 0;
}

const char* gpu_timeline_kind_name(uint8_t kind) {
    return kind < std::size(kKindNames) ? kKindNames[kind] : kKindNames[0];
}
