// A driver that draws on the processor (llvmpipe) takes every command at once and draws it later:
// a guest that produces frames faster than the driver draws them would queue them without end,
// with their memory, and the thread that next has to wait for the driver would wait for all of
// them. One fence per frame keeps the queue to the frames-ahead limit.
#include "gl/gl_frame_fence.h"

#include <algorithm>
#include <cstdint>

#include "gl/gl_internal.h"
#include "gl/gl_loader.h"

namespace {

constexpr int kFramesAheadMin = 1, kFramesAheadMax = 8;
// One wait slice; a wait goes on slice after slice until the fence signals or the driver fails it.
constexpr GLuint64 kWaitSliceNs = 100'000'000;

struct FrameFences {
    GLsync ring[kFramesAheadMax];
    int head;  // the oldest fence
    int count; // fences in the ring
    unsigned long long waits;
};

FrameFences s_ff{};

bool have_sync() {
    return g_gl_api.p_glFenceSync != nullptr && g_gl_api.p_glClientWaitSync != nullptr &&
           g_gl_api.p_glDeleteSync != nullptr;
}

GLsync pop_oldest() {
    GLsync f = s_ff.ring[s_ff.head];
    s_ff.ring[s_ff.head] = nullptr;
    s_ff.head = (s_ff.head + 1) % kFramesAheadMax;
    --s_ff.count;
    return f;
}

} // namespace

void gl_fence_wait(GLsync f) {
    GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
    while (g_gl_api.p_glClientWaitSync(f, flags, kWaitSliceNs) == GL_TIMEOUT_EXPIRED)
        flags = 0;
    g_gl_api.p_glDeleteSync(f);
}

void gl_frame_fence_mark(int frames_ahead) {
    if (!have_sync()) {
        g_gl_api.p_glFlush();
        return;
    }
    const int limit = std::clamp(frames_ahead, kFramesAheadMin, kFramesAheadMax);
    if (s_ff.count >= limit) ++s_ff.waits;
    while (s_ff.count >= limit)
        gl_fence_wait(pop_oldest());
    GLsync f = g_gl_api.p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    g_gl_api.p_glFlush();
    if (f == nullptr) return;
    s_ff.ring[(s_ff.head + s_ff.count) % kFramesAheadMax] = f;
    ++s_ff.count;
}

int gl_frame_fence_pending() {
    return s_ff.count;
}

unsigned long long gl_frame_fence_waits() {
    return s_ff.waits;
}

void gl_frame_fence_clear() {
    while (s_ff.count > 0) {
        GLsync f = pop_oldest();
        if (g_gl_api.p_glDeleteSync != nullptr) g_gl_api.p_glDeleteSync(f);
    }
    s_ff = FrameFences{};
}
