#include "gpu_gp0_fixtures.h"

#include <cstdio>

#include "psx/gpu/gpu.h"

namespace {

constexpr uint16_t kRed = 0x001F;

std::map<std::pair<int, int>, uint16_t> pixels(std::initializer_list<std::pair<int, int>> at,
                                               uint16_t word) {
    std::map<std::pair<int, int>, uint16_t> out;
    for (auto p : at)
        out[p] = word;
    return out;
}

// Textures of the flip and modulation cases, uploaded by GP0(A0h): 15-bit texels in texture page
// 8 (VRAM column 512), 8-bit ones in page 9, 4-bit ones in page 10, all from row 0, 16x16 texels
// each; one 256-entry CLUT in row 480 with entry k = k + 1 (so no texel is the transparent 0).
constexpr int kClutY = 480;
constexpr uint32_t kClutWord = static_cast<uint32_t>(kClutY) << 22; // CLUT field: Y in bits 22-30
constexpr int kTexSide = 16;

enum class Depth { k4 = 0, k8 = 1, k15 = 2 };

int page_of(Depth d) {
    return d == Depth::k15 ? 8 : d == Depth::k8 ? 9 : 10;
}

// The 15-bit word a texel (u, v) of each test texture finally gives (through the CLUT for 4 and
// 8 bits), chosen so that neighbouring texels and both flip directions differ.
uint16_t texel_word(Depth d, int u, int v) {
    switch (d) {
    case Depth::k15:
        return static_cast<uint16_t>(1 + u + 32 * v);
    case Depth::k8:
        return static_cast<uint16_t>(1 + u + 16 * v);
    default:
        return static_cast<uint16_t>(1 + ((u + 7 * v) & 15));
    }
}

void push_upload(std::vector<uint32_t>* out, int x, int y, const std::vector<uint16_t>& px,
                 int width) {
    const int height = static_cast<int>(px.size()) / width;
    out->insert(out->end(), {0xA0000000u, static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x),
                             static_cast<uint32_t>(height) << 16 | static_cast<uint32_t>(width)});
    for (size_t k = 0; k < px.size(); k += 2)
        out->push_back(px[k] | static_cast<uint32_t>(px[k + 1]) << 16);
}

// The CLUT and the texture of depth d in its page.
void push_texture(std::vector<uint32_t>* out, Depth d) {
    std::vector<uint16_t> clut(256);
    for (int k = 0; k < 256; ++k)
        clut[static_cast<size_t>(k)] = static_cast<uint16_t>(k + 1);
    push_upload(out, 0, kClutY, clut, 256);
    const int per_pixel = d == Depth::k15 ? 1 : d == Depth::k8 ? 2 : 4;
    const int width = kTexSide / per_pixel;
    std::vector<uint16_t> px;
    for (int v = 0; v < kTexSide; ++v)
        for (int col = 0; col < width; ++col) {
            uint16_t word = 0;
            for (int k = 0; k < per_pixel; ++k) {
                const int u = col * per_pixel + k;
                // The CLUT index is the final word minus one.
                const int value = d == Depth::k15 ? texel_word(d, u, v) : texel_word(d, u, v) - 1;
                word = static_cast<uint16_t>(word | value << (16 / per_pixel * k));
            }
            px.push_back(word);
        }
    push_upload(out, page_of(d) * 64, 0, px, width);
}

uint32_t draw_mode(Depth d, bool flip_x, bool flip_y) {
    return 0xE1000000u | static_cast<uint32_t>(page_of(d)) | static_cast<uint32_t>(d) << 7 |
           (flip_x ? 1u << 12 : 0u) | (flip_y ? 1u << 13 : 0u);
}

// A raw 16x16 textured rectangle (GP0 7Dh) at (x, y) from texel (u, v).
void push_sprite(std::vector<uint32_t>* out, int x, int y, int u, int v) {
    out->insert(out->end(), {0x7D000000u, static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x),
                             kClutWord | static_cast<uint32_t>(v) << 8 | static_cast<uint32_t>(u)});
}

