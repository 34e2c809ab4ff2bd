// Renderer diagnostics: the coherence ring (every place VRAM content moved between the CPU copy,
// the raw VRAM texture and the internal-resolution surfaces), the CPU-upload record, the
// oversize-triangle count, the present-dirty test of a rectangle and the count of
// chroma-smoothed presents.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "util/util_heap_table.h"

namespace {

constexpr uint64_t kCohSlots = 65536;

GlCohRecord* const s_coh_ring = heap_table_startup<GlCohRecord>(kCohSlots, "GL coherence ring");

int16_t clamp16(int v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

} // namespace

// s_coh_seq counts the notes made so far and its remainder picks the slot, so the newest 65,536
// records survive. Corners beyond 16 bits are clamped, 40000 becoming 32767.
void gl_coh_note(int kind, int left, int top, int right, int bottom) {
    GlCohRecord& r = s_coh_ring[g_gl_diag.s_coh_seq % kCohSlots];
    r = GlCohRecord{};
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.kind = static_cast<uint8_t>(kind);
    r.rect[0] = clamp16(left);
    r.rect[1] = clamp16(top);
    r.rect[2] = clamp16(right);
    r.rect[3] = clamp16(bottom);
    ++g_gl_diag.s_coh_seq;
}

bool gl_upload_diag_on() {
    int& on = g_gl_diag.process.on;
    // A negative value means not decided yet; the switch is read then, and later calls use the
    // stored answer.
    if (on < 0) {
        on = fenwarp_switch::PSX_RUNTIME_PERF_DIAG() ? 1 : 0;
    }
    return on == 1;
}

void gl_upload_diag_add(int index, uint64_t amount) {
    g_gl_diag.s_rt_up_diag[index] += amount;
}

uint64_t gl_renderer_coh_total() {
    gl_rth_acquire("coh_total");
    return g_gl_diag.s_coh_seq;
}

// i is a position in the whole history, not a slot. After 65,540 notes, 4 to 65,539 can be read; 3
// has been overwritten and 65,540 is not written yet.
int gl_renderer_coh_get(uint64_t i, GlCohRecord* out) {
    gl_rth_acquire("coh_get");
    if (out == nullptr || i >= g_gl_diag.s_coh_seq || g_gl_diag.s_coh_seq - i > kCohSlots) return 0;
    *out = s_coh_ring[i % kCohSlots];
    return 1;
}

void gl_renderer_runtime_diag(uint64_t out[kGlUploadDiagWords]) {
    std::memcpy(out, g_gl_diag.s_rt_up_diag, sizeof(g_gl_diag.s_rt_up_diag));
}

// In record mode the note is queued as a command instead of being judged now, so s_raster_ok and
// the wide target are not consulted at this point; if no command space is given, the note is
// dropped.
void gl_renderer_note_wide_triangle_recovery(int kept) {
    if (rth_record_mode()) {
        const uint32_t word = static_cast<uint32_t>(kept);
        if (void* p = rth_cmd_begin(kRtWideRecoveryNote, sizeof word)) {
            std::memcpy(p, &word, sizeof word);
            rt_cmd_commit();
        }
        return;
    }
    if (kept && g_gl_context.s_raster_ok && gl_wide_target_current())
        ++g_gl_diag.s_wide_triangle_recovery_count;
}

uint64_t gl_renderer_wide_triangle_recovery_count() {
    gl_rth_acquire("wide_triangle_recovery_count");
    return g_gl_diag.s_wide_triangle_recovery_count;
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    gl_rth_acquire("present_rect_dirty");
    if (w <= 0 || h <= 0 || !g_gl_context.s_raster_ok) return 0;
    // The far edges in 64 bits: a rectangle may reach past INT_MAX.
    const int64_t x1 = std::min<int64_t>(int64_t{x} + w, glr::kVramW);
    const int64_t y1 = std::min<int64_t>(int64_t{y} + h, glr::kVramH);
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    if (x0 >= x1 || y0 >= y1) return 0;
    // The far edges are exclusive and are passed on as inclusive ones: x = -10 with w = 20 tests
    // columns 0 to 9.
    return present_dirty_any(x0, y0, static_cast<int>(x1) - 1, static_cast<int>(y1) - 1);
}

// In record mode a return of 1 means the read is queued, not done: out is passed to the peek when
// gl_rth_peek_exec runs, so the buffer must stay valid until then.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out) {
    if (!rth_record_mode()) return gl_renderer_fbo_peek(x, y, w, h, out);
    if (fbo_peek_refused(x, y, w, h)) return 0;
    RtPeekRecord r{x, y, w, h, reinterpret_cast<uint64_t>(out)};
    void* p = rth_cmd_begin(kRtFboPeek, sizeof r);
    if (p == nullptr) return 0;
    std::memcpy(p, &r, sizeof r);
    rt_cmd_commit();
    return 1;
}

void gl_rth_peek_exec(const uint8_t* payload, uint32_t bytes) {
    RtPeekRecord r;
    // A payload too short for the record is ignored; a full one is copied out, as a byte buffer
    // promises no alignment.
    if (bytes < sizeof r) return;
    std::memcpy(&r, payload, sizeof r);
    gl_renderer_fbo_peek(r.x, r.y, r.w, r.h, reinterpret_cast<uint16_t*>(r.out));
}

uint64_t gl_renderer_fmv_chroma_frames() {
    gl_rth_acquire("fmv_chroma_stats");
    return g_gl_present.s_fmv_chroma_frames;
}

double gl_renderer_post_aa_gpu_us() {
    return 0.0;
}

uint64_t gl_renderer_perf_ticks() {
    return SDL_GetPerformanceCounter();
}

uint64_t gl_renderer_perf_frequency() {
    return SDL_GetPerformanceFrequency();
}

constinit GlDiagRecord g_gl_diag{};

// Nested scopes share depth so that time is counted once: an outer scope of 5 ms around an inner
// one of 2 ms adds 5, not 7. Both references must outlive the scope.
CpuMsScope::CpuMsScope(double& ms, int& depth)
    : ms_(ms), depth_(depth), start_(gl_renderer_perf_ticks()) {
    ++depth_;
}

CpuMsScope::~CpuMsScope() {
    constexpr double kMsPerSecond = 1000.0;
    // The frequency is read once; a system reporting 0 counts ticks as seconds.
    double& freq = g_gl_diag.process.freq;
    if (freq == 0) {
        const uint64_t f = gl_renderer_perf_frequency();
        freq = f != 0 ? static_cast<double>(f) : 1.0;
    }
    if (--depth_ == 0)
        ms_ += static_cast<double>(gl_renderer_perf_ticks() - start_) * kMsPerSecond / freq;
}

// Taking also resets: the counters start again from their defaults even when out is null.
void gl_renderer_take_frame_counters(GlFrameCounters* out) {
    gl_rth_acquire("take_frame_counters");
    if (out != nullptr) *out = g_gl_diag.s_cw;
    g_gl_diag.s_cw = GlFrameCounters{};
}
