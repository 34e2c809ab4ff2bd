// The GPU-facing half of the HD texture session: the tracking hooks that follow every VRAM write,
// restaging after a state load, the per-draw image service and dump offer, and the residency
// payload stored beside save slots.
#include "content/gpu_hd_textures_state.h"

#include "content/texpack_dump.h"
#include "content/texpack_match.h"
#include "content/texpack_tracking.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kRestageMaxEntries = 256;
constexpr uint64_t kRestageMaxPixels = 0x80000;
constexpr uint32_t kPayloadMagic = 0x52444850u; // "PHDR"
constexpr uint32_t kPayloadVersion = 2;
constexpr size_t kPayloadHeaderBytes = 16;
constexpr size_t kDumpMessageBytes = 256;
constexpr unsigned kTexelMax = 255;
constexpr unsigned kModeShift = 7;
constexpr unsigned kModeMask = 3;
constexpr unsigned kModeInvalid = 3;
constexpr unsigned kPageColumns = 15;
constexpr unsigned kPageColumnWords = 64;
constexpr unsigned kPageRowBit = 4;
constexpr unsigned kPageRows = 256;
constexpr unsigned kWindowFieldBits = 5;
constexpr unsigned kWindowFieldMask = 31;
constexpr unsigned kWindowUnit = 8;
constexpr unsigned kPaletteWordsShift = 32;
constexpr unsigned kTexelsPerWord4 = 4;

GpuHdSession* current() {
    return gpu_hd_globals().session.get();
}

void put_u32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < sizeof v; ++i)
        p[i] = static_cast<uint8_t>(v >> (i * 8));
}
uint32_t get_u32(const uint8_t* p) {
    uint32_t v = 0;
    for (unsigned i = 0; i < sizeof v; ++i)
        v |= uint32_t{p[i]} << (i * 8);
    return v;
}

uint32_t vram_crc() {
    return hd_texture_crc32_words_le(gpu_hd_globals().native_vram, kGpuHdVramWords);
}

// The least and greatest texel the window maps [low, high] to.
void window_range(int low, int high, unsigned mask, unsigned offset, uint8_t* out_min,
                  uint8_t* out_max) {
    unsigned least = kTexelMax;
    unsigned greatest = 0;
    for (int u = low; u <= high; ++u) {
        const unsigned mapped =
            (static_cast<unsigned>(u) & ~(mask * kWindowUnit)) | ((offset & mask) * kWindowUnit);
        least = std::min(least, mapped);
        greatest = std::max(greatest, mapped);
    }
    *out_min = static_cast<uint8_t>(least);
    *out_max = static_cast<uint8_t>(greatest);
}

// The refusals and the query shared by acquire and observe; false when the draw is refused.
bool build_query(unsigned attribute, unsigned clut_x, unsigned clut_y, const int32_t* uv,
                 uint32_t window, HdTextureDrawQuery* q) {
    const unsigned mode = (attribute >> kModeShift) & kModeMask;
    const uint16_t* vram = gpu_hd_globals().native_vram;
    if (vram == nullptr || uv == nullptr || mode == kModeInvalid || uv[0] < 0 || uv[1] < 0 ||
        uv[2] > int32_t{kTexelMax} || uv[3] > int32_t{kTexelMax} || uv[0] > uv[2] || uv[1] > uv[3])
        return false;
    window_range(uv[0], uv[2], window & kWindowFieldMask,
                 (window >> (2 * kWindowFieldBits)) & kWindowFieldMask, &q->u_min, &q->u_max);
    window_range(uv[1], uv[3], (window >> kWindowFieldBits) & kWindowFieldMask,
                 (window >> (3 * kWindowFieldBits)) & kWindowFieldMask, &q->v_min, &q->v_max);
    q->page_x = static_cast<uint16_t>((attribute & kPageColumns) * kPageColumnWords);
    q->page_y = static_cast<uint16_t>(((attribute >> kPageRowBit) & 1) * kPageRows);
    q->mode = static_cast<uint8_t>(mode);
    q->clut_x = static_cast<uint16_t>(clut_x);
    q->clut_y = static_cast<uint16_t>(clut_y);
    q->vram = vram;
    q->vram_words = kGpuHdVramWords;
    return true;
}

