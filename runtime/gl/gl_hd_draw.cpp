// HD texture replacement in the textured path. The session lends an image per textured primitive;
// the renderer keeps each image it uploaded in a GL cache of 4,096 textures bounded by a byte
// budget (least recently used evicted first) and found by a hashed hint before a linear search,
// so an image is uploaded once however many primitives draw it.
#include "gl/gl_hd_draw.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "content/gpu_hd_textures.h"
#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "platform/platform_switch_read.h"
#include "psx/gpu/gr_backend.h"
#include "psx/gpu/sw_renderer.h"

constinit GlHdDrawRecord g_gl_hd_draw{};

namespace {

constexpr int kCacheEntries = 4096;
constexpr int kHintBits = 13;
constexpr int kHints = 1 << kHintBits;
constexpr uint64_t kHintMul1 = 0x9E3779B97F4A7C15ull, kHintMul2 = 0xD6E8FEB86659FD93ull;
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr long long kBudgetFloorMiB = 64, kBudgetCeilMiB = 16384;
// Requests below this many MiB take the floor.
constexpr long long kBudgetLeastMiB = 65;
constexpr uint32_t kBytesPerPixel = 4;
// GL errors left over from earlier calls are drained before an upload, at most this many.
constexpr int kMaxStaleErrors = 16;

// One uploaded image: its two keys (key1 the session's generation, key2 the image key), the
// cache clock at its last use and its texture (0: the entry is free).
struct HdGlCacheEntry {
    uint64_t key1 = 0;
    uint64_t key2 = 0;
    uint64_t last_use = 0;
    GLuint texture = 0;
    uint64_t bytes = 0;
    uint32_t width = 0, height = 0;
};

// The uploaded images, their hints and bytes, the cache clock, and the byte budget (0 until read).
struct GlHdCacheRecord {
    std::array<HdGlCacheEntry, kCacheEntries> s_hd_gl_cache{};
    std::array<int16_t, kHints> s_hd_gl_hint{};
    uint64_t s_hd_gl_cache_bytes = 0;
    uint64_t s_hd_gl_cache_clock = 0;
    struct {
        uint64_t budget = 0;
    } process;
};
constinit GlHdCacheRecord g_gl_hd_cache{};

// The byte budget, read once: "PSX_HD_GL_CACHE_MIB" in whole MiB (never below the floor, so 0
// stands for not read yet).
uint64_t cache_budget() {
    uint64_t& budget = g_gl_hd_cache.process.budget;
    if (budget != 0) return budget;
    budget = [] {
        const int64_t n = fenwarp_switch::PSX_HD_GL_CACHE_MIB();
        const long long mib =
            n < kBudgetLeastMiB ? kBudgetFloorMiB : std::min<long long>(n, kBudgetCeilMiB);
        return static_cast<uint64_t>(mib) * kMiB;
    }();
    return budget;
}

int hint_slot(uint64_t key1, uint64_t key2) {
    return static_cast<int>((((key1 * kHintMul1) ^ key2) * kHintMul2) >> (64 - kHintBits));
}

bool holds(const HdGlCacheEntry& e, uint64_t key1, uint64_t key2) {
    return e.texture != 0 && e.key1 == key1 && e.key2 == key2;
}

// The entry holding both keys, or -1; the hint is set to what the search found.
int find_entry(uint64_t key1, uint64_t key2) {
    const int slot = hint_slot(key1, key2);
    const int hinted = g_gl_hd_cache.s_hd_gl_hint[slot] - 1;
    if (hinted >= 0 && holds(g_gl_hd_cache.s_hd_gl_cache[hinted], key1, key2)) return hinted;
    for (int i = 0; i < kCacheEntries; ++i)
        if (holds(g_gl_hd_cache.s_hd_gl_cache[i], key1, key2)) {
            g_gl_hd_cache.s_hd_gl_hint[slot] = static_cast<int16_t>(i + 1);
            return i;
        }
    return -1;
}

bool image_qualifies(const GpuHdTextureImage& img) {
    return img.pixels != nullptr && img.width != 0 && img.height != 0 && img.span_u != 0 &&
           img.span_v != 0 && img.stride == kBytesPerPixel * img.width &&
           static_cast<int>(img.width) <= g_gl_context.s_gl_max_dim &&
           static_cast<int>(img.height) <= g_gl_context.s_gl_max_dim &&
           uint64_t{img.stride} * img.height <= cache_budget();
}

// Frees the least recently used entry (the first on a tie); false when none is used. Whatever
// is pending may draw from it, so the batches are drawn first.
bool evict_oldest() {
    int oldest = -1;
    for (int i = 0; i < kCacheEntries; ++i)
        if (g_gl_hd_cache.s_hd_gl_cache[i].texture != 0 &&
            (oldest < 0 || g_gl_hd_cache.s_hd_gl_cache[i].last_use <
                               g_gl_hd_cache.s_hd_gl_cache[oldest].last_use))
            oldest = i;
    if (oldest < 0) return false;
    flush_batches(kSiteHdEvict);
    HdGlCacheEntry& e = g_gl_hd_cache.s_hd_gl_cache[oldest];
    g_gl_api.p_glDeleteTextures(1, &e.texture);
    gpu_hd_textures_note_gl_cache(1);
    g_gl_hd_cache.s_hd_gl_cache_bytes -= e.bytes;
    e = {};
    return true;
}

// The anisotropy setting as the bound replacement's greatest anisotropy, within what the driver
// offers; nothing where it has no anisotropic filtering (the failed query's error is taken, so
// the upload does not fail for it).
void apply_anisotropy() {
    if (g_gl_backend.s_tex_aniso <= 1) return;
    GLint most = 0;
    g_gl_api.p_glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
    if (g_gl_api.p_glGetError() != GL_NO_ERROR || most <= 1) return;
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY,
                               std::min(g_gl_backend.s_tex_aniso, most));
}

