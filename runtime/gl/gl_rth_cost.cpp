// What each guest frame costs the render thread: CPU time between two frame boundaries (idle
// waits and swaps left out) and, where timer queries exist, GPU time collected frames later
// without waiting. A frame during which the context was handed away is dropped.
#include <atomic>
#include <cstdlib>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "platform/platform_switch_read.h"

std::atomic<uint64_t> s_rthf_swap_ns{0};

namespace {

constexpr int kQuerySlots = 8, kSegments = 4;
constexpr double kNsPerSecond = 1e9;
constexpr uint32_t kSlotMask = kQuerySlots - 1;

// The open frame and its pause (frame generation's drawing) with whether its query runs, and
// the ring of timer queries with each slot's segments and CPU time; the queries, made once per
// context when first wanted (-1: not probed yet), are never deleted.
struct GlRthCostRecord {
    int s_rthf_nseg[kQuerySlots] = {};
    uint64_t s_rthf_slot_cpu[kQuerySlots] = {};
    uint32_t s_rthf_head = 0, s_rthf_tail = 0;
    bool s_rthf_open = false, s_rthf_has_q = false;
    uint64_t s_rthf_t0 = 0, s_rthf_idle0 = 0, s_rthf_swap0 = 0;
    bool s_rthf_paused = false, s_rthf_q_live = false;
    uint64_t s_rthf_pause_t0 = 0, s_rthf_pause_swap = 0;

    struct Process {
        int s_rthf_qok = -1;
        GLuint s_rthf_q[kQuerySlots * kSegments] = {};
    } process;
};
GlRthCostRecord g_gl_rth_cost;

// The measuring switch the main thread flips, and the open frame's taint (atomics).
std::atomic<int> s_rthf_want{0};
std::atomic<bool> s_rthf_taint{false};

std::atomic<uint64_t> s_rthf_frames{0}, s_rthf_cost_ns{0}, s_rthf_cpu_ns{0}, s_rthf_gpu_ns{0},
    s_rthf_gpu_frames{0}, s_rthf_dropped{0};

bool queries_usable() {
    if (g_gl_rth_cost.process.s_rthf_qok < 0) {
        g_gl_rth_cost.process.s_rthf_qok =
            g_gl_api.p_glGenQueries && g_gl_api.p_glBeginQuery && g_gl_api.p_glEndQuery &&
                    g_gl_api.p_glGetQueryObjectui64v && fenwarp_switch::PSX_DYNRES_GPU_TIMER()
                ? 1
                : 0;
        if (g_gl_rth_cost.process.s_rthf_qok)
            g_gl_api.p_glGenQueries(kQuerySlots * kSegments, g_gl_rth_cost.process.s_rthf_q);
    }
    return g_gl_rth_cost.process.s_rthf_qok > 0;
}

GLuint query_of(uint32_t counter, int segment) {
    return g_gl_rth_cost.process
        .s_rthf_q[(counter & kSlotMask) * kSegments + static_cast<uint32_t>(segment)];
}

void add_frame(uint64_t cpu, uint64_t gpu, bool has_gpu) {
    s_rthf_cpu_ns.fetch_add(cpu);
    if (has_gpu) {
        s_rthf_gpu_ns.fetch_add(gpu);
        s_rthf_gpu_frames.fetch_add(1);
    }
    s_rthf_cost_ns.fetch_add(has_gpu && gpu > cpu ? gpu : cpu);
    s_rthf_frames.fetch_add(1);
    fg_average_add(s_fg_real_ema, static_cast<double>(cpu) / kNsPerSecond);
    if (has_gpu) fg_average_add(s_fg_real_gpu_ema, static_cast<double>(gpu) / kNsPerSecond);
}

// Collects finished GPU times in slot order, stopping at the first not yet available.
void harvest() {
    while (g_gl_rth_cost.s_rthf_tail != g_gl_rth_cost.s_rthf_head) {
        const int n = g_gl_rth_cost.s_rthf_nseg[g_gl_rth_cost.s_rthf_tail & kSlotMask];
        GLint ready = 0;
        g_gl_api.p_glGetQueryObjectiv(query_of(g_gl_rth_cost.s_rthf_tail, n - 1),
                                      GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) return;
        uint64_t gpu = 0;
        for (int i = 0; i < n; ++i) {
            GLuint64 t = 0;
            g_gl_api.p_glGetQueryObjectui64v(query_of(g_gl_rth_cost.s_rthf_tail, i),
                                             GL_QUERY_RESULT, &t);
            gpu += t;
        }
        add_frame(g_gl_rth_cost.s_rthf_slot_cpu[g_gl_rth_cost.s_rthf_tail & kSlotMask], gpu, true);
        ++g_gl_rth_cost.s_rthf_tail;
    }
}

void open_frame() {
    g_gl_rth_cost.s_rthf_open = true;
    s_rthf_taint = false;
    g_gl_rth_cost.s_rthf_t0 = rt_now_ns();
    g_gl_rth_cost.s_rthf_idle0 = rt_render_idle_ns();
    g_gl_rth_cost.s_rthf_swap0 = s_rthf_swap_ns.load();
    g_gl_rth_cost.s_rthf_has_q =
        queries_usable() && g_gl_rth_cost.s_rthf_head - g_gl_rth_cost.s_rthf_tail < kQuerySlots;
    if (!g_gl_rth_cost.s_rthf_has_q) return;
    gl_perf_queries_yield();
    g_gl_rth_cost.s_rthf_nseg[g_gl_rth_cost.s_rthf_head & kSlotMask] = 1;
    g_gl_api.p_glBeginQuery(GL_TIME_ELAPSED, query_of(g_gl_rth_cost.s_rthf_head, 0));
    g_gl_rth_cost.s_rthf_q_live = true;
}

void end_query() {
    if (g_gl_rth_cost.s_rthf_q_live) g_gl_api.p_glEndQuery(GL_TIME_ELAPSED);
    g_gl_rth_cost.s_rthf_q_live = false;
}

void close_frame() {
    g_gl_rth_cost.s_rthf_open = false;
    g_gl_rth_cost.s_rthf_paused = false;
    if (s_rthf_taint) {
        if (g_gl_rth_cost.s_rthf_has_q) {
            end_query();
            g_gl_rth_cost.s_rthf_tail = g_gl_rth_cost.s_rthf_head = g_gl_rth_cost.s_rthf_head + 1;
        }
        s_rthf_dropped.fetch_add(1);
        return;
    }
    const uint64_t now = rt_now_ns();
    const uint64_t spent = now - g_gl_rth_cost.s_rthf_t0;
    const uint64_t away = (rt_render_idle_ns() - g_gl_rth_cost.s_rthf_idle0) +
                          (s_rthf_swap_ns.load() - g_gl_rth_cost.s_rthf_swap0);
    const uint64_t cpu = spent > away ? spent - away : 0;
    if (g_gl_rth_cost.s_rthf_has_q) {
        end_query();
        g_gl_rth_cost.s_rthf_slot_cpu[g_gl_rth_cost.s_rthf_head & kSlotMask] = cpu;
        ++g_gl_rth_cost.s_rthf_head;
    } else {
        add_frame(cpu, 0, false);
    }
    if (g_gl_rth_cost.process.s_rthf_qok > 0) harvest();
}

} // namespace