// The texel column j of a textured rectangle from u samples before the page wraps it: u + j, or
// u + 1 - j flipped in X; row i from v samples v + i, or v - i flipped in Y.
int rect_texel_u(int u, int j, bool flip_x) {
    return flip_x ? u + 1 - j : u + j;
}

int rect_texel_v(int v, int i, bool flip_y) {
    return flip_y ? v - i : v + i;
}

// The words a 16x16 sprite at (x, y) from (u, v) must leave: its texels wrapped to 0-255 and then
// through the texture window mask.
std::map<std::pair<int, int>, uint16_t> sprite_words(Depth d, int x, int y, int u, int v,
                                                     bool flip_x, bool flip_y, int window_mask) {
    std::map<std::pair<int, int>, uint16_t> out;
    for (int i = 0; i < kTexSide; ++i)
        for (int j = 0; j < kTexSide; ++j) {
            const int tu = (rect_texel_u(u, j, flip_x) & 0xFF) & window_mask;
            const int tv = (rect_texel_v(v, i, flip_y) & 0xFF) & window_mask;
            out[{x + j, y + i}] = texel_word(d, tu, tv);
        }
    return out;
}

void add_flip_cases(std::vector<Gp0Case>* c) {
    constexpr int kAt = 4; // sprites are drawn at (4, 4), inside a 24x24 checked region
    const struct {
        Depth depth;
        const char* name;
    } depths[] = {{Depth::k4, "4bit"}, {Depth::k8, "8bit"}, {Depth::k15, "15bit"}};
    const struct {
        bool x, y;
        const char* name;
    } flips[] = {{true, false, "x"}, {false, true, "y"}, {true, true, "xy"}};
    for (const auto& d : depths)
        for (const auto& f : flips) {
            Gp0Case k{
                std::string("textured_rect_flip_") + f.name + "_" + d.name, {}, 0, 0, 24, 24, {}};
            push_texture(&k.words, d.depth);
            k.words.push_back(draw_mode(d.depth, f.x, f.y));
            // Flipped to start at the last texel (in X one before it), the sprite shows the whole
            // texture mirrored.
            const int u = f.x ? kTexSide - 2 : 0, v = f.y ? kTexSide - 1 : 0;
            push_sprite(&k.words, kAt, kAt, u, v);
            k.expected = sprite_words(d.depth, kAt, kAt, u, v, f.x, f.y, 0xFF);
            c->push_back(k);
        }
    {
        // From u = 255 a 15-bit sprite flipped in X samples texel 0 in its first column (u + 1
        // wraps to the page's first texel), then 255, 254 .. 241, the page's empty (transparent)
        // texels beyond the test texture.
        Gp0Case k{"textured_rect_flip_x_wraps_to_the_first_texel", {}, 0, 0, 24, 24, {}};
        push_texture(&k.words, Depth::k15);
        k.words.push_back(draw_mode(Depth::k15, true, false));
        push_sprite(&k.words, kAt, kAt, 255, 0);
        for (int i = 0; i < kTexSide; ++i)
            k.expected[{kAt, kAt + i}] = texel_word(Depth::k15, 0, i);
        c->push_back(k);
    }
    {
        // A 16-texel window (mask 1Eh, offset 0): from u = 3, v = 5 the flipped columns run
        // 4, 3, 2, 1, 0, then 255 -> 15, 254 -> 14 ... and the rows 5, 4 .. 0, 255 -> 15 ...
        Gp0Case k{"textured_rect_flip_inside_texture_window", {}, 0, 0, 24, 24, {}};
        push_texture(&k.words, Depth::k15);
        k.words.push_back(0xE2000000u | 0x1Eu | 0x1Eu << 5);
        k.words.push_back(draw_mode(Depth::k15, true, true));
        push_sprite(&k.words, kAt, kAt, 3, 5);
        k.expected = sprite_words(Depth::k15, kAt, kAt, 3, 5, true, true, kTexSide - 1);
        c->push_back(k);
    }
    {
        // A textured polygon's texpage attribute sets the page but leaves the flips: the sprite
        // after a raw 15-bit triangle (drawn at row 40, outside the checked region) stays
        // flipped in X.
        Gp0Case k{"textured_rect_flip_kept_after_polygon_texpage", {}, 0, 0, 24, 24, {}};
        push_texture(&k.words, Depth::k15);
        k.words.push_back(draw_mode(Depth::k15, true, false));
        const uint32_t page = static_cast<uint32_t>(page_of(Depth::k15)) | 2u << 7;
        k.words.insert(k.words.end(),
                       {0x25808080u, 40u << 16, 0u, 40u << 16 | 4u, page << 16, 44u << 16, 0u});
        push_sprite(&k.words, kAt, kAt, kTexSide - 2, 0);
        k.expected = sprite_words(Depth::k15, kAt, kAt, kTexSide - 2, 0, true, false, 0xFF);
        c->push_back(k);
    }
    {
        // GP1(00) resets the draw mode with its flips: texture page 0, 4-bit texels. The draw
        // area is opened again by GP0 words.
        Gp0Case k{"gp1_reset_clears_textured_rect_flips", {}, 64, 0, 24, 24, {}};
        push_texture(&k.words, Depth::k4);
        std::vector<uint16_t> page0(4 * kTexSide);
        for (int v = 0; v < kTexSide; ++v)
            for (int col = 0; col < 4; ++col)
                for (int n = 0; n < 4; ++n)
                    page0[static_cast<size_t>(v * 4 + col)] |= static_cast<uint16_t>(
                        (texel_word(Depth::k4, col * 4 + n, v) - 1) << (4 * n));
        push_upload(&k.words, 0, 32, page0, 4);
        k.words.push_back(draw_mode(Depth::k4, true, true));
        k.gp1.push_back({k.words.size(), 0x00000000});
        k.words.insert(k.words.end(), {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u});
        push_sprite(&k.words, 68, 4, 0, 32);
        // Page 0 rows 32-47 hold the 4-bit texture of rows 0-15.
        for (const auto& [at, word] : sprite_words(Depth::k4, 68, 4, 0, 0, false, false, 0xFF))
            k.expected[at] = word;
        c->push_back(k);
    }
}

