/*
 * Draws four launcher panels: the online player name, the BIOS choice, the solar sensor and the
 * hotkeys. Each panel is rebuilt from the model every time it is drawn, and clicks go back through
 * launcher_model calls; the player name is the exception, edited directly in the settings buffer.
 * The helpers take their colours and spacing from the shared g_th, not from the theme argument, so
 * g_th must be set before a panel is drawn. The solar text fields keep their unsaved edits in file
 * statics, which solar_panel_reset discards. One hotkey mask decides which hotkeys are shown,
 * measured and checked for conflicts.
 */
#include "launcher_system_panels.h"

#include "launcher/launcher_inputs.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_labels.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_pick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rui {
namespace {

// One bit per hotkey index: 0x7FF covers 0 to 10 and 0x3800 covers 11 to 13, so the two sets do
// not overlap.
constexpr uint32_t kDefaultHotkeys = 0x7FF;
constexpr uint32_t kSolarHotkeys = 0x3800; // level up, level down, resume live
constexpr float kSolarButtonWidth = 96.0f;
constexpr float kSolarEditWidth = 78.0f;
constexpr float kSolarRowHeight = 28.0f;
constexpr float kSolarSliderWidth = 200.0f;
constexpr float kSolarRowGap = 4.0f;
constexpr float kZipMinWidth = 80.0f;
constexpr float kCountryMinWidth = 60.0f;
constexpr int kSolarSteps = 8;
constexpr int kFullSunMin = 300;
constexpr int kFullSunMax = 1200;
constexpr int kFullSunDefault = 900;
constexpr size_t kZipBytes = 16;
constexpr size_t kCountryBytes = 8;
constexpr const char* kUnbound = "(unbound)";
constexpr float kHotkeyColumnWidth = 280.0f;
constexpr int kMaxHotkeyColumns = 3;
constexpr float kHotkeyLabelGap = 16.0f;
constexpr float kHotkeyButtonWidth = 130.0f;
constexpr float kBrowseWidth = 96.0f;
constexpr float kBiosButtonHeight = 34.0f;
constexpr float kMinValueWidth = 50.0f;
constexpr float kNoteGap = 4.0f;
constexpr float kPgoGapBefore = 14.0f;
constexpr float kPgoGapAfter = 8.0f;
constexpr float kSystemPadX = 14.0f;
constexpr float kSystemPadY = 8.0f;
constexpr size_t kValueBytes = 192;
constexpr size_t kTipBytes = 160;
constexpr const char* kNoDigest = "--";

const char* tr(const char* english) {
    return launcher_i18n_text(english);
}

// A missing profile or id matches no key, so such a model gets the general BIOS wording and
// neither the GBA nor the PlayStation branch.
bool profile_is(const LauncherModel* m, const char* key) {
    return m->profile && m->profile->short_id && std::strcmp(m->profile->short_id, key) == 0;
}

void bios_label() {
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), "BIOS");
    ImGui::SameLine(0.0f, g_th->space_md);
}

void pgo_block(LauncherModel* m) {
    gap(kPgoGapBefore);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->text_muted));
    ui_text_wrapped("Train this PC on the intro FMV, then rebuild with profile-guided "
                    "optimization. Safe for rollback netplay \xE2\x80\x94 each peer may optimize "
                    "independently.");
    ImGui::PopStyleColor();
    gap(kPgoGapAfter);
    // Needs a set ROM with a path, a size text other than "--" and no running job. The tooltip
    // below names a running job before it asks for a disc.
    const bool usable = m->rom_set == 1 && m->rom_path[0] &&
                        std::strcmp(m->rom_size_text, kNoDigest) != 0 && !m->job_running;
    ImGui::BeginDisabled(!usable);
    if (ui_button("Optimize FMV Playback", ImVec2(0.0f, kBiosButtonHeight)))
        launcher_model_request_pgo_optimize(m);
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless asked; without the flag the reason for
    // the grey button could not be shown.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui_tooltip(usable ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild "
                            "with PGO. Uses existing generated C (no setup wizard)."
                   : m->job_running ? "A build job is already running."
                                    : "Select a disc image first.");
}

