/*
 * Draws the disc verdict block with Dear ImGui: a centred state line, then a disc chooser, then a
 * three-column checklist, and below them a warning when the content check did not pass. The model
 * is read afresh on every draw and no state is kept here. rom_set == 1 decides whether there are
 * results to show, and disc_verdict then picks wording, icon and colour. A pick in the chooser
 * goes back to the model through launcher_model_select_disc.
 */
#include "screens/launcher_verdict.h"

#include "launcher/launcher_discs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace rui {

namespace {

// Icon height in text lines, so the icon grows with the font.
constexpr float kIconLines = 1.35f;
constexpr float kIconGap = 6.0f;
constexpr float kAfterStateLine = 8.0f;
constexpr float kAfterChooserLabel = 4.0f;
constexpr float kAfterChooser = 10.0f;
constexpr float kBeforeMessage = 4.0f;
constexpr float kKeyColumnPad = 18.0f;
constexpr float kKeyColumnMin = 96.0f;
constexpr float kMarkColumn = 28.0f;
constexpr float kMarkThickness = 2.0f;
constexpr const char* kNone = "—";

// Codes compared with disc_verdict. Any other value, 0 included, lands in the default case of
// state_of and reads as not recognized.
enum VerdictValue : int32_t { kVerified = 1, kWarnings = 2, kFailed = 3 };

// The text is still the English string, translated only when drawn. The icon points into the
// shared g_tex and is not owned.
struct StateLine {
    const char* text;
    const LauncherTexture* icon;
    ImVec4 color;
};

StateLine state_of(const LauncherModel* m, const LauncherTheme& th) {
    // Tested before the verdict, so a verdict left in the model cannot show while no disc is set.
    if (m->rom_set != 1)
        return {"No disc selected", &g_tex.verdict_none, theme_color(th.text_muted)};
    switch (m->disc_verdict) {
    case kVerified:
        return {"Disc verified", &g_tex.verdict_ok, theme_color(th.good)};
    case kWarnings:
        return {"Disc verified (warnings)", &g_tex.verdict_warn, theme_color(th.warn)};
    case kFailed:
        return {"Disc verification failed", &g_tex.verdict_bad,
                ImVec4(kVerdictRed[0], kVerdictRed[1], kVerdictRed[2], kVerdictRed[3])};
    default:
        return {"Disc not recognized", &g_tex.verdict_none, theme_color(th.warn)};
    }
}

void draw_state_line(const LauncherModel* m, const LauncherTheme& th, float width) {
    const StateLine s = state_of(m, th);
    const char* text = launcher_i18n_text(s.text);
    const float h = kIconLines * ImGui::GetTextLineHeight();
    const LauncherTexture& icon = *s.icon;
    // The height test guards the division below. With a line height of 20, h is 27, and a 64x32
    // icon becomes 54 wide; without a usable icon the slot is a square of side h.
    const bool has_icon = icon.id != 0 && icon.height > 0;
    const float icon_w =
        has_icon ? h * static_cast<float>(icon.width) / static_cast<float>(icon.height) : h;
    const float line_w = ImGui::CalcTextSize(text).x + kIconGap + icon_w;
    // Half the leftover width goes to the left: a 200 wide line in a width of 300 starts 50
    // further right. A line wider than the width gives a negative shift.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - line_w) * 0.5f);
    // With no texture loaded, a set disc gets a drawn mark, a check for kVerified and a cross for
    // any other verdict. Without a disc an empty box holds the icon's place.
    if (icon.id != 0) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(icon.id)),
                     ImVec2(icon_w, h));
    } else if (m->rom_set == 1) {
        state_mark(m->disc_verdict == kVerified, th);
    } else {
        ImGui::Dummy(ImVec2(icon_w, h));
    }
    ImGui::SameLine(0.0f, kIconGap);
    ui_text_colored(s.color, text);
    gap(kAfterStateLine);
}