// Variable-size flipped rectangles (GP0 65h) of odd widths and heights from odd texel offsets,
// at odd positions through an odd draw offset, the first columns cut by the draw area: pixel
// (j, i) of the rectangle samples (u + 1 - j, v - i) where flipped, wrapped to 0-255, whatever
// the cut.
void add_odd_flip_cases(std::vector<Gp0Case>* c) {
    const struct {
        int w, h, u, v;
        bool fx, fy;
    } rects[] = {{1, 1, 7, 3, true, true},   {3, 5, 1, 9, true, false},
                 {7, 3, 13, 0, false, true}, {13, 9, 5, 11, true, true},
                 {17, 1, 0, 0, true, true},  {5, 17, 200, 3, true, true}};
    constexpr int kOffX = 3, kOffY = 1, kX = 2, kY = 4, kCutLeft = 6;
    for (const auto& r : rects) {
        Gp0Case k{"textured_rect_flip_odd_" + std::to_string(r.w) + "x" + std::to_string(r.h) +
                      "_from_" + std::to_string(r.u) + "_" + std::to_string(r.v),
                  {},
                  0,
                  0,
                  32,
                  32,
                  {}};
        push_texture(&k.words, Depth::k15);
        k.words.push_back(draw_mode(Depth::k15, r.fx, r.fy));
        k.words.insert(k.words.end(),
                       {0xE3000000u | kCutLeft, 0xE5000000u | kOffY << 11 | kOffX, 0x65000000u,
                        static_cast<uint32_t>(kY) << 16 | static_cast<uint32_t>(kX),
                        kClutWord | static_cast<uint32_t>(r.v) << 8 | static_cast<uint32_t>(r.u),
                        static_cast<uint32_t>(r.h) << 16 | static_cast<uint32_t>(r.w)});
        for (int i = 0; i < r.h; ++i)
            for (int j = 0; j < r.w; ++j) {
                const int x = kX + kOffX + j, y = kY + kOffY + i;
                if (x < kCutLeft) continue;
                const int tu = rect_texel_u(r.u, j, r.fx) & 0xFF;
                const int tv = rect_texel_v(r.v, i, r.fy) & 0xFF;
                // Texels outside the 16x16 test texture are the page's empty (transparent) ones.
                if (tu < kTexSide && tv < kTexSide)
                    k.expected[{x, y}] = texel_word(Depth::k15, tu, tv);
            }
        c->push_back(k);
    }
}

