/*
 * Draws the Enhancements page anew each frame from the provider's current state. draw_enhancements
 * checks the provider, finds the matching profile, draws the profile cards and the status line,
 * then collects the feature cards and lays them out group by group in two columns. A click on a
 * profile card runs apply_profile, which writes the profile's entries to the provider one after
 * another. Apart from the provider and the model, the only state kept between frames is whether
 * the advanced group is open.
 */
#include "launcher_enhancements.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_texts.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_enhancement_table.h"
#include "screens/launcher_mod_errors.h"
#include "screens/launcher_mod_list.h"
#include "screens/launcher_mod_slots.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace rui {
namespace {

constexpr float kCardGap = 12.0f;
constexpr float kProfileHeight = 66.0f;
constexpr float kProfileRounding = 10.0f;
constexpr float kSelectedFillAlpha = 0.38f;
constexpr float kBorderAlpha = 0.9f;
constexpr float kSelectedOutline = 2.0f;
// Offsets from the top left corner of a profile card. Both text lines have to fit within
// kProfileHeight.
const ImVec2 kNameAt(16.0f, 10.0f);
const ImVec2 kBlurbAt(16.0f, 37.0f);
constexpr float kNameScale = 1.15f;
constexpr float kBlurbScale = 0.9f;
constexpr float kCheckRadius = 9.0f;
constexpr float kCheckInset = 22.0f;
constexpr float kCheckStroke = 2.0f;
// The three corners of the tick relative to the centre of its disc, with y growing downwards:
// left, bottom, then upper right.
const ImVec2 kCheckA(-4.0f, 0.0f);
const ImVec2 kCheckB(-1.0f, 3.5f);
const ImVec2 kCheckC(4.5f, -3.5f);
constexpr ImU32 kCheckDark = IM_COL32(20, 16, 8, 255);
constexpr float kAfterProfiles = 2.0f;
constexpr float kBeforeAdvanced = 8.0f;
constexpr float kHeadingGap = 6.0f;
constexpr float kHeadingScale = 0.95f;
constexpr float kHeadingLineGap = 12.0f;
constexpr float kHeadingLineAt = 0.55f;
constexpr float kHeadingTail = 8.0f;
constexpr float kLineGap = 2.0f;
constexpr float kPageTail = 8.0f;
// Has to stay above every row index, 0 to 15 at present, so that features without a row sort
// behind the known ones.
constexpr int32_t kUnlistedOrder = 1000;
constexpr size_t kLineBytes = 256;

bool s_show_advanced = false;

// Only the exact code "pt" counts; a code such as "pt-BR" would select the English texts here.
bool portuguese() {
    return std::strcmp(launcher_i18n_language(), "pt") == 0;
}

// Checks all five slots up front. apply_profile calls feature_set_option without a test of its own
// and depends on this.
bool feature_api(const RecompLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// Applies the entries in order, switching the feature first and setting its option second. A
// refusal is noted and the loop goes on, so a profile can end up partly applied; nothing is rolled
// back.
void apply_profile(LauncherModel* model, int index) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    const MrProfile& pr = kMrProfiles[index];
    for (int e = 0; e < pr.entry_count; ++e) {
        const MrProfileEntry& entry = pr.entries[e];
        if (entry.state >= 0)
            mr_enable(model, entry.package_id, entry.feature_id, entry.state != 0);
        if (!entry.option_id) continue;
        // Looked up anew for each entry, after the switch above, so it reflects what earlier
        // entries changed. An absent feature gets no option call.
        RecompLauncherCModFeature feature;
        if (!mr_find_feature(p, entry.package_id, entry.feature_id, &feature)) continue;
        RecompLauncherCModOption option;
        // Skips the write when the value is already the wanted one. An option that was not found
        // is still sent, which leaves the decision to the provider.
        if (feature.option_count > 0 && mr_find_option(p, feature, entry.option_id, &option) &&
            std::strcmp(option.value, entry.value) == 0)
            continue;
        if (!mod_slot<LauncherModFeatureSetOptionFn>(p->feature_set_option)(
                p->context, entry.package_id, entry.feature_id, entry.option_id, entry.value))
            mod_note_error(model);
    }
    refresh_bios_if_used(model);
}

void draw_check(ImDrawList* dl, const LauncherTheme& th, ImVec2 centre) {
    dl->AddCircleFilled(centre, kCheckRadius, theme_u32(th.accent));
    auto at = [&](ImVec2 d) { return ImVec2(centre.x + d.x, centre.y + d.y); };
    dl->AddLine(at(kCheckA), at(kCheckB), kCheckDark, kCheckStroke);
    dl->AddLine(at(kCheckB), at(kCheckC), kCheckDark, kCheckStroke);
}

// Draws the group title with a line running from it to the right edge. The group indexes the title
// arrays, so it must be below kMrGroupCount.
void heading(const LauncherTheme& th, int group) {
    ImGui::Dummy(ImVec2(0.0f, kHeadingGap));
    const char* title = portuguese() ? kMrGroupTitlePt[group] : kMrGroupTitleEn[group];
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    // Set before measuring, so that the size matches the text as drawn. The scale belongs to the
    // window and has to go back to 1 below, or the cards after it would shrink too.
    ImGui::SetWindowFontScale(kHeadingScale);
    const ImVec2 size = ImGui::CalcTextSize(title);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(at, theme_u32(th.link), title);
    text_recorder_note(title, false);
    const float y = at.y + kHeadingLineAt * size.y;
    dl->AddLine(ImVec2(at.x + size.x + kHeadingLineGap, y), ImVec2(at.x + avail, y),
                theme_u32(th.border, kBorderAlpha));
    ImGui::SetWindowFontScale(1.0f);
    // Drawing through the draw list does not move the cursor, so this reserves the title's height
    // by hand.
    ImGui::Dummy(ImVec2(0.0f, size.y + kHeadingTail));
}

void draw_group(LauncherModel* model, const LauncherTheme* theme,
                const std::vector<MrListed>& cards) {
    // Two equal columns with one gap: 812 units of room give two cards of 400.
    const float width = (ImGui::GetContentRegionAvail().x - kCardGap) / 2.0f;
    for (size_t i = 0; i < cards.size(); i += 2) {
        const bool pair = i + 1 < cards.size();
        // Both cards of a pair get the height of the taller one, so the next row starts level. An
        // odd last card keeps its own height and leaves the right column empty.
        float height = mr_card_height(model, cards[i], width);
        if (pair) height = std::max(height, mr_card_height(model, cards[i + 1], width));
        mr_draw_card(model, theme, cards[i], width, height);
        if (pair) {
            ImGui::SameLine(0.0f, kCardGap);
            mr_draw_card(model, theme, cards[i + 1], width, height);
        }
        ImGui::Dummy(ImVec2(0.0f, kLineGap));
    }
}

} // namespace

