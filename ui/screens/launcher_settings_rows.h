// The settings pages' row layout: a muted label on the left and its control ending at the right
// edge of the region, combos and cycle buttons as wide as their widest choice (at least 150), and
// checkboxes without a text of their own. The video and audio panels draw every row with these.
#pragma once

#include "launcher/launcher_options.h"

#include <imgui.h>

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

namespace rui {

// One entry of a fixed choice list: the value and its English label (translated when drawn).
struct SettingsChoice {
    int32_t value;
    const char* label;
};

inline constexpr float kSettingsMinControlWidth = 150.0f;
inline constexpr float kSettingsButtonHeight = 30.0f;

// Draws the translated row label in the muted colour (with its tooltip when it has one) and moves
// the cursor so that a control `control_width` wide ends at the region's right edge.
void row_label_right(const char* label, const LauncherTheme* theme, float control_width);
// The control width for a row: `widest_text` plus the frame padding (and the arrow for a combo),
// at least 150, narrowed to what the row leaves beside its label but never below 150.
float settings_fit_width(const char* row_label, float widest_text, bool arrow);
// For launcher_model_each_cycle_label: raises *(float*)max_width to the translated text's width.
void settings_measure_label(const char* text, void* max_width);
// The widest translated label a cycling option shows.
float settings_widest_cycle_label(const LauncherModel* model, LauncherCycleFn cycle,
                                  LauncherLabelFn label);
// A labelled combo over `choices`; the value picked this frame, else `current`.
int32_t settings_combo_row(const char* label, const LauncherTheme* theme, const char* combo_id,
                           const SettingsChoice* choices, int32_t count, int32_t current);
// A labelled button (fit width, 30 high) under `id` showing the translated current label; a click
// cycles once. Disabled rows show their tooltip while hovered all the same.
void settings_cycle_row(LauncherModel* model, const char* label, const char* id,
                        LauncherCycleFn cycle, LauncherLabelFn label_fn, bool enabled = true,
                        const char* tooltip = nullptr);
// A labelled checkbox "##id"; true when it was clicked this frame.
bool settings_checkbox_row(const char* label, const char* id, bool checked,
                           const char* tooltip = nullptr,
                           ImGuiHoveredFlags hover_flags = ImGuiHoveredFlags_None);
// A settings panel's bordered child `id` around `draw`: fitted to its content when `fitted`, else
// filling the column without a scrollbar or wheel scrolling (a panel with nothing to show).
void settings_panel_child(const char* id, bool fitted,
                          void (*draw)(LauncherModel*, const LauncherTheme*), LauncherModel* model,
                          const LauncherTheme* theme);
// A switch that works on a folder: the checkbox with its own translated label, optionally a "(?)"
// in `accent` opening `help` (wrapped at 360), then 14 pixels on the folder text (`placeholder`
// when empty), cut from the left and muted, and, when `browse_title` is given, a 78 × 30
// "Browse" button at the right edge whose picked folder goes to `store`. `name_only` shows just
// the folder's last part, with the whole path while hovered. True when the switch was clicked.
struct SettingsFolderSwitch {
    const char* label;
    const char* folder;
    const char* placeholder;
    const char* browse_title = nullptr;
    void (*store)(LauncherModel*, const char*) = nullptr;
    const char* help = nullptr;
    bool name_only = false;
};
bool settings_folder_switch(LauncherModel* model, const SettingsFolderSwitch& row, bool on);
// The last part of a folder path (the text after the last separator that has some after it), or
// the whole text when there is none.
const char* settings_folder_name(const char* path);
// The tooltip over the last item after the normal delay (with `flags`).
void settings_delayed_tooltip(const char* text, ImGuiHoveredFlags flags = ImGuiHoveredFlags_None);

} // namespace rui
