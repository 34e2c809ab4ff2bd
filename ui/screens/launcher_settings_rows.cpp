/*
 * Lays out settings rows in Dear ImGui's immediate mode and keeps no state of its own between
 * frames. A row first measures its widest translated choice, turns that into a control width while
 * the cursor is still at the row's start, lets row_label_right draw the label and place the
 * cursor, and only then draws the control. Results go back as return values, through the cycle
 * function or through a stored callback. Several helpers read the shared theme g_th instead of a
 * parameter, so it must be set before they run.
 */
#include "launcher_settings_rows.h"

#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_pick.h"

#include <algorithm>
#include <cstring>

namespace rui {
namespace {

constexpr float kFolderGap = 14.0f;
constexpr float kHelpGap = 6.0f;
constexpr float kHelpWrap = 360.0f;
constexpr float kBrowseWidth = 78.0f;
// The folder text is not cut below this width when a Browse button shares the row.
constexpr float kMinFolderWidth = 50.0f;
constexpr size_t kFolderTextBytes = 192;

struct LabelTooltip {
    const char* label;
    const char* tooltip;
};

// The only row labels that explain themselves on hover.
constexpr LabelTooltip kLabelTooltips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU",
     "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not "
              "increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture "
                 "replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings "
                            "require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video "
                      "detail."},
    {"Language", "Select the launcher interface language. The game's own language may be "
                 "selected separately."},
};

// Compares the English label byte for byte, so callers must pass the untranslated text, and
// renaming a row means renaming its table entry too. Returns null for a label without an entry.
const char* label_tooltip(const char* label) {
    for (const LabelTooltip& t : kLabelTooltips)
        if (std::strcmp(t.label, label) == 0) return t.tooltip;
    return nullptr;
}

} // namespace

void row_label_right(const char* label, const LauncherTheme* theme, float control_width) {
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(theme->text_muted), launcher_i18n_text(label));
    const char* tip = label_tooltip(label);
    if (tip && ImGui::IsItemHovered()) ui_tooltip(launcher_i18n_text(tip));
    ImGui::SameLine(0.0f, 0.0f);
    // Taken after the label, so this is the slack before the control: with 400 pixels left and a
    // control of 150 the cursor moves 250. When less than space_md is left, the gap wins and the
    // control runs past the edge.
    const float room = ImGui::GetContentRegionAvail().x - control_width;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme->space_md, room));
}

float settings_fit_width(const char* row_label, float widest_text, bool arrow) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float natural = widest_text + 2.0f * style.FramePadding.x;
    if (arrow) natural += ImGui::GetFrameHeight();
    natural = std::max(natural, kSettingsMinControlWidth);
    // Call this before the label is drawn, because the label's width is subtracted here from the
    // whole row. A text of 200 with padding 8 and an arrow of 30 wants 246; with 220 available the
    // result is 220, with 120 it is 150.
    const float available = ImGui::GetContentRegionAvail().x -
                            ImGui::CalcTextSize(launcher_i18n_text(row_label)).x - g_th->space_md;
    return available >= natural ? natural : std::max(available, kSettingsMinControlWidth);
}

void settings_measure_label(const char* text, void* max_width) {
    float* widest = static_cast<float*>(max_width);
    *widest = std::max(*widest, ImGui::CalcTextSize(launcher_i18n_text(text)).x);
}

float settings_widest_cycle_label(const LauncherModel* model, LauncherCycleFn cycle,
                                  LauncherLabelFn label) {
    // Stays zero when no label is visited; settings_fit_width then raises the control to its
    // minimum.
    float widest = 0.0f;
    launcher_model_each_cycle_label(model, cycle, label, settings_measure_label, &widest);
    return widest;
}

