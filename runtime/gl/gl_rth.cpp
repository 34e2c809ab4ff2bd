// The render thread's lifecycle: the start with its private VRAM image, the borrow of the GL
// context by the emulation thread, the hand-back at guest frame boundaries, the stop, and the
// statistics.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/gpu_hd_textures.h"
#include "gl/gl_fg.h"
#include "gl/gl_frame_fence.h"
#include "gl/gl_hd_draw.h"
#include "gl/gl_internal.h"
#include "gl/gl_interp.h"
#include "gl/gl_openxr.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "platform/platform_sdl3.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_config.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/pt_present.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/ports/psx_netplay.h"

// Lets a second thread do the OpenGL drawing while the emulation thread runs on, by keeping two
// VRAM images: a published one for the emulation thread and a private copy for the render thread.
// The start flushes pending work, copies the image and takes mirrors of the GL state that the
// recording side must know, and only then starts the thread. A call that needs GL goes through
// gl_rth_acquire, which binds the published image again. The next frame boundary that finds
// nothing in the way copies that image back to the private one, refreshes the mirrors and releases
// the context.
GlRthRecord g_gl_rth;

namespace {

constexpr uint64_t kRingBytes = uint64_t{32} << 20;
constexpr int kFramesAheadMin = 1, kFramesAheadMax = 8;
// Both images have exactly this size; the start, the acquire and the frame boundary copy them
// whole.
constexpr size_t kVramBytes = size_t{glr::kVramW} * glr::kVramH * sizeof(uint16_t);
constexpr int kRecentAcquires = 16;
constexpr double kNsPerMs = 1e6, kNsPerUs = 1e3, kNsPerSecond = 1e9;
// A guest frame that ends this many frame periods after it was expected is late.
constexpr double kLateFrames = 2.0;

// Ties the record's default to the lower bound of the clamp, so the depth is in range even before
// a start sets it.
static_assert(GlRthRecord{}.s_rth_frames_ahead == kFramesAheadMin);

// Points the renderer, the software rasteriser and the HD textures at one VRAM image.
void bind_image(uint16_t* image) {
    // The three users take the pointer separately, so they have to move together. One left behind
    // would go on working in the image that belongs to the other thread.
    g_gl_backend.s_vram = image;
    sw_renderer_rebind_vram(image);
    gpu_hd_textures_bind_vram(image);
}

// Whatever keeps the render thread from owning the context.
bool ineligible() {
    // Tested at the start, which it refuses, and at frame boundaries in both directions: a held
    // context is not released while one of these is true, and a recording thread takes the context
    // when one becomes true. An open upload counts only together with the HD texture authority.
    return g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok ||
           g_gl_backend.s_vram == nullptr || g_gl_vram.s_depth24_skip_up ||
           g_gl_vram.s_cpu_auth_dual || gpu_display_is_depth24() || g_gl_interp.s_interp_enabled ||
           (g_gl_hd_draw.s_rth_a0_open && g_gl_hd_draw.s_hd_native_authority) || gl_pass_active() ||
           psx_netplay_active() || gl_openxr_session_active() || gr_backend() != 1;
}

// Reads the real state from the GL side, so it runs before the thread starts or while the context
// is held. In between, the recording functions move the mirrors forward themselves.
void take_mirrors() {
    g_gl_rth.s_rthm_scale = g_gl_context.s_out_scale;
    gl_wide_dims(&g_gl_rth.s_rthm_wide_w, &g_gl_rth.s_rthm_wide_off);
    gl_wide_keys(g_gl_rth.s_rthm_base);
    g_gl_rth.s_rthm_cur = gl_wide_target_current();
    GL_BACKEND.get_draw_area(&g_gl_rth.s_rthm_area[0], &g_gl_rth.s_rthm_area[1],
                             &g_gl_rth.s_rthm_area[2], &g_gl_rth.s_rthm_area[3]);
}

// Binds the context to the calling thread when take is nonzero and unbinds it when it is zero.
// Both threads use it, so the frame-generation and cost steps are limited to the render thread
// giving the context up.
void gl_rth_ctx(uint64_t, int take) {
    if (take) {
        SDL_GL_MakeCurrent(g_gl_context.s_win, static_cast<SDL_GLContext>(g_gl_context.s_ctx));
        return;
    }
    // Frame generation: the running interval ends with its real frame while the context is here.
    if (rt_on_render_thread()) fg_interval_cut();
    // Submits the commands issued so far before another thread goes on with the context.
    g_gl_api.p_glFlush();
    SDL_GL_MakeCurrent(g_gl_context.s_win, nullptr);
    if (!rt_on_render_thread()) return;
    gl_rth_cost_taint();
    // What the main thread draws while it holds the context is not recorded.
    g_gl_fg_capture.s_fg_broken = 1;
}

// On the render thread, after each guest frame's commands.
void gl_rth_frame_end(uint64_t) {
    // The depth equals cfg.max_frames_ahead, so the GPU fence and the command ring work to the
    // same limit.
    gl_frame_fence_mark(g_gl_rth.s_rth_frames_ahead);
}

} // namespace

