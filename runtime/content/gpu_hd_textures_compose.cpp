// Multi-part composition: a draw that no single texupload/texpage replacement covers gets one RGBA
// image of exactly its texel rectangle, the VRAM texels enlarged as the base layer and every
// decoded part resampled over its own rectangle. Compositions are cached in the session (64 MiB,
// 256 entries, least recently used out first) and shared with the draws that use them.
#include "content/gpu_hd_textures_state.h"

#include "content/texpack_match.h"
#include "content/texpack_name.h"
#include "content/texpack_pack.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kMaxCompositions = 256;
constexpr uint64_t kMaxCompositionBytes = 64ull * 1024 * 1024;
constexpr uint32_t kMaxSide = 8192;
constexpr uint64_t kKeyBit = 1ull << 63;
constexpr unsigned kPalette4 = 16;
constexpr unsigned kPalette8 = 256;
constexpr unsigned kDirectMode = 2;
constexpr unsigned kModeShift = 32;
constexpr unsigned kByteShift = 8;
constexpr unsigned kHalfShift = 16;
constexpr unsigned kThirdShift = 24;
constexpr unsigned kChannelMask = 31;
constexpr unsigned kGreenShift = 5;
constexpr unsigned kBlueShift = 10;
constexpr uint16_t kSemiBit = 0x8000;
constexpr uint8_t kOpaque = 255;
constexpr uint8_t kSemi = 128;
constexpr uint8_t kSemiThreshold = 243;
constexpr uint8_t kOpaqueThreshold = 128;

struct Parts {
    TexPackPixels slots[kTexPackMaxParts];
    ~Parts() {
        for (TexPackPixels& p : slots)
            texpack_pixels_release(&p);
    }
};

uint8_t expand5(unsigned k) {
    return static_cast<uint8_t>((k * kOpaque + kChannelMask / 2) / kChannelMask);
}

std::vector<uint64_t> signature(const TexPack* pack, const HdTextureDrawQuery& q,
                                const TexPackMatch* parts, size_t count, uint16_t* palette,
                                unsigned* palette_size) {
    const unsigned s = kDirectMode - q.mode;
    const unsigned entries = q.mode == 0 ? kPalette4 : (q.mode == 1 ? kPalette8 : 0);
    const size_t row = size_t{q.clut_y & (kGpuHdVramHeight - 1u)} * kGpuHdVramWidth;
    for (unsigned i = 0; i < entries; ++i)
        palette[i] = q.vram[row + ((q.clut_x + i) & (kGpuHdVramWidth - 1))];
    *palette_size = entries;
    const uint64_t rect =
        texpack_hash_rect(q.vram, q.vram_words, static_cast<uint16_t>(q.page_x + (q.u_min >> s)),
                          static_cast<uint16_t>(q.page_y + q.v_min),
                          static_cast<uint16_t>((q.u_max >> s) - (q.u_min >> s) + 1),
                          static_cast<uint16_t>(q.v_max - q.v_min + 1));
    std::vector<uint64_t> words{
        (uint64_t{q.mode} << kModeShift) | (uint64_t{q.page_y} << kHalfShift) | q.page_x,
        uint64_t{q.u_min} | (uint64_t{q.v_min} << kByteShift) | (uint64_t{q.u_max} << kHalfShift) |
            (uint64_t{q.v_max} << kThirdShift),
        rect, texpack_hash_words_le(palette, entries), texpack_linear_filter(pack) != 0 ? 1u : 0u};
    for (size_t i = 0; i < count; ++i) {
        const TexPackMatch& p = parts[i];
        for (const uint64_t v :
             {p.entry_id, uint64_t{static_cast<uint32_t>(p.origin_u)},
              uint64_t{static_cast<uint32_t>(p.origin_v)}, uint64_t{p.region_width},
              uint64_t{p.region_height}, uint64_t{static_cast<uint32_t>(p.part_u)},
              uint64_t{static_cast<uint32_t>(p.part_v)}, uint64_t{p.part_width},
              uint64_t{p.part_height}, uint64_t{p.key.semi_transparent != 0 ? 1u : 0u}})
            words.push_back(v);
    }
    return words;
}

GpuHdCompositionRef find(GpuHdSession& s, const std::vector<uint64_t>& sig, uint64_t mask) {
    for (const GpuHdCompositionRef& c : s.compositions) {
        if (c->mask != mask || c->signature != sig) continue;
        ++s.composition_hits;
        c->stamp = ++s.composition_clock;
        return c;
    }
    return nullptr;
}