// A 15-bit texture in page 8 whose texel (u, v) names itself (u in bits 0-7, v in 8-13, bit 15
// set), for the exact-texel cases; rows 0-63.
constexpr int kNamingRows = 64;

void push_naming_texture(std::vector<uint32_t>* out) {
    std::vector<uint16_t> px(256 * kNamingRows);
    for (int v = 0; v < kNamingRows; ++v)
        for (int u = 0; u < 256; ++u)
            px[static_cast<size_t>(v * 256 + u)] = static_cast<uint16_t>(0x8000 | v << 8 | u);
    push_upload(out, 512, 0, px, 256);
}

uint32_t vertex(int x, int y) {
    return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
}

uint32_t texcoord(int u, int v) {
    return static_cast<uint32_t>(v) << 8 | static_cast<uint32_t>(u);
}

constexpr uint32_t kNamingPage = (8u | 2u << 7) << 16;

// Exact affine texture coordinates sample exact texels: a raw textured triangle stretched down
// (v = 63 (y - 300) / 199) whose u is exactly x + 24 shows texel 56 in its left column on every
// row (checked over columns 30-39 of rows 300-479, all inside its right edge, which runs through
// whole pixel corners so that both back ends cover the same pixels); and sheared,
// stretched quads of every width 0-255 drawn as two triangles, two rows each, with u exactly
// x - 8 - (y - y0) and v = 5 (y - y0) / 2.
void add_exact_texel_cases(std::vector<Gp0Case>* c) {
    {
        Gp0Case k{"textured_triangle_exact_affine_texels", {}, 30, 300, 10, 180, {}};
        push_naming_texture(&k.words);
        k.words.insert(k.words.end(),
                       {0x25000000u, vertex(32, 300), texcoord(56, 0), vertex(231, 300),
                        kNamingPage | texcoord(255, 0), vertex(32, 499), texcoord(56, 63)});
        for (int y = 300; y < 480; ++y)
            for (int x = 32; x < 40; ++x)
                k.expected[{x, y}] =
                    static_cast<uint16_t>(0x8000 | (63 * (y - 300) / 199) << 8 | (x + 24));
        c->push_back(k);
    }
    Gp0Case k{"textured_quads_of_every_width_exact_texels", {}, 0, 0, 8 + 2 + 256, 512, {}};
    push_naming_texture(&k.words);
    constexpr int kX = 8, kH = 2, kVh = 5;
    for (int w = 0; w < 256; ++w) {
        const int y0 = kH * w;
        k.words.insert(k.words.end(),
                       {0x2D000000u, vertex(kX, y0), texcoord(0, 0), vertex(kX + w, y0),
                        kNamingPage | texcoord(w, 0), vertex(kX + kH, y0 + kH), texcoord(0, kVh),
                        vertex(kX + kH + w, y0 + kH), texcoord(w, kVh)});
        for (int dy = 0; dy < kH; ++dy)
            for (int j = 0; j < w; ++j)
                k.expected[{kX + dy + j, y0 + dy}] =
                    static_cast<uint16_t>(0x8000 | (kVh * dy / kH) << 8 | j);
    }
    c->push_back(k);
}