// Does nothing when the thread is off, on the render thread itself or when the context is already
// held, so callers need no test of their own. Nothing here gives the context back; that happens at
// a later frame boundary.
void gl_rth_acquire(const char* reason) {
    if (g_gl_rth.s_rth_on != 1 || rt_on_render_thread() || rt_held()) return;
    // The GPU core writes transfers into the published image itself, so it is current; GL holds
    // what was drawn and the readbacks fetch it. Under the HD texture authority the drawing is in
    // the private image only, which the readbacks no longer fetch from GL.
    rt_acquire(reason);
    // The copy and the rebinding follow rt_acquire because the render thread works in the private
    // image until it has handed over.
    if (g_gl_hd_draw.s_hd_native_authority)
        std::memcpy(g_gl_rth.s_rth_vram_pub, g_gl_rth.s_rth_vram_priv, kVramBytes);
    bind_image(g_gl_rth.s_rth_vram_pub);
}

bool rth_recording_side() {
    return g_gl_rth.s_rth_on == 1 && !rt_on_render_thread() && !rt_held();
}

// Returns 1 when the caller must record its command and 0 when it must call the direct back end.
// It has side effects: a 24-bit display takes the context, and a changed wide setting puts a
// record of its own ahead of the caller's.
int rth_record_mode() {
    if (!rth_recording_side()) return 0;
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return 0;
    }
    // The render thread has to see these settings change at the same point in the command order.
    // With stored values 0, 320, 0 and a viewport that is now 400, the words 0, 400, 0 go out
    // ahead of the caller's command, and later calls send nothing until a value changes. The start
    // stores -1, which the two flags can't equal, so the first call here sends.
    if (g_gl_rth.s_rthm_wide_w > 0) {
        const int flat = gpu_ws_nw_flat_backdrop_enabled() != 0 ? 1 : 0;
        const int vp = gpu_ws_netplay_local_viewport_width();
        const int full = gpu_ws_background_requires_full_composite() != 0 ? 1 : 0;
        if (flat != g_gl_rth.s_rthe_flat_bd || vp != g_gl_rth.s_rthe_vp_w ||
            full != g_gl_rth.s_rthe_bg_full) {
            g_gl_rth.s_rthe_flat_bd = flat;
            g_gl_rth.s_rthe_vp_w = vp;
            g_gl_rth.s_rthe_bg_full = full;
            const uint32_t words[3] = {static_cast<uint32_t>(flat), static_cast<uint32_t>(vp),
                                       static_cast<uint32_t>(full)};
            if (void* p = rth_cmd_begin(kRtWideComposite, sizeof words)) {
                std::memcpy(p, words, sizeof words);
                rt_cmd_commit();
            }
        }
    }
    return 1;
}

// Untagged form. A non-null result must be filled and then committed with rt_cmd_commit.
void* rth_cmd_begin(RtCmdOp op, uint32_t payload_bytes) {
    return rt_cmd_begin(op, 0, payload_bytes);
}