// A new texture on unit 2 holding the image; 0 on a GL error.
GLuint upload(const GpuHdTextureImage& img) {
    for (int i = 0; i < kMaxStaleErrors && g_gl_api.p_glGetError() != GL_NO_ERROR; ++i) {
    }
    GLuint tex = 0;
    g_gl_api.p_glGenTextures(1, &tex);
    g_gl_api.p_glActiveTexture(GL_TEXTURE2);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    apply_anisotropy();
    g_gl_api.p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g_gl_api.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(img.width),
                            static_cast<GLsizei>(img.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                            img.pixels);
    if (g_gl_api.p_glGenerateMipmap != nullptr) g_gl_api.p_glGenerateMipmap(GL_TEXTURE_2D);
    const bool failed = g_gl_api.p_glGetError() != GL_NO_ERROR;
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    if (!failed) return tex;
    g_gl_api.p_glDeleteTextures(1, &tex);
    return 0;
}

// The texture for a lent image: the cached one, or a new upload; 0 when none can be had.
GLuint texture_for(const GpuHdTextureImage& img) {
    const uint64_t key1 = img.generation, key2 = img.key;
    const int hit = find_entry(key1, key2);
    if (hit >= 0) {
        g_gl_hd_cache.s_hd_gl_cache[hit].last_use = ++g_gl_hd_cache.s_hd_gl_cache_clock;
        gpu_hd_textures_note_applied();
        return g_gl_hd_cache.s_hd_gl_cache[hit].texture;
    }
    if (!image_qualifies(img)) return 0;
    const uint64_t bytes = uint64_t{img.stride} * img.height;
    for (;;) {
        int free_entry = -1;
        for (int i = 0; i < kCacheEntries && free_entry < 0; ++i)
            if (g_gl_hd_cache.s_hd_gl_cache[i].texture == 0) free_entry = i;
        if (free_entry >= 0 && g_gl_hd_cache.s_hd_gl_cache_bytes + bytes <= cache_budget()) {
            const GLuint tex = upload(img);
            if (tex == 0) return 0;
            g_gl_hd_cache.s_hd_gl_cache[free_entry] = {
                key1, key2, ++g_gl_hd_cache.s_hd_gl_cache_clock, tex, bytes, img.width, img.height};
            g_gl_hd_cache.s_hd_gl_cache_bytes += bytes;
            g_gl_hd_cache.s_hd_gl_hint[hint_slot(key1, key2)] =
                static_cast<int16_t>(free_entry + 1);
            gpu_hd_textures_note_gl_cache(0);
            gpu_hd_textures_note_applied();
            return tex;
        }
        if (!evict_oldest()) return 0;
    }
}

} // namespace