void offer_dump(GpuHdSession& s, const HdTextureDrawQuery& q, int semi) {
    if (!s.dump || s.dump_failed || gpu_hd_globals().dumps_suppressed) return;
    char message[kDumpMessageBytes] = {};
    if (texpack_dump_draw(s.texpack.get(), &q, semi, message, sizeof message) < 0) {
        s.dump_failed = true;
        s.last_error = message;
    }
}

// The hash-named pack's answer: 1 with the image filled, 0 none.
int acquire_hashed(GpuHdSession& s, const HdTextureDrawQuery& q, GpuHdTextureImage& out) {
    HdTextureMatch match;
    if (hd_texture_pack_match(s.hashed.get(), &q, &match) != 1) return 0;
    ++s.matched_draws;
    hd_texture_pack_request_decode(s.hashed.get(), match.texture_hash, match.palette_hash);
    HdTexturePixels& pixels = out.lease->hashed;
    if (hd_texture_pack_acquire_decoded(s.hashed.get(), match.texture_hash, match.palette_hash,
                                        &pixels) != 1)
        return 0;
    const int32_t t = static_cast<int32_t>(kTexelsPerWord4 >> q.mode);
    out.pixels = pixels.pixels;
    out.width = pixels.width;
    out.height = pixels.height;
    out.stride = pixels.stride;
    out.span_u = match.upload_width * t;
    out.span_v = match.upload_height;
    out.origin_u = (q.u_min / t) * t - match.source_x * t;
    out.origin_v = q.v_min - match.source_y;
    out.key = (uint64_t{match.texture_hash} << kPaletteWordsShift) | match.palette_hash;
    out.kind = match.palette_hash == kHdTextureIndexPalette ? kGpuHdTextureHashedIndex
                                                            : kGpuHdTextureHashed;
    return 1;
}

// The texupload/texpage pack's answer: 1 with the image filled, 0 none.
int acquire_parts(GpuHdSession& s, const HdTextureDrawQuery& q, int semi, bool renderer,
                  GpuHdTextureImage& out) {
    TexPackMatch parts[kTexPackMaxParts];
    size_t count = 0;
    if (texpack_match_parts(s.texpack.get(), &q, semi, parts, kTexPackMaxParts, &count) != 1 ||
        count == 0)
        return 0;
    ++s.matched_draws;
    const TexPackMatch& p = parts[0];
    if (count == 1 && p.part_u <= q.u_min && p.part_v <= q.v_min &&
        p.part_u + p.part_width > q.u_max && p.part_v + p.part_height > q.v_max) {
        int width = 0;
        int height = 0;
        if (renderer && gpu_hd_renderer().cached(p.entry_id, gpu_hd_globals().generation, &width,
                                                 &height) == 1) {
            out.width = static_cast<uint32_t>(width);
            out.height = static_cast<uint32_t>(height);
            out.stride = out.width * 4;
        } else {
            texpack_request_decode(s.texpack.get(), p.entry_id);
            TexPackPixels& pixels = out.lease->part;
            if (texpack_acquire_decoded(s.texpack.get(), p.entry_id, &pixels) != 1) return 0;
            out.pixels = pixels.pixels;
            out.width = pixels.width;
            out.height = pixels.height;
            out.stride = pixels.stride;
        }
        out.origin_u = p.origin_u;
        out.origin_v = p.origin_v;
        out.span_u = p.region_width;
        out.span_v = p.region_height;
        out.key = p.entry_id;
        out.kind = p.key.semi_transparent != 0 ? kGpuHdTexturePartSemi : kGpuHdTexturePart;
        return 1;
    }
    GpuHdCompositionRef composition = gpu_hd_compose_parts(s, q, parts, count);
    if (!composition) return 0;
    out.pixels = composition->pixels.data();
    out.width = composition->width;
    out.height = composition->height;
    out.stride = composition->width * 4;
    out.origin_u = q.u_min;
    out.origin_v = q.v_min;
    out.span_u = q.u_max - q.u_min + 1;
    out.span_v = q.v_max - q.v_min + 1;
    out.key = composition->key;
    out.kind = kGpuHdTextureComposition;
    out.lease->composition = std::move(composition);
    return 1;
}

