// The present profiler: every present is bracketed by gl_perf_present_enter and
// gl_perf_present_exit, which time it on the CPU and, through GL timer queries read four presents
// later, the scene before it and the present itself on the GPU, and keep one record per present
// in a ring of 256 for the performance read-outs.
#include <algorithm>
#include <cstring>

#include "gl/gl_depth.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_stereo.h"
#include "gl/gl_wide.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/gpu/sw_state.h"

// Its primitive counts are running totals that this code never resets; the profiler takes
// differences between presents.
constinit GlPerfRecord g_gl_perf{};

namespace {

// Each slot holds one present's queries. The spacing gives the GPU time to finish before results
// are read; fewer slots would make a blocking read more likely.
constexpr int kSlots = 4;
// Per slot, so the four slots together hold 4 x 2 x 1024 = 8192 timestamp queries.
constexpr int kMarkerPairs = 1024;
constexpr int kRingSize = 256;
constexpr double kNsPerMs = 1e6, kMsPerSecond = 1000.0;

// One finished present. Counts are stored as doubles because the aggregate averages them with the
// times; markers also includes pairs that found no free query.
struct PresentProfileRecord {
    double interval_ms, wall_ms, scene_gpu_ms, present_gpu_ms, mirror_gpu_ms, prims, markers;
    double flush_ms, wide_ms, batches, wide_sets, fbo_creates;
    int32_t wide;
    uint64_t present, frame;
};

// What a slot holds of its present until its queries are read.
struct Slot {
    // scene_q runs from the previous present's exit to this one's enter, and present_q from enter
    // to exit.
    GLuint scene_q = 0, present_q = 0;
    // Timestamp pairs around the frame's native-wide mirror draws, and the pairs missed.
    GLuint marker_q[2 * kMarkerPairs] = {};
    int markers = 0, markers_over = 0;
    double interval_ms = 0, wall_ms = 0, prims = 0;
    GlFrameCounters counters;
    int32_t wide = 0;
    uint64_t present = 0, frame = 0;
};

// b is the slot being filled, and scene_active says whether its scene query is open. GL allows one
// open GL_TIME_ELAPSED query at a time, so these flags must match the begin and end calls exactly.
struct Profiler {
    // `timing` is set by an enter that timed its present, for the exit of the same present.
    int on = 0, markers_ok = 0, b = 0, scene_active = 0, timing = 0;
    double freq = 1;
    uint64_t count = 0, enter = 0, last_enter = 0, prims_last = 0;
    // The pending values are taken at enter and moved into the slot at exit.
    double interval_pending = 0, prims_pending = 0;
    GlFrameCounters counters_pending;
    Slot slots[kSlots];
    PresentProfileRecord ring[kRingSize] = {};
    uint64_t ring_seq = 0;
};
Profiler s_pf;

// The subtraction is unsigned, so then must not be later than now. At 1,000,000 ticks per second,
// 3000 ticks give 3 ms.
double ms_since(uint64_t then, uint64_t now) {
    return static_cast<double>(now - then) * kMsPerSecond / s_pf.freq;
}

// GL_QUERY_RESULT waits until the GPU has finished the query, so reading a recent slot would stall
// the calling thread.
uint64_t query_ns(GLuint q) {
    GLuint64 ns = 0;
    g_gl_api.p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &ns);
    return ns;
}

// The GPU milliseconds of a slot's marker pairs (the positive ones).
double markers_ms(const Slot& s) {
    uint64_t ns = 0;
    for (int k = 0; k < s.markers; ++k) {
        const uint64_t t0 = query_ns(s.marker_q[2 * k]), t1 = query_ns(s.marker_q[2 * k + 1]);
        // A pair whose end isn't later than its start is left out, because the unsigned difference
        // would wrap to a huge time.
        if (t1 > t0) ns += t1 - t0;
    }
    return static_cast<double>(ns) / kNsPerMs;
}

} // namespace