// Needs only the count and get slots. Features the list filter rejects and companions are dropped,
// the latter because they are switched along with their row's card.
std::vector<MrListed> mr_listed_cards(const RecompLauncherCModProvider* p) {
    std::vector<MrListed> list;
    if (!p || !p->feature_count || !p->feature_get) return list;
    const int count = mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
    const auto get = mod_slot<LauncherModFeatureGetFn>(p->feature_get);
    for (int i = 0; i < count; ++i) {
        MrListed l;
        if (!get(p->context, i, &l.feature) || !launcher_mod_feature_listed(p, &l.feature))
            continue;
        if (mr_is_companion(l.feature.package_id, l.feature.id)) continue;
        l.row = mr_row_for(l.feature.package_id, l.feature.id);
        // A hidden feature still gets a card when the table knows it; without a row it is left
        // out.
        if (l.feature.hidden && !l.row) continue;
        l.group = l.row ? l.row->group : kMrOther;
        // The pointer difference is the row's index: internal resolution, the second row, gets 1,
        // while an unknown feature at provider index 4 gets 1004.
        l.order = l.row ? static_cast<int32_t>(l.row - kMrRows) : kUnlistedOrder + i;
        list.push_back(l);
    }
    // Stable, so if a provider reports the same feature twice, both cards keep the provider's
    // order.
    std::stable_sort(list.begin(), list.end(),
                     [](const MrListed& a, const MrListed& b) { return a.order < b.order; });
    return list;
}

