/*
 * Rebuilds the ImGui font atlas and style for a theme and UI scale. One body font is loaded first,
 * then Japanese and symbol glyphs are merged into it, and colour emoji sprites get reserved
 * rectangles as extra glyphs. The atlas is built next, the sprite pixels are copied into it, and
 * only then is the texture uploaded, since each step needs the result of the one before. The
 * sprites and their pixel size live in shared globals, so a change of scale alone reuses the
 * rendered images.
 */
#include "launcher_fonts.h"

#include "launcher_draw.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_emoji.h"
#include "screens/lobby_emoji.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rui {
namespace {

constexpr int kOversample = 2;
constexpr float kRounding = 0.5f;
constexpr float kChildBorder = 1.0f;
// Glyph ranges, each list ending with 0.
constexpr ImWchar kBodyRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// Each pair is the first and last code point, both included. ImGui keeps the pointer until the
// atlas is built, so these arrays need static lifetime.
constexpr ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF,
                                     0x2460, 0x24FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                     0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

bool s_logged = false;
std::string s_fallback = kFallbackFontPath;
std::string s_cjk_fallback = kCjkFallbackFontPath;

// Tested by opening the file, because ImGui's file loader asserts on a font it cannot open in
// builds with asserts on.
bool readable(const std::string& path) {
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// With `merge` set, the glyphs join the font added last, so a body font must already be in the
// atlas. Returns null when the font cannot be loaded.
ImFont* add_font(const std::string& path, float size, bool merge, bool snap,
                 const ImWchar* ranges) {
    ImFontConfig cfg;
    cfg.OversampleH = kOversample;
    cfg.OversampleV = kOversample;
    cfg.SizePixels = size;
    cfg.MergeMode = merge;
    cfg.PixelSnapH = snap;
    return ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), size, &cfg, ranges);
}

// Renders every sprite again at the new pixel size, within the byte budget.
void render_sprites(int px) {
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& s : g_emoji_sprites) {
        // Old pixels are released even for a sprite that is then skipped or fails to render; it
        // stays not ready and gets no glyph.
        s.ready = false;
        s.rgba.clear();
        s.rgba.shrink_to_fit();
        // The budget is tested before rendering, so the sprite that crosses it is kept and the
        // later ones are skipped.
        if (g_emoji_sprite_bytes > kEmojiSpriteBudget) continue;
        RecompEmojiImage image{};
        if (!recomp_emoji_render(s.text.data(), s.text.size(), px, &image)) continue;
        // Four bytes per pixel: a 16 by 16 sprite takes 1024.
        const size_t bytes = static_cast<size_t>(image.width) * image.height * 4;
        s.rgba.assign(image.pixels, image.pixels + bytes);
        s.width = image.width;
        s.height = image.height;
        s.ready = true;
        recomp_emoji_free(&image);
        g_emoji_sprite_bytes += bytes;
    }
}

// Copies each packed sprite into its rectangle, scaled by whole pixels (nearest neighbour).
void copy_sprites(float scale) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Returns the atlas's own RGBA buffer, which the OpenGL backend reads when it creates the
    // texture. Writing here therefore works only after Build and before the upload.
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!pixels) return;
    for (const EmojiSprite& s : g_emoji_sprites) {
        if (!s.ready || s.rect < 0) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.rect);
        if (!r->IsPacked()) continue;
        for (int y = 0; y < r->Height; ++y) {
            // At scale 2, rows 4 and 5 both read source row 2. The clamp keeps a rounded quotient
            // from reading past the last row.
            const int sy = std::min(static_cast<int>(static_cast<float>(y) / scale), s.height - 1);
            unsigned char* row = pixels + (static_cast<size_t>(r->Y + y) * width + r->X) * 4;
            for (int x = 0; x < r->Width; ++x) {
                const int sx =
                    std::min(static_cast<int>(static_cast<float>(x) / scale), s.width - 1);
                std::memcpy(row + static_cast<size_t>(x) * 4,
                            s.rgba.data() + (static_cast<size_t>(sy) * s.width + sx) * 4, 4);
            }
        }
    }
}

ImGuiStyle themed_style(const LauncherTheme& th) {
    ImGuiStyle style;
    // The dark palette goes in first: it fills the colours not set below and would overwrite them
    // if applied later.
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(th.space_lg, th.space_lg);
    style.WindowRounding = th.radius_window;
    style.ChildRounding = th.radius_window;
    style.ChildBorderSize = kChildBorder;
    style.FrameBorderSize = kChildBorder;
    style.FramePadding = ImVec2(th.space_md, th.space_sm);
    style.ItemSpacing = ImVec2(th.space_md, th.space_sm);
    style.FrameRounding = th.radius_frame;
    style.GrabRounding = th.radius_frame;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = theme_color(th.text);
    c[ImGuiCol_TextDisabled] = theme_color(th.text_muted);
    c[ImGuiCol_WindowBg] = theme_color(th.bg);
    for (ImGuiCol i : {ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_ScrollbarBg})
        c[i] = theme_color(th.panel);
    for (ImGuiCol i : {ImGuiCol_Border, ImGuiCol_Separator, ImGuiCol_ScrollbarGrab})
        c[i] = theme_color(th.border);
    c[ImGuiCol_FrameBg] = theme_color(th.control);
    c[ImGuiCol_Button] = theme_color(th.control);
    for (ImGuiCol i : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered,
                       ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
        c[i] = theme_color(th.control_hover);
    for (ImGuiCol i : {ImGuiCol_CheckMark, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive})
        c[i] = theme_color(th.accent);
    c[ImGuiCol_NavHighlight] = theme_color(th.focus);
    return style;
}

} // namespace