int acquire(uint16_t attribute, uint16_t clut_x, uint16_t clut_y, const int32_t* uv,
            uint32_t window, int semi, GpuHdTextureImage* out, bool renderer) {
    if (out == nullptr) return 0;
    *out = GpuHdTextureImage{};
    GpuHdSession* s = current();
    if (s == nullptr) return 0;
    ++s->draw_queries;
    HdTextureDrawQuery q;
    if (!build_query(attribute, clut_x, clut_y, uv, window, &q)) return 0;
    offer_dump(*s, q, semi);
    if (!s->replacements) return 0;
    out->lease = new (std::nothrow) GpuHdTextureLease();
    if (out->lease == nullptr) return 0;
    int result = 0;
    try {
        result =
            s->hashed ? acquire_hashed(*s, q, *out) : acquire_parts(*s, q, semi, renderer, *out);
    } catch (...) {
        result = 0;
    }
    if (result != 1) {
        gpu_hd_textures_release_image(out);
        return 0;
    }
    out->generation = gpu_hd_globals().generation;
    ++s->ready_draws;
    return 1;
}

void restage_note(GpuHdSession& s, int x, int y, int w, int h) {
    const GpuHdRestageRect r{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                             static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    const auto same = [&](const GpuHdRestageRect& e) {
        return e.x == r.x && e.y == r.y && e.w == r.w && e.h == r.h;
    };
    if (std::find_if(s.restage.begin(), s.restage.end(), same) == s.restage.end())
        s.restage.push_back(r);
    const auto pixels = [&] {
        uint64_t sum = 0;
        for (const GpuHdRestageRect& e : s.restage)
            sum += uint64_t{e.w} * e.h;
        return sum;
    };
    while (s.restage.size() >= 2 &&
           (s.restage.size() > kRestageMaxEntries || pixels() > kRestageMaxPixels))
        s.restage.erase(s.restage.begin());
}

} // namespace

std::vector<uint16_t> gpu_hd_copy_rect(const uint16_t* vram, int x, int y, int w, int h) {
    std::vector<uint16_t> words(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int i = 0; i < h; ++i) {
        const size_t row =
            static_cast<size_t>((y + i) & int{kGpuHdVramHeight - 1}) * kGpuHdVramWidth;
        for (int j = 0; j < w; ++j)
            words[static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(j)] =
                vram[row + static_cast<size_t>((x + j) & int{kGpuHdVramWidth - 1})];
    }
    return words;
}

void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
    GpuHdSession* s = current();
    if (w <= 0 || h <= 0 || s == nullptr) return;
    if (w > int{kGpuHdVramWidth} || h > int{kGpuHdVramHeight}) {
        gpu_hd_full_reset(*s);
        return;
    }
    const unsigned ux = static_cast<unsigned>(x) & (kGpuHdVramWidth - 1);
    const unsigned uy = static_cast<unsigned>(y) & (kGpuHdVramHeight - 1);
    hd_texture_pack_invalidate(s->hashed.get(), ux, uy, static_cast<unsigned>(w),
                               static_cast<unsigned>(h));
    texpack_invalidate(s->texpack.get(), ux, uy, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
}

void gpu_hd_textures_begin_upload(int x, int y, int w, int h) {
    gpu_hd_textures_invalidate(x, y, w, h);
}