// Query names held from an earlier run are forgotten here, not deleted, so gl_perf_shutdown must
// come first. With either switch off or a query function missing, on stays 0 and the timing code
// does nothing.
void gl_perf_init() {
    s_pf = Profiler{};
    const bool wanted = fenwarp_switch::PSX_GL_PERF() && fenwarp_switch::PSX_FRAME_TRACE();
    if (!wanted || !g_gl_api.p_glGenQueries || !g_gl_api.p_glBeginQuery || !g_gl_api.p_glEndQuery ||
        !g_gl_api.p_glGetQueryObjectui64v)
        return;
    // Timestamps are optional: without glQueryCounter, presents are still timed and the mirror
    // time stays 0.
    s_pf.markers_ok = g_gl_api.p_glQueryCounter != nullptr;
    for (Slot& s : s_pf.slots) {
        g_gl_api.p_glGenQueries(1, &s.scene_q);
        g_gl_api.p_glGenQueries(1, &s.present_q);
        if (s_pf.markers_ok) g_gl_api.p_glGenQueries(2 * kMarkerPairs, s.marker_q);
    }
    const uint64_t f = gl_renderer_perf_frequency();
    s_pf.freq = f != 0 ? static_cast<double>(f) : 1.0;
    s_pf.on = 1;
}

// Must run while the GL context is current, as it deletes queries. The state is cleared even if
// profiling was off.
void gl_perf_shutdown() {
    if (s_pf.on && g_gl_api.p_glDeleteQueries)
        for (Slot& s : s_pf.slots) {
            g_gl_api.p_glDeleteQueries(1, &s.scene_q);
            g_gl_api.p_glDeleteQueries(1, &s.present_q);
            if (s_pf.markers_ok) g_gl_api.p_glDeleteQueries(2 * kMarkerPairs, s.marker_q);
        }
    s_pf = Profiler{};
}

// The work before the on test happens for every present, profiled or not. After it, the function
// closes the scene query, opens the present query and saves the figures gathered since the last
// timed present.
void gl_perf_present_enter() {
    g_gl_perf.g_bdg_applied = 0;
    g_gl_perf.g_bdg_prims = 0;
    g_gl_perf.g_bdg_cur = gl_wide_target_current();
    g_gl_perf.g_bdg_base = swr::g_sw.g_wide_cur_base;
    gl_wide_dims(&g_gl_perf.g_bdg_w, &g_gl_perf.g_bdg_off);
    depth_invalidate(kDepthReasonPresent);
    if (!rt_on_render_thread()) psx_ws_dbg_gate_frame_snapshot();
    // Cleared before the early returns, so that an exit after an untimed enter doesn't end a query
    // this present never began.
    s_pf.timing = 0;
    if (!s_pf.on) return;
    // Another user of the timer queries has priority. An open scene query is ended to free the
    // GL_TIME_ELAPSED target, and this present gets no record.
    if (gl_rth_cost_owns_queries()) {
        gl_perf_queries_yield();
        return;
    }
    s_pf.timing = 1;
    const uint64_t now = gl_renderer_perf_ticks();
    // Measured from enter to enter; the first timed present has no predecessor and gets 0.
    s_pf.interval_pending = s_pf.last_enter != 0 ? ms_since(s_pf.last_enter, now) : 0.0;
    s_pf.enter = s_pf.last_enter = now;
    // The growth of the running total: 12000 now against 9000 last time gives 3000 primitives.
    s_pf.prims_pending = static_cast<double>(g_gl_perf.s_scene_prims - s_pf.prims_last);
    s_pf.prims_last = g_gl_perf.s_scene_prims;
    gl_renderer_take_frame_counters(&s_pf.counters_pending);
    // The scene query has to end first, as GL refuses to begin a second one on the same target.
    if (s_pf.scene_active) g_gl_api.p_glEndQuery(GL_TIME_ELAPSED);
    s_pf.scene_active = 0;
    g_gl_api.p_glBeginQuery(GL_TIME_ELAPSED, s_pf.slots[s_pf.b].present_q);
}

