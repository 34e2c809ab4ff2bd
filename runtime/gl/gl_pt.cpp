// The present thread's GL side: the slot framebuffers that stand for the window while it runs,
// its shared context, the callbacks through which it shows a slot and swaps, and its start and
// end beside the render thread.
#include <atomic>
#include <cstdio>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "platform/platform_sdl3.h"
#include "psx/gpu/pt_present.h"

// Set only once pt_start has succeeded and cleared after pt_stop, so a second pt_begin or pt_end
// returns at once.
std::atomic<int> s_pt_on{0};
// A changed value makes the next pt_cb_present apply s_swap_interval again on its own thread, so
// the interval has to be written before this counter is moved.
std::atomic<int> s_pt_interval_gen{0};

namespace {

constexpr int kSlots = 4;

// The present thread's context.
void* s_pt_ctx = nullptr;
// Producer side (the thread that draws), per slot: what only the producer touches in its record;
// the textures, sizes and generations the present thread reads beside it.
struct GlPtRecord {
    GLenum s_pt_format = GL_RGBA8;
    GLuint s_pts_fbo[kSlots] = {}, s_pts_rb[kSlots] = {};
};
constinit GlPtRecord g_gl_pt{};
GLuint s_pts_tex[kSlots] = {};
int s_pts_w[kSlots] = {}, s_pts_h[kSlots] = {};
// Raised after a slot's texture and sizes have been rewritten; the present thread loads it with
// acquire before it reads them.
std::atomic<uint32_t> s_pts_gen[kSlots];
// Present side: framebuffers are not shared between contexts.
GLuint s_ptp_fbo[kSlots] = {};
// The generation whose texture is attached to the present side's framebuffer of the slot.
uint32_t s_ptp_gen[kSlots] = {};
int s_ptp_interval_gen = -1;

using GetAttachmentFn = void(APIENTRY*)(GLenum, GLenum, GLenum, GLint*);

// RGB8 slots when the window has no alpha, so the copy to the window keeps its format.
GLenum choose_slot_format() {
    // The query below has to see the window's own framebuffer, so 0 is bound first.
    g_gl_api.p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    // Older errors are drained so that the check after the query speaks of the query alone.
    while (g_gl_api.p_glGetError() != GL_NO_ERROR) {
    }
    // The starting value stands when the function cannot be found, which then selects RGBA8. Only
    // a query that succeeds and reports zero alpha bits selects RGB8.
    GLint alpha = 8;
    const auto query = reinterpret_cast<GetAttachmentFn>(
        SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
    if (query != nullptr)
        query(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    const bool failed = g_gl_api.p_glGetError() != GL_NO_ERROR;
    return failed || alpha > 0 ? GL_RGBA8 : GL_RGB8;
}

// A nonzero take binds the shared context to the calling thread; zero cleans up and releases it.
int pt_cb_ctx(uint64_t, int take) {
    if (take) {
        if (SDL_GL_MakeCurrent(g_gl_context.s_win, static_cast<SDL_GLContext>(s_pt_ctx)) != 0)
            return 0;
        // Forgets the applied interval, so the first present on the newly taken context sets it.
        s_ptp_interval_gen = -1;
        return 1;
    }
    // These framebuffers belong to this context and can be deleted only while it is current;
    // pt_end deletes the producer's own set.
    for (int i = 0; i < kSlots; ++i) {
        if (s_ptp_fbo[i] != 0) g_gl_api.p_glDeleteFramebuffers(1, &s_ptp_fbo[i]);
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    // Completes this context's commands before it is released, as the slot textures and the
    // context itself are deleted afterwards.
    g_gl_api.p_glFinish();
    SDL_GL_MakeCurrent(g_gl_context.s_win, nullptr);
    return 1;
}

// Shows one slot in the window and returns a fence that signals when the slot has been read. It
// takes over the producer's fence and deletes it.
uint64_t pt_cb_present(uint64_t, int slot, uint64_t fence) {
    const int gen = s_pt_interval_gen.load(std::memory_order_acquire);
    if (gen != s_ptp_interval_gen) {
        s_ptp_interval_gen = gen;
        // Only a negative interval, which asks for adaptive vsync, has a fallback: 1 takes its
        // place. Zero and above are tried once.
        if (SDL_GL_SetSwapInterval(s_swap_interval) != 0 && s_swap_interval < 0)
            SDL_GL_SetSwapInterval(1);
    }
    if (fence != 0) {
        // This makes the GPU wait rather than the CPU, and has to precede the blit so that the
        // producer's drawing into the slot is finished when it is read. Sync objects are shared
        // between the two contexts, unlike framebuffers.
        g_gl_api.p_glWaitSync(reinterpret_cast<GLsync>(fence), 0, GL_TIMEOUT_IGNORED);
        g_gl_api.p_glDeleteSync(reinterpret_cast<GLsync>(fence));
    }
    const bool created = s_ptp_fbo[slot] == 0;
    if (created) g_gl_api.p_glGenFramebuffers(1, &s_ptp_fbo[slot]);
    const uint32_t want = s_pts_gen[slot].load(std::memory_order_acquire);
    // A new framebuffer has no attachment even if the generation numbers happen to agree, hence
    // the test of both.
    if (created || s_ptp_gen[slot] != want) {
        g_gl_api.p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
        g_gl_api.p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                          s_pts_tex[slot], 0);
        s_ptp_gen[slot] = want;
    }
    int W = 0, H = 0;
    SDL_GetWindowSizeInPixels(g_gl_context.s_win, &W, &H);
    const int w = s_pts_w[slot], h = s_pts_h[slot];
    g_gl_api.p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    g_gl_api.p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test would cut both the clear and the blit.
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    // An equal size is copied pixel for pixel. Otherwise, as when a 1280x720 slot meets a window
    // just grown to 1920x1080, the slot is stretched over the whole window until the producer
    // rebuilds it.
    if (w == W && h == H) {
        g_gl_api.p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        g_gl_api.p_glViewport(0, 0, W, H);
        g_gl_api.p_glClearColor(0, 0, 0, 1);
        g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT);
        g_gl_api.p_glBlitFramebuffer(0, 0, w, h, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // Placed after the blit, the last read of the slot, and before the swap, so the producer's
    // wait does not include the swap.
    GLsync done = g_gl_api.p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return reinterpret_cast<uint64_t>(done);
}

void pt_cb_dispose(uint64_t, uint64_t fence) {
    if (fence != 0) g_gl_api.p_glDeleteSync(reinterpret_cast<GLsync>(fence));
}

bool is_slot_fbo(GLint name) {
    // A slot not yet built holds 0, which is also the window's name; without the nonzero test a
    // bound window would pass for a slot.
    for (GLuint f : g_gl_pt.s_pts_fbo)
        if (f != 0 && static_cast<GLint>(f) == name) return true;
    return false;
}

} // namespace

// Returns the framebuffer that stands for the window in the current slot, building it on first use
// and after a size change; 0 when there is no current slot.
GLuint pt_target_fbo() {
    const int slot = pt_current();
    if (slot < 0 || slot >= kSlots) return 0;
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    // A window of size zero still gets a 1x1 slot, as a framebuffer with an empty attachment is
    // incomplete.
    W = W < 1 ? 1 : W;
    H = H < 1 ? 1 : H;
    if (g_gl_pt.s_pts_fbo[slot] != 0 && s_pts_w[slot] == W && s_pts_h[slot] == H)
        return g_gl_pt.s_pts_fbo[slot];
    // Building a slot changes the texture and renderbuffer bindings, which are put back at the
    // end. The framebuffer binding is not: after a rebuild the new slot stays bound.
    GLint tex_binding = 0, rb_binding = 0;
    g_gl_api.p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex_binding);
    g_gl_api.p_glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb_binding);
    if (g_gl_pt.s_pts_fbo[slot] != 0) {
        g_gl_api.p_glDeleteFramebuffers(1, &g_gl_pt.s_pts_fbo[slot]);
        g_gl_api.p_glDeleteRenderbuffers(1, &g_gl_pt.s_pts_rb[slot]);
        g_gl_api.p_glDeleteTextures(1, &s_pts_tex[slot]);
    }
    const GLenum format = g_gl_pt.s_pt_format == GL_RGB8 ? GL_RGB : GL_RGBA;
    s_pts_tex[slot] =
        gl_make_texture(static_cast<GLint>(g_gl_pt.s_pt_format), W, H, format, GL_UNSIGNED_BYTE);
    g_gl_api.p_glGenRenderbuffers(1, &g_gl_pt.s_pts_rb[slot]);
    g_gl_api.p_glBindRenderbuffer(GL_RENDERBUFFER, g_gl_pt.s_pts_rb[slot]);
    g_gl_api.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    g_gl_api.p_glGenFramebuffers(1, &g_gl_pt.s_pts_fbo[slot]);
    g_gl_api.p_glBindFramebuffer_raw(GL_FRAMEBUFFER, g_gl_pt.s_pts_fbo[slot]);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      s_pts_tex[slot], 0);
    g_gl_api.p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                         GL_RENDERBUFFER, g_gl_pt.s_pts_rb[slot]);
    if (g_gl_api.p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("fenwarp: present thread: slot FBO incomplete\n");
        std::fflush(stdout);
    }
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex_binding));
    g_gl_api.p_glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(rb_binding));
    s_pts_w[slot] = W;
    s_pts_h[slot] = H;
    // Comes after the texture and sizes, so that the present thread, on seeing the new number,
    // also sees what belongs to it.
    s_pts_gen[slot].fetch_add(1, std::memory_order_acq_rel);
    return g_gl_pt.s_pts_fbo[slot];
}