bool gl_rth_cost_wanted() {
    return s_rthf_want.load() != 0 || g_gl_fg_settings.s_fg_on != 0;
}

bool gl_rth_cost_owns_queries() {
    return g_gl_rth.s_rth_on == 1 && gl_rth_cost_wanted() && g_gl_rth_cost.process.s_rthf_qok > 0;
}

void gl_rth_cost_command(uint16_t op) {
    if (op == kRtFrameBoundary) {
        if (g_gl_rth_cost.s_rthf_open) close_frame();
        return;
    }
    if (!g_gl_rth_cost.s_rthf_open && gl_rth_cost_wanted()) open_frame();
}

void gl_rth_cost_taint() {
    if (g_gl_rth_cost.s_rthf_open) s_rthf_taint = true;
}

void gl_rth_cost_pause() {
    if (!g_gl_rth_cost.s_rthf_open || g_gl_rth_cost.s_rthf_paused) return;
    g_gl_rth_cost.s_rthf_paused = true;
    g_gl_rth_cost.s_rthf_pause_t0 = rt_now_ns();
    g_gl_rth_cost.s_rthf_pause_swap = s_rthf_swap_ns.load();
    end_query();
}

void gl_rth_cost_resume() {
    if (!g_gl_rth_cost.s_rthf_open || !g_gl_rth_cost.s_rthf_paused) return;
    g_gl_rth_cost.s_rthf_paused = false;
    // The paused time and the swaps made meanwhile count as neither spent nor away.
    g_gl_rth_cost.s_rthf_t0 += rt_now_ns() - g_gl_rth_cost.s_rthf_pause_t0;
    g_gl_rth_cost.s_rthf_swap0 += s_rthf_swap_ns.load() - g_gl_rth_cost.s_rthf_pause_swap;
    if (!g_gl_rth_cost.s_rthf_has_q) return;
    int& segments = g_gl_rth_cost.s_rthf_nseg[g_gl_rth_cost.s_rthf_head & kSlotMask];
    if (segments >= kSegments) {
        // No segment left for the GPU time: the frame cannot be measured whole.
        s_rthf_taint = true;
        return;
    }
    g_gl_api.p_glBeginQuery(GL_TIME_ELAPSED, query_of(g_gl_rth_cost.s_rthf_head, segments));
    ++segments;
    g_gl_rth_cost.s_rthf_q_live = true;
}

int gl_renderer_render_thread_measure(int on) {
    return s_rthf_want.exchange(on != 0 ? 1 : 0);
}

void gl_renderer_render_thread_costs(GlRenderThreadCosts* out) {
    if (out == nullptr) return;
    out->frames = s_rthf_frames.load();
    out->cost_ns = s_rthf_cost_ns.load();
    out->cpu_ns = s_rthf_cpu_ns.load();
    out->gpu_ns = s_rthf_gpu_ns.load();
    out->gpu_frames = s_rthf_gpu_frames.load();
    out->dropped = s_rthf_dropped.load();
}