// A white 15-bit texture, then a flat textured quad 2Ch or a textured rectangle 7Ch of colour
// 404040h (half brightness: 15 per channel) at (32, 8), then an axis-aligned Gouraud-textured
// quad 3Ch with every vertex 000080h at (8, 8): red 31 * 80h / 80h, green and blue 0.
void add_gouraud_quad_cases(std::vector<Gp0Case>* c) {
    constexpr uint16_t kGrey = 0x3DEF;
    constexpr int kSide = 8;
    const uint32_t page = (8u | 2u << 7) << 16;
    const struct {
        const char* name;
        std::vector<uint32_t> before;
        bool grey;
    } kinds[] = {
        {"gouraud_textured_quad_after_power_on", {}, false},
        {"gouraud_textured_quad_after_flat_textured_quad",
         {0x2C404040, 8u << 16 | 32u, 0, 8u << 16 | 40u, page | 8u, 16u << 16 | 32u, 8u << 8,
          16u << 16 | 40u, 8u << 8 | 8u},
         true},
        {"gouraud_textured_quad_after_textured_rect",
         {0xE1000000u | 8u | 2u << 7, 0x64404040, 8u << 16 | 32u, 0, 8u << 16 | 8u},
         true},
    };
    for (const auto& kind : kinds) {
        Gp0Case k{kind.name, {}, 0, 0, 48, 24, {}};
        push_upload(&k.words, 512, 0, std::vector<uint16_t>(kTexSide * kTexSide, 0x7FFF), kTexSide);
        k.words.insert(k.words.end(), kind.before.begin(), kind.before.end());
        k.words.insert(k.words.end(),
                       {0x3C000080, 8u << 16 | 8u, 0, 0x000080, 8u << 16 | 16u, page | 8u, 0x000080,
                        16u << 16 | 8u, 8u << 8, 0x000080, 16u << 16 | 16u, 8u << 8 | 8u});
        for (int y = 8; y < 8 + kSide; ++y)
            for (int x = 8; x < 8 + kSide; ++x) {
                k.expected[{x, y}] = kRed;
                if (kind.grey) k.expected[{x + 24, y}] = kGrey;
            }
        c->push_back(k);
    }
}