// Draws the value and Browse on one line, then what the console allows below it. PlayStation has a
// button back to OpenBIOS, present even when nothing is set, and possibly the PGO block; the
// others get Clear, and just when a path is set.
void unnamed_bios(LauncherModel* m) {
    const bool gba = profile_is(m, "gba");
    const bool psx = profile_is(m, "psx");
    const char* path = m->settings.bios_path;
    const bool set = path[0] != '\0';
    bios_label();
    const char* value = set ? path : gba ? tr("Retail GBA BIOS required") : "OpenBIOS";
    char cut[kValueBytes];
    // The value gets the space left of Browse: 400 px free and a space_sm of 8 give 400 - 96 - 8 =
    // 296. In a very narrow panel it still gets 50.
    elide_left(
        value,
        std::max(ImGui::GetContentRegionAvail().x - kBrowseWidth - g_th->space_sm, kMinValueWidth),
        cut, sizeof(cut));
    ui_text_colored(theme_color(set ? g_th->text : g_th->text_muted), cut);
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - kBrowseWidth;
    // Moves the cursor rightwards only; when the text already reaches past that point, Browse
    // follows it instead of covering it.
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    if (ui_button(tr("Browse"), ImVec2(kBrowseWidth, kBiosButtonHeight)))
        request_bios_picker(
            m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    if (!set && !psx) return;
    // Same width as the label and gap made by bios_label, so the lines below start under the value
    // and not under "BIOS".
    const float indent = ImGui::CalcTextSize("BIOS").x + g_th->space_md;
    // A refused file leaves the row on the old choice; without this line nothing would say why.
    if (psx && m->bios_unusable_shown && m->bios_status_text[0]) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->warn));
        ui_text_wrapped(m->bios_status_text);
        ImGui::PopStyleColor();
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    if (psx) {
        ImGui::BeginDisabled(!set);
        if (ui_button("Use OpenBIOS", ImVec2(0.0f, kBiosButtonHeight)))
            launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ui_tooltip(set ? "Switch to bundled OpenBIOS (no rebuild)."
                           : "OpenBIOS is already selected.");
        if (m->pgo_optimize) pgo_block(m);
        return;
    }
    // Reached with a path set and a console other than PlayStation, so there is always something
    // to clear. An empty path is the request for no BIOS file, as with OpenBIOS above.
    if (ui_button(tr("Clear"), ImVec2(0.0f, kBiosButtonHeight)))
        launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered())
        ui_tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game "
                         "can launch."
                       : "Stop using this BIOS and go back to the one included with this build.");
}

// Draws one label and its binding button. `label_w` must be the widest visible label, measured
// beforehand by the caller, or the buttons of a column do not line up.
void hotkey_cell(LauncherModel* m, int i, uint32_t mask, float label_w) {
    // Several buttons can read "(unbound)"; the index keeps their ImGui ids apart. Each way out of
    // the function has to pop it.
    ImGui::PushID(i);
    const char* name = tr(launcher_hotkey_name(i));
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), name);
    // The gap fills up what a short label lacks: with a widest label of 120, one of 80 gets a gap
    // of 56 and one of 120 a gap of 16, and both buttons start 136 px after the label's start.
    ImGui::SameLine(0.0f, label_w + kHotkeyLabelGap - ImGui::CalcTextSize(name).x);
    const ImVec2 size(kHotkeyButtonWidth, 0.0f);
    if (m->hotkey_capture_active && m->hotkey_capture_index == i) {
        accent_buttons_push();
        if (ui_button("[ press... ]", size)) launcher_model_begin_hk_capture(m, i);
        accent_buttons_pop();
        ImGui::PopID();
        return;
    }
    const char* text = m->hotkey_label[i];
    // Taken once, before the button: a click may start a capture, yet the colour push and pop must
    // both follow the same answer.
    const int other = hotkey_conflict(m->hotkey_label, mask, i);
    if (other >= 0) ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->warn));
    if (ui_data_button(text[0] ? text : kUnbound, size)) launcher_model_begin_hk_capture(m, i);
    if (other >= 0) {
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) {
            char tip[kTipBytes];
            std::snprintf(tip, sizeof(tip), "Also assigned to %s", tr(launcher_hotkey_name(other)));
            ui_tooltip(tip);
        }
    }
    ImGui::PopID();
}