void pt_swap() {
    // Makes sure the slot exists at the window's size even when nothing was drawn to it, since the
    // present thread will attach its texture.
    pt_target_fbo();
    GLsync fence = g_gl_api.p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // A fence waited on from another context must first be flushed here, or that wait might never
    // end.
    g_gl_api.p_glFlush();
    uint64_t old = 0;
    pt_submit(reinterpret_cast<uint64_t>(fence), &old, nullptr);
    // The fence handed back guards earlier use of a slot: the GPU waits for it before later
    // drawing, and it is deleted here.
    if (old != 0) {
        g_gl_api.p_glWaitSync(reinterpret_cast<GLsync>(old), 0, GL_TIMEOUT_IGNORED);
        g_gl_api.p_glDeleteSync(reinterpret_cast<GLsync>(old));
    }
    GLint draw = 0, read = 0;
    g_gl_api.p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    g_gl_api.p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    // A slot framebuffer still bound would send later drawing into a frame already handed over, so
    // it is replaced with 0. Other framebuffers stay bound.
    if (is_slot_fbo(draw)) g_gl_api.p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    if (is_slot_fbo(read)) g_gl_api.p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
}

void pt_begin(int slots) {
    if (s_pt_on.load() || g_gl_context.s_win == nullptr || g_gl_context.s_ctx == nullptr) return;
    if (g_gl_api.p_glFenceSync == nullptr || g_gl_api.p_glWaitSync == nullptr ||
        g_gl_api.p_glDeleteSync == nullptr) {
        std::printf("fenwarp: present thread: no sync objects; swaps stay on the render thread\n");
        std::fflush(stdout);
        return;
    }
    // Has to run while the renderer's context is current, because creating the shared context
    // below makes that one current.
    g_gl_pt.s_pt_format = choose_slot_format();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt_ctx = SDL_GL_CreateContext(g_gl_context.s_win);
    // Sharing is switched on for this one creation only; contexts made later do not inherit it.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (s_pt_ctx == nullptr) {
        std::printf("fenwarp: present thread: shared context failed (%s); swaps stay on the "
                    "render thread\n",
                    SDL_GetError());
        std::fflush(stdout);
        SDL_GL_MakeCurrent(g_gl_context.s_win, static_cast<SDL_GLContext>(g_gl_context.s_ctx));
        return;
    }
    // A context can be current on one thread at a time. The new one is released here so that
    // pt_cb_ctx can take it on the present thread, and the renderer's context returns.
    SDL_GL_MakeCurrent(g_gl_context.s_win, nullptr);
    SDL_GL_MakeCurrent(g_gl_context.s_win, static_cast<SDL_GLContext>(g_gl_context.s_ctx));
    for (int i = 0; i < kSlots; ++i) {
        g_gl_pt.s_pts_fbo[i] = s_pts_tex[i] = g_gl_pt.s_pts_rb[i] = 0;
        s_pts_w[i] = s_pts_h[i] = 0;
        s_ptp_fbo[i] = 0;
    }
    PtStartConfig cfg{};
    cfg.slots = slots;
    cfg.context = pt_cb_ctx;
    cfg.present = pt_cb_present;
    cfg.dispose = pt_cb_dispose;
    if (pt_start(&cfg)) {
        s_pt_on.store(1);
        std::printf("fenwarp: present thread on (%d slots)\n", slots);
        std::fflush(stdout);
        return;
    }
    std::printf("fenwarp: present thread: start failed; swaps stay on the render thread\n");
    std::fflush(stdout);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(s_pt_ctx));
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(g_gl_context.s_win, static_cast<SDL_GLContext>(g_gl_context.s_ctx));
}

void pt_end() {
    if (!s_pt_on.load()) return;
    g_gl_api.p_glFlush();
    // The thread has to be stopped before the slot textures and its context are deleted, because
    // pt_cb_present uses both.
    pt_stop();
    s_pt_on.store(0);
    for (int i = 0; i < kSlots; ++i) {
        if (g_gl_pt.s_pts_fbo[i] != 0) {
            g_gl_api.p_glDeleteFramebuffers(1, &g_gl_pt.s_pts_fbo[i]);
            g_gl_api.p_glDeleteRenderbuffers(1, &g_gl_pt.s_pts_rb[i]);
            g_gl_api.p_glDeleteTextures(1, &s_pts_tex[i]);
        }
        g_gl_pt.s_pts_fbo[i] = s_pts_tex[i] = g_gl_pt.s_pts_rb[i] = 0;
        s_pts_w[i] = s_pts_h[i] = 0;
    }
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(s_pt_ctx));
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(g_gl_context.s_win, static_cast<SDL_GLContext>(g_gl_context.s_ctx));
    g_gl_api.p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
}
