/*
 * Draws the page on which one player's controller is set up and starts the captures that rebind
 * it. draw_controller_config_view stacks the boxes for the player chosen by settings_tab, and the
 * bindings box depends on the console. A click on a binding starts a capture through the
 * launcher_model calls, and the following frames draw the m->capture_* state until it ends.
 * Dialog, notice and Auto Map state outlives a frame in statics, which mapping_editor_reset
 * clears. The theme is read through both the passed reference and g_th, so g_th has to be set
 * before drawing.
 */
#include "launcher_mapping_editor.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_labels.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_texts.h"
#include "launcher_assist_page.h"
#include "launcher_controller_panel.h"
#include "launcher_draw.h"
#include "launcher_mod_slots.h"
#include "launcher_pad_label.h"
#include "launcher_pak_cards.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "platform/platform_sdl3.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace rui {
namespace {

// These two are the values of settings.input_source[p] that this page tells apart; a player with
// another value is treated as neither a keyboard nor a gamepad player.
constexpr int kSourceKeyboard = 1;
constexpr int kSourceGamepad = 2;
constexpr int kMouseRows = 3;
constexpr float kMouseControlWidth = 200.0f;
constexpr float kMouseSensitivityMin = 0.01f;
constexpr float kMouseSensitivityMax = 0.5f;
constexpr float kPakBodyGap = 8.0f;
constexpr float kCameraActionWeight = 1.2f;
constexpr float kZapperGap = 4.0f;
constexpr float kGyroMin = 0.25f;
constexpr float kGyroMax = 4.0f;
// Turns the gyro rate in rad/s into output units and flips its sign, so a positive rate moves the
// meter to the left. At sensitivity 1 the limit of 1536 is reached at 12 rad/s, at sensitivity 4
// already at 3 rad/s.
constexpr float kGyroRateScale = -128.0f;
constexpr float kGyroOutputLimit = 1536.0f;
constexpr float kMeterMaxWidth = 360.0f;
constexpr float kMeterHeight = 26.0f;
constexpr float kMeterTickInset = 7.0f;
constexpr float kMeterBarInset = 9.0f;
constexpr float kMeterNeedleInset = 3.0f;
constexpr float kMeterNeedleWidth = 3.0f;
constexpr float kMeterBarRounding = 3.0f;
constexpr float kMeterCentreTick = 2.0f;
// Offsets from the centre as parts of the full meter width. The needle travels half the width for
// a fraction of 1, so the tick at 0.2 marks a fraction of 0.4 and the one at 0.4 marks 0.8.
constexpr float kMeterTicks[] = {-0.4f, -0.2f, 0.2f, 0.4f};
constexpr int kCameraColumns = 3;
// The row index is also the index into m->camera_label and the number given to the camera capture,
// so reordering these texts alone would put them beside the wrong keys.
constexpr const char* kCameraActions[kLauncherCameraLabels] = {
    "Look up", "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
    "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Runs parallel to kCameraActions, one entry per row. These are fixed texts for display; the table
// offers no capture for them.
constexpr const char* kCameraPadDefaults[kLauncherCameraLabels] = {"Right stick up",
                                                                   "Right stick down",
                                                                   "Right stick left",
                                                                   "Right stick right",
                                                                   "-",
                                                                   "-",
                                                                   "-",
                                                                   "-",
                                                                   "-",
                                                                   "-",
                                                                   "-",
                                                                   "-"};
constexpr const char* kMouseRowLabels[kMouseRows] = {"Left click", "Right click", "Middle click"};
// Has to equal kBindColumns * kBindRows (3 * 8), because psx_bind_cell_button turns a column and a
// row into an index of an array with this many entries.
constexpr int kPsxButtons = 24;
constexpr int kBindColumns = 3;
constexpr int kBindRows = 8;
// Slot 0 is the primary key and slot 1 the alternate one, as key_slot_label reads them.
constexpr int kKeySlots = 2;

// The PS1 pad's buttons as the player reads them, in binding order.
constexpr const char* kPsxPadButtons[kPsxButtons] = {
    "Up",         "Down",         "Left",         "Right",        "Triangle",
    "Circle",     "Cross",        "Square",       "L1",           "L2",
    "R1",         "R2",           "L3",           "R3",           "Start",
    "Select",     "L-Stick Up",   "L-Stick Down", "L-Stick Left", "L-Stick Right",
    "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};

// Three columns of eight rows: d-pad and left stick, face buttons and right stick, shoulders,
// Start, Select and the stick clicks.
constexpr int32_t kPsxGamepadBindOrder[kPsxButtons] = {
    0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

constexpr float kSourceComboWidth = 200.0f;
constexpr float kDeleteWidth = 130.0f;
constexpr float kDeadzoneWidth = 240.0f;
// The deadzone slider ends at the low value until the stored percentage exceeds it, then at the
// high one; see source_box.
constexpr int kDeadzoneLow = 50;
constexpr int kDeadzoneHigh = 100;
constexpr float kRenameFieldWidth = 320.0f;
constexpr float kDialogButtonWidth = 120.0f;
constexpr float kLabelMin = 90.0f;
constexpr float kLabelPad = 20.0f;
constexpr float kFittedLabelMin = 40.0f;
constexpr float kKeySlotWidth = 112.0f;
constexpr float kKeySlotMinWidth = 88.0f;
constexpr float kPadSlotWidth = 140.0f;
constexpr float kSlotGap = 6.0f;
constexpr float kColumnPad = 16.0f;
constexpr float kSaveWidth = 120.0f;
constexpr double kSavedNoticeSeconds = 2.5;
// Upper bound on the length of the button list in a key's tooltip, separators included, so that
// the list leaves room for the rest of the text in the fixed tooltip buffer.
constexpr int kDuplicateListChars = 159;
constexpr float kFfSliderWidth = 220.0f;
constexpr float kFfFieldWidth = 120.0f;
constexpr float kFfFine = 0.1f;
constexpr float kFfCoarse = 1.0f;
constexpr int kFfPresets[] = {2, 3, 4, 5};
// Pad codes from 1 to this value get the "select + " prefix on the PS1 page; 0 and codes above it
// are shown without it.
constexpr int kPadCodeLast = 999;
constexpr float kActionWeight = 1.1f;
constexpr size_t kTextBytes = 192;
constexpr size_t kRenameBytes = 64;
constexpr float kOtherLabelMin = 70.0f;
constexpr float kOtherSlotWidth = 118.0f;
constexpr float kOtherSingleWidth = 160.0f;
constexpr int kOtherMaxColumns = 4;

// Auto Map All of the other consoles runs for this player (kAutomapIdle: none); its step is the
// launcher's `s_automap_i`.
int s_automap_player = kAutomapIdle;
bool s_rename_open = false;
char s_rename_buf[kRenameBytes] = {};
// Both times are on the ImGui::GetTime clock: the notice shows while the clock is below them, so
// 0.0 means no notice. The gamepad and the keyboard map each have their own, so saving one does
// not announce the other.
double s_profile_saved_until = 0.0;
double s_kb_profile_saved_until = 0.0;

const char* tr(const char* english) {
    return launcher_i18n_text(english);
}

// A missing profile or short id counts as not being the PS1, so callers need no null check of
// their own.
bool is_psx(const LauncherModel* m) {
    return m->profile && m->profile->short_id && std::strcmp(m->profile->short_id, "psx") == 0;
}

// Takes a number from the binding order, not a table cell. Numbers outside 0 to 23 give "?", which
// keeps the capture lines printable whatever capture_button holds.
const char* button_label(int button) {
    return button >= 0 && button < kPsxButtons ? kPsxPadButtons[button] : "?";
}

// Choosing the gamepad source is not enough: gamepad_name, which gyro_pad compares with a pad's
// GUID, has to be filled in as well. Without it the profile buttons are disabled and the PS1 page
// shows the keyboard map.
bool gamepad_player(const LauncherModel* m, int p) {
    return m->settings.input_source[p] == kSourceGamepad && m->settings.gamepad_name[p][0];
}

// Starts a pad capture and, when the player's gamepad is held, waits for it to be released.
void wait_for_rest(LauncherModel* m, int p) {
    // The flag is set only for a capture that is already active, so this has to run after the call
    // that begins the capture. A player without a connected gamepad instance is not made to wait.
    if (m->capture_active && m->gamepad_instance[p] != kLauncherNoGamepad &&
        !launcher_input_gamepad_at_rest(static_cast<uint32_t>(m->gamepad_instance[p])))
        m->capture_wait_release = 1;
}

// Meant to be called each frame; the text disappears by itself once the clock reaches `until`,
// with nothing to reset.
void saved_notice(double until) {
    if (ImGui::GetTime() < until) ui_text_colored(theme_color(g_th->link), "Input Profile Saved!");
}

// A console's saved-gamepad controls in the source box: its texts, its facade operations and
// the statics of its rename dialog.
struct PadProfileControls {
    const char* key;  // the profile's short id
    bool translated;  // the texts go through the translation service
    const char* save; // null: no "Save Profile" button
    const char* rename;
    const char* title;
    const char* prompt;
    const char* field;
    const char* remove;
    const char* remove_tip; // null: none
    // The three operations take the player counted from 1, unlike the launcher_model calls of this
    // page, which count from 0.
    void (*save_fn)(LauncherModel*, int);
    void (*rename_fn)(LauncherModel*, int, const char*);
    void (*remove_fn)(LauncherModel*, int);
    // The dialog state is reached through pointers to statics, so it survives between frames while
    // the table that holds the pointers stays constant.
    bool* open;
    char* buf;
    double* saved_until; // null: no saved notice
};

// Shared by the consoles with a save button here and shown as it stands, without going through
// tr().
constexpr const char* kSaveProfileTip =
    "Store this controller's mapping, name and deadzone so it comes back next time it is selected";

bool s_snes_rename_open = false;
char s_snes_rename_buf[kRenameBytes] = {};
bool s_n64_rename_open = false;
char s_n64_rename_buf[kRenameBytes] = {};
double s_n64_saved_until = 0.0;

// One entry per console with saved gamepads, found by short id. The PS1 entry has neither a save
// text nor a save function because its "Save Profile" button sits below the bindings, in
// map_buttons. A new entry with a save text also needs a save function, since the button calls it
// without a check.
const PadProfileControls kPadProfileControls[] = {
    {"psx", true, nullptr, "Rename Gamepad", "Rename Gamepad", "Display name for this gamepad:",
     "##rename_pad", "Delete Gamepad", nullptr, nullptr, launcher_binds_rename_psx_gamepad,
     launcher_binds_delete_psx_gamepad, &s_rename_open, s_rename_buf, nullptr},
    {"snes", false, "Save Profile", "Rename", "Rename Controller",
     "Display name for this controller:", "##snes_rename_pad", "Delete Profile",
     "Forget this controller's saved profile. The mapping in use is not changed.",
     launcher_binds_save_snes_gamepad, launcher_binds_rename_snes_gamepad,
     launcher_binds_delete_snes_gamepad, &s_snes_rename_open, s_snes_rename_buf, nullptr},
    {"n64", true, "Save Profile", "Rename Gamepad", "Rename Gamepad",
     "Display name for this gamepad:", "##n64_rename_pad", "Delete Gamepad",
     "Forget this controller's saved mapping, name and deadzone.", launcher_binds_save_n64_gamepad,
     launcher_binds_rename_n64_gamepad, launcher_binds_delete_n64_gamepad, &s_n64_rename_open,
     s_n64_rename_buf, &s_n64_saved_until},
};

// Returns null for a console without an entry, and source_box then draws no profile buttons at
// all. The pointer refers to the static table and stays valid.
const PadProfileControls* pad_profile_controls(const LauncherModel* m) {
    if (!m->profile || !m->profile->short_id) return nullptr;
    for (const PadProfileControls& c : kPadProfileControls)
        if (std::strcmp(m->profile->short_id, c.key) == 0) return &c;
    return nullptr;
}

// The SNES entry keeps its English texts even when the rest of the page is translated. A dialog
// title is also its ImGui popup id, so opening and beginning the popup have to use the same result
// of this function.
const char* pad_text(const PadProfileControls& c, const char* english) {
    return c.translated ? tr(english) : english;
}

// Called each frame, whether or not the dialog shows. `*c.open` is the wish to have it open: the
// rename button sets it, and Cancel, the modal's close button or an accepted name clears it.
void rename_dialog(LauncherModel* m, int P, const PadProfileControls& c) {
    const char* title = pad_text(c, c.title);
    // Opens the popup only on the first frame after the flag was set; asking for it again on each
    // frame would keep reopening a popup that is already up. The pivot of 0.5 puts the middle of
    // the dialog, not its corner, on the viewport's centre.
    if (*c.open && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(title, c.open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ui_text(pad_text(c, c.prompt));
    ImGui::SetNextItemWidth(kRenameFieldWidth);
    // With EnterReturnsTrue the field reports Enter instead of each edit, so `enter` can be
    // treated like a click on OK.
    const bool enter =
        ImGui::InputText(c.field, c.buf, kRenameBytes, ImGuiInputTextFlags_EnterReturnsTrue);
    text_recorder_note(c.field, true);
    ImGui::Spacing();
    if (ui_button(pad_text(c, "Cancel"), ImVec2(kDialogButtonWidth, 0.0f))) *c.open = false;
    ImGui::SameLine();
    ImGui::BeginDisabled(!c.buf[0]);
    const bool ok = ui_button("OK", ImVec2(kDialogButtonWidth, 0.0f));
    ImGui::EndDisabled();
    // Enter bypasses the disabled OK button, so the empty name is ruled out here once more. With
    // an empty buffer Enter does nothing and the dialog stays open.
    if ((ok || enter) && c.buf[0]) {
        c.rename_fn(m, P, c.buf);
        *c.open = false;
    }
    // Covers Cancel, OK and the close button in one place. It has to come before EndPopup, because
    // CloseCurrentPopup acts on the popup being drawn.
    if (!*c.open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The saved-gamepad buttons of the console, enabled for a player on a known gamepad.
void pad_profile_buttons(LauncherModel* m, int p, const PadProfileControls& c) {
    // The binds functions count players from 1 while the arrays of the model count from 0, so both
    // forms are kept: p for indexing, P for the calls.
    const int P = p + 1;
    ImGui::SameLine();
    // The disabled block spans the save, rename and delete buttons. Their tooltips ask for
    // AllowWhenDisabled, so a player without a gamepad can still read what a greyed button would
    // do.
    ImGui::BeginDisabled(!gamepad_player(m, p));
    if (c.save) {
        if (ui_button(pad_text(c, c.save))) {
            c.save_fn(m, P);
            // Saved at 10.0 seconds, the notice stays until 12.5. Only a console whose entry has a
            // time to store gets one.
            if (c.saved_until) *c.saved_until = ImGui::GetTime() + kSavedNoticeSeconds;
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui_tooltip(kSaveProfileTip);
        ImGui::SameLine();
    }
    if (ui_button(pad_text(c, c.rename))) {
        // The dialog starts from the current label, cut to 63 characters and the terminator.
        // Passing it through "%s" keeps a percent sign in a controller's name from being read as a
        // format.
        std::snprintf(c.buf, kRenameBytes, "%s", m->gamepad_label[p]);
        *c.open = true;
    }
    ImGui::SameLine();
    // As wide as its text needs, so a longer label is never cut at the box's edge.
    const char* remove = pad_text(c, c.remove);
    const float width = ui_button_width(remove, kDeleteWidth);
    const float right = ImGui::GetWindowContentRegionMax().x - width;
    // The delete button moves to the right edge only if that lies ahead of the cursor. In a narrow
    // box it stays directly after the rename button instead of being drawn over it.
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    if (ui_button(remove, ImVec2(width, 0.0f))) c.remove_fn(m, P);
    if (c.remove_tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui_tooltip(c.remove_tip);
    ImGui::EndDisabled();
    // Drawn after EndDisabled so that the dialog's own field and buttons are not greyed along with
    // the row.
    rename_dialog(m, P, c);
    if (c.saved_until) saved_notice(*c.saved_until);
}

// The box with the input source, the saved-gamepad buttons of the console and the deadzone. The
// controls edit local copies or call the model, which stores the new value; the next frame reads
// it back.
void source_box(LauncherModel* m, int p) {
    const int P = p + 1;
    const float gap_px = g_th->space_md;
    fit_child_begin("cfg_src", 0.0f, ImGuiWindowFlags_None, true);
    char title[kTextBytes];
    std::snprintf(title, sizeof(title), "%s %d", tr("CONTROLLER - PLAYER"), P);
    ui_text_colored(theme_color(g_th->link), title);
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), tr("Input source"));
    ImGui::SameLine(0.0f, gap_px);
    ImGui::SetNextItemWidth(kSourceComboWidth);
    if (ui_combo_begin("##csrc", tr(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    if (const PadProfileControls* c = pad_profile_controls(m)) pad_profile_buttons(m, p, *c);
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), tr("Deadzone"));
    ImGui::SameLine(0.0f, gap_px);
    int dz = m->settings.deadzone_pct[p];
    // A stored value above 50 widens the slider to 100, so that AlwaysClamp does not force it
    // down. With 30 the range is 0 to 50; with 70 it is 0 to 100, and it shrinks again once the
    // value is dragged to 50 or less.
    const int top = dz <= kDeadzoneLow ? kDeadzoneLow : kDeadzoneHigh;
    char text[kTextBytes];
    std::snprintf(text, sizeof(text), "%d%%", dz);
    ImGui::SetNextItemWidth(kDeadzoneWidth);
    if (ui_slider_int("##dz", &dz, 0, top, text, ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, p, dz);
    fit_child_end();
}

// The width wanted by the longest PS1 button name plus padding, measured with the current font. A
// widest text of 95 gives 115, and one of 60 gives the minimum of 90. fitted_label_column may
// still reduce it.
float label_column(void) {
    float widest = 0.0f;
    for (const char* label : kPsxPadButtons)
        widest = std::max(widest, ImGui::CalcTextSize(label).x);
    return std::max(kLabelMin, widest + kLabelPad);
}

// One of the three binding columns' width inside the table's cell padding.
float bind_cell_width() {
    // Has to be called inside the bindings box and before its table begins, since it divides the
    // width available at that moment. With 960 available and a cell padding of 4 the result is 960
    // / 3 - 8 = 312.
    return ImGui::GetContentRegionAvail().x / kBindColumns - 2.0f * ImGui::GetStyle().CellPadding.x;
}

// The label column narrowed, when needed, so that three columns of `controls` wide controls fit
// the box with the table's cell padding; labels cut to fit keep a few characters.
float fitted_label_column(float L, float controls) {
    // With a cell width of 312 and pad slots of 140 there are 312 - 140 - 16 = 156 left, so a
    // wanted label column of 120 is kept. With a cell width of 212 only 56 are left, and longer
    // names get an ellipsis.
    const float fit = bind_cell_width() - controls - kColumnPad;
    return std::max(kFittedLabelMin, std::min(L, std::floor(fit)));
}

// The two key slots give up width, down to a floor, before the labels beside them are cut.
float key_slot_width(float L) {
    // Takes the wanted label width, not the fitted one, which is how the slots shrink first. With
    // a cell width of 312 and L of 120 each slot would get 85 and is raised to 88; with a cell
    // width of 392 it would get 125 and is held at 112.
    const float room = std::floor((bind_cell_width() - L - kColumnPad - kSlotGap) / 2.0f);
    return std::clamp(room, kKeySlotMinWidth, kKeySlotWidth);
}

// The cell's muted label and the cursor moved to where its controls start; a label longer than
// the column is cut with an ellipsis at the column's edge.
void cell_label(const char* label, float L) {
    ImGui::AlignTextToFramePadding();
    const float width = ImGui::CalcTextSize(label).x;
    // The text must leave kSlotGap free before the controls, otherwise it takes the ellipsis path
    // below. Both paths put the controls at the same distance L from the cell's start, so the
    // slots line up down a column.
    if (width <= L - kSlotGap) {
        ui_text_colored(theme_color(g_th->text_muted), label);
        // The gap fills whatever the text leaves: with L of 114 and a text 60 wide it is 54, which
        // puts the next control at 114.
        ImGui::SameLine(0.0f, std::max(kSlotGap, L - width));
        return;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float top = at.y + ImGui::GetStyle().FramePadding.y;
    const float edge = at.x + L - kSlotGap;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->text_muted));
    // Draws straight into the window's draw list, which creates no ImGui item. That is why the
    // vertical frame padding is added by hand above and the recorder is told about the label
    // below.
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(at.x, top),
                              ImVec2(edge, top + ImGui::GetFontSize()), edge, edge, label, nullptr,
                              nullptr);
    ImGui::PopStyleColor();
    text_recorder_note(label, false);
    // Stands in for the missing item, so that the layout advances by L - kSlotGap and the
    // following SameLine adds the gap up to L. Without it the slot would be placed beside whatever
    // item came before.
    ImGui::Dummy(ImVec2(L - kSlotGap, ImGui::GetFrameHeight()));
    ImGui::SameLine(0.0f, kSlotGap);
}

const char* key_slot_label(const LauncherModel* m, int p, int button, int slot) {
    return slot == 0 ? m->key_label[p][button] : m->key_label_alt[p][button];
}

// Two spellings count as no key: an empty label and the text "(unbound)". Without this test two
// unbound slots would look like a key that is used twice.
bool bound(const char* label) {
    return label[0] && std::strcmp(label, "(unbound)") != 0;
}

// How often this label occurs among the player's primary and alternate keys.
int label_uses(const LauncherModel* m, int p, const char* label) {
    int uses = 0;
    for (int b = 0; b < kPsxButtons; ++b)
        for (int s = 0; s < kKeySlots; ++s)
            if (std::strcmp(key_slot_label(m, p, b, s), label) == 0) ++uses;
    return uses;
}

// The buttons whose other slots hold the same label, joined by ", ".
std::string also_bound(const LauncherModel* m, int p, int button, int slot, const char* label) {
    std::string list;
    for (int b = 0; b < kPsxButtons; ++b) {
        bool same = false;
        for (int s = 0; s < kKeySlots; ++s)
            if (!(b == button && s == slot) && std::strcmp(key_slot_label(m, p, b, s), label) == 0)
                same = true;
        if (!same) continue;
        const std::string next = (list.empty() ? "" : ", ") + std::string(button_label(b));
        // Stops at the first name that does not fit, separator included, so the list ends with a
        // whole name and is never cut within one.
        if (static_cast<int>(list.size() + next.size()) > kDuplicateListChars) break;
        list += next;
    }
    return list;
}

// capture_button also carries the shortcut row while capture_shortcut is set, and the same button
// number while a pad capture runs. Without excluding both, a PS1 key slot with the same number
// would light up for a capture that is not its own.
bool key_capture_of(const LauncherModel* m, int button, int slot) {
    return m->capture_active && !m->capture_pad && !m->capture_shortcut &&
           m->capture_button == button && m->capture_slot == slot;
}

// One key slot of a PS1 button: the pending text during its capture, otherwise the key with its
// click, right-click and tooltip. The slot is pushed as an id because both slots of a button can
// show the same text.
void key_slot(LauncherModel* m, int p, int button, int slot, float width) {
    ImGui::PushID(slot);
    const char* label = key_slot_label(m, p, button, slot);
    const bool has = bound(label);
    const ImVec2 size(width, 0.0f);
    // While its own capture runs the slot is only a display, and the click result is dropped. The
    // early return comes before any text colour is pushed, so only the id has to be popped.
    if (key_capture_of(m, button, slot)) {
        accent_buttons_push();
        ui_button("[ press... ]", size);
        accent_buttons_pop();
        ImGui::PopID();
        return;
    }
    // The count includes this slot itself, so 2 is the first number that means the key is shared.
    // W on Up's primary and Cross's alternate slot gives 2, and both slots are drawn in the
    // warning colour.
    const bool twice = has && label_uses(m, p, label) >= 2;
    const char* shown = has ? label : (slot == 1 ? "-" : "(unbound)");
    if (twice)
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->warn));
    else if (!has && slot == 1)
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->text_muted));
    // Repeats the two conditions that pushed a colour, from locals that do not change in between,
    // so that the pop below matches exactly one push. A change to one of the conditions has to be
    // made in both places.
    const bool styled = twice || (!has && slot == 1);
    if (ui_data_button(shown, size)) {
        // Picking a single slot by hand ends a running Map All, so that it does not go on to
        // further buttons after this capture.
        m->map_all_active = 0;
        launcher_model_begin_capture_slot(m, button, slot);
    }
    if (styled) ImGui::PopStyleColor();
    // The clear acts on release of the right button and only while no capture is active, since a
    // mouse button can itself be the input being captured. A slot without a key has nothing to
    // clear.
    if (!m->capture_active && has && ImGui::IsItemHovered() &&
        ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        launcher_binds_set_button_slot(m, p + 1, button, slot, 0);
    // Asks about the capture again because the click above may have started it during this frame;
    // the tooltip then no longer fits what the slot is doing.
    if (ImGui::IsItemHovered() && !key_capture_of(m, button, slot)) {
        const char* kind = slot == 0 ? "Primary" : "Alternate";
        char tip[kTextBytes * 2];
        if (twice)
            std::snprintf(tip, sizeof(tip),
                          "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                          "button), right-click to clear",
                          kind, shown, also_bound(m, p, button, slot, label).c_str());
        else
            std::snprintf(tip, sizeof(tip),
                          "%s bind: %s\nClick to rebind (key or mouse button), right-click to "
                          "clear",
                          kind, shown);
        ui_tooltip(tip);
    }
    ImGui::PopID();
}

// One gamepad slot of a PS1 button. Unlike the key slots there is one per button, without an
// alternate, a duplicate colour or a right-click clear; unbinding goes through the capture's
// Backspace.
void pad_slot(LauncherModel* m, int p, int button) {
    const ImVec2 size(kPadSlotWidth, 0.0f);
    const bool pending =
        m->capture_active && m->capture_pad && !m->capture_shortcut && m->capture_button == button;
    if (pending) {
        accent_buttons_push();
        ui_button(m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]",
                  size);
        accent_buttons_pop();
        return;
    }
    const char* label = m->pad_label[p][button];
    if (ui_data_button(label[0] ? label : "(unbound)", size)) {
        m->map_all_active = 0;
        // An old wait is dropped before the capture begins, and wait_for_rest sets a new one
        // afterwards if the pad is still held. Clearing the flag after that call would lose the
        // wait.
        m->capture_wait_release = 0;
        launcher_model_begin_pad_capture(m, button);
        wait_for_rest(m, p);
    }
}

// The three columns of eight rows, each cell drawn by `cell`.
template <typename Cell> void bind_table(const char* id, float column_width, Cell cell) {
    // EndTable may be called only when BeginTable returned true, hence the early return. The fixed
    // column width has to match what the cells draw, so the callers add up label, slots and
    // padding themselves.
    if (!ImGui::BeginTable(id, kBindColumns, ImGuiTableFlags_SizingFixedFit)) return;
    for (int c = 0; c < kBindColumns; ++c)
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, column_width);
    for (int r = 0; r < kBindRows; ++r) {
        ImGui::TableNextRow();
        for (int c = 0; c < kBindColumns; ++c) {
            ImGui::TableSetColumnIndex(c);
            const int button = psx_bind_cell_button(c, r);
            // The button number separates the ids of cells whose slots show the same text, such as
            // "(unbound)". It also stays with the button if the table order changes.
            ImGui::PushID(button);
            cell(button);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

// "Map All Bindings", "Reset to Defaults" and, at the right edge, "Save Profile".
bool map_buttons(LauncherModel* m, int p) {
    if (ui_button("Map All Bindings")) {
        launcher_model_begin_map_all(m);
        wait_for_rest(m, p);
    }
    ImGui::SameLine();
    if (ui_button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - kSaveWidth;
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    // Only reports the click. Which profile is written, keyboard or gamepad, and which notice
    // starts is up to the caller, as this row is shared by both maps.
    return ui_button("Save Profile", ImVec2(kSaveWidth, 0.0f));
}

// The bytes are the UTF-8 form of a dash, kept as escapes. The empty string lets callers append
// the result without a test.
const char* map_all_suffix(const LauncherModel* m) {
    return m->map_all_active ? " \xE2\x80\x94 Map All" : "";
}

// The PS1 bindings of a player on a known gamepad: the table, the shared button row, and below it
// the prompt of a running capture or the saved notice.
void gamepad_map(LauncherModel* m, int p, float L) {
    char title[kTextBytes];
    std::snprintf(title, sizeof(title), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    ui_text_colored(theme_color(g_th->link), title);
    ImGui::Spacing();
    bind_table("psx_pad_binds", L + kPadSlotWidth + kColumnPad, [&](int button) {
        cell_label(button_label(button), L);
        pad_slot(m, p, button);
    });
    ImGui::Spacing();
    if (map_buttons(m, p)) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        s_profile_saved_until = ImGui::GetTime() + kSavedNoticeSeconds;
    }
    // The prompt follows the two stages of a pad capture: first the release of whatever was held,
    // then the input for the button being mapped. Captures for shortcuts have their own line in
    // draw_shortcut_box.
    if (m->capture_active && m->capture_pad && !m->capture_shortcut) {
        char line[kTextBytes];
        if (m->capture_wait_release)
            std::snprintf(line, sizeof(line), "Release Button (Esc cancels, Backspace unbinds)%s",
                          map_all_suffix(m));
        else
            std::snprintf(line, sizeof(line),
                          "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                          button_label(m->capture_button), map_all_suffix(m));
        ui_text_colored(theme_color(g_th->warn), line);
    }
    saved_notice(s_profile_saved_until);
}

// The keyboard counterpart of gamepad_map with two slots per button. The slot width is passed in
// because the label column was fitted around it; another width here would no longer match the
// columns.
void keyboard_map(LauncherModel* m, int p, float L, float slot) {
    char title[kTextBytes];
    std::snprintf(title, sizeof(title), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    ui_text_colored(theme_color(g_th->link), title);
    ImGui::SameLine();
    ui_text_colored(theme_color(g_th->text_muted),
                    "  (click to rebind, right-click to clear; yellow = bound more than once)");
    bind_table("psx_key_binds", L + 2 * slot + kSlotGap + kColumnPad, [&](int button) {
        cell_label(button_label(button), L);
        key_slot(m, p, button, 0, slot);
        ImGui::SameLine(0.0f, kSlotGap);
        key_slot(m, p, button, 1, slot);
    });
    ImGui::Spacing();
    if (map_buttons(m, p)) {
        launcher_binds_save_psx_keyboard(m, p + 1);
        s_kb_profile_saved_until = ImGui::GetTime() + kSavedNoticeSeconds;
    }
    if (m->capture_active && !m->capture_pad && !m->capture_shortcut) {
        char line[kTextBytes];
        std::snprintf(line, sizeof(line), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                      m->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                      button_label(m->capture_button), map_all_suffix(m));
        ui_text_colored(theme_color(g_th->warn), line);
    }
    saved_notice(s_kb_profile_saved_until);
}

// Chooses the PS1 map by the player's source. A gamepad player whose gamepad is not known yet
// falls through to the keyboard map.
void binds_box(LauncherModel* m, int p) {
    fit_child_begin("cfg_binds", 0.0f, ImGuiWindowFlags_None, true);
    const float L = label_column();
    if (gamepad_player(m, p))
        gamepad_map(m, p, fitted_label_column(L, kPadSlotWidth));
    else {
        // The slots are sized from the full label width first, and the labels are then fitted to
        // what is left. With a cell width of 312 and L of 120 the slots become 88 each, the
        // controls 182, and the label column 312 - 182 - 16 = 114.
        const float slot = key_slot_width(L);
        keyboard_map(m, p, fitted_label_column(L, 2 * slot + kSlotGap), slot);
    }
    fit_child_end();
}

// Edits settings.ff_speed, a whole number that holds the speed times ff_speed_scale: with a scale
// of 10, 25 means 2.5x. The scale must not be 0, as it divides here; draw_shortcut_box calls this
// only for a scale of at least 2.
void fast_forward_block(LauncherModel* m) {
    const int scale = m->ff_speed_scale;
    ui_text("FAST FORWARD");
    ImGui::Separator();
    const float lo = static_cast<float>(m->ff_speed_min) / scale;
    const float hi = static_cast<float>(m->ff_speed_max) / scale;
    float v = static_cast<float>(m->settings.ff_speed) / scale;
    ImGui::SetNextItemWidth(kFfSliderWidth);
    bool changed = ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
    text_recorder_note("##ff_slider", true);
    if (ImGui::IsItemHovered())
        ui_tooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal "
                   "play remains at the original speed.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kFfFieldWidth);
    // The field has to stand on the left of ||. The other way round, a slider change would
    // short-circuit the expression and the field would not be drawn in that frame.
    changed = ImGui::InputFloat("Speed", &v, kFfFine, kFfCoarse, "%.1f") || changed;
    text_recorder_note("Speed", true);
    if (ImGui::IsItemHovered())
        ui_tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    // An infinite or undefined number is dropped before rounding, because lround has no defined
    // result for it. With a scale of 10 and limits of 1.0 and 5.0, 2.54 is stored as 25 and 7 as
    // 50.
    if (changed && std::isfinite(v))
        m->settings.ff_speed = static_cast<int32_t>(std::lround(std::clamp(v, lo, hi) * scale));
    for (size_t i = 0; i < std::size(kFfPresets); ++i) {
        if (i) ImGui::SameLine();
        char label[16];
        std::snprintf(label, sizeof(label), "%dx", kFfPresets[i]);
        // Stored in the same scaled form as the slider's value: with a scale of 10 the 3x button
        // writes 30.
        if (ui_button(label)) m->settings.ff_speed = scale * kFfPresets[i];
        if (ImGui::IsItemHovered()) ui_tooltip("Select this fast-forward speed preset.");
    }
    const char* modes[] = {"Hold", "Toggle"};
    const int mode = m->settings.ff_toggle ? 1 : 0;
    if (ui_combo_begin("Shortcut mode", modes[mode])) {
        for (int i = 0; i < 2; ++i)
            if (ui_selectable(modes[i], i == mode)) m->settings.ff_toggle = i;
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ui_tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to "
                   "stop.");
    ui_text_wrapped("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. "
                    "Fast-forward Toggle always switches on/off independently.");
}

// The host's shortcuts take their keys from config.ini's [KeyMap] (the hotkeys), so their
// Keyboard cells show and capture those; assist shortcuts keep their keys in the settings.
void shortcut_key_button(LauncherModel* m, int i, bool assist) {
    ImGui::PushID("key");
    // A hotkey of -1 selects the settings path, so assist shortcuts, and host shortcuts for which
    // a negative number comes back, share the code that reads shortcut_key.
    const int hotkey = assist ? -1 : launcher_shortcut_hotkey(i);
    // The two kinds of key use separate capture states: hotkeys have their own flag and index, the
    // others use the common capture marked as a shortcut. Testing the wrong pair would leave the
    // cell without its pending text.
    const bool pending = hotkey >= 0 ? m->hotkey_capture_active && m->hotkey_capture_index == hotkey
                                     : m->capture_active && m->capture_shortcut &&
                                           !m->capture_pad && m->capture_button == i;
    const ImVec2 size(-1.0f, 0.0f);
    if (pending) {
        accent_buttons_push();
        ui_button("[ key... ]", size);
        accent_buttons_pop();
    } else if (hotkey >= 0) {
        const char* label = m->hotkey_label[hotkey];
        if (ui_data_button(label[0] ? label : "(unbound)", size))
            launcher_model_begin_hk_capture(m, hotkey);
    } else {
        const int32_t code = m->settings.shortcut_key[i];
        // Code 0 means no key. SDL gives an empty name for a scancode it cannot name, so such a
        // key is shown as unbound too.
        const char* name = code ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
        if (ui_data_button(name && name[0] ? name : "(unbound)", size))
            launcher_model_begin_assist_capture(m, i, 0);
    }
    ImGui::PopID();
}

// The controller cell of a shortcut row. The last argument of the capture call, 1 here and 0 in
// the keyboard cell, is what separates the two.
void shortcut_pad_button(LauncherModel* m, int i, bool psx) {
    ImGui::PushID("pad");
    const bool pending =
        m->capture_active && m->capture_shortcut && m->capture_pad && m->capture_button == i;
    const ImVec2 size(-1.0f, 0.0f);
    if (pending) {
        accent_buttons_push();
        ui_button("[ button... ]", size);
        accent_buttons_pop();
    } else {
        const int32_t code = m->settings.shortcut_pad[i];
        char label[kTextBytes];
        settings_pad_label(code, label, sizeof(label));
        std::string shown = label;
        // The prefix belongs to the display alone; the stored code stays as it is. On the PS1 page
        // a code of 5 gets "select + " before its label, while code 0 keeps the plain label.
        if (psx && code >= 1 && code <= kPadCodeLast) shown = "select + " + shown;
        if (ui_data_button(shown.c_str(), size)) launcher_model_begin_assist_capture(m, i, 1);
    }
    ImGui::PopID();
}

} // namespace

void draw_shortcut_box(LauncherModel* m, bool assist) {
    // The number of rows is held to the launcher's fixed limit, because the row number indexes the
    // shortcut arrays. With no rows or no label table the whole box is left out, including the
    // fast-forward block.
    const int count = std::min(m->shortcut_count, static_cast<int32_t>(kLauncherShortcuts));
    if (count < 1 || !m->shortcut_labels) return;
    fit_child_begin("cfg_assist_binds", 0.0f, ImGuiWindowFlags_None, true);
    ui_text_colored(theme_color(g_th->link), assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    ui_text_colored(theme_color(g_th->text_muted),
                    assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    // The scale doubles as the switch for this block, and the test also keeps 0 out of the
    // divisions in it.
    if (m->ff_speed_scale >= 2) fast_forward_block(m);
    const bool psx = is_psx(m);
    const bool pad_column = shortcut_controller_column(m);
    const int columns = pad_column ? 3 : 2;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("controller_assist_binds", columns, flags)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, kActionWeight);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column)
            ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < count; ++i) {
            ImGui::TableNextRow();
            ImGui::PushID(i);
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ui_text(m->shortcut_labels[i] ? m->shortcut_labels[i] : "");
            ImGui::TableSetColumnIndex(1);
            shortcut_key_button(m, i, assist);
            if (pad_column) {
                ImGui::TableSetColumnIndex(2);
                shortcut_pad_button(m, i, psx);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    draw_shortcut_notes(m, pad_column, count);
    bool listening = m->capture_active && m->capture_shortcut;
    // A hotkey capture can belong to a hotkey that is not among these rows, so it counts only if
    // one of the rows maps to its index. Assist shortcuts do not use hotkeys here and skip the
    // loop.
    for (int i = 0; i < count && !assist; ++i)
        listening = listening || (m->hotkey_capture_active &&
                                  m->hotkey_capture_index == launcher_shortcut_hotkey(i));
    if (listening)
        ui_text_colored(theme_color(g_th->warn), "Listening... (Esc cancels, Backspace unbinds)");
    fit_child_end();
}

// Translates a cell of the PS1 table into a button number, filling the order column by column.
// Column 1, row 4 is entry 12, button 20, "R-Stick Up".
int32_t psx_bind_cell_button(int column, int row) {
    // Positions outside the table are moved to its nearest edge instead of failing: column 5, row
    // -1 becomes entry 2 * 8 + 0 = 16, button 8, "L1".
    const int cell =
        std::clamp(column, 0, kBindColumns - 1) * kBindRows + std::clamp(row, 0, kBindRows - 1);
    return kPsxGamepadBindOrder[cell];
}

// Returns the page's statics to their starting values: dialogs closed, name buffers empty, notices
// ended and Auto Map idle. It touches nothing in the model, so a capture that is already active is
// not cancelled by it.
void mapping_editor_reset() {
    s_rename_open = false;
    s_rename_buf[0] = '\0';
    s_profile_saved_until = 0.0;
    s_kb_profile_saved_until = 0.0;
    s_automap_i = kAutomapIdle;
    s_automap_player = kAutomapIdle;
    s_snes_rename_open = s_n64_rename_open = false;
    s_snes_rename_buf[0] = s_n64_rename_buf[0] = '\0';
    s_n64_saved_until = 0.0;
}

namespace {

// The accessory pak of the player's port: its kind and, for a transfer pak, its body.
void pak_box(LauncherModel* m, const LauncherTheme& theme, int p) {
    // A port without a pak draws neither the box nor the gap below it. The other optional boxes
    // follow the same pattern, so a hidden one leaves no hole in the page.
    if (p >= launcher_model_pak_ports(m)) return;
    fit_child_begin("cfg_pak", 0.0f, ImGuiWindowFlags_None, true);
    eyebrow_tracked(tr("CONTROLLER PAK"));
    ImGui::PushID(p);
    pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
    if (launcher_model_tpak_enabled(m, p)) {
        gap(kPakBodyGap);
        pak_body_transfer(m, theme, p);
    }
    ImGui::PopID();
    fit_child_end();
    // ImGui puts ItemSpacing.y between items by itself, so it is taken off here to keep the
    // distance between boxes at space_md.
    gap(theme.space_md - ImGui::GetStyle().ItemSpacing.y);
}

// Gives null for a missing profile and for an index outside its buttons, including the -1 that
// stands for no button. Callers turn that null into their own text, "None" or "?".
const char* profile_button(const LauncherModel* m, int32_t index) {
    const SystemProfile* profile = m->profile;
    if (!profile || index < 0 || index >= profile->button_count) return nullptr;
    return profile->buttons[index];
}

void mouse_button_row(LauncherModel* m, int row) {
    ImGui::PushID(row);
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), tr(kMouseRowLabels[row]));
    ImGui::SameLine(0.0f, g_th->space_md);
    ImGui::SetNextItemWidth(kMouseControlWidth);
    const int32_t bound = m->settings.mouse_bind[row];
    const char* preview = profile_button(m, bound);
    if (ui_combo_begin("##mbtn", preview ? preview : "None")) {
        // Marked as chosen whenever there is no valid button, so a stored index beyond this
        // console's buttons also shows as "None".
        if (ui_selectable("None", !preview)) launcher_model_set_mouse_bind(m, row, -1);
        const int count = m->profile ? m->profile->button_count : 0;
        for (int i = 0; i < count; ++i) {
            // Buttons are told apart by index, so two with the same name remain separate entries.
            ImGui::PushID(i);
            if (ui_selectable(m->profile->buttons[i], i == bound))
                launcher_model_set_mouse_bind(m, row, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

// The mouse of a keyboard player: its sensitivity, inverted axes and the pad buttons of its
// three buttons.
void mouse_box(LauncherModel* m, const LauncherTheme& theme, int p) {
    // Follows the player's source: the box disappears as soon as the player leaves the keyboard.
    // The settings in it are not stored per player, so two keyboard players edit the same mouse.
    if (!m->offer_mouse || m->settings.input_source[p] != kSourceKeyboard) return;
    fit_child_begin("cfg_mouse", 0.0f, ImGuiWindowFlags_None, true);
    eyebrow_tracked(tr("MOUSE"));
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), tr("Sensitivity"));
    ImGui::SameLine(0.0f, g_th->space_md);
    ImGui::SetNextItemWidth(kMouseControlWidth);
    float sensitivity = m->settings.mouse_sensitivity;
    if (ui_slider_float("##msens", &sensitivity, kMouseSensitivityMin, kMouseSensitivityMax,
                        "%.2f"))
        launcher_model_set_mouse_sensitivity(m, sensitivity);
    bool invert_x = m->settings.mouse_invert_x != 0;
    // The checkbox changes only the local copy. The model is told to toggle its own value, and the
    // next frame builds the copy from it again; the same holds for the other checkboxes on this
    // page.
    if (ui_checkbox(tr("Invert X"), &invert_x)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    bool invert_y = m->settings.mouse_invert_y != 0;
    if (ui_checkbox(tr("Invert Y"), &invert_y)) launcher_model_toggle_mouse_invert_y(m);
    for (int row = 0; row < kMouseRows; ++row)
        mouse_button_row(m, row);
    fit_child_end();
    gap(theme.space_md - ImGui::GetStyle().ItemSpacing.y);
}

// True when the mod provider lists an enabled feature that takes live camera input.
bool camera_feature_enabled(const LauncherModel* m) {
    const RecompLauncherCModProvider* p = mod_provider_of(m);
    // A provider without a count or a get function offers no features that can be asked for, which
    // gives the same answer as none being enabled.
    if (!p || !p->feature_count || !p->feature_get) return false;
    const int count = mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
    for (int i = 0; i < count; ++i) {
        // Cleared for each feature, so that fields the provider leaves untouched do not carry over
        // from the one before.
        RecompLauncherCModFeature f{};
        if (mod_slot<LauncherModFeatureGetFn>(p->feature_get)(p->context, i, &f) && f.enabled &&
            f.reserved)
            return true;
    }
    return false;
}

void camera_key_button(LauncherModel* m, int row) {
    const ImVec2 size(-1.0f, 0.0f);
    if (m->camera_capture_active && m->camera_capture_index == row) {
        accent_buttons_push();
        // Clicking the waiting cell begins the capture for the same row once more, unlike the key
        // slots, which ignore clicks while they wait.
        if (ui_button("[ press a key... ]", size)) launcher_model_begin_camera_capture(m, row);
        accent_buttons_pop();
    } else if (ui_data_button(m->camera_label[row], size)) {
        launcher_model_begin_camera_capture(m, row);
    }
}

// The 3D camera bindings of player 1 while a mod with camera input is enabled.
void camera_box(LauncherModel* m, const LauncherTheme& theme, int p) {
    if (p != 0 || !camera_feature_enabled(m)) return;
    // Runs before the table so that the cells below read current labels from m->camera_label. It
    // is skipped with the box, so the labels are not kept up while no camera feature is enabled.
    launcher_binds_refresh_camera(m);
    fit_child_begin("cfg_camera", 0.0f, ImGuiWindowFlags_None, true);
    eyebrow_tracked(tr("3D CAMERA"));
    ui_text_colored(theme_color(g_th->text_muted),
                    "Active while the enabled Voxel mod is running. Right-stick look is the "
                    "gamepad default; keyboard actions use the numpad.");
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("camera_binds", kCameraColumns, flags)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, kCameraActionWeight);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int row = 0; row < static_cast<int>(kLauncherCameraLabels); ++row) {
            ImGui::TableNextRow();
            ImGui::PushID(row);
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ui_text(kCameraActions[row]);
            ImGui::TableSetColumnIndex(1);
            camera_key_button(m, row);
            ImGui::TableSetColumnIndex(2);
            ImGui::AlignTextToFramePadding();
            ui_text_colored(theme_color(g_th->text_muted), kCameraPadDefaults[row]);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ui_button("Reset Camera Bindings")) launcher_binds_reset_camera(m);
    if (m->camera_capture_active)
        ui_text_colored(theme_color(g_th->warn), "Listening... (Esc cancels, Backspace unbinds)");
    fit_child_end();
    gap(theme.space_md - ImGui::GetStyle().ItemSpacing.y);
}

// The light gun: the mouse as the gun and the crosshair.
void zapper_box(LauncherModel* m, const LauncherTheme& theme) {
    // Independent of the player and of the input source: the box depends only on whether the light
    // gun is offered.
    if (!m->offer_light_gun) return;
    fit_child_begin("cfg_zapper", 0.0f, ImGuiWindowFlags_None, true);
    ui_text_colored(theme_color(g_th->accent), "ZAPPER (LIGHT GUN)");
    ImGui::Spacing();
    ui_text_colored(theme_color(g_th->text_muted),
                    "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0.0f, kZapperGap));
    bool mouse = m->light_gun_mouse_on != 0;
    if (ui_checkbox("Mouse acts as the Zapper", &mouse)) launcher_model_toggle_zapper_mouse(m);
    bool crosshair = m->light_gun_crosshair_on != 0;
    if (ui_checkbox("Show crosshair (hides the OS cursor)", &crosshair))
        launcher_model_toggle_zapper_crosshair(m);
    fit_child_end();
    gap(theme.space_md - ImGui::GetStyle().ItemSpacing.y);
}

// Player 1's gamepad among the connected ones (by instance id or by GUID), when on a gamepad.
const LauncherPadInfo* gyro_pad(const LauncherModel* m) {
    // Looks at player 1 alone. The result points into g_pads rather than to a copy, so it is meant
    // to be used within the frame and not kept.
    if (m->settings.input_source[0] != kSourceGamepad) return nullptr;
    const int32_t id = m->gamepad_instance[0];
    const char* guid = m->settings.gamepad_name[0];
    for (int i = 0; i < g_pad_count; ++i) {
        const LauncherPadInfo& pad = g_pads[i];
        // The instance number is compared only when the player holds one, since the "no gamepad"
        // value must not be converted and matched. The GUID needs text on both sides, otherwise
        // two empty ones would count as equal.
        if (id != kLauncherNoGamepad && pad.id == static_cast<uint32_t>(id)) return &pad;
        if (guid[0] && pad.guid[0] && std::strcmp(pad.guid, guid) == 0) return &pad;
    }
    return nullptr;
}

// Draws a bar from the centre to the needle. `fraction` has to lie between -1 and 1, which
// motion_box ensures by clamping; a larger one would put the needle outside the frame.
void gyro_meter(float fraction, bool sensor) {
    const float width = std::min(ImGui::GetContentRegionAvail().x, kMeterMaxWidth);
    // Reserves the space and makes the meter an ImGui item whose rectangle is read back below. The
    // shapes are then painted over it, and clicks on it have no effect.
    ui_invisible_button("##gyro_meter", ImVec2(width, kMeterHeight));
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, theme_u32(g_th->control), g_th->radius_frame);
    dl->AddRect(a, b, theme_u32(g_th->border), g_th->radius_frame);
    const float centre = (a.x + b.x) * 0.5f;
    for (const float t : kMeterTicks)
        dl->AddLine(ImVec2(centre + t * width, a.y + kMeterTickInset),
                    ImVec2(centre + t * width, b.y - kMeterTickInset), theme_u32(g_th->border));
    dl->AddLine(ImVec2(centre, a.y + kMeterTickInset), ImVec2(centre, b.y - kMeterTickInset),
                theme_u32(g_th->text_muted), kMeterCentreTick);
    // With a width of 360 a fraction of 0.5 lies 90 to the right of the centre, and -1 lies on the
    // left edge.
    const float at = centre + width * fraction * 0.5f;
    // At 0 the bar would have no width, so just the needle is drawn. The min and max let the same
    // call serve both directions, as the rectangle needs its left corner first.
    if (fraction != 0.0f)
        dl->AddRectFilled(ImVec2(std::min(centre, at), a.y + kMeterBarInset),
                          ImVec2(std::max(centre, at), b.y - kMeterBarInset),
                          theme_u32(g_th->accent), kMeterBarRounding);
    // Drawn last so that it stays on top of the bar. Its colour tells whether a sensor delivers
    // the value, since a needle at rest looks the same without one.
    dl->AddLine(ImVec2(at, a.y + kMeterNeedleInset), ImVec2(at, b.y - kMeterNeedleInset),
                theme_u32(sensor ? g_th->good : g_th->warn), kMeterNeedleWidth);
}

// Motion aiming of player 1: the gyro's sensitivity and a live meter of its output.
void motion_box(LauncherModel* m, const LauncherTheme& theme, int p) {
    if (p != 0 || !m->offer_gyro) return;
    fit_child_begin("cfg_motion", 0.0f, ImGuiWindowFlags_None, true);
    eyebrow_tracked(tr("MOTION"));
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), tr("Gyro sensitivity"));
    ImGui::SameLine(0.0f, g_th->space_md);
    ImGui::SetNextItemWidth(kMouseControlWidth);
    float sensitivity = m->settings.gyro_sensitivity;
    if (ui_slider_float("##gyrosens", &sensitivity, kGyroMin, kGyroMax, "%.2fx"))
        launcher_model_set_gyro_sensitivity(m, sensitivity);
    const LauncherPadInfo* pad = gyro_pad(m);
    // Without a valid gyro the rate is taken as 0, so the meter and the output line are still
    // drawn, at rest.
    const bool sensor = pad && pad->gyro_valid;
    const float rate = sensor ? pad->gyro_rate : 0.0f;
    // Adding 0 turns a negative zero (no rate) into the "+0" of a still controller.
    const float output = std::clamp(rate * kGyroRateScale * m->settings.gyro_sensitivity,
                                    -kGyroOutputLimit, kGyroOutputLimit) +
                         0.0f;
    ui_text(!pad      ? "No gyro controller detected"
            : !sensor ? "Selected controller has no gyro sensor"
                      : pad->name);
    gyro_meter(output / kGyroOutputLimit, sensor);
    char line[kTextBytes];
    // The 1536 in the text repeats kGyroOutputLimit, so a change of the limit has to be made here
    // as well.
    std::snprintf(line, sizeof(line), "Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    ui_text(line);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->text_muted));
    ui_text_wrapped("A compatible controller motion sensor is used automatically. Mouse drag "
                    "remains available as a fallback.");
    ImGui::PopStyleColor();
    fit_child_end();
    gap(theme.space_md - ImGui::GetStyle().ItemSpacing.y);
}

// The bindings box of the other consoles: what the profile declares (keys per button, gamepad
// bindings, an optional layout) or, when the host keeps the bindings, one value per button.
struct OtherBinds {
    int slots = 1;
    bool pad = false; // gamepad cells instead of keyboard cells
    int count = 0;
    int columns = 1;
    bool layout = false;
    float label = 0.0f;
};

const char* other_label(const LauncherModel* m, int button) {
    const char* label = profile_button(m, button);
    return label ? label : "?";
}

// The button of table cell `i`: through the profile's layout when it has one.
int other_cell_button(const LauncherModel* m, const OtherBinds& o, int i) {
    if (!o.layout) return i;
    const SystemProfile* pr = m->profile;
    return pr->button_layout[i / pr->layout_rows + (i % pr->layout_rows) * pr->layout_columns];
}

// Works out the shape of the table anew each frame from the profile, the player's source and the
// width available in the box. It reads m->profile without a check, so a profile is required.
OtherBinds other_binds(const LauncherModel* m, int p) {
    const SystemProfile* pr = m->profile;
    OtherBinds o;
    const bool host = m->bindings_file_owner != 0;
    // A host that keeps the bindings has one value per button, whatever the profile says. A
    // profile that declares 0 key slots still gets one.
    o.slots = host ? 1 : std::max(1, static_cast<int>(pr->key_slots));
    o.pad = (pr->gamepad_bindings || host) && m->settings.input_source[p] == kSourceGamepad;
    o.count = launcher_model_active_button_count(m, p);
    float widest = 0.0f;
    for (int b = 0; b < o.count; ++b)
        widest = std::max(widest, ImGui::CalcTextSize(other_label(m, b)).x);
    o.label = std::max(kOtherLabelMin, widest + kLabelPad);
    // Width of one column with its label and controls. With a label column of 90, two slots need 2
    // * 118 + 6 + 90 + 16 = 348 and a single control needs 160 + 90 + 16 = 266.
    const float column =
        o.slots >= 2 && !o.pad
            ? o.slots * kOtherSlotWidth + (o.slots - 1) * kSlotGap + o.label + kColumnPad
            : kOtherSingleWidth + o.label + kColumnPad;
    // A layout counts only if its cells match the active buttons exactly; with another count the
    // buttons are shown in plain order. Requiring at least one row and column also keeps zero out
    // of the later divisions.
    o.layout = pr->button_layout && pr->layout_columns >= 1 && pr->layout_rows >= 1 &&
               pr->layout_columns * pr->layout_rows == o.count;
    // Without a layout the columns follow the width: 1100 available and 348 per column give 3, and
    // 266 gives 4. A box narrower than one column still gets one, so the modulo in other_table is
    // never by zero.
    o.columns = o.layout ? pr->layout_columns
                         : std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / column),
                                      1, kOtherMaxColumns);
    return o;
}

bool key_capture_of_button(const LauncherModel* m, int button) {
    return m->capture_active && !m->capture_pad && !m->capture_shortcut &&
           m->capture_button == button;
}

// A button showing `label`, or the pending text over the accent colour; true when clicked.
bool other_slot(const char* label, bool pending, const char* waiting, float width) {
    const ImVec2 size(width, 0.0f);
    // Returns false for the whole time a capture is pending, so a click on the waiting slot cannot
    // start it again.
    if (!pending) return ui_data_button(label, size);
    accent_buttons_push();
    ui_button(waiting, size);
    accent_buttons_pop();
    return false;
}

void other_key_cell(LauncherModel* m, int p, const OtherBinds& o, int button) {
    const bool host = m->bindings_file_owner != 0;
    // Profiles with several slots show one control per slot and begin a capture for that slot. A
    // single slot takes the path below, where the slot plays no part in the capture.
    if (o.slots >= 2) {
        for (int slot = 0; slot < o.slots; ++slot) {
            if (slot) ImGui::SameLine(0.0f, kSlotGap);
            ImGui::PushID(slot);
            if (other_slot(key_slot_label(m, p, button, slot ? 1 : 0),
                           key_capture_of(m, button, slot), "[ press a key... ]", kOtherSlotWidth))
                launcher_model_begin_capture_slot(m, button, slot);
            ImGui::PopID();
        }
        return;
    }
    const int32_t code = m->settings.key_binding[p][button];
    const char* label = m->key_label[p][button];
    // A host's bindings are kept as scancodes and named here; otherwise the finished label of the
    // model is used.
    if (host) {
        const char* name = code ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
        label = name && name[0] ? name : "(unbound)";
    }
    if (other_slot(label, key_capture_of_button(m, button), "[ press a key... ]",
                   kOtherSingleWidth))
        launcher_model_begin_capture(m, button);
}

void other_pad_cell(LauncherModel* m, int p, int button) {
    ImGui::PushID("pad");
    char label[kTextBytes];
    // The two sources differ in form: the host's binding is a code that has to be turned into
    // text, the other is already a label, empty when nothing is bound.
    if (m->bindings_file_owner)
        settings_pad_label(m->settings.pad_binding[p][button], label, sizeof(label));
    else
        std::snprintf(label, sizeof(label), "%s",
                      m->pad_label[p][button][0] ? m->pad_label[p][button] : "(unbound)");
    const bool pending =
        m->capture_active && m->capture_pad && !m->capture_shortcut && m->capture_button == button;
    if (other_slot(label, pending, "[ press a button... ]", kOtherSingleWidth))
        launcher_model_begin_pad_capture(m, button);
    ImGui::PopID();
}

void other_table(LauncherModel* m, int p, const OtherBinds& o) {
    if (!ImGui::BeginTable("binds", o.columns, ImGuiTableFlags_SizingFixedFit)) return;
    for (int i = 0; i < o.count; ++i) {
        if (i % o.columns == 0) ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(i % o.columns);
        const int button = other_cell_button(m, o, i);
        // An entry that names no active button leaves its cell empty while the remaining cells
        // keep their places. The check comes before PushID, so skipping needs no pop.
        if (button < 0 || button >= o.count) continue;
        ImGui::PushID(button);
        cell_label(other_label(m, button), o.label);
        if (o.pad)
            other_pad_cell(m, p, button);
        else
            other_key_cell(m, p, o, button);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Armed means a step of 0 or more for this very player. A run for player 1 stands still while
// player 2's page is drawn, and the button there still reads "Auto Map All".
bool automap_armed(int p) {
    return s_automap_i >= 0 && s_automap_player == p;
}

void automap_disarm() {
    s_automap_i = kAutomapIdle;
    s_automap_player = kAutomapIdle;
    s_snes_rename_open = s_n64_rename_open = false;
    s_snes_rename_buf[0] = s_n64_rename_buf[0] = '\0';
    s_n64_saved_until = 0.0;
}

// The launcher's event routing keeps Escape from the UI while a capture is pending, so the
// keyboard state is read as well: the capture it cancelled must not start the next step.
bool escape_pressed() {
    // SDL returns a pointer to its own array, which is not to be freed. The state says held down,
    // not newly pressed, so it stays true for as long as the key is down.
    const auto* keys = SDL_GetKeyboardState(nullptr);
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
           (keys && keys[SDL_SCANCODE_ESCAPE]);
}

// One frame of Auto Map All: while no capture is pending, the next button's capture starts.
// True while it waits for the player's gamepad to come to rest.
bool automap_step(LauncherModel* m, int p, const OtherBinds& o) {
    if (!automap_armed(p)) return false;
    // Tested before the pending capture, so that Escape ends the whole run even while a button is
    // waiting for its input.
    if (escape_pressed()) {
        automap_disarm();
        return false;
    }
    // One button at a time: the run waits here, frame after frame, until the capture ends in
    // whatever way, and then moves on.
    if (m->capture_active) return false;
    if (s_automap_i >= o.count) {
        automap_disarm();
        return false;
    }
    const int32_t id = m->gamepad_instance[p];
    // A button still held from the last step could otherwise be taken for the next one. The step
    // is not advanced, so the same button is tried again on the next frame. Keyboard runs do not
    // wait here.
    if (o.pad && id != kLauncherNoGamepad &&
        !launcher_input_gamepad_at_rest(static_cast<uint32_t>(id)))
        return true;
    const int button = other_cell_button(m, o, s_automap_i);
    if (o.pad)
        launcher_model_begin_pad_capture(m, button);
    else
        launcher_model_begin_capture(m, button);
    // Advanced as soon as the capture begins, so while a button is pending the step is already its
    // number counted from 1. After the last one it equals the count, and the run is disarmed once
    // that capture ends.
    ++s_automap_i;
    return false;
}

void other_binds_box(LauncherModel* m, int p) {
    // Runs before anything is measured or drawn, so that the labels read below are up to date in
    // this frame.
    launcher_binds_refresh(m);
    fit_child_begin("cfg_binds", 0.0f, ImGuiWindowFlags_None, true);
    const OtherBinds o = other_binds(m, p);
    const bool host = m->bindings_file_owner != 0;
    char line[kTextBytes];
    std::snprintf(line, sizeof(line),
                  !m->profile->gamepad_bindings && !host ? "KEYBOARD BINDINGS - PLAYER %d"
                                                         : "INPUT BINDINGS - PLAYER %d",
                  p + 1);
    ui_text_colored(theme_color(g_th->link), line);
    ImGui::Spacing();
    other_table(m, p, o);
    ImGui::Spacing();
    // Stepped before the button is drawn, so its text already shows a run that ended in this
    // frame. A run started by the button takes its first step on the next frame.
    const bool waiting = automap_step(m, p, o);
    if (ui_button(automap_armed(p) ? "Cancel Auto Map" : "Auto Map All")) {
        if (automap_armed(p)) {
            automap_disarm();
        } else {
            s_automap_i = 0;
            s_automap_player = p;
        }
    }
    ImGui::SameLine();
    if (ui_button("Reset to Defaults")) {
        // The two resets count players differently, from 0 for the model and from 1 for the binds
        // functions.
        if (host)
            launcher_model_reset_player_bindings(m, p);
        else
            launcher_binds_reset_player(m, p + 1);
    }
    if (automap_armed(p) && waiting) {
        ui_text_colored(theme_color(g_th->warn), "Auto Map - release the controller to continue");
    } else if (automap_armed(p) && m->capture_active && !m->capture_shortcut) {
        // The step was already advanced, so the first of 12 buttons reads "Auto Map 1/12". The
        // name comes from capture_button, which is the button really being waited for.
        std::snprintf(line, sizeof(line), "Auto Map %d/%d - press %s%s", s_automap_i, o.count,
                      other_label(m, m->capture_button), o.pad ? " on the controller" : "");
        ui_text_colored(theme_color(g_th->accent), line);
    }
    if (m->capture_active && !m->capture_shortcut)
        ui_text_colored(theme_color(g_th->warn), "Listening... (Esc cancels, Backspace unbinds)");
    fit_child_end();
}

} // namespace

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& theme) {
    // settings_tab is brought into the range of players, because p indexes the per-player arrays
    // throughout the page.
    const int p = std::clamp(m->settings_tab, 0, static_cast<int32_t>(kLauncherPlayers) - 1);
    // Fetches the names only while the label is still empty. It comes before source_box, whose
    // rename dialog starts from that label.
    if (is_psx(m) && m->settings.input_source[p] == kSourceGamepad &&
        m->settings.gamepad_name[p][0] && !m->gamepad_label[p][0])
        launcher_binds_hydrate_psx_pad_names(m);
    source_box(m, p);
    gap(theme.space_md - ImGui::GetStyle().ItemSpacing.y);
    pak_box(m, theme, p);
    mouse_box(m, theme, p);
    motion_box(m, theme, p);
    camera_box(m, theme, p);
    // Hiding the bindings ends the page here, so the light gun and the host shortcuts below are
    // left out too, not just the bindings box.
    if (m->hide_bindings) return;
    if (is_psx(m)) {
        binds_box(m, p);
        gap(theme.space_md - ImGui::GetStyle().ItemSpacing.y);
    } else if (m->profile) {
        // Reached only with a profile, which other_binds_box and its helpers rely on. Without one
        // the page goes straight on to the light gun and the shortcuts.
        other_binds_box(m, p);
        gap(theme.space_md - ImGui::GetStyle().ItemSpacing.y);
    }
    zapper_box(m, theme);
    draw_shortcut_box(m, false);
}

} // namespace rui

// Entry point outside the namespace. The theme is dereferenced at once, so it must not be null.
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme) {
    rui::draw_controller_config_view(model, *theme);
}
