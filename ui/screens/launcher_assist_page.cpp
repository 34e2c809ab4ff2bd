/*
 * Draws the assist page: the enable checkbox, the fast-forward speed slider and the table of
 * shortcut bindings. It is redrawn from the launcher model each frame, and edits go straight into
 * the model's settings. A click on a binding only starts a capture in the model; while that
 * capture is active, the cell it belongs to shows a prompt instead of its binding. Whether the
 * controller column appears is decided once per frame and shared by the table and the notes below
 * it.
 */
#include "launcher_assist_page.h"

#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_pad_label.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "platform/platform_sdl3.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace rui {
namespace {

constexpr int kSourceGamepad = 2;
constexpr float kDescriptionGap = 6.0f;
constexpr float kBlockGap = 8.0f;
constexpr float kSpeedSliderWidth = 360.0f;
constexpr float kActionColumn = 150.0f;
constexpr float kBindColumn = 180.0f;
constexpr float kBindButtonWidth = 170.0f;
constexpr int kPadCodeLast = 999;
constexpr size_t kLabelBytes = 96;
constexpr size_t kSpeedBytes = 16;

// A model without a profile or short id counts as not psx, so it gets the controller column
// without any gamepad check.
bool is_psx(const LauncherModel* m) {
    return m->profile && m->profile->short_id && std::strcmp(m->profile->short_id, "psx") == 0;
}

// The keyboard and controller cells of a shortcut share the index k, so the pad flag is needed to
// tell which of the two is listening.
bool capture_for(const LauncherModel* m, int k, bool pad) {
    return m->capture_active && m->capture_shortcut && (m->capture_pad != 0) == pad &&
           m->capture_button == k;
}

void key_cell(LauncherModel* m, int k) {
    // Both cells of a row can read "(unbound)" or carry equal text, and ImGui derives widget ids
    // from labels. The separate "key" and "pad" scopes keep their clicks apart.
    ImGui::PushID("key");
    const ImVec2 size(kBindButtonWidth, 0.0f);
    if (capture_for(m, k, false)) {
        if (ui_button("[ press a key... ]", size)) launcher_model_begin_assist_capture(m, k, 0);
    } else {
        const int32_t code = m->settings.shortcut_key[k];
        // Codes below 1 are unbound. A code SDL has no name for also shows as "(unbound)",
        // although the setting still holds it.
        const char* name = code >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
        if (ui_data_button(name && name[0] ? name : "(unbound)", size))
            launcher_model_begin_assist_capture(m, k, 0);
    }
    ImGui::PopID();
}

void pad_cell(LauncherModel* m, int k) {
    ImGui::PushID("pad");
    const ImVec2 size(kBindButtonWidth, 0.0f);
    if (capture_for(m, k, true)) {
        if (ui_button("[ press a button... ]", size)) launcher_model_begin_assist_capture(m, k, 1);
    } else {
        const int32_t code = m->settings.shortcut_pad[k];
        char label[kLabelBytes];
        settings_pad_label(code, label, sizeof(label));
        std::string shown = label;
        // On psx, codes 1 to 999 are single buttons that fire with Select held, so the prefix
        // shows what the player really has to press. Code 1000 and above is shown without it.
        if (is_psx(m) && code >= 1 && code <= kPadCodeLast) shown = "select + " + shown;
        if (ui_data_button(shown.c_str(), size)) launcher_model_begin_assist_capture(m, k, 1);
    }
    ImGui::PopID();
}

void speed_block(LauncherModel* m) {
    // The slider needs a real range: with a minimum and maximum of 2 there is nothing to choose,
    // and the whole block is left out.
    if (m->ff_speed_scale > 1 || m->ff_speed_min >= m->ff_speed_max) return;
    gap(kBlockGap);
    ui_text_colored(theme_color(g_th->link), launcher_i18n_text("FAST-FORWARD SPEED"));
    ui_text_colored(theme_color(g_th->text_muted),
                    "Target emulation speed while Fast-forward is held or latched.");
    int speed = m->settings.ff_speed;
    char text[kSpeedBytes];
    // The finished text, such as "4x", is passed as the slider's format and has no % in it, so it
    // is shown literally. The longest int gives 12 characters with the "x", which fits the 16
    // bytes.
    std::snprintf(text, sizeof(text), "%dx", speed);
    ImGui::SetNextItemWidth(kSpeedSliderWidth);
    if (ui_slider_int("##assist_fast_forward_speed", &speed, m->ff_speed_min, m->ff_speed_max,
                      text))
        m->settings.ff_speed = speed;
}

void shortcut_block(LauncherModel* m) {
    gap(kBlockGap);
    // The model's count is capped at kLauncherShortcuts before it is used to index the bindings. A
    // count of zero or less, or missing labels, skips the table but still leaves the reset button.
    const int count = std::min(m->shortcut_count, static_cast<int32_t>(kLauncherShortcuts));
    const bool assist = m->offer_assist_tools != 0;
    if (count > 0 && m->shortcut_labels) {
        ui_text_colored(theme_color(g_th->link), assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
        ui_text_colored(theme_color(g_th->text_muted),
                        assist ? "Global controls; they only operate while Assist Tools is "
                                 "enabled."
                               : "Press a controller button or chord.");
        // This one answer sets the column count, the column setup, the cells drawn and the notes.
        // If they disagreed, a row could select column 2 in a table that has only two.
        const bool pads = shortcut_controller_column(m);
        const ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg;
        if (ImGui::BeginTable("assist_binds", pads ? 3 : 2, flags)) {
            ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, kActionColumn);
            ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, kBindColumn);
            if (pads)
                ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed,
                                        kBindColumn);
            ImGui::TableHeadersRow();
            for (int k = 0; k < count; ++k) {
                ImGui::TableNextRow();
                // The row index scopes the ids, since each row reuses the same "key" and "pad"
                // names.
                ImGui::PushID(k);
                ImGui::TableSetColumnIndex(0);
                // Lowers the plain label so that it lines up with the text inside the buttons
                // beside it.
                ImGui::AlignTextToFramePadding();
                ui_text(m->shortcut_labels[k] ? m->shortcut_labels[k] : "");
                ImGui::TableSetColumnIndex(1);
                key_cell(m, k);
                if (pads) {
                    ImGui::TableSetColumnIndex(2);
                    pad_cell(m, k);
                }
                ImGui::PopID();
            }
            // ImGui wants EndTable only after a BeginTable that returned true, so it stays inside
            // the condition.
            ImGui::EndTable();
        }
        draw_shortcut_notes(m, pads, count);
    }
    if (ui_button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))
        launcher_model_reset_assist_bindings(m);
    if (m->capture_active && m->capture_shortcut)
        ui_text_colored(theme_color(g_th->warn), "Listening... (Esc cancels, Backspace unbinds)");
}

} // namespace