// One solar row: its muted label, with the controls placed by the caller against the right edge.
void solar_label(const char* label) {
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), tr(label));
    ImGui::SameLine(0.0f, g_th->space_md);
}

// The right-aligned slider of a solar row; true with the new value when it changed.
bool solar_slider(const char* id, int* value, int minimum, int maximum, const char* display) {
    // The offset counts from the window's left side, so the slider ends at the right edge however
    // long the label is.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - kSolarSliderWidth);
    ImGui::SetNextItemWidth(kSolarSliderWidth);
    return ui_slider_int(id, value, minimum, maximum, display);
}

// A text setting edited in place: the value (or its placeholder) with "Edit", or while editing
// the field with "Save" and "Cancel". `suffix` keeps the buttons of two rows apart.
struct SolarTextRow {
    const char* label;
    const char* field_id;
    const char* suffix;
    const char* placeholder;
    float min_width;
    // Receives the edited text on Enter or "Save"; "Cancel" does not call it.
    void (*store)(LauncherModel*, const char*);
};

// The caller owns `editing` and `buf`, which must outlive the frame, since an edit spans many
// draws. The model's value stays untouched until the edit is confirmed.
void solar_text_row(LauncherModel* m, const SolarTextRow& row, const char* value, bool* editing,
                    char* buf, size_t size) {
    ImGui::Dummy(ImVec2(0.0f, kSolarRowGap));
    solar_label(row.label);
    const ImVec2 button(kSolarEditWidth, kSolarRowHeight);
    const float right = ImGui::GetWindowContentRegionMax().x;
    // ImGui hides what follows "##" but counts it in the id, so "Edit##zip" and "Edit##country"
    // look alike and stay two buttons.
    char save[32], cancel[32], edit[32];
    std::snprintf(save, sizeof(save), "Save##%s", row.suffix);
    std::snprintf(cancel, sizeof(cancel), "Cancel##%s", row.suffix);
    std::snprintf(edit, sizeof(edit), "Edit##%s", row.suffix);
    if (*editing) {
        // Leaves room for both buttons and their gaps: 400 px free and a space_sm of 8 give 400 -
        // 156 - 16 = 228. The row's minimum applies when less remains.
        const float width =
            std::max(row.min_width, ImGui::GetContentRegionAvail().x - 2.0f * kSolarEditWidth -
                                        2.0f * g_th->space_sm);
        ImGui::SetNextItemWidth(width);
        // With this flag the field reports Enter and not each keystroke, so half-typed text is not
        // stored.
        const bool enter =
            ui_input_text(row.field_id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0.0f, g_th->space_sm);
        const bool saved = ui_button(save, button);
        ImGui::SameLine(0.0f, g_th->space_sm);
        const bool cancelled = ui_button(cancel, button);
        if (enter || saved) row.store(m, buf);
        if (enter || saved || cancelled) *editing = false;
        return;
    }
    if (value[0])
        ui_text(value);
    else
        ui_text_colored(theme_color(g_th->text_muted), row.placeholder);
    ImGui::SameLine(right - kSolarEditWidth);
    if (ui_button(edit, button)) {
        // Each edit starts from the model's value, which also overwrites text left by a cancelled
        // one. A value longer than the buffer is cut: 15 characters fit for the postal code, 7 for
        // the country.
        std::snprintf(buf, size, "%s", value);
        *editing = true;
    }
}

