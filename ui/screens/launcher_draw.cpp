/*
 * Turns asset names into paths, fills and clears the shared texture record g_tex, and draws the
 * heading, the elided text and the backdrop straight into ImGui draw lists. Each path goes through
 * asset() before a loader sees it. launcher_textures_load fills g_tex and launcher_textures_free
 * puts it back to its default state. The heading and the backdrop take their colours through g_th,
 * which therefore has to point at a theme first, and the ImGui calls need a frame in progress.
 */
#include "launcher_draw.h"

#include "launcher/launcher_model.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "platform/platform_sdl3.h"

#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

namespace rui {
namespace {

constexpr size_t kTgaHeaderBytes = 18;
constexpr size_t kTgaDepthByte = 16;
constexpr unsigned char kTgaDepth32 = 32;
constexpr int kPadColorKeyTolerance = 24;
constexpr const char* kImageFolder = "assets/img/";
constexpr const char* kDefaultBoxart = "assets/img/boxart.tga";
constexpr const char* kDefaultPad = "pad.tga";
constexpr const char* kDefaultBrand = "brand_mark.tga";
constexpr const char* kCartFiles[kCartTextures] = {
    "cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga", "cart_green.tga"};
constexpr float kEyebrowBarTop = 0.12f;
constexpr float kEyebrowBarBottom = 0.9f;
constexpr float kEyebrowBarWidth = 3.0f;
constexpr float kEyebrowBarRounding = 1.5f;
constexpr float kEyebrowTextIndent = 10.0f;
constexpr float kEyebrowLetterSpacing = 2.2f;
constexpr float kBandSplit = 0.42f;
constexpr float kGlowHeight = 90.0f;
constexpr float kGlowAlpha = 0.1f;
constexpr float kScanlineStep = 3.0f;
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// "C:/x" and "C:\x" count as absolute. "C:" and "C:x" do not, so asset() puts the program's folder
// in front of them.
bool drive_absolute(const std::string& s) {
    constexpr size_t kDriveMin = 3;
    if (s.size() < kDriveMin) return false;
    const char c = s[0];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return letter && s[1] == ':' && (s[2] == '/' || s[2] == '\\');
}

void load_image(LauncherTexture* t, const char* name) {
    launcher_texture_load(t, asset((std::string(kImageFolder) + name).c_str()).c_str());
}

// A byte that cannot start a character (0x80 to 0xBF, or 0xF8 and up) counts as one byte, so a
// walk over malformed text still moves forward.
size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The next character boundary after `p` (never past `end`).
const char* next_char(const char* p, const char* end) {
    const char* n = p + utf8_length(static_cast<unsigned char>(*p));
    // Continuation bytes beyond the length the lead announced are swallowed too, so the result
    // does not land inside a run of them. A character cut short at the end of the text overshoots
    // `end` and is clamped below.
    while (n < end && (static_cast<unsigned char>(*n) & 0xC0) == 0x80)
        ++n;
    return n > end ? end : n;
}

void copy_cut(const char* text, char* out, size_t out_size) {
    std::snprintf(out, out_size, "%s", text);
}

} // namespace

std::string asset(const char* name) {
    std::string s = name ? name : "";
    // Slashes are unified before the absolute test, so a name with a leading backslash is taken as
    // absolute as well. A null name has become an empty one here and yields the bare folder.
    for (char& c : s)
        if (c == '\\') c = '/';
    if (!s.empty() && (s[0] == '/' || drive_absolute(s))) return s;
    std::string folder;
    if (char* base = SDL_GetBasePath()) {
        folder = base;
        SDL_free(base);
    }
    for (char& c : folder)
        if (c == '\\') c = '/';
    // With no folder known, no slash is added: the name then stays relative to the working
    // directory instead of turning into a path from the root.
    if (!s.empty() && !folder.empty() && folder.back() != '/') folder += '/';
    return folder + s;
}

bool tga_is_32_bit(const char* path) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    unsigned char header[kTgaHeaderBytes];
    const size_t got = std::fread(header, 1, sizeof(header), f);
    std::fclose(f);
    // A short file answers false just like one that cannot be opened, and its partly filled header
    // is not read.
    return got == kTgaHeaderBytes && header[kTgaDepthByte] == kTgaDepth32;
}