void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    GpuHdSession* s = current();
    uint16_t* vram = gpu_hd_globals().native_vram;
    if (s == nullptr || vram == nullptr) return;
    s->copy_pending = false;
    if (w < 1 || w > int{kGpuHdVramWidth} || h < 1 || h > int{kGpuHdVramHeight}) {
        gpu_hd_full_reset(*s);
        return;
    }
    const auto mx = [](int v) { return static_cast<unsigned>(v) & (kGpuHdVramWidth - 1); };
    const auto my = [](int v) { return static_cast<unsigned>(v) & (kGpuHdVramHeight - 1); };
    const auto uw = static_cast<unsigned>(w);
    const auto uh = static_cast<unsigned>(h);
    hd_texture_pack_invalidate(s->hashed.get(), mx(dx), my(dy), uw, uh);
    const int r = texpack_begin_copy(s->texpack.get(), mx(sx), my(sy), mx(dx), my(dy), uw, uh, vram,
                                     kGpuHdVramWords);
    s->copy_pending = r > 0;
    if (r <= 0) texpack_invalidate(s->texpack.get(), mx(dx), my(dy), uw, uh);
}

void gpu_hd_textures_end_copy() {
    GpuHdSession* s = current();
    if (s == nullptr || !s->copy_pending) return;
    s->copy_pending = false;
    if (texpack_end_copy(s->texpack.get(), gpu_hd_globals().native_vram, kGpuHdVramWords) < 0)
        gpu_hd_full_reset(*s);
}

void gpu_hd_textures_track_upload(int x, int y, int w, int h) {
    GpuHdSession* s = current();
    const uint16_t* vram = gpu_hd_globals().native_vram;
    if (w < 1 || w > int{kGpuHdVramWidth} || h < 1 || h > int{kGpuHdVramHeight} || s == nullptr ||
        vram == nullptr)
        return;
    if (w == int{kGpuHdVramWidth} && h == int{kGpuHdVramHeight}) {
        gpu_hd_full_reset(*s);
        return;
    }
    std::vector<uint16_t> words;
    try {
        words = gpu_hd_copy_rect(vram, x, y, w, h);
    } catch (...) {
        gpu_hd_full_reset(*s);
        return;
    }
    const int ux = x & int{kGpuHdVramWidth - 1};
    const int uy = y & int{kGpuHdVramHeight - 1};
    uint32_t crc = 0;
    hd_texture_pack_track_upload(s->hashed.get(), static_cast<unsigned>(ux),
                                 static_cast<unsigned>(uy), static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), words.data(), words.size(), &crc);
    texpack_track_upload(s->texpack.get(), static_cast<unsigned>(ux), static_cast<unsigned>(uy),
                         static_cast<unsigned>(w), static_cast<unsigned>(h), vram, kGpuHdVramWords);
    if (s->hashed && hd_texture_pack_has_texture(s->hashed.get(), crc)) {
        try {
            restage_note(*s, ux, uy, w, h);
        } catch (...) {
            // The restage list is an aid after state loads; a full one only restages less.
        }
    }
}

void gpu_hd_textures_restage() {
    GpuHdSession* s = current();
    if (s == nullptr) return;
    gpu_hd_full_reset(*s);
    const uint16_t* vram = gpu_hd_globals().native_vram;
    if (!s->hashed || vram == nullptr) return;
    try {
        for (const GpuHdRestageRect& r : s->restage) {
            const std::vector<uint16_t> words = gpu_hd_copy_rect(vram, r.x, r.y, r.w, r.h);
            if (hd_texture_pack_has_texture(s->hashed.get(),
                                            hd_texture_crc32_words_le(words.data(), words.size())))
                hd_texture_pack_track_upload(s->hashed.get(), r.x, r.y, r.w, r.h, words.data(),
                                             words.size(), nullptr);
        }
    } catch (...) {
        // What could not be copied is not restaged; its next upload tracks it again.
    }
}