// Editing state of the two text rows, kept between frames. It is not tied to a model, so it stays
// until the edit ends or solar_panel_reset runs.
bool s_zip_editing = false;
char s_zip_buf[kZipBytes] = {};
bool s_country_editing = false;
char s_country_buf[kCountryBytes] = {};

void draw_solar_controls(LauncherModel* m) {
    RecompLauncherCSettings& st = m->settings;
    solar_label("Light source");
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine(right - 2.0f * kSolarButtonWidth - g_th->space_sm);
    const ImVec2 button(kSolarButtonWidth, kSolarRowHeight);
    // Source 0 is live; any other value is shown and handled as fixed.
    const bool live = st.solar_source == 0;
    if (ui_button(live ? "Live \u2713" : "Live", button)) launcher_model_set_solar_source(m, 0);
    if (ImGui::IsItemHovered()) ui_tooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0.0f, g_th->space_sm);
    if (ui_button(live ? "Fixed" : "Fixed \u2713", button)) launcher_model_set_solar_source(m, 1);
    if (ImGui::IsItemHovered()) ui_tooltip("Hold a chosen level. Makes no network request.");
    // A fixed source shows the level alone. An open postal code or country edit is hidden
    // meanwhile, not ended, and is there again after switching back to live.
    if (!live) {
        ImGui::Dummy(ImVec2(0.0f, kSolarRowGap));
        solar_label("Level");
        // The slider moves this copy; the model learns of a change through the setter. `shown` is
        // built beforehand and so holds the level from before this frame's drag.
        int step = st.solar_manual_step;
        char shown[32];
        std::snprintf(shown, sizeof(shown), "%d / %d", step, kSolarSteps);
        if (solar_slider("##solarlevel", &step, 0, kSolarSteps, shown))
            launcher_model_set_solar_manual_step(m, step);
        return;
    }
    solar_text_row(m,
                   {"Postal code", "##solarzip", "zip", "(not set \u2014 sensor stays dark)",
                    kZipMinWidth, launcher_model_set_solar_zip},
                   st.solar_zip, &s_zip_editing, s_zip_buf, sizeof(s_zip_buf));
    solar_text_row(m,
                   {"Country", "##solarcountry", "country", "us", kCountryMinWidth,
                    launcher_model_set_solar_country},
                   st.solar_country, &s_country_editing, s_country_buf, sizeof(s_country_buf));
    ImGui::Dummy(ImVec2(0.0f, kSolarRowGap));
    solar_label("Full sun");
    // Zero or less means not set and shows 900. That default is not written to the model unless
    // the slider reports a change.
    int full = st.solar_full_sun > 0 ? st.solar_full_sun : kFullSunDefault;
    char shown[32];
    std::snprintf(shown, sizeof(shown), "%d W/m\u00b2", full);
    if (solar_slider("##solarfullsun", &full, kFullSunMin, kFullSunMax, shown))
        launcher_model_set_solar_full_sun(m, full);
    if (ImGui::IsItemHovered())
        ui_tooltip(
            "Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

} // namespace

// The profile's own mask replaces the default; the solar bits are added to either one. Without a
// profile but with the sensor the result is 0x7FF | 0x3800 = 0x3FFF.
uint32_t visible_hotkey_mask(const LauncherModel* m) {
    uint32_t mask = m->profile ? m->profile->hotkey_mask : kDefaultHotkeys;
    if (m->offer_solar_sensor) mask |= kSolarHotkeys;
    return mask;
}

// Ends both edits without storing them; the values in the model stay as they are.
void solar_panel_reset() {
    s_zip_editing = false;
    s_zip_buf[0] = '\0';
    s_country_editing = false;
    s_country_buf[0] = '\0';
}