// Returns 1 if the thread runs afterwards. If it was running already, the new frames_ahead is
// ignored.
int gl_renderer_render_thread_start(int frames_ahead) {
    if (g_gl_rth.s_rth_on) return 1;
    if (ineligible()) return 0;
    auto* priv = static_cast<uint16_t*>(std::malloc(kVramBytes));
    if (priv == nullptr) return 0;
    // On macOS, SDL passes context updates to the main thread. With this hint the calling thread
    // does not block until they are done, which matters when the main thread may itself be waiting
    // for the render thread.
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    // Batches and uploads gathered so far go to GL before the copy, so they come ahead of
    // everything that is recorded later.
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    flush_cpu_upload();
    std::memcpy(priv, g_gl_backend.s_vram, kVramBytes);
    g_gl_rth.s_rth_vram_pub = g_gl_backend.s_vram;
    g_gl_rth.s_rth_vram_priv = priv;
    take_mirrors();
    g_gl_rth.s_rthe_flat_bd = g_gl_rth.s_rthe_vp_w = g_gl_rth.s_rthe_bg_full = -1;
    fg_lists_reset();
    bind_image(g_gl_rth.s_rth_vram_priv);
    g_gl_rth.s_rth_on = 1;
    int slots = 0;
    if (gl_present_thread_wanted(&slots)) pt_begin(slots);
    RtStartConfig cfg{};
    cfg.ring_bytes = kRingBytes;
    // A request for 0 becomes 1 and one for 12 becomes 8. It is stored before rt_start because the
    // frame_end callback reads it on the new thread.
    g_gl_rth.s_rth_frames_ahead = std::clamp(frames_ahead, kFramesAheadMin, kFramesAheadMax);
    cfg.max_frames_ahead = g_gl_rth.s_rth_frames_ahead;
    cfg.exec = gl_rth_exec;
    cfg.context = gl_rth_ctx;
    cfg.tick = fg_tick;
    cfg.frame_end = gl_rth_frame_end;
    if (rt_start(&cfg)) {
        gr_refresh_backend();
        return 1;
    }
    // Undoes the steps above. The published image is bound before the private one is freed, or its
    // three users would be left with a dangling pointer.
    pt_end();
    g_gl_rth.s_rth_on = 0;
    bind_image(g_gl_rth.s_rth_vram_pub);
    std::free(g_gl_rth.s_rth_vram_priv);
    g_gl_rth.s_rth_vram_priv = nullptr;
    return 0;
}

int gl_renderer_render_thread_active() {
    return g_gl_rth.s_rth_on;
}

void gl_renderer_render_thread_stop() {
    if (g_gl_rth.s_rth_on != 1) return;
    // The thread must have ended before the private image is unbound and freed, since it draws
    // into it.
    rt_stop();
    pt_end();
    g_gl_rth.s_rth_on = 0;
    bind_image(g_gl_rth.s_rth_vram_pub);
    std::free(g_gl_rth.s_rth_vram_priv);
    g_gl_rth.s_rth_vram_priv = nullptr;
    gr_refresh_backend();
}

void gl_renderer_render_thread_frame_boundary() {
    if (g_gl_rth.s_rth_on != 1) return;
    const double guest_hz = s_fg_guest_hz.load();
    // At 60 Hz the period passed is about 16.7 ms and the lateness limit about 33.3 ms. The test
    // against 1.0 also keeps a rate of zero out of the divisions.
    if (g_gl_fg_settings.s_fg_on && guest_hz > 1.0 &&
        fg_pace_note(&s_fg_pace, static_cast<double>(rt_now_ns()) / kNsPerSecond, 1.0 / guest_hz,
                     kLateFrames / guest_hz))
        s_fg_late.exchange(1);
    if (rt_held() && !ineligible()) {
        // While the context was held, work went to the published image, so the private one is out
        // of date. The copy, the rebinding and the mirrors must all be finished before rt_release
        // lets the render thread go on.
        std::memcpy(g_gl_rth.s_rth_vram_priv, g_gl_rth.s_rth_vram_pub, kVramBytes);
        bind_image(g_gl_rth.s_rth_vram_priv);
        take_mirrors();
        rt_release();
    } else if (!rt_held() && ineligible()) {
        gl_rth_acquire("ineligible");
    }
    if (!rt_held() && gl_rth_cost_wanted()) {
        if (void* p = rth_cmd_begin(kRtFrameBoundary, sizeof(uint32_t))) {
            std::memset(p, 0, sizeof(uint32_t));
            rt_cmd_commit();
        }
    }
    // Comes last, so that the boundary record above still belongs to the frame that ends here. It
    // runs whether or not the context is held.
    rt_frame_end();
}

