/*
 * Collects the GLSL presets below the shader folder into one shared list and draws the row that
 * picks among them. Each draw rescans the folder, then compares the model's stored path with the
 * list as files, not as text, to find the label to show. A pick travels the other way: the
 * preset's full path is turned into its stored form and handed to the model. A refresh replaces
 * the whole list, so no reference into it may be held across one.
 */
#include "launcher_shader_presets.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_pick.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace rui {
namespace {

constexpr const char* kShaderFolder = "assets/shaders";
constexpr float kBrowseWidth = 78.0f;
constexpr float kFolderWidth = 72.0f;
constexpr float kClearWidth = 64.0f;
constexpr float kButtonHeight = 30.0f;
constexpr float kMinComboWidth = 120.0f;
constexpr int kRowButtons = 3;

std::vector<ShaderPresetEntry> g_presets;

// Path text has backslashes on Windows; one separator keeps stored paths alike and lets
// preset_label look for '/' alone.
std::string slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "crt/royale-fast" reads "Crt Royale Fast".
std::string preset_label(const fs::path& relative) {
    fs::path stem = relative;
    // Drops just the last extension: "crt.v2.glsl" keeps "crt.v2".
    stem.replace_extension();
    std::string label = slashes(stem.string());
    for (char& c : label)
        if (c == '_' || c == '-' || c == '/') c = ' ';
    bool start = true;
    for (char& c : label) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        // The other letters of a word keep their case: "my_CRT" becomes "My CRT".
        if (!space && start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        start = space;
    }
    return label;
}

// Tests the file name as well as the folders. The path must be relative to the root, or a dot
// folder above the root would hide every preset.
bool hidden_part(const fs::path& relative) {
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        if (!name.empty() && (name[0] == '.' || name[0] == '_')) return true;
    }
    return false;
}

bool same_file(const fs::path& a, const fs::path& b) {
    // The comparison needs existing files; a failed lookup lands in `ec` and counts as no match
    // instead of throwing.
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

const std::string& shader_root() {
    static const std::string root = asset(kShaderFolder);
    return root;
}

const char* tr(const char* english) {
    return launcher_i18n_text(english);
}

} // namespace

std::vector<ShaderPresetEntry> shader_scan(const std::string& root) {
    std::vector<ShaderPresetEntry> out;
    std::error_code ec;
    if (!fs::exists(root, ec) || ec) return out;
    fs::recursive_directory_iterator it(root, ec);
    // A failed increment ends the walk and keeps what was found so far, while a failed type check
    // or relative path skips just that entry.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind) || kind) continue;
        const std::string ext = lower(it->path().extension().string());
        if (ext != ".glsl" && ext != ".glslp") continue;
        std::error_code rel_ec;
        const fs::path relative = fs::relative(it->path(), root, rel_ec);
        if (rel_ec || relative.empty() || hidden_part(relative)) continue;
        out.push_back({preset_label(relative), slashes(it->path().string())});
    }
    // Labels can tie ("a_b.glsl" and "a-b.glsl" both read "A B"); the order between them is then
    // unspecified.
    std::sort(out.begin(), out.end(), [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) {
        return a.label < b.label;
    });
    return out;
}

void refresh_shader_presets() {
    g_presets = shader_scan(shader_root());
}

bool shader_path_matches(const std::string& preset_path, const char* model_path) {
    if (!model_path || !model_path[0]) return false;
    // The stored text is tried as it stands first, so a relative one is taken from the working
    // folder, and then resolved through asset().
    return same_file(preset_path, model_path) || same_file(preset_path, asset(model_path));
}

std::string shader_stored_path(const LauncherModel* m, const std::string& preset_path) {
    const bool snes = m->console_name && std::strcmp(m->console_name, "SUPER NINTENDO") == 0;
    std::error_code ec;
    fs::path relative;
    if (snes) {
        relative = fs::relative(preset_path, shader_root(), ec);
        // A preset at "crt/a.glsl" below the root is stored as "assets/shaders/crt/a.glsl",
        // wherever the root itself lies.
        if (!ec && !relative.empty()) relative = fs::path(kShaderFolder) / relative;
    } else {
        relative = fs::relative(preset_path, fs::current_path(ec), ec);
    }
    // Paths on two Windows drives, for example, have no relative form and leave this empty.
    if (ec || relative.empty()) return preset_path;
    return slashes(relative.string());
}

void draw_shader_row(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || m->offer_shader != 1) return;
    const char* path = m->settings.shader_path;
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(theme->text_muted), tr("Shader"));
    ImGui::SameLine(0.0f, theme->space_md);
    refresh_shader_presets();
    // A non-empty path counts as custom until a listed preset turns out to be the same file.
    std::string preview = path[0] ? tr("Custom") : tr("None");
    for (const ShaderPresetEntry& e : g_presets)
        if (shader_path_matches(e.path, path)) {
            preview = e.label;
            break;
        }
    const bool custom = path[0] && preview == tr("Custom");
    // With 500 px free and a space_sm of 8 the combo gets 500 - 78 - 72 - 64 - 24 = 262; with 300
    // free the result is 62 and the minimum of 120 wins.
    const float combo_w =
        std::max(kMinComboWidth, ImGui::GetContentRegionAvail().x - kBrowseWidth - kFolderWidth -
                                     kClearWidth - kRowButtons * theme->space_sm);
    ImGui::SetNextItemWidth(combo_w);
    if (ui_combo_begin("##shader_preset", preview.c_str())) {
        refresh_shader_presets();
        if (ui_selectable(tr("None"), !path[0])) launcher_model_clear_shader_path(m);
        for (size_t i = 0; i < g_presets.size(); ++i) {
            const ShaderPresetEntry& e = g_presets[i];
            // Equal labels would give equal ImGui ids; the index keeps the entries apart.
            ImGui::PushID(static_cast<int>(i));
            if (ui_data_selectable(e.label.c_str(), shader_path_matches(e.path, path)))
                launcher_model_set_shader_path(m, shader_stored_path(m, e.path).c_str());
            if (hovered_after_delay()) ui_tooltip(e.path.c_str());
            ImGui::PopID();
        }
        // Shows the current choice when it lies outside the list; disabled, as there is nothing to
        // pick.
        if (custom) ui_selectable(tr("Custom"), true, ImGuiSelectableFlags_Disabled);
        ImGui::EndCombo();
    }
    if (path[0] && hovered_after_delay()) ui_tooltip(path);
    ImGui::SameLine(0.0f, theme->space_sm);
    if (ui_button(tr("Browse"), ImVec2(kBrowseWidth, kButtonHeight)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char* chosen) {
                         // A null choice changes nothing. A chosen path goes to the model as
                         // given, without passing through shader_stored_path.
                         if (chosen) launcher_model_set_shader_path(m, chosen);
                     });
    ImGui::SameLine(0.0f, theme->space_sm);
    // Dear ImGui 1.86 has no hook for opening a folder: the button only makes sure it exists.
    if (ui_button(tr("Folder"), ImVec2(kFolderWidth, kButtonHeight))) {
        std::error_code ec;
        fs::create_directories(shader_root(), ec);
    }
    if (hovered_after_delay()) ui_tooltip("Open assets/shaders to add presets.");
    ImGui::SameLine(0.0f, theme->space_sm);
    ImGui::BeginDisabled(!path[0]);
    if (ui_button(tr("Clear"), ImVec2(kClearWidth, kButtonHeight)))
        launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
}

} // namespace rui