GlHdDraw gl_hd_draw_lookup(int page, int clut_x, int clut_y, const int32_t bounds[4], int semi) {
    GlHdDraw out;
    if (!g_gl_hd_draw.s_hd_native_authority || g_gl_bank.s_selected_bank_tex != 0) return out;
    GpuHdTextureImage img;
    if (gpu_hd_textures_acquire_gl_draw(static_cast<uint16_t>(page), static_cast<uint16_t>(clut_x),
                                        static_cast<uint16_t>(clut_y), bounds,
                                        g_gl_draw.s_tex_window, semi >= 0 ? 1 : 0, &img) != 1)
        return out;
    out.texture = texture_for(img);
    if (out.texture != 0) {
        out.source[0] = static_cast<float>(img.origin_u);
        out.source[1] = static_cast<float>(img.origin_v);
        out.source[2] = static_cast<float>(img.span_u);
        out.source[3] = static_cast<float>(img.span_v);
        out.mode = img.kind;
    }
    gpu_hd_textures_release_image(&img);
    return out;
}

void gl_hd_note_exec(int kind, int x, int y, int w, int h, int sx, int sy) {
    switch (kind) {
    case kGrHdNoteUploadDone:
        gpu_hd_textures_track_upload(x, y, w, h);
        break;
    case kGrHdNoteUploadBegin:
        gpu_hd_textures_begin_upload(x, y, w, h);
        break;
    case kGrHdNoteCopyBegin:
        gpu_hd_textures_begin_copy(sx, sy, x, y, w, h);
        break;
    case kGrHdNoteCopyEnd:
        gpu_hd_textures_end_copy();
        break;
    default:
        gpu_hd_textures_invalidate(x, y, w, h);
        break;
    }
}

void gl_hd_cache_clear() {
    if (g_gl_context.s_raster_ok) flush_batches(kSiteHdClear);
    for (HdGlCacheEntry& e : g_gl_hd_cache.s_hd_gl_cache)
        if (e.texture != 0 && g_gl_context.s_ctx != nullptr)
            g_gl_api.p_glDeleteTextures(1, &e.texture);
    gl_hd_cache_forget();
}

void gl_hd_cache_forget() {
    g_gl_hd_cache.s_hd_gl_cache.fill({});
    g_gl_hd_cache.s_hd_gl_hint.fill(0);
    g_gl_hd_cache.s_hd_gl_cache_bytes = 0;
}

int gl_hd_cache_find(uint64_t key, uint64_t generation, int* width, int* height) {
    const int i = find_entry(generation, key);
    if (i < 0) return 0;
    if (width != nullptr) *width = static_cast<int>(g_gl_hd_cache.s_hd_gl_cache[i].width);
    if (height != nullptr) *height = static_cast<int>(g_gl_hd_cache.s_hd_gl_cache[i].height);
    return 1;
}

void gl_hd_set_authority(int on) {
    on = on != 0 ? 1 : 0;
    g_gl_hd_draw.s_hd_authority_pending = 0;
    // The open upload streams into the image the render thread does not draw; the switch is made
    // when it closes.
    if (on && !g_gl_hd_draw.s_hd_native_authority && g_gl_context.s_raster_ok &&
        g_gl_rth.s_rth_on == 1 && g_gl_hd_draw.s_rth_a0_open) {
        g_gl_hd_draw.s_hd_authority_pending = 1;
        return;
    }
    if (on == g_gl_hd_draw.s_hd_native_authority) return;
    if (g_gl_context.s_raster_ok) {
        flush_batches(kSiteHdMode);
        flush_cpu_upload();
        if (on) {
            // GL's drawing so far is read back while GL is still the authority.
            ensure_cpu();
        } else {
            // GL takes over from the CPU copy, which held the faithful VRAM.
            gl_renderer_restage_vram_after_savestate();
        }
    }
    g_gl_hd_draw.s_hd_native_authority = on;
    if (on) {
        g_gl_bank.s_selected_bank_tex = 0;
        g_gl_bank.s_selected_bank_live_clut = 0;
    }
    g_gl_fg_capture.s_fg_broken = 1;
    g_gl_vram.s_gpu_dirty = 0;
    g_gl_vram.s_cpu_dirty.valid = 0;
}

int gl_renderer_hd_texture_mode() {
    return g_gl_hd_draw.s_hd_native_authority;
}