void gl_renderer_guest_frame_end(int frames_ahead) {
    // While the render thread owns the context it fences each frame itself, at the frame's end.
    if (g_gl_context.s_ctx == nullptr || (g_gl_rth.s_rth_on == 1 && !rt_held())) return;
    gl_frame_fence_mark(frames_ahead);
}

void gl_renderer_render_thread_sync(const char* reason) {
    gl_rth_acquire(reason);
}

void gl_rth_init_image(uint16_t* image) {
    if (g_gl_rth.s_rth_on == 1 && !rt_on_render_thread()) {
        // The context is taken before the published pointer changes, so a later frame boundary
        // copies the new image into the private one.
        gl_rth_acquire("init");
        g_gl_rth.s_rth_vram_pub = image;
    }
    g_gl_hd_draw.s_rth_a0_open = 0;
    GL_BACKEND.init(image);
    // The upload flag has just been cleared, so a mode switch that was left pending can be made
    // now.
    if (g_gl_hd_draw.s_hd_authority_pending) gl_renderer_set_hd_texture_mode(1);
    if (g_gl_rth.s_rth_on == 1 && !rt_held()) bind_image(g_gl_rth.s_rth_vram_priv);
}

// Writes JSON members without the enclosing braces. snprintf returns the length it wanted, so len
// can pass cap: with a size of 100 and a first piece of 400 characters, 99 are stored, len becomes
// 400 and the later pieces are skipped. A result of size or more therefore means the text was cut,
// and is not the full length needed.
int gl_renderer_render_thread_json(char* buf, int size) {
    RtStats st{};
    rt_get_stats(&st);
    RtAcquireEvent ev[kRecentAcquires];
    const int n = rt_acquire_events(ev, kRecentAcquires);
    const size_t cap = buf != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
    int len = 0;
    const auto room = [&]() -> size_t {
        return static_cast<size_t>(len) < cap ? cap - static_cast<size_t>(len) : 0;
    };
    const auto at = [&]() { return room() > 0 ? buf + len : nullptr; };
    const auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    const auto ms = [](uint64_t ns) { return static_cast<double>(ns) / kNsPerMs; };
    len += std::snprintf(
        at(), room(),
        "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,"
        "\"frames_produced\":%llu,\"frames_consumed\":%llu,\"presents\":%llu,"
        "\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,\"oversize\":%llu,"
        "\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
        "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,"
        "\"render_idle_ms\":%.3f,\"ring_high_water\":%llu,",
        g_gl_rth.s_rth_on, rt_held(), static_cast<int>(st.max_frames), ull(st.records),
        ull(st.bytes), ull(st.frames_produced), ull(st.frames_consumed), ull(gl_rth_presents()),
        ull(gl_rth_presents_stale()), ull(st.acquires), ull(st.releases), ull(st.oversize),
        ull(st.frame_limit_waits), ms(st.frame_limit_wait_ns), ull(st.ring_full_waits),
        ms(st.ring_full_wait_ns), ms(st.acquire_wait_ns), ms(st.busy_ns), ms(st.idle_ns),
        ull(st.ring_high_water));
    if (static_cast<size_t>(len) < cap) len += std::snprintf(at(), room(), "\"recent_acquires\":[");
    for (int i = 0; i < n && static_cast<size_t>(len) < cap; ++i)
        len += std::snprintf(at(), room(), "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}",
                             i ? "," : "", ull(ev[i].frames_produced),
                             static_cast<double>(ev[i].wait_ns) / kNsPerUs,
                             ev[i].reason ? ev[i].reason : "");
    if (static_cast<size_t>(len) < cap) len += std::snprintf(at(), room(), "],");
    if (static_cast<size_t>(len) < cap)
        len += gl_renderer_present_thread_json(at(), static_cast<int>(room()));
    return len;
}
