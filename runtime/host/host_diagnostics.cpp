#include "host/host_diagnostics.h"

#include "host/host_audio_step.h"
#include "host/host_fps_telemetry.h"
#include "host/host_frame_report.h"
#include "host/host_runtime_perf.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_stack.h"
#include "psx/trace/host_rings.h"
#include "vr/host_openxr_ready.h"

namespace {

constexpr uintptr_t kBytesPerKb = 1024;

// KiB of the main thread's stack in use below the host frame; 0 when the frame runs elsewhere
// (a guest-thread fiber's stack lies outside the main stack's range).
uint32_t main_stack_used_kb() {
    static const PlatformStackRange main_stack = [] {
        PlatformStackRange r{};
        if (!platform_stack_noted(&r) && platform_stack_note_current_thread())
            platform_stack_noted(&r);
        return r;
    }();
    volatile char here = 0;
    const auto position = reinterpret_cast<uintptr_t>(&here);
    if (position < main_stack.lo || position >= main_stack.hi) return 0;
    return static_cast<uint32_t>((main_stack.hi - position) / kBytesPerKb);
}

} // namespace

void host_frame_diagnostics_tick() {
    openxr_ready_report_tick(s_frame_count);
    frame_report_tick(s_frame_count);
    runtime_perf_diag_tick(s_frame_count);
    audio_buffer_diagnostics_tick();
    fps_telemetry_tick(s_frame_count);
    stack_profile_note(static_cast<uint32_t>(s_frame_count), main_stack_used_kb());
}