// On psx the column is shown only when player 1 (index 0) uses a gamepad that is connected now;
// other profiles always get it.
bool shortcut_controller_column(const LauncherModel* m) {
    if (!is_psx(m)) return true;
    if (m->settings.input_source[0] != kSourceGamepad) return false;
    const int32_t id = m->gamepad_instance[0];
    const char* guid = m->settings.gamepad_name[0];
    for (int i = 0; i < g_pad_count; ++i) {
        // Either match is enough. SDL gives a reconnected pad a new instance id, so a stale id
        // misses here and the saved GUID finds the pad on the next line.
        if (id != kLauncherNoGamepad && static_cast<int32_t>(g_pads[i].id) == id) return true;
        // The emptiness checks keep a pad without a GUID from matching a setting that has none.
        if (guid[0] && g_pads[i].guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return true;
    }
    return false;
}

void draw_shortcut_notes(const LauncherModel* m, bool controller_column, int count) {
    const ImVec4 muted = theme_color(g_th->text_muted);
    if (controller_column && is_psx(m)) {
        bool single = false;
        // One single-button binding among the shown rows is enough for the Select hint; a table
        // with only chords or unbound entries doesn't get it.
        for (int k = 0; k < count; ++k)
            single = single || (m->settings.shortcut_pad[k] >= 1 &&
                                m->settings.shortcut_pad[k] <= kPadCodeLast);
        if (single)
            ui_text_colored(muted, "Single-button shortcuts fire with Select held; capture two "
                                   "buttons together for a chord without Select.");
    } else if (!controller_column) {
        // The two texts follow the two ways shortcut_controller_column returns false: a gamepad is
        // chosen but not found, or the input source is something else.
        ui_text_colored(muted, m->settings.input_source[0] == kSourceGamepad
                                   ? "Controller shortcuts hidden: Player 1's gamepad is not "
                                     "connected."
                                   : "Controller shortcuts hidden: set Player 1's input source "
                                     "to a gamepad.");
    }
}

} // namespace rui

void draw_assist_tools(LauncherModel* model, const LauncherTheme*) {
    using namespace rui;
    if (fit_child_begin("assist_tools_page", 0.0f, ImGuiWindowFlags_None, true)) {
        eyebrow_tracked(launcher_i18n_text("ASSIST TOOLS / CHEATS"));
        // The setting is stored as a number, so the checkbox works on a local bool and writes back
        // 1 or 0 only when clicked.
        bool on = model->settings.assist_tools != 0;
        if (ui_checkbox(launcher_i18n_text("Enable Assist Tools / Cheats"), &on))
            model->settings.assist_tools = on ? 1 : 0;
        gap(kDescriptionGap);
        const char* note = model->assist_note;
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->text_muted));
        ui_text_wrapped(note && note[0] ? note
                                        : "This optional host mode enables game-specific "
                                          "convenience features. The game window should "
                                          "disclose when it is active.");
        ImGui::PopStyleColor();
        // The speed slider and the bindings are drawn whether or not the checkbox is on, so they
        // can be set up beforehand.
        speed_block(model);
        if (model->bindings_file_owner) shortcut_block(model);
    }
    // Runs even when fit_child_begin returned false, in the way ImGui pairs BeginChild with
    // EndChild.
    fit_child_end();
}
