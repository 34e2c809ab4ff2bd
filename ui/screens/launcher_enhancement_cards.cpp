/*
 * Measures and draws one enhancement card and passes clicks on its switch and options to the mod
 * provider. mr_card_height and mr_draw_card take their options from mr_card_options and share the
 * layout constants, so a layout change has to be made in both or the content no longer fits the
 * measured height. The card shows the state in the MrListed it is given and does not alter it, so
 * a change appears once the caller passes a fresh listing.
 */
#include "launcher_enhancements.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "launcher_mod_options.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_enhancement_table.h"
#include "screens/launcher_mod_errors.h"
#include "screens/launcher_mod_list.h"
#include "screens/launcher_mod_slots.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace rui {
namespace {

// Has to remain the product of the two constants below: the layout reserves space with this one,
// while the button is sized from the other two.
constexpr float kSwitchFrames = 1.517f; // the switch's width in frame heights (0.82 × 1.85)
constexpr float kSwitchHeight = 0.82f;
constexpr float kSwitchAspect = 1.85f;
constexpr float kKnobInset = 3.0f;
constexpr float kTitleLine = 0.9f;
constexpr float kCardBase = 26.0f;
constexpr float kDescriptionScale = 0.92f;
constexpr float kDescriptionGap = 4.0f;
constexpr float kSwitchGap = 14.0f;
constexpr float kOptionSpacing = 5.0f;
constexpr float kOptionsTail = 8.0f;
constexpr float kCardTail = 2.0f;
constexpr float kTitleScale = 1.06f;
constexpr float kOptionScale = 0.92f;
constexpr float kComboWidth = 180.0f;
constexpr float kTooltipWrap = 420.0f;
constexpr float kCardRounding = 10.0f;
constexpr float kOnBorderAlpha = 0.55f;
constexpr float kBorderAlpha = 0.9f;
constexpr float kOffTrackAlpha = 0.85f;
constexpr float kOnTrackAlpha = 0.92f;
const ImVec2 kCardPadding(16.0f, 13.0f);
const ImVec2 kOptionPadding(8.0f, 2.0f);
const ImVec2 kOptionItemSpacing(8.0f, kOptionSpacing);
const ImVec4 kKnobOn(0.08f, 0.07f, 0.05f, 1.0f);
constexpr size_t kCardIdBytes = 160;
constexpr size_t kValueBytes = 128;
// Options of type 3 are edited as text, which cards leave out like bindings.
constexpr uint32_t kModOptionText = 3;

bool portuguese() {
    // Only the exact code "pt" matches; every other language gets the English texts.
    return std::strcmp(launcher_i18n_language(), "pt") == 0;
}

const char* card_title(const MrListed& l) {
    // A feature without a table row shows the provider's own name.
    if (!l.row) return l.feature.name;
    return portuguese() ? l.row->title_pt : l.row->title_en;
}

const char* card_description(const MrListed& l) {
    if (!l.row) return l.feature.description;
    // A missing Portuguese description falls back to English. card_title returns title_pt without
    // such a fallback, so a row needs that title.
    if (portuguese() && l.row->description_pt) return l.row->description_pt;
    return l.row->description_en;
}

float description_wrap(float width) {
    const float fh = ImGui::GetFrameHeight();
    // Matches the wrap width mr_draw_card uses. With a width of 400 and a frame height of 20, this
    // is 400 - 32 - 30.34 - 14 = 323.66, and there it is 353.66 - 14 - 16, the same.
    return width - 2.0f * kCardPadding.x - kSwitchFrames * fh - kSwitchGap;
}

void draw_switch(const LauncherTheme& th, bool on, bool hovered, ImVec2 a, ImVec2 b) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float h = b.y - a.y;
    // Half the height as corner radius rounds the ends fully, and it also places the knob's centre
    // one radius in from either end.
    const float r = h * 0.5f;
    const ImU32 track = on ? theme_u32(th.accent, hovered ? 1.0f : kOnTrackAlpha)
                           : theme_u32(th.control_hover, hovered ? 1.0f : kOffTrackAlpha);
    dl->AddRectFilled(a, b, track, r);
    dl->AddRect(a, b, theme_u32(th.border, kBorderAlpha), r);
    const float cy = (a.y + b.y) * 0.5f;
    if (on)
        dl->AddCircleFilled(ImVec2(b.x - r, cy), r - kKnobInset, ImGui::GetColorU32(kKnobOn));
    else
        dl->AddCircleFilled(ImVec2(a.x + r, cy), r - kKnobInset, theme_u32(th.text_muted));
}

void set_option(LauncherModel* model, const RecompLauncherCModFeature& f,
                const RecompLauncherCModOption& o, const char* value) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    // A provider without this slot makes the edit a silent no-op; only a refused call is noted as
    // an error.
    if (!p || !p->feature_set_option) return;
    if (!mod_slot<LauncherModFeatureSetOptionFn>(p->feature_set_option)(p->context, f.package_id,
                                                                        f.id, o.id, value))
        mod_note_error(model);
}

