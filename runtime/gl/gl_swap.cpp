// The end of every present: screenshots of the finished window, the swap and its timing, and
// the present-thread switch with its statistics.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_renderer.h"
#include "platform/platform_clock.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/gpu/pt_present.h"

namespace {

constexpr int kSwapGapBuckets = 64;
constexpr int kPtSlotsMin = 2, kPtSlotsDefault = 3, kPtSlotsMax = 4;
constexpr double kNsPerMs = 1e6;
constexpr double kNsPerSecond = 1e9;
// The composition path the host's video telemetry names the OpenGL presents by.
constexpr int kComposeGl = 2;

// Gaps between swaps in whole milliseconds; the last bucket gathers 63 ms and more. The counts are
// atomic because a swap on the present thread can coincide with a reader on another thread.
std::atomic<uint64_t> s_swap_gap_ms[kSwapGapBuckets];
uint64_t s_swap_last_tick = 0;
// -1 until the switch is first read; after that the answer is kept for the life of the process.
int s_swap_timing = -1;
std::atomic<uint64_t> s_swaps_total{0};

// The present thread as asked for: whether it is wanted and its slots.
struct GlSwapRecord {
    int s_pt_want = 0, s_pt_slots = kPtSlotsDefault;
};
constinit GlSwapRecord g_gl_swap{};
// The host's hooks; the present thread's swap calls them too.
const GlHostPresentHooks* s_hooks = nullptr;

bool swap_timing_on() {
    if (s_swap_timing < 0) {
        s_swap_timing = fenwarp_switch::PSX_PRESENT_TIMING() ? 1 : 0;
    }
    return s_swap_timing == 1;
}

// Appends to a JSON text without writing past the buffer; the length formatting produced is
// kept even when it was cut.
struct JsonOut {
    char* buf;
    int size;
    int len = 0;
    template <typename... A> void add(const char* fmt, A... args) {
        // Once the text is full, room is 0 and snprintf only counts. With size 10 and len 8, five
        // more characters store one and the terminator, and len becomes 13, which tells the caller
        // that the text was cut.
        const int room = len < size ? size - len : 0;
        const int n =
            std::snprintf(room > 0 ? buf + len : nullptr, static_cast<size_t>(room), fmt, args...);
        if (n > 0) len += n;
    }
};

} // namespace

void gl_renderer_set_host_present_hooks(const GlHostPresentHooks* hooks) {
    // The pointer is kept, not the table's contents, so the table has to outlive its use here.
    // Null takes the hooks out.
    s_hooks = hooks;
}

void gl_host_latency_mark(int stage) {
    // Marks made on the render thread are dropped; the others reach the host.
    if (s_hooks != nullptr && s_hooks->latency_mark != nullptr && rt_on_render_thread() == 0)
        s_hooks->latency_mark(stage);
}

void gl_host_telemetry_compose(int src_w, int src_h, int window_w, int window_h, int dst_w,
                               int dst_h) {
    if (s_hooks != nullptr && s_hooks->telemetry_compose != nullptr)
        s_hooks->telemetry_compose(kComposeGl, g_gl_context.s_out_scale, src_w, src_h, window_w,
                                   window_h, dst_w, dst_h);
}

bool gl_host_vsync_owns_cadence() {
    return s_hooks != nullptr && s_hooks->vsync_owns_cadence != nullptr &&
           s_hooks->vsync_owns_cadence() != 0;
}

void gl_window_swap() {
    SDL_GL_SwapWindow(g_gl_context.s_win);
    // SDL2's swap reports nothing: a swap that returned counts as done.
    if (s_hooks != nullptr && s_hooks->telemetry_present != nullptr) s_hooks->telemetry_present(1);
    if (!swap_timing_on()) return;
    const uint64_t now = platform_clock_ticks();
    // The first swap has no predecessor and records no gap. Afterwards a gap of 16 ms counts in
    // bucket 16 and one of 200 ms in bucket 63.
    if (s_swap_last_tick != 0) {
        const uint64_t gap = platform_clock_ticks_to_ms(now - s_swap_last_tick);
        const uint64_t bucket = gap < kSwapGapBuckets - 1 ? gap : kSwapGapBuckets - 1;
        s_swap_gap_ms[bucket].fetch_add(1, std::memory_order_relaxed);
    }
    s_swap_last_tick = now;
}