void launcher_textures_load(const LauncherModel* model) {
    const SystemProfile* profile = model->profile;
    LauncherTextures& t = g_tex;
    // The model has no box-art path of its own; the default picture is used.
    launcher_texture_load(&t.boxart, asset(kDefaultBoxart).c_str());
    const char* pad = profile && profile->picture_plain ? profile->picture_plain : kDefaultPad;
    const std::string pad_path = asset((std::string(kImageFolder) + pad).c_str());
    // A 32-bit file can carry its own alpha channel. Every other depth, and a file that cannot be
    // read, goes to the colour-key loader with the tolerance of 24.
    if (tga_is_32_bit(pad_path.c_str()))
        launcher_texture_load(&t.pad, pad_path.c_str());
    else
        launcher_texture_load_colorkey(&t.pad, pad_path.c_str(), kPadColorKeyTolerance);
    if (profile && profile->picture_analog) load_image(&t.pad_analog, profile->picture_analog);
    if (profile && profile->picture_digital) load_image(&t.pad_digital, profile->picture_digital);
    const char* brand = profile && profile->brand_picture ? profile->brand_picture : kDefaultBrand;
    // An empty brand name in the profile switches the brand picture off, while a null one selects
    // the default file.
    if (brand[0]) load_image(&t.brand, brand);
    // Cartridge and pak pictures are loaded only when the model has at least one pak port;
    // otherwise these entries keep what g_tex already held.
    if (launcher_model_pak_ports(model) > 0) {
        for (int i = 0; i < kCartTextures; ++i)
            load_image(&t.cart[i], kCartFiles[i]);
        load_image(&t.tpak, "tpak_empty.tga");
    }
    load_image(&t.verdict_ok, "verdict_ok.tga");
    load_image(&t.verdict_warn, "verdict_warn.tga");
    load_image(&t.verdict_bad, "verdict_bad.tga");
    load_image(&t.verdict_none, "verdict_none.tga");
    load_image(&t.memcard, "memcard.tga");
}

void launcher_textures_free() {
    LauncherTextures& t = g_tex;
    // The textures are listed by hand, so a new field in LauncherTextures has to be added here
    // too, or the reset below drops its handle without freeing it.
    for (LauncherTexture* x :
         {&t.boxart, &t.pad, &t.pad_analog, &t.pad_digital, &t.brand, &t.verdict_ok,
          &t.verdict_warn, &t.verdict_bad, &t.verdict_none, &t.memcard, &t.wordmark})
        launcher_texture_free(x);
    for (LauncherTexture& c : t.cart)
        launcher_texture_free(&c);
    launcher_texture_free(&t.tpak);
    t = LauncherTextures{};
}

void eyebrow_tracked(const char* label) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 link = theme_u32(g_th->link);
    dl->AddRectFilled(ImVec2(pos.x, pos.y + kEyebrowBarTop * h),
                      ImVec2(pos.x + kEyebrowBarWidth, pos.y + kEyebrowBarBottom * h), link,
                      kEyebrowBarRounding);
    float x = pos.x + kEyebrowTextIndent;
    const char* end = label + std::strlen(label);
    // The label goes out one character at a time, because AddText has no letter spacing. Stepping
    // by whole UTF-8 characters keeps accented letters intact.
    for (const char* p = label; p < end;) {
        const char* n = next_char(p, end);
        dl->AddText(ImVec2(x, pos.y), link, p, n);
        x += ImGui::CalcTextSize(p, n).x + kEyebrowLetterSpacing;
        p = n;
    }
    // AddText does not move the layout cursor, so an invisible item claims the space. Its width
    // includes the 10 pixel indent, which keeps it above zero for an empty label.
    ImGui::InvisibleButton("##eyebrow", ImVec2(x - pos.x, h));
    text_recorder_note(label, false);
    ImGui::Spacing();
}

char* elide_left(const char* text, float max_width, char* out, size_t out_size) {
    if (!out || out_size == 0) return out;
    if (!text) text = "";
    if (ImGui::CalcTextSize(text).x <= max_width) {
        copy_cut(text, out, out_size);
        return out;
    }
    const char* end = text + std::strlen(text);
    if (*text) {
        // Characters are dropped from the front one by one, so the first candidate that fits is
        // also the longest. Widths are measured in the current font.
        for (const char* tail = next_char(text, end); tail < end; tail = next_char(tail, end)) {
            const std::string candidate = std::string(kEllipsis) + tail;
            if (ImGui::CalcTextSize(candidate.c_str()).x <= max_width) {
                copy_cut(candidate.c_str(), out, out_size);
                return out;
            }
        }
    }
    // When not even the last character fits beside it, the ellipsis stands alone, even if it is
    // wider than max_width itself.
    copy_cut(kEllipsis, out, out_size);
    return out;
}

void draw_crt_background(ImVec2 pos, ImVec2 size) {
    const LauncherTheme& th = *g_th;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    const float split = pos.y + kBandSplit * size.y;
    const ImU32 top = theme_u32(th.bg);
    const ImU32 mid = theme_u32(th.bg_alt);
    // The colours run clockwise from the upper left corner, so two equal pairs make a vertical
    // gradient. Both bands have the `mid` colour at the split, which hides the seam.
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, split), top, top, mid, mid);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(pos.x + size.x, pos.y + size.y), mid,
                                mid, top, top);
    const ImU32 glow = theme_u32(th.accent, kGlowAlpha);
    // The same accent at zero alpha lets the glow fade in opacity alone, without shifting towards
    // another colour.
    const ImU32 clear = theme_u32(th.accent, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + kGlowHeight), glow, glow, clear,
                                clear);
    if (!th.scanlines) return;
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImU32 line = theme_u32(th.shadow);
    // Each line is 1 pixel high in a step of 3, leaving 2 pixels clear. The foreground list puts
    // the lines above the windows, whereas the gradients lie behind them.
    for (float y = pos.y; y < pos.y + size.y; y += kScanlineStep)
        fg->AddRectFilled(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y + 1.0f), line);
}

const char* launcher_backend_name() {
    return "Dear ImGui";
}

} // namespace rui
