// Texture banks: private images of 16-bit texel words laid out like VRAM, supplied by the mods,
// that textured draws sample instead of the live VRAM while one is selected.
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods/api/mod_texture_banks.h"
#include "psx/ports/mod_core_hooks.h"

// Turns the mods' texel banks into integer textures on first use and keeps them by slot until they
// are forgotten or the context goes. Selecting a bank only records its texture and the live-CLUT
// flag; slot 0 means no bank. The test overrides, while set, are consulted before the real state,
// both for banks and for the choice of back-end table at the end.
GlBankRecord g_gl_bank;

namespace {

constexpr uint32_t kBankSlots = GlBankRecord::kBankSlots;
// Gives the slot by masking, which works only while kBankSlots is a power of two.
constexpr uint32_t kSlotMask = kBankSlots - 1;

// With s_cpu_auth_dual set, banks stay off unless an active netplay session requires them.
bool banks_usable() {
    return g_gl_context.s_raster_ok &&
           (!g_gl_vram.s_cpu_auth_dual ||
            (mod_hooks().netplay_is_active() && mod_hooks().netplay_requires_texture_banks()));
}

GLuint upload_bank(uint32_t index) {
    int w = 0, h = 0;
    const uint16_t* pixels = mod_hooks().texture_bank_pixels(index, &w, &h);
    if (pixels == nullptr || w <= 0 || h <= 0) return 0;
    // Clears older errors, so that the check after the upload speaks only for this texture.
    while (g_gl_api.p_glGetError() != GL_NO_ERROR) {
    }
    const GLuint tex = gl_make_texture(GL_R16UI, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
    // Rows of 16-bit texels need not fill multiples of 4 bytes: at width 3 a row has 6 bytes, and
    // the default alignment would step 8.
    g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                               pixels);
    g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    if (g_gl_api.p_glGetError() == GL_NO_ERROR) return tex;
    g_gl_api.p_glDeleteTextures(1, &tex);
    return 0;
}

} // namespace

int gl_renderer_texture_banks_supported() {
    if (g_gl_bank.process.s_test_banks != nullptr) return 1;
    return banks_usable() ? 1 : 0;
}

int gl_renderer_select_texture_bank(int bank) {
    gl_rth_acquire("select_texture_bank");
    if (g_gl_bank.process.s_test_banks != nullptr) return g_gl_bank.process.s_test_banks(bank);
    // Cleared first, so a plain selection never inherits the flag from an earlier live-CLUT one.
    g_gl_bank.s_selected_bank_live_clut = 0;
    const uint32_t index = static_cast<uint32_t>(bank);
    const uint32_t slot = index & kSlotMask;
    if (slot == 0) {
        g_gl_bank.s_selected_bank_tex = 0;
        return 1;
    }
    if (!banks_usable()) return 0;
    // The upload gets the full index but the cache goes by slot, so a bank must be forgotten
    // before another with the same low bits can appear. A failed upload leaves 0 and is tried
    // again at the next selection.
    if (g_gl_bank.s_bank_tex[slot] == 0) g_gl_bank.s_bank_tex[slot] = upload_bank(index);
    if (g_gl_bank.s_bank_tex[slot] == 0) return 0;
    g_gl_bank.s_selected_bank_tex = g_gl_bank.s_bank_tex[slot];
    return 1;
}

int gl_renderer_select_texture_bank_live_clut(int bank) {
    gl_rth_acquire("select_texture_bank_live_clut");
    if (g_gl_bank.process.s_test_banks != nullptr) return g_gl_bank.process.s_test_banks(bank);
    if (!gl_renderer_select_texture_bank(bank)) return 0;
    // Set after the selection, which clears it.
    g_gl_bank.s_selected_bank_live_clut = (static_cast<uint32_t>(bank) & kSlotMask) != 0 ? 1 : 0;
    return 1;
}

void gl_renderer_forget_texture_bank_range(int start, int count) {
    const uint32_t first = static_cast<uint32_t>(start) & kSlotMask;
    // Refuses slot 0 and ranges past the last slot instead of wrapping; subtracting avoids an
    // overflow in start plus count.
    if (first == 0 || count <= 0 || static_cast<uint32_t>(count) > kBankSlots - first) return;
    gl_rth_acquire("forget_texture_bank_range");
    // Queued draws may still sample a texture that is about to be deleted.
    if (g_gl_context.s_ctx != nullptr) flush_batches(kSiteBankForget);
    for (uint32_t slot = first; slot < first + static_cast<uint32_t>(count); ++slot) {
        if (g_gl_bank.s_bank_tex[slot] == 0) continue;
        // OpenGL can hand out a deleted name again, so the selection must not keep it.
        if (g_gl_bank.s_selected_bank_tex == g_gl_bank.s_bank_tex[slot]) {
            g_gl_bank.s_selected_bank_tex = 0;
            g_gl_bank.s_selected_bank_live_clut = 0;
        }
        if (g_gl_context.s_ctx != nullptr)
            g_gl_api.p_glDeleteTextures(1, &g_gl_bank.s_bank_tex[slot]);
        g_gl_bank.s_bank_tex[slot] = 0;
    }
}

// Every bank texture dies with the context.
void gl_banks_reset() {
    for (GLuint& t : g_gl_bank.s_bank_tex)
        t = 0;
    g_gl_bank.s_selected_bank_tex = 0;
    g_gl_bank.s_selected_bank_live_clut = 0;
}

// A caller that keeps the pointer does not follow a later change of s_rth_on.
const GpuRenderBackend* gl_backend_get() {
    if (g_gl_bank.process.s_test_backend != nullptr) return g_gl_bank.process.s_test_backend;
    return g_gl_rth.s_rth_on ? &GL_RT_BACKEND : &GL_BACKEND;
}

void gl_renderer_test_override_backend(const GpuRenderBackend* backend) {
    g_gl_bank.process.s_test_backend = backend;
}

// Null ends the override.
void gl_renderer_test_override_banks(int (*answer)(int bank)) {
    g_gl_bank.process.s_test_banks = answer;
}