// Completes the current slot, moves the oldest slot's results into the ring, then opens the next
// scene query in that freed slot.
void gl_perf_present_exit(int wide) {
    if (!s_pf.on || !s_pf.timing) return;
    s_pf.timing = 0;
    g_gl_api.p_glEndQuery(GL_TIME_ELAPSED);
    Slot& slot = s_pf.slots[s_pf.b];
    slot.interval_ms = s_pf.interval_pending;
    slot.wall_ms = ms_since(s_pf.enter, gl_renderer_perf_ticks());
    slot.prims = s_pf.prims_pending;
    slot.counters = s_pf.counters_pending;
    slot.wide = wide;
    slot.present = s_pf.count;
    slot.frame = s_frame_count;
    const int next = (s_pf.b + 1) % kSlots;
    // The next slot holds the present of three presents ago, whose queries are done.
    if (s_pf.count >= kSlots - 1) {
        const Slot& old = s_pf.slots[next];
        const GlFrameCounters& c = old.counters;
        // ring_seq counts records ever written, so record 256 lands on index 0 and replaces the
        // oldest.
        s_pf.ring[s_pf.ring_seq % kRingSize] = {
            old.interval_ms,
            old.wall_ms,
            static_cast<double>(query_ns(old.scene_q)) / kNsPerMs,
            static_cast<double>(query_ns(old.present_q)) / kNsPerMs,
            markers_ms(old),
            old.prims,
            static_cast<double>(old.markers + old.markers_over),
            c.flush_ms,
            c.wide_ms,
            static_cast<double>(c.batches),
            static_cast<double>(c.wide_sets),
            static_cast<double>(c.fbo_creates),
            old.wide,
            old.present,
            old.frame};
        ++s_pf.ring_seq;
    }
    // Must follow the read of the old slot above and precede the next scene, whose mirror draws
    // count up from 0 here.
    s_pf.slots[next].markers = s_pf.slots[next].markers_over = 0;
    ++s_pf.count;
    s_pf.b = next;
    // Starting a query again discards its former result, so this too has to wait until the old one
    // is in the ring.
    g_gl_api.p_glBeginQuery(GL_TIME_ELAPSED, s_pf.slots[next].scene_q);
    s_pf.scene_active = 1;
}

// Does nothing when no scene query is open, since ending one that isn't active is a GL error.
void gl_perf_queries_yield() {
    if (s_pf.scene_active) g_gl_api.p_glEndQuery(GL_TIME_ELAPSED);
    s_pf.scene_active = 0;
}

// Returns the running total; the fraction is the textured share, for example 3000 of 4000 gives
// 0.75, or 0 before any primitive is counted.
uint64_t gl_renderer_perf_prim_split(double* fraction) {
    gl_rth_acquire("perf_prim_split");
    if (fraction != nullptr)
        *fraction = g_gl_perf.s_scene_prims != 0
                        ? static_cast<double>(g_gl_perf.s_scene_prims_tex) /
                              static_cast<double>(g_gl_perf.s_scene_prims)
                        : 0.0;
    return g_gl_perf.s_scene_prims;
}

void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured) {
    gl_rth_acquire("scene_prim_counts");
    if (all != nullptr) *all = g_gl_perf.s_scene_prims;
    if (textured != nullptr) *textured = g_gl_perf.s_scene_prims_tex;
}