void draw_disc_chooser(LauncherModel* m, const LauncherTheme& th, float width) {
    const int32_t count = launcher_model_disc_count(m);
    // There is nothing to choose with fewer than two discs, and a locked disc may not be changed
    // here.
    if (m->disc_locked || count < 2) return;
    ui_text_colored(theme_color(th.text_muted), launcher_i18n_text("Disc Selection"));
    gap(kAfterChooserLabel);
    const int32_t selected = launcher_model_disc_selected(m);
    // A negative index means no selection, and must not be used to ask for a label.
    const char* preview = selected >= 0 ? launcher_model_disc_label(m, selected) : "";
    ImGui::SetNextItemWidth(width);
    if (ui_combo_begin("##disc_selection", preview)) {
        for (int32_t i = 0; i < count; ++i) {
            const bool current = i == selected;
            // The index as id keeps entries apart even when two discs share a label.
            ImGui::PushID(i);
            if (ui_selectable(launcher_model_disc_label(m, i), current))
                launcher_model_select_disc(m, i);
            // Acts on the last submitted item, so it has to follow the selectable directly.
            if (current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    gap(kAfterChooser);
}

// Expects a non-null string, since it reads the first character.
const char* or_none(const char* text) {
    return text[0] ? text : kNone;
}

void draw_checklist(const LauncherModel* m, const LauncherTheme& th) {
    // The key column fits its longest label plus padding, but never drops below 96: a text width
    // of 70 gives 88 and is raised to 96, while 90 gives 108.
    const float key_w = std::max(
        ImGui::CalcTextSize(launcher_i18n_text("ISO header")).x + kKeyColumnPad, kKeyColumnMin);
    // EndTable may be called only if BeginTable returned true, hence the early return here and the
    // explicit EndTable before the one below.
    if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, kMarkColumn);
    if (m->rom_set != 1) {
        for (const char* label : {"Serial", "Region", "ISO header"})
            kv_row(label, kNone, th, false, false);
        ImGui::EndTable();
        return;
    }
    kv_row("Serial", or_none(m->disc_serial), th, true, m->disc_serial[0] != '\0');
    kv_row("Region", or_none(m->disc_region), th, true, m->disc_region[0] != '\0');
    kv_row("ISO header", m->disc_identified ? "OK" : "Mismatch", th, true, m->disc_identified != 0);
    // A positive count is printed. Without one, a message from the check gives a dash, and with
    // neither the row is left out. The mark follows disc_content_ok, not the count.
    if (launcher_model_offers_netplay(m)) {
        // Declared outside the branch because value may point into it until kv_row has run.
        char tracks[16];
        const char* value = nullptr;
        if (m->disc_track_count > 0) {
            std::snprintf(tracks, sizeof(tracks), "%d", m->disc_track_count);
            value = tracks;
        } else if (m->disc_message[0]) {
            value = kNone;
        }
        if (value) kv_row("Tracks", value, th, true, m->disc_content_ok != 0);
    }
    ImGui::EndTable();
}

} // namespace

// Strokes are fractions of the text line height. At a height of 20 the check runs from (3.2, 10)
// through (8, 15.2) to (16.8, 4.8), relative to the cursor.
void state_mark(bool ok, const LauncherTheme& th) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float l = ImGui::GetTextLineHeight();
    const float mid = p.y + 0.5f * l;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = theme_u32(ok ? th.good : th.warn);
    if (ok) {
        const ImVec2 a(p.x + 0.16f * l, mid);
        const ImVec2 b(p.x + 0.40f * l, mid + 0.26f * l);
        const ImVec2 c(p.x + 0.84f * l, mid - 0.26f * l);
        dl->AddLine(a, b, col, kMarkThickness);
        dl->AddLine(b, c, col, kMarkThickness);
    } else {
        dl->AddLine(ImVec2(p.x + 0.22f * l, mid - 0.24f * l),
                    ImVec2(p.x + 0.78f * l, mid + 0.24f * l), col, kMarkThickness);
        dl->AddLine(ImVec2(p.x + 0.78f * l, mid - 0.24f * l),
                    ImVec2(p.x + 0.22f * l, mid + 0.24f * l), col, kMarkThickness);
    }
    // Draw list calls do not move the layout cursor; this item reserves the square so that
    // following items do not overlap the mark.
    ImGui::Dummy(ImVec2(l, l));
}

// Needs an open table with at least three columns. The label is translated here, while the value
// is passed on as given.
void kv_row(const char* label, const char* value, const LauncherTheme& th, bool show_mark,
            bool ok) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ui_text_colored(theme_color(th.text_muted), launcher_i18n_text(label));
    ImGui::TableSetColumnIndex(1);
    ui_text(value);
    ImGui::TableSetColumnIndex(2);
    if (show_mark) state_mark(ok, th);
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width) {
    draw_state_line(m, th, width);
    draw_disc_chooser(m, th, width);
    draw_checklist(m, th);
    // A message alone is not enough: it shows only where netplay is offered and the content check
    // did not pass.
    if (m->rom_set == 1 && launcher_model_offers_netplay(m) && m->disc_message[0] &&
        !m->disc_content_ok) {
        gap(kBeforeMessage);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.warn));
        ui_text_wrapped(m->disc_message, width);
        ImGui::PopStyleColor();
    }
}

} // namespace rui