std::vector<Gp0Case> build_cases() {
    std::vector<Gp0Case> c;
    c.push_back(
        {"flat_triangle",
         {0x200000FF, 0x00000000, 0x00000004, 0x00040000},
         0,
         0,
         6,
         6,
         pixels({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {0, 3}},
                kRed)});
    c.push_back({"mono_line",
                 {0x400000FF, 0x00000000, 0x00010003},
                 0,
                 0,
                 5,
                 3,
                 pixels({{0, 0}, {1, 0}, {2, 1}, {3, 1}}, kRed)});
    c.push_back({"shaded_line_black_to_red",
                 {0x50000000, 0x00000000, 0x000000FF, 0x00000004},
                 0,
                 0,
                 6,
                 1,
                 {{{0, 0}, 0}, {{1, 0}, 7}, {{2, 0}, 15}, {{3, 0}, 23}, {{4, 0}, 31}}});
    c.push_back({"draw_offset_moves_rectangle",
                 {0xE5000000 | 2u << 11 | 3u, 0x600000FF, 0x00000000, 0x00010002, 0xE5000000},
                 0,
                 0,
                 6,
                 4,
                 pixels({{3, 2}, {4, 2}}, kRed)});
    c.push_back({"fixed_size_dot", {0x680000FF, 0x00050006}, 4, 3, 4, 4, pixels({{6, 5}}, kRed)});
    c.push_back({"monochrome_polyline_terminator_after_two",
                 {0x480000FF, 0x00000000, 0x00000002, 0x55555555},
                 0,
                 0,
                 4,
                 2,
                 pixels({{0, 0}, {1, 0}, {2, 0}}, kRed)});
    // Right after the first vertex a terminator-shaped word is the second vertex (0, 0).
    c.push_back({"monochrome_polyline_early_terminator_is_vertex",
                 {0x480000FF, 0x00000002, 0x50005000, 0x55555555},
                 0,
                 0,
                 4,
                 1,
                 pixels({{0, 0}, {1, 0}, {2, 0}}, kRed)});
    // In a shaded polyline only a colour position after the second vertex can end it.
    c.push_back({"shaded_polyline_terminator_in_colour_slot",
                 {0x580000FF, 0x00000000, 0x000000FF, 0x00000002, 0x55555555, 0x00000000},
                 0,
                 0,
                 4,
                 1,
                 pixels({{0, 0}, {1, 0}, {2, 0}}, kRed)});
    // A raw textured triangle takes its 15-bit page from its second texture word; texels of
    // rows 21-23 are 0 and leave the background.
    c.push_back(
        {"textured_triangle_page_from_packet",
         {0xA0000000, 20u << 16 | 192u, 1u << 16 | 4u, 0x00020001, 0x00040003, 0x25808080,
          0x00000000, 20u << 8, 0x00000004, 0x103u << 16 | 20u << 8 | 4u, 0x00040000, 24u << 8},
         0,
         0,
         6,
         5,
         {{{0, 0}, 1}, {{1, 0}, 2}, {{2, 0}, 3}, {{3, 0}, 4}}});
    c.push_back({"vram_copy",
                 {0xA0000000, 0x00000000, 0x00010002, 0x00020001, 0x80000000, 0x00000000,
                  0x00030004, 0x00010002},
                 0,
                 0,
                 8,
                 4,
                 {{{0, 0}, 1}, {{1, 0}, 2}, {{4, 3}, 1}, {{5, 3}, 2}}});
    // Texel 0 is transparent: a raw 15-bit textured rectangle over texels 0 and 5, drawn on a
    // red fill, leaves red where texel 0 falls.
    c.push_back({"texel_zero_not_written",
                 {0x020000FF, 32u, 1u << 16 | 16u, 0xA0000000, 20u << 16 | 192u, 1u << 16 | 2u,
                  0x00050000, 0xE1000000 | 3u | 2u << 7, 0x65808080, 40u, 20u << 8, 1u << 16 | 2u},
                 40,
                 0,
                 3,
                 1,
                 {{{40, 0}, kRed}, {{41, 0}, 5}, {{42, 0}, kRed}}});
    {
        // Blend mode 2 (background minus foreground) clamps at 0: red 10 minus 15.
        Gp0Case sub{
            "subtractive_blend_clamps",
            {0x02000050, 48u, 1u << 16 | 1u, 0xE1000000 | 2u << 5, 0x6200007F, 48u, 1u << 16 | 1u},
            48,
            0,
            17,
            1,
            {}};
        for (int x = 49; x < 64; ++x)
            sub.expected[{x, 0}] = 10;
        c.push_back(sub);
    }
    add_flip_cases(&c);
    add_odd_flip_cases(&c);
    add_exact_texel_cases(&c);
    add_gouraud_quad_cases(&c);
    return c;
}

} // namespace

const std::vector<Gp0Case>& gpu_gp0_fixtures() {
    static const std::vector<Gp0Case> all = build_cases();
    return all;
}

void gpu_gp0_fixture_send(const Gp0Case& c) {
    auto gp1 = c.gp1.begin();
    for (size_t k = 0; k < c.words.size(); ++k) {
        for (; gp1 != c.gp1.end() && gp1->first == k; ++gp1)
            gpu_write_gp1(gp1->second);
        gpu_write_gp0(c.words[k]);
    }
}

std::string gpu_gp0_fixture_mismatches(const Gp0Case& c, uint16_t (*read)(int x, int y)) {
    std::string mismatches;
    for (int y = c.y0; y < c.y0 + c.h; ++y)
        for (int x = c.x0; x < c.x0 + c.w; ++x) {
            auto it = c.expected.find({x, y});
            const uint16_t want = it == c.expected.end() ? 0 : it->second;
            const uint16_t got = read(x, y);
            if (got != want) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d,%d) got 0x%04X want 0x%04X\n", x, y, got,
                              want);
                mismatches += line;
            }
        }
    return mismatches;
}