// Returns the lowest other visible index with the same label, or -1 when there is none. If 0, 3
// and 5 all read "F1", index 0 reports 3 while 3 and 5 report 0. An index out of range, an empty
// label and "(unbound)" never conflict.
int hotkey_conflict(const char (*labels)[32], uint32_t mask, int i) {
    if (i < 0 || i >= kHotkeyCount) return -1;
    const char* text = labels[i];
    if (!text[0] || std::strcmp(text, kUnbound) == 0) return -1;
    // Hotkeys outside the mask are skipped, so a warning cannot name one the panel does not show.
    // The shift needs kHotkeyCount to stay within the 32 bits of the mask.
    for (int j = 0; j < kHotkeyCount; ++j)
        if (j != i && (mask & (1u << j)) && std::strcmp(labels[j], text) == 0) return j;
    return -1;
}

int hotkey_columns(float available_width) {
    // The division rounds down: 600 px give 2 columns and 1200 px give 4, cut to 3. Below 280 px
    // it gives 0, which is raised to 1 because a table needs a column.
    return std::clamp(static_cast<int>(available_width / kHotkeyColumnWidth), 1, kMaxHotkeyColumns);
}

} // namespace rui

void panel_identity_draw(LauncherModel* model, const LauncherTheme*) {
    using namespace rui;
    if (fit_child_begin("identity", 0.0f, ImGuiWindowFlags_None, true)) {
        eyebrow_tracked(tr("ONLINE"));
        ui_text(tr("Player name"));
        ImGui::SetNextItemWidth(-1.0f);
        // Typing changes the model's buffer at once, with no save step or setter; the size passed
        // keeps the text within it.
        ImGui::InputTextWithHint("##identity_name", tr("console default"),
                                 model->settings.player_name, sizeof(model->settings.player_name));
        text_recorder_note("##identity_name", true);
        if (ImGui::IsItemHovered())
            ui_tooltip("The name other players see online (the console nickname). Leave empty "
                       "for the default.");
    }
    // Called whether or not the begin call returned true, as in the other panels; only the
    // contents depend on its result.
    fit_child_end();
}

void panel_system_draw(LauncherModel* model, const LauncherTheme*) {
    using namespace rui;
    // Pushed around the whole panel so that the BIOS texts and buttons share one padding; the pop
    // has to come after the child is closed.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(kSystemPadX, kSystemPadY));
    if (fit_child_begin("system", 0.0f, ImGuiWindowFlags_None, true)) {
        eyebrow_tracked(tr("SYSTEM"));
        unnamed_bios(model);
    }
    fit_child_end();
    ImGui::PopStyleVar();
}

// Does not look at offer_solar_sensor itself; showing the panel just for games with the sensor is
// up to the caller.
void panel_solar_draw(LauncherModel* model, const LauncherTheme*) {
    using namespace rui;
    if (fit_child_begin("solar", 0.0f, ImGuiWindowFlags_None, true)) {
        eyebrow_tracked(tr("SOLAR SENSOR"));
        draw_solar_controls(model);
    }
    fit_child_end();
}

void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme*) {
    using namespace rui;
    if (fit_child_begin("hotkeys", 0.0f, ImGuiWindowFlags_None, true)) {
        eyebrow_tracked(tr("HOTKEYS"));
        const uint32_t mask = visible_hotkey_mask(model);
        // The widest label must be known before the first cell is drawn. Hidden hotkeys are left
        // out, so a long hidden name does not push the buttons away.
        float label_w = 0.0f;
        for (int i = 0; i < kHotkeyCount; ++i)
            if (mask & (1u << i))
                label_w = std::max(label_w, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
        const int columns = hotkey_columns(ImGui::GetContentRegionAvail().x);
        if (ImGui::BeginTable("hk", columns)) {
            for (int i = 0; i < kHotkeyCount; ++i) {
                // Skipped before a column is taken, so hidden hotkeys leave no hole: with bits 0,
                // 2 and 3 set and two columns, 0 and 2 share the first row and 3 starts the
                // second.
                if (!(mask & (1u << i))) continue;
                ImGui::TableNextColumn();
                hotkey_cell(model, i, mask, label_w);
            }
            // ImGui allows EndTable only after a BeginTable that returned true, unlike the child's
            // end below.
            ImGui::EndTable();
        }
    }
    fit_child_end();
}
