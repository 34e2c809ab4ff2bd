/*
 * Resolves a short list of OpenGL functions through SDL into one shared table and builds texture
 * creation, framebuffer read-back and clearing on top of it. launcher_gl_load has to succeed
 * first, with a GL context current; until then the other functions return 0 or false, or do
 * nothing. One macro list drives both the table's fields and the lookups, so the two cannot drift
 * apart.
 */
#include "launcher/launcher_gl.h"

#include "platform/platform_sdl3.h"

#include <GL/glcorearb.h>

namespace {

#define LAUNCHER_GL_CALLS(X)                                                                       \
    X(glGetIntegerv, PFNGLGETINTEGERVPROC)                                                         \
    X(glGenTextures, PFNGLGENTEXTURESPROC)                                                         \
    X(glDeleteTextures, PFNGLDELETETEXTURESPROC)                                                   \
    X(glBindTexture, PFNGLBINDTEXTUREPROC)                                                         \
    X(glTexImage2D, PFNGLTEXIMAGE2DPROC)                                                           \
    X(glTexParameteri, PFNGLTEXPARAMETERIPROC)                                                     \
    X(glPixelStorei, PFNGLPIXELSTOREIPROC)                                                         \
    X(glReadPixels, PFNGLREADPIXELSPROC)                                                           \
    X(glViewport, PFNGLVIEWPORTPROC)                                                               \
    X(glClearColor, PFNGLCLEARCOLORPROC)                                                           \
    X(glClear, PFNGLCLEARPROC)

struct GlCalls {
#define LAUNCHER_GL_FIELD(name, type) type name = nullptr;
    LAUNCHER_GL_CALLS(LAUNCHER_GL_FIELD)
#undef LAUNCHER_GL_FIELD
};

GlCalls s_gl;
// True only when all the pointers in s_gl were found, so this one check covers each call through
// the table.
bool s_loaded = false;

} // namespace

bool launcher_gl_load() {
    bool complete = true;
#define LAUNCHER_GL_LOOKUP(name, type)                                                             \
    s_gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));                              \
    complete = complete && s_gl.name != nullptr;
    // A missing entry does not stop the lookups; it only turns `complete` false, and calling the
    // function again looks everything up anew.
    LAUNCHER_GL_CALLS(LAUNCHER_GL_LOOKUP)
#undef LAUNCHER_GL_LOOKUP
    s_loaded = complete;
    return complete;
}

int32_t launcher_gl_max_texture_size() {
    if (!s_loaded) return 0;
    GLint size = 0;
    s_gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

uint32_t launcher_gl_texture_create(const void* pixels, int32_t width, int32_t height) {
    if (!s_loaded) return 0;
    GLuint id = 0;
    s_gl.glGenTextures(1, &id);
    if (id == 0) return 0;
    s_gl.glBindTexture(GL_TEXTURE_2D, id);
    // With alignment 1 each row starts right after the one before. An inherited alignment of 8
    // would make GL read a 3 pixel row of 12 bytes as 16.
    s_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL's default minification filter expects mipmaps; only level 0 is uploaded here, so the
    // texture would be incomplete without this line.
    s_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    s_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    s_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    s_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    s_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      pixels);
    s_gl.glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

void launcher_gl_texture_delete(uint32_t id) {
    if (s_loaded && id != 0) s_gl.glDeleteTextures(1, &id);
}

bool launcher_gl_read_rgba(int32_t width, int32_t height, uint8_t* out) {
    if (!s_loaded) return false;
    // Keeps the rows contiguous in `out`; a wider alignment could pad them and write past width *
    // height * 4 bytes.
    s_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    s_gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    return true;
}

void launcher_gl_clear(float r, float g, float b, float a, int32_t width, int32_t height) {
    if (!s_loaded) return;
    // glClear ignores the viewport, so this matters only to what is drawn afterwards.
    s_gl.glViewport(0, 0, width, height);
    s_gl.glClearColor(r, g, b, a);
    s_gl.glClear(GL_COLOR_BUFFER_BIT);
}