void draw_option(LauncherModel* model, const MrListed& l, const RecompLauncherCModOption& o,
                 float e) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    const float fh = ImGui::GetFrameHeight();
    // The option's id scopes the fixed widget names "##b" and "##c", which would otherwise clash
    // between the options of one card.
    ImGui::PushID(o.id);
    const bool disabled = o.disabled != 0;
    ImGui::BeginDisabled(disabled);
    char value[kValueBytes];
    std::snprintf(value, sizeof(value), "%s", o.value);
    bool changed = false;
    // Booleans and choices only change the local copy and are committed at the end. Other types
    // are handed to draw_mod_feature_option, and clearing this flag keeps set_option from running
    // for them.
    bool own_commit = true;
    if (o.type == kLauncherModOptionBoolean) {
        ImGui::AlignTextToFramePadding();
        ui_text(o.label);
        ImGui::SameLine(e - kSwitchFrames * fh);
        bool ticked = std::strcmp(o.value, "true") == 0;
        if (ui_checkbox("##b", &ticked)) {
            std::snprintf(value, sizeof(value), "%s", ticked ? "true" : "false");
            changed = true;
        }
    } else if (o.type == kLauncherModOptionChoice) {
        ImGui::AlignTextToFramePadding();
        ui_text(o.label);
        ImGui::SameLine(e - kComboWidth);
        ImGui::SetNextItemWidth(kComboWidth);
        changed = p && draw_mod_choice_combo("##c", p, l.feature, o, value, sizeof(value));
    } else {
        own_commit = false;
        draw_mod_feature_option(model, l.feature, o);
    }
    // Refers to the last item submitted, so it has to follow the widget directly. The flag lets a
    // disabled option still show its description.
    if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        const char* lines[] = {o.description};
        ui_tooltip_wrapped(lines, 1, kTooltipWrap);
    }
    ImGui::EndDisabled();
    if (own_commit && changed && !disabled) set_option(model, l.feature, o, value);
    ImGui::PopID();
}

} // namespace

void mr_card_options(LauncherModel* model, const MrListed& l,
                     std::vector<RecompLauncherCModOption>* out) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    const RecompLauncherCModFeature& f = l.feature;
    // Appends nothing for a feature that is off or has no table row. `out` is not cleared, so
    // callers pass an empty vector.
    if (!p || !p->feature_option_get || !f.enabled || f.option_count <= 0 || !l.row) return;
    if (!l.row->all_options && !l.row->single_option) return;
    const auto get = mod_slot<LauncherModFeatureOptionGetFn>(p->feature_option_get);
    for (int i = 0; i < f.option_count; ++i) {
        RecompLauncherCModOption o{};
        // An option the provider fails to return is left out, and the rest are still listed.
        if (!get(p->context, f.package_id, f.id, i, &o)) continue;
        // single_option is compared only when all_options is false, and the check before the loop
        // has then made sure it is not null.
        const bool shown = l.row->all_options || std::strcmp(o.id, l.row->single_option) == 0;
        if (!shown || o.type == kModOptionText || o.type == kLauncherModOptionBinding) continue;
        const char* label = nullptr;
        const char* description = nullptr;
        if (portuguese() && mr_option_text_pt(f.id, o.id, &label, &description)) {
            // Only the displayed texts of this local copy are replaced. The id stays as it was, so
            // a later change still reaches the right option.
            std::snprintf(o.label, sizeof(o.label), "%s", label);
            if (description) std::snprintf(o.description, sizeof(o.description), "%s", description);
        }
        out->push_back(o);
    }
}

float mr_card_height(LauncherModel* model, const MrListed& l, float width) {
    const float fh = ImGui::GetFrameHeight();
    // With a frame height of 20, no description and two options, the sum is 18 + 26 + 2 * 25 + 8 +
    // 2 = 104.
    float height = kTitleLine * fh + kCardBase;
    const char* description = card_description(l);
    // The text is measured at normal font scale and the result shrunk by 0.92, to stand for the
    // smaller font mr_draw_card uses.
    if (description && description[0])
        height += kDescriptionScale *
                      ImGui::CalcTextSize(description, nullptr, false, description_wrap(width)).y +
                  kDescriptionGap;
    std::vector<RecompLauncherCModOption> options;
    mr_card_options(model, l, &options);
    if (!options.empty())
        height += (fh + kOptionSpacing) * static_cast<float>(options.size()) + kOptionsTail;
    return height + kCardTail;
}