int gpu_hd_textures_acquire_gl_draw(uint16_t attribute, uint16_t clut_x, uint16_t clut_y,
                                    const int32_t* uv, uint32_t texture_window, int semi,
                                    GpuHdTextureImage* out) {
    return acquire(attribute, clut_x, clut_y, uv, texture_window, semi, out, true);
}

int gpu_hd_textures_acquire_draw(uint16_t attribute, uint16_t clut_x, uint16_t clut_y,
                                 const int32_t* uv, uint32_t texture_window, int semi,
                                 GpuHdTextureImage* out) {
    return acquire(attribute, clut_x, clut_y, uv, texture_window, semi, out, false);
}

void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
    if (image == nullptr) return;
    if (image->lease != nullptr) {
        hd_texture_pixels_release(&image->lease->hashed);
        texpack_pixels_release(&image->lease->part);
        image->lease->composition.reset();
        delete image->lease;
    }
    *image = GpuHdTextureImage{};
}

void gpu_hd_textures_observe_draw(int attribute, int clut_x, int clut_y, int u_min, int v_min,
                                  int u_max, int v_max, uint32_t texture_window, int semi) {
    GpuHdSession* s = current();
    if (s == nullptr || !s->dump || s->dump_failed) return;
    const int32_t uv[4] = {u_min, v_min, u_max, v_max};
    HdTextureDrawQuery q;
    if (!build_query(static_cast<unsigned>(attribute), static_cast<unsigned>(clut_x),
                     static_cast<unsigned>(clut_y), uv, texture_window, &q))
        return;
    ++s->draw_queries;
    offer_dump(*s, q, semi);
}

int gpu_hd_textures_residency_save(uint8_t** out, size_t* out_size) {
    if (out == nullptr) {
        if (out_size != nullptr) *out_size = 0;
        return 0;
    }
    *out = nullptr;
    if (out_size == nullptr) return 0;
    *out_size = 0;
    GpuHdSession* s = current();
    if (s == nullptr || !s->hashed || gpu_hd_globals().native_vram == nullptr) return 0;
    gpu_hd_renderer().render_thread_sync("hd_residency_save");
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (!hd_texture_pack_tracking_state_save(s->hashed.get(), &blob, &size)) return 0;
    auto* payload = static_cast<uint8_t*>(std::malloc(kPayloadHeaderBytes + size));
    if (payload == nullptr) {
        std::free(blob);
        return 0;
    }
    put_u32(payload, kPayloadMagic);
    put_u32(payload + 4, kPayloadVersion);
    put_u32(payload + 8, vram_crc());
    put_u32(payload + 12, hd_texture_pack_identity(s->hashed.get()));
    std::memcpy(payload + kPayloadHeaderBytes, blob, size);
    std::free(blob);
    *out = payload;
    *out_size = kPayloadHeaderBytes + size;
    return 1;
}

int gpu_hd_textures_residency_load(const uint8_t* data, size_t size) {
    GpuHdSession* s = current();
    if (data == nullptr || size < kPayloadHeaderBytes || s == nullptr || !s->hashed ||
        gpu_hd_globals().native_vram == nullptr)
        return 0;
    gpu_hd_renderer().render_thread_sync("hd_residency_load");
    const uint8_t* blob = data + kPayloadHeaderBytes;
    const size_t blob_size = size - kPayloadHeaderBytes;
    if (get_u32(data) != kPayloadMagic || get_u32(data + 4) != kPayloadVersion ||
        get_u32(data + 12) != hd_texture_pack_identity(s->hashed.get()) ||
        get_u32(data + 8) != vram_crc() ||
        hd_texture_pack_tracking_state_check(blob, blob_size) == 0)
        return 0;
    return hd_texture_pack_tracking_state_load(s->hashed.get(), blob, blob_size);
}