LauncherFontPaths launcher_font_paths() {
    return {asset("assets/fonts/LatoLatin-Regular.ttf"),
            asset("assets/fonts/NotoSansJP-Subset.ttf"),
            asset("assets/fonts/NotoSansSymbols2-Regular.ttf"),
            asset("assets/fonts/OpenMoji-black-glyf.ttf")};
}

void apply_scale(const LauncherTheme* theme, float scale, const LauncherFontPaths& paths,
                 bool upload_texture) {
    const LauncherTheme& th = *theme;
    // Written as a negation so that NaN, which fails every comparison, also becomes 1.
    if (!(scale >= 1.0f)) scale = 1.0f;
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    // Drops the fonts and custom rectangles of the last call, so font pointers and rectangle
    // indices taken from it are no longer valid.
    atlas->Clear();
    const float size = th.font_size * scale;
    // Glyphs are rasterised large and drawn small: font size 16 at scale 1.5 is rasterised at 24
    // and scaled by 1/1.5 back to 16 units, giving sharp text at the same layout size.
    io.FontGlobalScale = 1.0f / scale;

    const bool fallback = readable(s_fallback);
    ImFont* body = nullptr;
    if (readable(paths.body))
        body = add_font(paths.body, size, false, false, kBodyRanges);
    else if (fallback)
        body = add_font(s_fallback, size, false, false, kBodyRanges);
    // Reached when neither file is readable or the chosen one fails to load. ImGui's embedded font
    // then gives the merges below a font to join.
    if (!body) {
        ImFontConfig cfg;
        cfg.SizePixels = size;
        cfg.OversampleH = kOversample;
        cfg.OversampleV = kOversample;
        body = atlas->AddFontDefault(&cfg);
    }
    if (readable(paths.japanese))
        add_font(paths.japanese, size, true, false, atlas->GetGlyphRangesJapanese());
    else if (readable(s_cjk_fallback))
        add_font(s_cjk_fallback, size, true, false, atlas->GetGlyphRangesJapanese());
    if (readable(paths.symbols)) add_font(paths.symbols, size, true, true, kSymbolRanges);
    // Merged after it, the system font draws only the symbols the symbols font lacks (its
    // arrows, which the launcher's texts use), or all of them without it.
    if (fallback) add_font(s_fallback, size, true, true, kSymbolRanges);
    // The emoji outlines lie above U+FFFF, beyond this ImGui's 16-bit characters: not added.

    const int px = static_cast<int>(th.font_size + kRounding);
    // The size comes from the theme without the scale: 17.6 rounds to 18 at any scale, and
    // copy_sprites does the enlarging.
    if (px != g_emoji_px) render_sprites(px);
    bool any_rect = false;
    for (EmojiSprite& s : g_emoji_sprites) {
        // Clear made the old index meaningless, and -1 tells copy_sprites to skip a sprite that
        // gets no rectangle this time.
        s.rect = -1;
        if (!s.ready || !body) continue;
        const auto w = static_cast<int>(static_cast<float>(s.width) * scale);
        const auto h = static_cast<int>(static_cast<float>(s.height) * scale);
        // Must come before Build, which packs the rectangles. The advance adds one unit of space
        // after the sprite, and the offset centres it in the line: a 12-high sprite at font size
        // 16 moves down (16 - 12) * 0.5 = 2 units, times the scale.
        s.rect = atlas->AddCustomRectFontGlyph(
            body, static_cast<ImWchar>(s.glyph), w, h, static_cast<float>(s.width + 1) * scale,
            ImVec2(0.0f, (th.font_size - static_cast<float>(s.height)) * 0.5f * scale));
        any_rect = true;
    }
    atlas->Build();
    if (any_rect) copy_sprites(scale);
    g_emoji_atlas_dirty = false;
    if (!s_logged) {
        s_logged = true;
        std::fprintf(stderr, "[rui] color emoji backend: %s; flags: %s\n",
                     recomp_emoji_backend_name(),
                     recomp_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    // Replaces the backend's old texture with the new atlas. Both calls need a current OpenGL
    // context and a started backend; with false, only the atlas in memory is rebuilt.
    if (upload_texture) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    // The style is replaced whole, so repeated calls do not add up. Its sizes are left unscaled,
    // in the same units as the text after FontGlobalScale.
    ImGui::GetStyle() = themed_style(th);
}

// Null restores the default path. The change shows at the next apply_scale, which tests the path
// again.
void fonts_set_fallback_path_for_test(const char* path) {
    s_fallback = path ? path : kFallbackFontPath;
}

void fonts_set_cjk_fallback_path_for_test(const char* path) {
    s_cjk_fallback = path ? path : kCjkFallbackFontPath;
}

// Also resets the shared emoji sprites, and lets the backend line be logged once more.
void fonts_reset_for_test() {
    s_logged = false;
    s_fallback = kFallbackFontPath;
    s_cjk_fallback = kCjkFallbackFontPath;
    emoji_sprites_reset_for_test();
}

} // namespace rui