void mr_draw_card(LauncherModel* model, const LauncherTheme* theme, const MrListed& l, float width,
                  float height) {
    const LauncherTheme& th = *theme;
    const RecompLauncherCModFeature& f = l.feature;
    const bool on = f.enabled != 0;
    char id[kCardIdBytes];
    // The package is part of the id because two packages may use the same feature id.
    std::snprintf(id, sizeof(id), "##card_%s_%s", f.package_id, f.id);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kCardPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, kCardRounding);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_color(on ? th.panel_raised : th.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, on ? theme_color(th.accent, kOnBorderAlpha)
                                              : theme_color(th.border, kBorderAlpha));
    // The child has a fixed height and does not scroll, so content beyond `height` is cut off. The
    // value is meant to come from mr_card_height for the same width.
    ImGui::BeginChild(id, ImVec2(width, height), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const float e = ImGui::GetContentRegionAvail().x;
    // Taken before the font scale changes, since the frame height follows the current font size
    // and would otherwise differ from the one used for measuring.
    const float fh = ImGui::GetFrameHeight();
    const float y0 = ImGui::GetCursorPosY();
    ImGui::SetWindowFontScale(kTitleScale);
    ui_text_colored(theme_color(th.text), card_title(l));
    // The scale belongs to the window and not to one text, so it has to be set back before
    // anything else is drawn or measured.
    ImGui::SetWindowFontScale(1.0f);
    if (f.has_diagnostic) {
        ImGui::SameLine();
        ui_text_colored(theme_color(th.warn), "!");
        if (f.status[0] && ImGui::IsItemHovered()) ui_tooltip(f.status);
    }
    // The switch.
    const float switch_x = kCardPadding.x + e - kSwitchFrames * fh;
    // The title has already moved the cursor down, so the switch is placed from the saved y0,
    // flush with the right edge.
    ImGui::SetCursorPos(ImVec2(switch_x, y0));
    ImGui::PushID(id);
    const float h = kSwitchHeight * fh;
    const bool clicked = ui_invisible_button("##on", ImVec2(kSwitchAspect * h, h));
    // Uses the rectangle and hover state of the button just submitted, so nothing may come between
    // the two calls.
    draw_switch(th, on, ImGui::IsItemHovered(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopID();
    if (clicked) {
        // The companions are set to the state wanted for the main feature, not toggled, so one
        // that had drifted apart comes back in step.
        const bool wanted = !on;
        change_mod_feature(model, f, wanted);
        if (l.row) {
            if (l.row->companion1_package)
                mr_enable(model, l.row->companion1_package, l.row->companion1_feature, wanted);
            if (l.row->companion2_package)
                mr_enable(model, l.row->companion2_package, l.row->companion2_feature, wanted);
        }
    }
    // The description.
    ImGui::SetCursorPos(ImVec2(kCardPadding.x, y0 + kTitleLine * fh + kDescriptionGap));
    const char* description = card_description(l);
    if (description && description[0]) {
        ImGui::SetWindowFontScale(kDescriptionScale);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
        // Ends one kSwitchGap to the left of the switch, so long text does not run beneath it.
        ui_text_wrapped(description, switch_x - kSwitchGap - kCardPadding.x);
        ImGui::PopStyleColor();
        ImGui::SetWindowFontScale(1.0f);
    }
    // The options, while the feature is on.
    std::vector<RecompLauncherCModOption> options;
    // Read again from the same listing, so a card switched on by this very click does not show its
    // options yet and still fits its height.
    mr_card_options(model, l, &options);
    if (!options.empty()) {
        gap(kDescriptionGap);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, kOptionPadding);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, kOptionItemSpacing);
        ImGui::SetWindowFontScale(kOptionScale);
        for (const RecompLauncherCModOption& o : options)
            draw_option(model, l, o, e);
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopStyleVar(2);
    }
    // Called whatever BeginChild returned, as ImGui requires. The two pops below balance the two
    // colours and two style values pushed before the child.
    ImGui::EndChild();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
}

void mr_enable(LauncherModel* model, const char* package_id, const char* feature_id, bool on) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    if (!p || !p->feature_count || !p->feature_get) return;
    RecompLauncherCModFeature f;
    // An unknown feature is passed over without an error, so a table row may name a companion that
    // is not installed.
    if (!mr_find_feature(p, package_id, feature_id, &f)) return;
    // Already in the wanted state, so the provider is not called.
    if ((f.enabled != 0) == on) return;
    // The provider is called only if it has the slot, the model can open mods and the feature is
    // listed. If one of these fails, or the call itself does, control falls through to the error
    // note.
    if (p->feature_enable && launcher_model_can_open_mods(model) &&
        launcher_mod_feature_listed(p, &f) &&
        mod_slot<LauncherModFeatureEnableFn>(p->feature_enable)(p->context, package_id, feature_id,
                                                                on ? 1 : 0))
        return;
    mod_note_error(model);
}

} // namespace rui