void base_layer(GpuHdComposition& c, const HdTextureDrawQuery& q, const uint16_t* palette) {
    const unsigned s = kDirectMode - q.mode;
    const uint64_t uspan = q.u_max - q.u_min + 1u;
    const uint64_t vspan = q.v_max - q.v_min + 1u;
    for (uint32_t y = 0; y < c.height; ++y) {
        const uint64_t dv = ((2u * y + 1u) * vspan) / (2u * c.height);
        const size_t row = size_t{(q.page_y + q.v_min + dv)} * kGpuHdVramWidth;
        for (uint32_t x = 0; x < c.width; ++x) {
            const unsigned u =
                q.u_min + static_cast<unsigned>(((2u * x + 1u) * uspan) / (2u * c.width));
            const uint16_t word = q.vram[row + q.page_x + (u >> s)];
            uint16_t colour = word;
            if (q.mode == 0) colour = palette[(word >> ((u & 3u) * 4u)) & 15u];
            if (q.mode == 1) colour = palette[(word >> ((u & 1u) * 8u)) & 255u];
            uint8_t* px = &c.pixels[(size_t{y} * c.width + x) * 4];
            px[0] = expand5(colour & kChannelMask);
            px[1] = expand5((colour >> kGreenShift) & kChannelMask);
            px[2] = expand5((colour >> kBlueShift) & kChannelMask);
            px[3] = colour == 0 ? 0 : ((colour & kSemiBit) != 0 ? kSemi : kOpaque);
        }
    }
}

enum Class { kNone, kOpaqueClass, kSemiClass };

Class class_of(const uint8_t* n, bool semi_part) {
    const bool black = n[0] == 0 && n[1] == 0 && n[2] == 0;
    if (semi_part) {
        if (black && n[3] == 0) return kNone;
        if (n[3] < kSemiThreshold) return kSemiClass;
        return black ? kNone : kOpaqueClass;
    }
    return n[3] >= kOpaqueThreshold ? kOpaqueClass : kNone;
}

void overlay(GpuHdComposition& c, const HdTextureDrawQuery& q, const TexPackMatch& p,
             const TexPackPixels& img, bool linear) {
    const double uspan = q.u_max - q.u_min + 1;
    const double vspan = q.v_max - q.v_min + 1;
    const double W = c.width;
    const double H = c.height;
    const auto clampi = [](double v, double hi) {
        return static_cast<int64_t>(std::clamp(v, 0.0, hi));
    };
    const int64_t x0 = clampi(std::floor((p.part_u - q.u_min) * W / uspan), W);
    const int64_t x1 = clampi(std::ceil((p.part_u + p.part_width - q.u_min) * W / uspan), W);
    const int64_t y0 = clampi(std::floor((p.part_v - q.v_min) * H / vspan), H);
    const int64_t y1 = clampi(std::ceil((p.part_v + p.part_height - q.v_min) * H / vspan), H);
    if (x0 >= x1 || y0 >= y1) return;
    const bool semi_part = p.key.semi_transparent != 0;
    const int64_t iw = img.width;
    const int64_t ih = img.height;
    const auto texel = [&](int64_t tx, int64_t ty) {
        tx = std::clamp<int64_t>(tx, 0, iw - 1);
        ty = std::clamp<int64_t>(ty, 0, ih - 1);
        return img.pixels + ty * img.stride + tx * 4;
    };
    for (int64_t y = y0; y < y1; ++y) {
        const double L = q.v_min + (y + 0.5) * vspan / H;
        if (L < p.part_v || L >= p.part_v + p.part_height) continue;
        for (int64_t x = x0; x < x1; ++x) {
            const double K = q.u_min + (x + 0.5) * uspan / W;
            if (K < p.part_u || K >= p.part_u + p.part_width) continue;
            const double ix = iw * (K - p.origin_u) / p.region_width;
            const double iy = ih * (L - p.origin_v) / p.region_height;
            const uint8_t* n =
                texel(static_cast<int64_t>(std::floor(ix)), static_cast<int64_t>(std::floor(iy)));
            uint8_t* out =
                &c.pixels[(static_cast<size_t>(y) * c.width + static_cast<size_t>(x)) * 4];
            const Class cls = class_of(n, semi_part);
            if (cls == kNone) {
                std::fill(out, out + 4, uint8_t{0});
                continue;
            }
            out[3] = cls == kSemiClass ? kSemi : kOpaque;
            std::copy(n, n + 3, out);
            if (!linear) continue;
            const double fx = ix - 0.5;
            const double fy = iy - 0.5;
            const auto nx = static_cast<int64_t>(std::floor(fx));
            const auto ny = static_cast<int64_t>(std::floor(fy));
            const double ax = fx - nx;
            const double ay = fy - ny;
            const double weights[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
            const uint8_t* neighbours[4] = {texel(nx, ny), texel(nx + 1, ny), texel(nx, ny + 1),
                                            texel(nx + 1, ny + 1)};
            double sum[3] = {};
            double total = 0;
            for (int i = 0; i < 4; ++i) {
                if (class_of(neighbours[i], semi_part) != cls) continue;
                total += weights[i];
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += weights[i] * neighbours[i][ch];
            }
            if (total <= 0) continue;
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = static_cast<uint8_t>(std::clamp(sum[ch] / total + 0.5, 0.0, 255.0));
        }
    }
}

} // namespace

