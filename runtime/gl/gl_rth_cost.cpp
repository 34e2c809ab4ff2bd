// What each guest frame costs the render thread: CPU time between two frame boundaries (idle
// waits and swaps left out) and, where timer queries exist, GPU time collected frames later
// without waiting. A frame during which the context was handed away is dropped.
#include <atomic>
#include <cstdlib>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "platform/platform_env.h"

std::atomic<uint64_t> s_rthf_swap_ns{0};

namespace {

constexpr int kQuerySlots = 8, kSegments = 4;
constexpr double kNsPerSecond = 1e9;
constexpr uint32_t kSlotMask = kQuerySlots - 1;

std::atomic<int> s_rthf_want{0};
int s_rthf_qok = -1;
GLuint s_rthf_q[kQuerySlots * kSegments] = {};
int s_rthf_nseg[kQuerySlots] = {};
uint64_t s_rthf_slot_cpu[kQuerySlots] = {};
uint32_t s_rthf_head = 0, s_rthf_tail = 0;

// The open frame.
bool s_rthf_open = false, s_rthf_has_q = false;
std::atomic<bool> s_rthf_taint{false};
uint64_t s_rthf_t0 = 0, s_rthf_idle0 = 0, s_rthf_swap0 = 0;
// A pause of the open frame (frame generation's drawing) and whether its query runs.
bool s_rthf_paused = false, s_rthf_q_live = false;
uint64_t s_rthf_pause_t0 = 0, s_rthf_pause_swap = 0;

std::atomic<uint64_t> s_rthf_frames{0}, s_rthf_cost_ns{0}, s_rthf_cpu_ns{0}, s_rthf_gpu_ns{0},
    s_rthf_gpu_frames{0}, s_rthf_dropped{0};

bool queries_usable() {
    if (s_rthf_qok < 0) {
        const char* env = platform_env_raw("PSX_DYNRES_GPU_TIMER");
        s_rthf_qok = p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v &&
                             !(env != nullptr && env[0] == '0')
                         ? 1
                         : 0;
        if (s_rthf_qok) p_glGenQueries(kQuerySlots * kSegments, s_rthf_q);
    }
    return s_rthf_qok > 0;
}

GLuint query_of(uint32_t counter, int segment) {
    return s_rthf_q[(counter & kSlotMask) * kSegments + static_cast<uint32_t>(segment)];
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
    while (s_rthf_tail != s_rthf_head) {
        const int n = s_rthf_nseg[s_rthf_tail & kSlotMask];
        GLint ready = 0;
        p_glGetQueryObjectiv(query_of(s_rthf_tail, n - 1), GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) return;
        uint64_t gpu = 0;
        for (int i = 0; i < n; ++i) {
            GLuint64 t = 0;
            p_glGetQueryObjectui64v(query_of(s_rthf_tail, i), GL_QUERY_RESULT, &t);
            gpu += t;
        }
        add_frame(s_rthf_slot_cpu[s_rthf_tail & kSlotMask], gpu, true);
        ++s_rthf_tail;
    }
}

void open_frame() {
    s_rthf_open = true;
    s_rthf_taint = false;
    s_rthf_t0 = rt_now_ns();
    s_rthf_idle0 = rt_render_idle_ns();
    s_rthf_swap0 = s_rthf_swap_ns.load();
    s_rthf_has_q = queries_usable() && s_rthf_head - s_rthf_tail < kQuerySlots;
    if (!s_rthf_has_q) return;
    gl_perf_queries_yield();
    s_rthf_nseg[s_rthf_head & kSlotMask] = 1;
    p_glBeginQuery(GL_TIME_ELAPSED, query_of(s_rthf_head, 0));
    s_rthf_q_live = true;
}

void end_query() {
    if (s_rthf_q_live) p_glEndQuery(GL_TIME_ELAPSED);
    s_rthf_q_live = false;
}

void close_frame() {
    s_rthf_open = false;
    s_rthf_paused = false;
    if (s_rthf_taint) {
        if (s_rthf_has_q) {
            end_query();
            s_rthf_tail = s_rthf_head = s_rthf_head + 1;
        }
        s_rthf_dropped.fetch_add(1);
        return;
    }
    const uint64_t now = rt_now_ns();
    const uint64_t spent = now - s_rthf_t0;
    const uint64_t away =
        (rt_render_idle_ns() - s_rthf_idle0) + (s_rthf_swap_ns.load() - s_rthf_swap0);
    const uint64_t cpu = spent > away ? spent - away : 0;
    if (s_rthf_has_q) {
        end_query();
        s_rthf_slot_cpu[s_rthf_head & kSlotMask] = cpu;
        ++s_rthf_head;
    } else {
        add_frame(cpu, 0, false);
    }
    if (s_rthf_qok > 0) harvest();
}

} // namespace

bool gl_rth_cost_wanted() {
    return s_rthf_want.load() != 0 || s_fg_on != 0;
}

bool gl_rth_cost_owns_queries() {
    return s_rth_on == 1 && gl_rth_cost_wanted() && s_rthf_qok > 0;
}

void gl_rth_cost_command(uint16_t op) {
    if (op == kRtFrameBoundary) {
        if (s_rthf_open) close_frame();
        return;
    }
    if (!s_rthf_open && gl_rth_cost_wanted()) open_frame();
}

void gl_rth_cost_taint() {
    if (s_rthf_open) s_rthf_taint = true;
}

void gl_rth_cost_pause() {
    if (!s_rthf_open || s_rthf_paused) return;
    s_rthf_paused = true;
    s_rthf_pause_t0 = rt_now_ns();
    s_rthf_pause_swap = s_rthf_swap_ns.load();
    end_query();
}

void gl_rth_cost_resume() {
    if (!s_rthf_open || !s_rthf_paused) return;
    s_rthf_paused = false;
    // The paused time and the swaps made meanwhile count as neither spent nor away.
    s_rthf_t0 += rt_now_ns() - s_rthf_pause_t0;
    s_rthf_swap0 += s_rthf_swap_ns.load() - s_rthf_pause_swap;
    if (!s_rthf_has_q) return;
    int& segments = s_rthf_nseg[s_rthf_head & kSlotMask];
    if (segments >= kSegments) {
        // No segment left for the GPU time: the frame cannot be measured whole.
        s_rthf_taint = true;
        return;
    }
    p_glBeginQuery(GL_TIME_ELAPSED, query_of(s_rthf_head, segments));
    ++segments;
    s_rthf_q_live = true;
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
