// The launcher's font atlas and style: one merged font (body, Japanese from the bundle or the
// system, symbols) rasterised for the display scale, colour emoji as coloured custom glyphs, and
// the ImGui style derived from the console's theme.
#pragma once

#include <string>

struct LauncherTheme;

namespace rui {

// The font files of one launcher run, resolved once.
struct LauncherFontPaths {
    std::string body;
    std::string japanese;
    std::string symbols;
    std::string emoji;
};

// The system font used when the body font file is missing, and for the symbols the symbols font
// lacks (all of them when it is missing).
inline constexpr const char* kFallbackFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The system's Japanese font (Debian's fonts-noto-cjk; face 0 of the collection is Japanese),
// merged in when no Japanese font is bundled.
inline constexpr const char* kCjkFallbackFontPath =
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The four font paths under the program's asset folder.
LauncherFontPaths launcher_font_paths();
// Rebuilds the atlas, the emoji glyphs and the style for `scale` (at least 1). With
// `upload_texture` the OpenGL back end's font texture is recreated (the back end must be alive).
void apply_scale(const LauncherTheme* theme, float scale, const LauncherFontPaths& paths,
                 bool upload_texture);
// Tests: the system fonts' paths (null: the default again) and the once-per-process log line.
void fonts_set_fallback_path_for_test(const char* path);
void fonts_set_cjk_fallback_path_for_test(const char* path);
void fonts_reset_for_test();

} // namespace rui
