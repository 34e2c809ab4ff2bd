// Helpers of the frame-generation tests with an offscreen context: recording a command from its
// words, and reading which colour a surface shows at a VRAM pixel.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"

namespace fg_test {

// Hands one command with the given payload words to the recording.
inline void record(uint16_t op, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b(words.size() * sizeof(uint32_t));
    std::memcpy(b.data(), std::data(words), b.size());
    fg_capture(op, 0, b.data(), static_cast<uint32_t>(b.size()));
}

// The pixel of framebuffer `fbo` at VRAM (x, y) at `scale`: 'r', 'g', 'b' for the channel above
// half, '0' for black.
inline char pixel_of(GLuint fbo, int x, int y, int scale) {
    uint8_t px[4] = {};
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl_api.p_glReadPixels(x * scale, y * scale, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (px[0] > 0x80) return 'r';
    if (px[1] > 0x80) return 'g';
    if (px[2] > 0x80) return 'b';
    return '0';
}

} // namespace fg_test