// A negative kind takes all records, any other those whose wide value equals it. The result is the
// number used; with none, a non-null out is left zeroed.
int gl_renderer_perf_aggregate(int kind, GlPerfAggregate* out) {
    gl_rth_acquire("perf_aggregate");
    if (out == nullptr) return 0;
    *out = GlPerfAggregate{};
    if (!s_pf.on || s_pf.ring_seq == 0) return 0;
    const uint64_t n = std::min<uint64_t>(s_pf.ring_seq, kRingSize);
    GlPerfAggregate& a = *out;
    int used = 0;
    // Goes from oldest to newest. With ring_seq 300, i runs from 44 to 299, the 256 records still
    // held.
    for (uint64_t i = s_pf.ring_seq - n; i < s_pf.ring_seq; ++i) {
        const PresentProfileRecord& r = s_pf.ring[i % kRingSize];
        if (kind >= 0 && r.wide != kind) continue;
        ++used;
        const double total = r.interval_ms;
        a.total_ms_avg += total;
        a.total_ms_max = std::max(a.total_ms_max, total);
        // Time outside the present: an interval of 16.7 ms with 2.2 ms in the present leaves 14.5.
        // The interval ends where this present begins, so a long present can exceed it, and the
        // clamp keeps that from going negative.
        a.emu_cpu_ms_avg += std::max(total - r.wall_ms, 0.0);
        a.present_wall_ms_avg += r.wall_ms;
        a.scene_gpu_ms_avg += r.scene_gpu_ms;
        a.scene_gpu_ms_max = std::max(a.scene_gpu_ms_max, r.scene_gpu_ms);
        a.present_gpu_ms_avg += r.present_gpu_ms;
        a.present_gpu_ms_max = std::max(a.present_gpu_ms_max, r.present_gpu_ms);
        a.prims_avg += r.prims;
        a.mirror_gpu_ms_avg += r.mirror_gpu_ms;
        a.mirror_gpu_ms_max = std::max(a.mirror_gpu_ms_max, r.mirror_gpu_ms);
        a.mirror_passes_avg += r.markers;
        a.cpu_flush_ms_avg += r.flush_ms;
        a.cpu_wide_ms_avg += r.wide_ms;
        a.batches_avg += r.batches;
        a.wide_sets_avg += r.wide_sets;
        a.fbo_creates_avg += r.fbo_creates;
    }
    if (used == 0) return 0;
    a.count = used;
    // The avg fields hold sums until here. A new averaged field must join this list; maxima must
    // stay out.
    for (double* sum : {&a.total_ms_avg, &a.emu_cpu_ms_avg, &a.present_wall_ms_avg,
                        &a.scene_gpu_ms_avg, &a.present_gpu_ms_avg, &a.prims_avg,
                        &a.mirror_gpu_ms_avg, &a.mirror_passes_avg, &a.cpu_flush_ms_avg,
                        &a.cpu_wide_ms_avg, &a.batches_avg, &a.wide_sets_avg, &a.fbo_creates_avg})
        *sum /= used;
    return used;
}

// The newest record describes a present at least three exits old, which is why the age is offered
// too.
int gl_renderer_perf_latest_gpu(double* scene_ms, double* present_ms, int32_t* age_frames) {
    gl_rth_acquire("perf_latest_gpu");
    if (!s_pf.on || s_pf.ring_seq == 0) return 0;
    const PresentProfileRecord& r = s_pf.ring[(s_pf.ring_seq - 1) % kRingSize];
    if (scene_ms != nullptr) *scene_ms = r.scene_gpu_ms;
    if (present_ms != nullptr) *present_ms = r.present_gpu_ms;
    if (age_frames != nullptr) {
        // Frame 1000 against a record from frame 997 gives 3. Read as signed, a frame counter that
        // went back gives a negative gap, reported as 0.
        const int64_t age = static_cast<int64_t>(s_frame_count - r.frame);
        *age_frames = age <= 0 ? 0 : age > UINT32_MAX ? -1 : static_cast<int32_t>(age);
    }
    return 1;
}

// Returns the pair number to hand to gl_perf_mirror_end, or -1 when nothing was started.
int gl_perf_mirror_begin() {
    if (!s_pf.on || !s_pf.markers_ok) return -1;
    Slot& slot = s_pf.slots[s_pf.b];
    // Draws beyond the 1024 pairs are counted but not timed, so the pass count stays whole while
    // the GPU time covers the first 1024.
    if (slot.markers >= kMarkerPairs) {
        ++slot.markers_over;
        return -1;
    }
    g_gl_api.p_glQueryCounter(slot.marker_q[2 * slot.markers], GL_TIMESTAMP);
    return slot.markers;
}

// The pair counts once it is closed, so an unfinished one is never read. Pairs therefore can't
// nest: a second begin would reuse the same queries. No present exit may fall between begin and
// end, as it moves on to another slot.
void gl_perf_mirror_end(int pair) {
    if (pair < 0) return;
    Slot& slot = s_pf.slots[s_pf.b];
    g_gl_api.p_glQueryCounter(slot.marker_q[2 * pair + 1], GL_TIMESTAMP);
    ++slot.markers;
}
