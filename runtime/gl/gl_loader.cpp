/*
 * Fills the process's table of OpenGL pointers through SDL, by expanding the header's three
 * function lists once each, and reports the first missing function that every context must offer.
 * After a full load it puts a wrapper in front of the driver's framebuffer bind, so code that
 * binds framebuffer 0 through the table reaches the present slot's framebuffer while the present
 * thread runs. A context must be current before the load, and the table must be loaded before
 * anything calls through it.
 */
#include "gl/gl_loader.h"

#include "gl/gl_internal.h"
#include "platform/platform_sdl3.h"

// constinit has the table filled with null pointers before any dynamic initializer runs, so no
// start-up code can see it half built. Until the load, a call through it is a call through null.
constinit GlApi g_gl_api{};

namespace {

// While the present thread runs, the window (framebuffer 0) of the drawing thread is the current
// slot's framebuffer.
void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint framebuffer) {
    // Only name 0 is replaced; a bind of any other framebuffer goes through unchanged. The flag is
    // read anew at each bind, so the redirect starts and stops without touching the table.
    if (framebuffer == 0 && s_pt_on.load(std::memory_order_relaxed)) framebuffer = pt_target_fbo();
    // Has to use the raw pointer: p_glBindFramebuffer holds this very function after the load, so
    // calling it here would recurse without end.
    g_gl_api.p_glBindFramebuffer_raw(target, framebuffer);
}

} // namespace

// The returned name is a string literal made by the macro's # operator, so the caller must not
// free it. On failure the table keeps whatever was found, but the framebuffer wrapper is not
// installed.
const char* gl_load_entry_points() {
    const char* missing = nullptr;
// Loading goes on after a miss, and only the first name is kept. With glFinish and glUseProgram
// both absent the result is "glFinish", because the basic list is expanded before the required
// one.
#define GL_LOADER_LOAD_CHECKED(name, type)                                                         \
    g_gl_api.p_##name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));                      \
    if (g_gl_api.p_##name == nullptr && missing == nullptr) missing = #name;
// A miss here leaves the pointer null and does not fail the load, which is why users of these
// functions test the pointer first.
#define GL_LOADER_LOAD(name, type)                                                                 \
    g_gl_api.p_##name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));
    GL_LOADER_BASIC(GL_LOADER_LOAD_CHECKED)
    GL_LOADER_REQUIRED(GL_LOADER_LOAD_CHECKED)
    GL_LOADER_OPTIONAL(GL_LOADER_LOAD)
#undef GL_LOADER_LOAD
#undef GL_LOADER_LOAD_CHECKED
    if (missing != nullptr) return missing;
    // Each load has just written the driver's pointer over p_glBindFramebuffer, so a second load,
    // say for a new context, saves the new driver pointer and installs the wrapper again. The test
    // keeps the wrapper from being saved as its own raw pointer, and the save must come before the
    // overwrite, or the driver's pointer would be lost.
    if (g_gl_api.p_glBindFramebuffer != gl_bind_fb_redirect) {
        g_gl_api.p_glBindFramebuffer_raw = g_gl_api.p_glBindFramebuffer;
        g_gl_api.p_glBindFramebuffer = gl_bind_fb_redirect;
    }
    return nullptr;
}