GpuHdCompositionRef gpu_hd_compose_parts(GpuHdSession& s, const HdTextureDrawQuery& q,
                                         const TexPackMatch* parts, size_t count) {
    uint16_t palette[kPalette8] = {};
    unsigned palette_size = 0;
    std::vector<uint64_t> sig = signature(s.texpack.get(), q, parts, count, palette, &palette_size);
    const uint64_t full = count >= kTexPackMaxParts ? ~0ull : (1ull << count) - 1;
    if (GpuHdCompositionRef hit = find(s, sig, full)) return hit;
    Parts decoded;
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        texpack_request_decode(s.texpack.get(), parts[i].entry_id);
        any = texpack_acquire_decoded(s.texpack.get(), parts[i].entry_id, &decoded.slots[i]) == 1 ||
              any;
    }
    if (!any) return nullptr;
    const unsigned sh = kDirectMode - q.mode;
    if ((unsigned{q.u_max} >> sh) + q.page_x > kGpuHdVramWidth - 1 ||
        unsigned{q.page_y} + q.v_max > kGpuHdVramHeight - 1)
        return nullptr;
    const bool linear = texpack_linear_filter(s.texpack.get()) != 0;
    uint64_t mask = 0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    for (size_t i = 0; i < count; ++i) {
        if (decoded.slots[i].pixels == nullptr) continue;
        mask |= 1ull << i;
        scale_x = std::max(scale_x, double(decoded.slots[i].width) / parts[i].region_width);
        scale_y = std::max(scale_y, double(decoded.slots[i].height) / parts[i].region_height);
    }
    if (GpuHdCompositionRef hit = find(s, sig, mask)) return hit;
    const double w = std::ceil(scale_x * (q.u_max - q.u_min + 1));
    const double h = std::ceil(scale_y * (q.v_max - q.v_min + 1));
    if (w > kMaxSide || h > kMaxSide || w * h * 4 > double(kMaxCompositionBytes)) return nullptr;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    while (!s.compositions.empty() && (s.compositions.size() > kMaxCompositions - 1 ||
                                       s.composition_bytes + bytes > kMaxCompositionBytes)) {
        auto oldest =
            std::min_element(s.compositions.begin(), s.compositions.end(),
                             [](const GpuHdCompositionRef& a, const GpuHdCompositionRef& b) {
                                 return a->stamp < b->stamp;
                             });
        s.composition_bytes -= uint64_t{(*oldest)->width} * (*oldest)->height * 4;
        s.compositions.erase(oldest);
    }
    auto c = std::make_shared<GpuHdComposition>();
    c->signature = std::move(sig);
    c->width = static_cast<uint32_t>(w);
    c->height = static_cast<uint32_t>(h);
    c->pixels.assign(bytes, 0);
    c->mask = mask;
    ++s.composition_builds;
    s.composition_pixels += uint64_t{c->width} * c->height;
    base_layer(*c, q, palette);
    for (size_t i = 0; i < count; ++i)
        if (decoded.slots[i].pixels != nullptr) overlay(*c, q, parts[i], decoded.slots[i], linear);
    c->key = ++gpu_hd_globals().composition_serial | kKeyBit;
    c->stamp = ++s.composition_clock;
    s.compositions.push_back(c);
    s.composition_bytes += bytes;
    return c;
}