// An invisible button takes the space and the click, and the visible card is painted over its
// rectangle.
void mr_profile_card(LauncherModel* model, const LauncherTheme* theme, int index, bool selected,
                     float width) {
    const LauncherTheme& th = *theme;
    const MrProfile& pr = kMrProfiles[index];
    // The three cards share one button label, so the index is what keeps their ids apart.
    ImGui::PushID(index);
    const bool clicked = ui_invisible_button("##profile", ImVec2(width, kProfileHeight));
    // These queries refer to the last item, so they must come before any other item is submitted.
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    ImGui::PopID();
    // The caller worked out the selection before this click, so the highlight moves to the new
    // profile in the next frame.
    if (clicked) apply_profile(model, index);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 fill = selected  ? theme_u32(th.accent_deep, kSelectedFillAlpha)
                       : hovered ? theme_u32(th.panel_raised)
                                 : theme_u32(th.panel);
    dl->AddRectFilled(a, b, fill, kProfileRounding);
    if (selected)
        dl->AddRect(a, b, theme_u32(th.accent), kProfileRounding, 0, kSelectedOutline);
    else
        dl->AddRect(a, b, theme_u32(th.border, kBorderAlpha), kProfileRounding);
    const bool pt = portuguese();
    const char* name = pt ? pr.name_pt : pr.name_en;
    const char* blurb = pt ? pr.blurb_pt : pr.blurb_en;
    ImFont* font = ImGui::GetFont();
    // The sizes are passed to AddText directly, so no window font scale has to be restored. A 16
    // unit font gives a name of 18.4 and a blurb of 14.4.
    const float size = ImGui::GetFontSize();
    dl->AddText(font, size * kNameScale, ImVec2(a.x + kNameAt.x, a.y + kNameAt.y),
                theme_u32(th.text), name);
    dl->AddText(font, size * kBlurbScale, ImVec2(a.x + kBlurbAt.x, a.y + kBlurbAt.y),
                theme_u32(th.text_muted), blurb);
    text_recorder_note(name, false);
    text_recorder_note(blurb, false);
    if (selected) draw_check(dl, th, ImVec2(b.x - kCheckInset, a.y + kCheckInset));
}

void mr_enhancements_reset() {
    s_show_advanced = false;
}

} // namespace rui

void draw_enhancements(LauncherModel* model, const LauncherTheme* theme) {
    using namespace rui;
    const RecompLauncherCModProvider* p = model ? mod_provider_of(model) : nullptr;
    // A null model ends here as well, because it leaves the provider null.
    if (!feature_api(p) || !theme) return;
    const LauncherTheme& th = *theme;
    // The profiles.
    const int current = mr_current_profile(p);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Three cards and two gaps: 924 units of room give cards of 300.
    const float width = (avail - 2.0f * kCardGap) / kMrProfileCount;
    for (int i = 0; i < kMrProfileCount; ++i) {
        if (i > 0) ImGui::SameLine(0.0f, kCardGap);
        mr_profile_card(model, theme, i, i == current, width);
    }
    ImGui::Dummy(ImVec2(0.0f, kAfterProfiles));
    // Guards the array access below, since kMrCustom is -1.
    const bool matched = current != kMrCustom;
    const char* name =
        matched ? launcher_i18n_pair(kMrProfiles[current].name_en, kMrProfiles[current].name_pt)
                : launcher_i18n_pair("Custom", "Personalizado");
    char line[kLineBytes];
    // A longer text is cut to fit the buffer and still ends in a null.
    std::snprintf(line, sizeof(line), "%s: %s",
                  launcher_i18n_pair("Current profile", "Perfil atual"), name);
    ui_text_colored(theme_color(matched ? th.good : th.text_muted), line);
    // No spacing, because the next text brings its own leading spaces.
    ImGui::SameLine(0.0f, 0.0f);
    ui_text_colored(
        theme_color(th.text_muted),
        launcher_i18n_pair("  -  changes are saved at once and apply the next time the game starts",
                           "  -  as mudanças são salvas na hora e valem na próxima vez que o jogo "
                           "iniciar"));
    if (model->mod_notice[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.warn));
        ui_text_wrapped(model->mod_notice);
        ImGui::PopStyleColor();
    }
    // The cards by group.
    const std::vector<MrListed> cards = mr_listed_cards(p);
    for (int group = 0; group < kMrGroupCount; ++group) {
        std::vector<MrListed> in_group;
        // Keeps the sorted order within the group. An empty group gets no heading and, for the
        // advanced one, no button either.
        for (const MrListed& l : cards)
            if (l.group == group) in_group.push_back(l);
        if (in_group.empty()) continue;
        if (group == kMrAdvanced) {
            ImGui::Dummy(ImVec2(0.0f, kBeforeAdvanced));
            const char* label =
                s_show_advanced
                    ? launcher_i18n_pair("Hide advanced options", "Ocultar opções avançadas")
                    : launcher_i18n_pair("Show advanced options", "Mostrar opções avançadas");
            // A click takes effect in this same frame for the cards below, while the label, chosen
            // before it, changes in the next.
            if (ui_button(label)) s_show_advanced = !s_show_advanced;
            if (!s_show_advanced) continue;
        }
        heading(th, group);
        draw_group(model, theme, in_group);
    }
    ImGui::Dummy(ImVec2(0.0f, kPageTail));
}
