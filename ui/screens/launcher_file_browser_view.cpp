/*
 * Draws the browser's fields, list and buttons from g_picker each frame and passes every action to
 * the builtin_picker functions. The text fields edit the buffers of g_picker directly, so the view
 * keeps no state of its own. The folder row comes before the list, so Up or Home changes what is
 * listed in the same frame. The list comes before the message line, so a failed listing is
 * reported at once.
 */
#include "screens/launcher_file_browser_view.h"

#include "launcher/launcher_texts.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_file_browser.h"
#include "screens/launcher_widgets.h"

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr float kGap = 6.0f;
constexpr float kFolderFieldWidth = 500.0f;
constexpr float kNavButtonWidth = 82.0f;
constexpr float kNavButtonHeight = 30.0f;
constexpr float kListHeight = 300.0f;
constexpr float kConfirmWidth = 180.0f;
constexpr float kCancelWidth = 110.0f;
constexpr float kActionHeight = 34.0f;
constexpr size_t kLineBytes = 320;

// CloseCurrentPopup acts on the popup being drawn, so it runs before the completion, which may do
// anything, gets control.
void finish(bool in_own_popup, const char* path) {
    if (in_own_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path);
}

void draw_header(const LauncherTheme& th) {
    rui::ui_text_colored(rui::theme_color(th.accent), g_picker.title);
    rui::ui_text_colored(rui::theme_color(th.text_muted),
                         "Built-in browser (no desktop file-picker service required)");
    if (!g_picker.filter_desc.empty()) {
        char line[kLineBytes];
        // A filter description too long for the line is cut, not overrun.
        std::snprintf(line, sizeof(line), "Showing: %s", g_picker.filter_desc.c_str());
        rui::ui_text_colored(rui::theme_color(th.text_muted), line);
    }
    rui::gap(kGap);
}

void draw_folder_row() {
    rui::ui_text(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kFolderFieldWidth);
    if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof(g_picker.folder),
                         ImGuiInputTextFlags_EnterReturnsTrue))
        builtin_picker_folder_entered();
    rui::text_recorder_note("##builtin_picker_directory", true);
    if (rui::ui_button("Up", ImVec2(kNavButtonWidth, kNavButtonHeight))) builtin_picker_up();
    ImGui::SameLine();
    if (rui::ui_button("Home", ImVec2(kNavButtonWidth, kNavButtonHeight))) builtin_picker_home();
}

void draw_entries() {
    // The rows are a copy taken for this frame. A click that changes the folder leaves the loop on
    // the old rows, and the new folder is listed on the next draw.
    const std::vector<PickerEntry> entries = builtin_picker_list();
    if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, kListHeight), true)) {
        for (const PickerEntry& e : entries) {
            const std::string full = e.path.string();
            const std::string name = e.path.filename().string();
            // ImGui hides the text after "##" but uses it for the widget's identity, so the full
            // path keeps rows apart: "[Folder] saves##/data/saves" shows as "[Folder] saves".
            const std::string label = (e.is_folder ? "[Folder] " + name : name) + "##" + full;
            const bool selected = !e.is_folder && full == g_picker.name;
            if (rui::ui_selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick))
                builtin_picker_choose(e);
        }
    }
    // ImGui requires EndChild even when BeginChild returns false.
    ImGui::EndChild();
}

void draw_name_row() {
    if (g_picker.kind == kPickFolder) return;
    rui::ui_text(g_picker.kind == kPickSaveFile ? "Save as" : "File");
    ImGui::SameLine();
    if (g_picker.focus_name) {
        // Focus goes to the next widget, the name field. The flag is cleared at once, or the field
        // would take the keyboard back every frame.
        ImGui::SetKeyboardFocusHere();
        g_picker.focus_name = false;
    }
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##builtin_picker_selected", g_picker.name, sizeof(g_picker.name));
    // IsItemEdited refers to the field just drawn, so nothing may come between them. An edit after
    // the overwrite warning makes the new text go through the existence check again.
    if (ImGui::IsItemEdited()) g_picker.overwrite_armed = false;
    rui::text_recorder_note("##builtin_picker_selected", true);
}

} // namespace

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme* theme,
                                      bool in_own_popup) {
    const LauncherTheme& th = *theme;
    draw_header(th);
    draw_folder_row();
    draw_entries();
    draw_name_row();
    if (g_picker.message[0]) {
        rui::ui_text_colored(rui::theme_color(th.warn), g_picker.message);
    }
    rui::gap(kGap);
    if (rui::ui_button(builtin_picker_confirm_label(), ImVec2(kConfirmWidth, kActionHeight))) {
        std::string path;
        if (builtin_picker_confirm(path)) {
            finish(in_own_popup, path.c_str());
            // The request is over and g_picker is reset, so nothing more of it is drawn.
            return;
        }
    }
    ImGui::SameLine();
    if (rui::ui_button(launcher_i18n_text("Cancel"), ImVec2(kCancelWidth, kActionHeight)))
        finish(in_own_popup, nullptr);
}