int32_t settings_combo_row(const char* label, const LauncherTheme* theme, const char* combo_id,
                           const SettingsChoice* choices, int32_t count, int32_t current) {
    float widest = 0.0f;
    // Stays empty when no choice carries the current value; if two choices share it, the later
    // label is shown.
    const char* preview = "";
    for (int32_t i = 0; i < count; ++i) {
        widest = std::max(widest, ImGui::CalcTextSize(launcher_i18n_text(choices[i].label)).x);
        if (choices[i].value == current) preview = launcher_i18n_text(choices[i].label);
    }
    const float w = settings_fit_width(label, widest, true);
    row_label_right(label, theme, w);
    ImGui::SetNextItemWidth(w);
    int32_t picked = current;
    if (ui_combo_begin(combo_id, preview)) {
        for (int32_t i = 0; i < count; ++i) {
            // The index as ID keeps entries with equal translated labels apart.
            ImGui::PushID(i);
            if (ui_selectable(launcher_i18n_text(choices[i].label), choices[i].value == current))
                picked = choices[i].value;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return picked;
}

void settings_cycle_row(LauncherModel* model, const char* label, const char* id,
                        LauncherCycleFn cycle, LauncherLabelFn label_fn, bool enabled,
                        const char* tooltip) {
    // Measured over the labels of the whole cycle, not just the current one, so the button keeps
    // its width as clicks change its text.
    const float w =
        settings_fit_width(label, settings_widest_cycle_label(model, cycle, label_fn), false);
    row_label_right(label, g_th, w);
    // Two rows can show the same text, and the button's ID comes from that text; the pushed id
    // keeps them distinct.
    ImGui::PushID(id);
    ImGui::BeginDisabled(!enabled);
    if (ui_button(launcher_i18n_text(label_fn(model)), ImVec2(w, kSettingsButtonHeight)) && enabled)
        cycle(model);
    ImGui::EndDisabled();
    if (tooltip) settings_delayed_tooltip(tooltip, ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::PopID();
}

bool settings_checkbox_row(const char* label, const char* id, bool checked, const char* tooltip,
                           ImGuiHoveredFlags hover_flags) {
    row_label_right(label, g_th, ImGui::GetFrameHeight());
    // The checkbox flips this copy only. The caller's setting stays as it was until the caller
    // acts on the returned click.
    bool value = checked;
    const bool clicked = ui_checkbox(id, &value);
    if (tooltip) settings_delayed_tooltip(tooltip, hover_flags);
    return clicked;
}

void settings_panel_child(const char* id, bool fitted,
                          void (*draw)(LauncherModel*, const LauncherTheme*), LauncherModel* model,
                          const LauncherTheme* theme) {
    if (fitted) {
        // The draw call is skipped when the child reports nothing to draw, but the matching end
        // call runs either way.
        if (fit_child_begin(id, 0.0f, ImGuiWindowFlags_None, true)) draw(model, theme);
        fit_child_end();
        return;
    }
    if (ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
        draw(model, theme);
    ImGui::EndChild();
}

void settings_delayed_tooltip(const char* text, ImGuiHoveredFlags flags) {
    if (hovered_after_delay(flags)) ui_tooltip(text);
}

const char* settings_folder_name(const char* path) {
    const char* name = path;
    // A separator counts only if a character follows it: "a/b" gives "b", and "a/b/" gives "b/".
    // The result points into path, so it lives no longer than path does.
    for (const char* c = path; *c; ++c)
        if ((*c == '/' || *c == '\\') && c[1]) name = c + 1;
    return name;
}

bool settings_folder_switch(LauncherModel* m, const SettingsFolderSwitch& row, bool on) {
    const bool clicked = ui_checkbox(launcher_i18n_text(row.label), &on);
    if (row.help && row.help[0]) {
        ImGui::SameLine(0.0f, kHelpGap);
        ui_text_colored(theme_color(g_th->accent), "(?)");
        if (ImGui::IsItemHovered()) {
            const char* lines[] = {row.help};
            ui_tooltip_wrapped(lines, 1, kHelpWrap);
        }
    }
    ImGui::SameLine(0.0f, kFolderGap);
    const char* folder = row.folder;
    const char* shown = !folder[0]      ? row.placeholder
                        : row.name_only ? settings_folder_name(folder)
                                        : folder;
    // Room kept free for the button and its gap, so a long path is cut before it reaches Browse.
    const float reserve = row.browse_title ? kBrowseWidth + g_th->space_sm : 0.0f;
    const float minimum = row.browse_title ? kMinFolderWidth : 0.0f;
    char cut[kFolderTextBytes];
    elide_left(shown, std::max(minimum, ImGui::GetContentRegionAvail().x - reserve), cut,
               sizeof(cut));
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), cut);
    // Has to stay directly after the folder text, since the hover test applies to the last item
    // drawn.
    if (row.name_only && folder[0] && ImGui::IsItemHovered()) ui_tooltip(folder);
    if (row.browse_title) {
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - kBrowseWidth);
        if (ui_button(launcher_i18n_text("Browse"), ImVec2(kBrowseWidth, kSettingsButtonHeight))) {
            // Copied out so that the callback holds the function pointer and not a reference to
            // row. A null path or a null store changes nothing.
            void (*store)(LauncherModel*, const char*) = row.store;
            ui_pick_folder(m, row.browse_title, [m, store](const char* path) {
                if (path && store) store(m, path);
            });
        }
    }
    return clicked;
}

} // namespace rui