void gl_swap_now() {
    ++s_swaps_total;
    const bool render_thread = rt_on_render_thread() != 0;
    const uint64_t t0 = render_thread ? rt_now_ns() : 0;
    const uint64_t ledger_t0 = g_gl_dynres.s_dyn_on ? platform_clock_ticks() : 0;
    // With the present thread on, the times taken around this call measure the handover to that
    // thread, not the window swap itself.
    if (s_pt_on.load())
        pt_swap();
    else
        gl_window_swap();
    if (g_gl_dynres.s_dyn_on) gl_ledger_note_swap(platform_clock_ticks() - ledger_t0);
    if (!render_thread) return;
    const uint64_t spent = rt_now_ns() - t0;
    // The total is kept in nanoseconds, while the running average takes seconds: 2000000 ns is
    // added as 0.002.
    s_rthf_swap_ns.fetch_add(spent);
    fg_average_add(s_fg_swap_ema, static_cast<double>(spent) / kNsPerSecond);
}

uint64_t gl_swaps_total() {
    return s_swaps_total.load(std::memory_order_relaxed);
}

void gl_swap_with_osd() {
    // The overlays are drawn before the screenshot service runs, so a screenshot contains them,
    // and the swap comes last because the back buffer's contents are undefined after it.
    gl_openxr_swap_handoff();
    gl_draw_host_overlays();
    present_shot_service();
    // Frame generation keeps the real frame's finished image and shows it after the generated
    // ones.
    if (g_gl_fg_tick.s_fg_capture_real && fg_keep_window_image()) return;
    gl_swap_now();
}

int gl_renderer_swap_timing_json(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    JsonOut out{buffer, size};
    out.add("\"measured\":%d,\"gap_ms\":[", swap_timing_on() ? 1 : 0);
    // The loop ends as soon as the text is full, so a returned length of size or more means cut,
    // not the exact length needed. The text is a fragment without outer braces.
    for (int i = 0; i < kSwapGapBuckets && out.len < size; ++i)
        out.add(i ? ",%llu" : "%llu",
                static_cast<unsigned long long>(s_swap_gap_ms[i].load(std::memory_order_relaxed)));
    out.add("]");
    return out.len;
}

void gl_renderer_set_present_thread(int on, int slots) {
    g_gl_swap.s_pt_want = on != 0 ? 1 : 0;
    // Fewer than 3 slots become 2, 3 and 4 stay, and more become 4. This only records the wish;
    // gl_present_thread_wanted passes it on.
    g_gl_swap.s_pt_slots =
        slots < kPtSlotsDefault ? kPtSlotsMin : (slots > kPtSlotsMax ? kPtSlotsMax : slots);
}

int gl_renderer_present_thread_active() {
    return s_pt_on.load();
}

int gl_present_thread_wanted(int* slots) {
    *slots = g_gl_swap.s_pt_slots;
    return g_gl_swap.s_pt_want;
}

int gl_renderer_present_thread_json(char* buffer, int size) {
    PtStats st{};
    pt_get_stats(&st);
    // A null buffer or a size of zero or less gives no room, so the call only measures the length.
    JsonOut out{buffer, buffer != nullptr && size > 0 ? size : 0};
    const double swap_avg =
        st.presents ? static_cast<double>(st.present_ns_total) / st.presents / kNsPerMs : 0.0;
    out.add("\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,"
            "\"waits\":%llu,\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,"
            "\"queued_high\":%d}",
            s_pt_on.load(), s_pt_on.load() ? static_cast<int>(st.slots) : g_gl_swap.s_pt_slots,
            static_cast<unsigned long long>(st.submits),
            static_cast<unsigned long long>(st.presents), static_cast<unsigned long long>(st.waits),
            static_cast<double>(st.wait_ns) / kNsPerMs, swap_avg,
            static_cast<double>(st.present_ns_max) / kNsPerMs, st.queued_high);
    return out.len;
}
