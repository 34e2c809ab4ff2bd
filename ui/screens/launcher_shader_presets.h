// The display panel's Shader row: the post-processing presets found under "assets/shaders"
// (rescanned whenever the row is drawn, so dropped-in presets appear without a restart), any GLSL
// file chosen with the file picker, or none.
#pragma once

#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

namespace rui {

struct ShaderPresetEntry {
    std::string label; // the name shown in the list
    std::string path;  // the preset's full path, '/' as separator
};

// Every ".glsl" and ".glslp" file below `root` (extension in any case) outside folders and files
// whose name starts with '.' or '_', labelled from its relative path in title case, sorted by
// label. A missing root or a walk error only shortens the list.
std::vector<ShaderPresetEntry> shader_scan(const std::string& root);
// Rebuilds the row's preset list from the program's "assets/shaders".
void refresh_shader_presets();
// True when the stored model path names the same file as the preset (directly or as an asset
// path); false for an empty model path or any file-system error.
bool shader_path_matches(const std::string& preset_path, const char* model_path);
// The path stored for a picked preset: relative to the working folder (to "assets/shaders" for
// the SNES), '/' as separator; the full path when no relative form exists.
std::string shader_stored_path(const LauncherModel* model, const std::string& preset_path);
void draw_shader_row(LauncherModel* model, const LauncherTheme* theme);

} // namespace rui
