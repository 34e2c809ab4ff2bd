/*
 * Draws the launcher's save panel: memory card tiles when the profile's media is a disc, a battery
 * save and password row otherwise. panel_save_draw picks the layout, while draw_save_row is also
 * callable on its own. Everything is redrawn each frame from the LauncherModel, and clicks go back
 * through launcher_model functions or a file picker callback that ignores a null path. Between
 * frames this code keeps just the password draft, and it reads and clears the global
 * g_save_fill_h, which asks for tiles that fill the height.
 */
#include "screens/launcher_save_panel.h"

#include "config/config_launcher_records.h"
#include "launcher/launcher_file.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "menu/launcher_theme.h"
#include "screens/card_manager_window.h"
#include "screens/card_operations.h"
#include "screens/launcher_draw.h"
#include "screens/launcher_mod_list.h"
#include "screens/launcher_mod_slots.h"
#include "screens/launcher_pick.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace rui {

namespace {

constexpr int kCardSlots = 2;
// Also the number of low bits of the block mask that count, bits 0 to 14.
constexpr int kCardBlocks = 15;
constexpr float kTileWidth = 300.0f;
constexpr float kQuickTileHeight = 250.0f;
constexpr float kFillMinHeight = 180.0f;
constexpr float kPictureHeight = 108.0f;
constexpr float kPictureAspect = 0.902439f;
// Half the tile's inner width turned into a height: 1.1081082 is 1 / kPictureAspect. A width of
// 280 gives about 155 high, and so about 140 wide at that aspect.
constexpr float kFillPictureShare = 0.5f * 1.1081082f;
constexpr float kFillPictureReserve = 110.0f;
constexpr float kFillPictureMin = 92.0f;
constexpr float kFillPictureMax = 200.0f;
constexpr float kBesidePicture = 14.0f;
constexpr float kNameDrop = 10.0f;
constexpr float kCountDrop = 6.0f;
constexpr float kBelowPicture = 14.0f;
constexpr float kDisabledAlpha = 0.4f;
// The 14 gaps of 4 between 15 blocks. It has to change along with kCardBlocks or kBlockGap, or the
// strip no longer matches the width it reserves.
constexpr float kStripMargin = 56.0f;
constexpr float kBlockMax = 18.0f;
constexpr float kBlockGap = 4.0f;
constexpr float kBlockRounding = 3.0f;
constexpr float kButtonsSpacer = 16.0f;
constexpr float kFillButtonsReserve = 32.0f;
constexpr float kButtonHeight = 32.0f;
constexpr size_t kNameChars = 39;
constexpr const char* kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
constexpr const char* kSelectCard = "Select memory card image";
constexpr const char* kSelectCardLabel = "PS1 memory card (.mcd .mcr .mc)";
constexpr const char* kNewCard = "Create new memory card";
constexpr const char* kNewCardLabel = "PS1 memory card (.mcd)";
constexpr const char* kInGameHint = "Close the game before editing memory cards.";
// The save row: fixed widths of its buttons and of the value's column.
constexpr float kRowButtonWidth = 84.0f;
constexpr float kRowButtonHeight = 30.0f;
constexpr float kRowButtons = 2.0f * kRowButtonWidth; // the two buttons at the right edge
constexpr float kPasswordMinWidth = 80.0f;
constexpr float kSaveValueX = 76.0f;
constexpr float kPasswordToSave = 4.0f;
constexpr size_t kPasswordEditBytes = 128;
constexpr size_t kSaveNameBytes = 512;
constexpr const char* kEllipsis = "\xE2\x80\xA6";
constexpr const char* kSavePatterns[] = {"*.srm", "*.sav"};

// There is one draft for the whole program, so every place that draws the save row shares the same
// edit. It has to outlive the frame because the row is rebuilt on each draw.
bool s_pw_editing = false;
char s_pw_buf[kPasswordEditBytes] = {};

std::vector<std::string> card_patterns() {
    return {std::begin(kCardPatterns), std::end(kCardPatterns)};
}

// The part of `path` after its last '/' or '\\'.
const char* file_name_part(const char* path) {
    // The path must not be null. Without a separator the whole path is returned, and a path ending
    // in one gives an empty string; the result points into the caller's string.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Null and empty count alike as not given.
const char* first_given(const char* a, const char* b, const char* fallback) {
    if (a && a[0]) return a;
    if (b && b[0]) return b;
    return fallback;
}

// The save is there when it opens and its end can be found.
bool save_exists(const char* path) {
    // battery_row asks this on each draw, so a save that appears or goes away on disk shows up
    // without any notice to the model.
    if (!path || !path[0]) return false;
    LauncherFile f = launcher_file_open(path, "rb");
    return f && std::fseek(f.get(), 0, SEEK_END) == 0 && std::ftell(f.get()) >= 0;
}

// `name` whole when it fits `room` (or when no room is left at all), else its longest prefix that
// fits with an ellipsis; the cut never splits a character.
void fit_name(const char* name, float room, char* out, size_t size) {
    std::snprintf(out, size, "%s", name);
    if (room <= 0.0f || ImGui::CalcTextSize(out).x <= room) return;
    for (int n = static_cast<int>(std::strlen(name)) - 1; n > 0; --n) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting in front of it would
        // leave half a character. With "é" (C3 A9) the cut may fall before C3 but not before A9.
        if ((static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) continue;
        std::snprintf(out, size, "%.*s%s", n, name, kEllipsis);
        if (ImGui::CalcTextSize(out).x <= room) return;
    }
    // Reached when not even the first character fits together with the ellipsis.
    std::snprintf(out, size, "%s", kEllipsis);
}

void password_row(LauncherModel* m, const LauncherTheme& th) {
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(th.text_muted),
                    first_given(m->password_label, m->password_label_alt, "Password"));
    ImGui::SameLine(0.0f, th.space_lg);
    const ImVec2 button(kRowButtonWidth, kRowButtonHeight);
    if (s_pw_editing) {
        // Leaves room for Save and Cancel and the two gaps before them. With 400 available and a
        // gap of 8 the field gets 400 - 168 - 16 = 216; it never drops below 80.
        ImGui::SetNextItemWidth(std::max(kPasswordMinWidth, ImGui::GetContentRegionAvail().x -
                                                                kRowButtons - 2.0f * th.space_sm));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof(s_pw_buf));
        text_recorder_note("##pwedit", true);
        ImGui::SameLine(0.0f, th.space_sm);
        if (ui_button(launcher_i18n_text("Save"), button)) {
            // The model sees the draft only here. Cancel just leaves edit mode, and the next Edit
            // overwrites the draft.
            launcher_model_password_commit(m, s_pw_buf);
            s_pw_editing = false;
        }
        ImGui::SameLine(0.0f, th.space_sm);
        if (ui_button(launcher_i18n_text("Cancel"), button)) s_pw_editing = false;
    } else {
        if (m->password_text[0])
            ui_text(m->password_text);
        else
            ui_text_colored(theme_color(th.text_muted), "(Not set)");
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - kRowButtonWidth);
        if (ui_button(launcher_i18n_text("Edit"), button)) {
            // Editing starts from a copy of the current password, cut to 127 bytes plus the
            // terminator.
            std::snprintf(s_pw_buf, sizeof(s_pw_buf), "%s", m->password_text);
            s_pw_editing = true;
        }
    }
}

void battery_row(LauncherModel* m, const LauncherTheme& th) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool exists = save_exists(m->sram_path);
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(th.text_muted), launcher_i18n_text("Save"));
    ImGui::SameLine(kSaveValueX);
    if (exists) {
        char shown[kSaveNameBytes];
        fit_name(file_name_part(m->sram_path), avail - (th.space_sm + kRowButtons) - th.space_md,
                 shown, sizeof(shown));
        ui_text(shown);
    } else {
        ui_text_colored(theme_color(th.text_muted), "no save yet");
    }
    const ImVec2 button(kRowButtonWidth, kRowButtonHeight);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - (kRowButtons + th.space_sm));
    if (ui_button("Import", button)) {
        // The callback holds the bare model pointer, so the model has to live until the pick is
        // over.
        ui_pick_file(m, "Import SRAM save", {std::begin(kSavePatterns), std::end(kSavePatterns)},
                     "Battery save (.srm .sav)", [m](const char* p) {
                         if (p) launcher_model_import_sram(m, p);
                     });
    }
    ImGui::SameLine(0.0f, th.space_sm);
    ImGui::BeginDisabled(!exists);
    if (ui_button(launcher_i18n_text("Clear"), button)) launcher_model_clear_sram(m);
    ImGui::EndDisabled();
}

// How many tiles of `tile` width fit in `avail` with gaps `gap`: at most `count`, at least 1.
int columns_for(float avail, float gap, float tile, int count) {
    // n tiles need n * tile + (n - 1) * gap, hence the extra gap on the available width. With 620
    // available, tiles of 300 and a gap of 8, 628 / 308 gives 2; with 250 it gives 0, raised to 1.
    const int fit = static_cast<int>((avail + gap) / (gap + tile));
    return fit > count ? count : std::max(fit, 1);
}

void manager_entry(LauncherModel* m) {
    const auto* api = static_cast<const RecompLauncherCCardApi*>(m->card_api);
    // The version has to match before the manager is offered; without a card API the panel simply
    // has no button here.
    if (!api || api->version != kCardApiVersion) return;
    ImGui::BeginDisabled(m->opened_in_game != 0);
    if (ui_button("Open Memory Card Manager") && !card_manager_ui::open && !m->opened_in_game)
        card_manager_ui::open_manager(m);
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the hint is
    // needed exactly while the button is disabled.
    if (m->opened_in_game && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui_tooltip(kInGameHint);
    ImGui::Spacing();
}

// Writes into the caller's buffer and returns it. A slot without a path is numbered from 1, so
// slot 0 reads "Memory Card 1" in the launcher's language.
const char* card_name(const LauncherModel* m, int slot, char* out, size_t size) {
    const char* path = m->settings.memcard_path[slot];
    const char* name = file_name_part(path);
    if (path[0])
        std::snprintf(out, size, "%.*s", static_cast<int>(kNameChars), name);
    else
        std::snprintf(out, size, "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
    return out;
}

void block_strip(const LauncherTheme& th, uint16_t mask) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // The blocks shrink to fit but stop growing at 18. A width of 281 gives (281 - 56) / 15 = 15,
    // and from 326 on they stay at 18.
    const float k = std::min((avail - kStripMargin) / kCardBlocks, kBlockMax);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Shapes added straight to the draw list do not take on the style's alpha, so it is passed
    // with each colour. Without it the strip of a disabled slot would not dim.
    const float alpha = ImGui::GetStyle().Alpha;
    for (int j = 0; j < kCardBlocks; ++j) {
        const ImVec2 a(at.x + j * (k + kBlockGap), at.y);
        const ImVec2 b(a.x + k, a.y + k);
        const bool used = (mask >> j) & 1u;
        dl->AddRectFilled(a, b, theme_u32(used ? th.accent : th.control, alpha), kBlockRounding);
        dl->AddRect(a, b, theme_u32(th.border, alpha), kBlockRounding);
    }
    // Drawing to the list does not move the cursor; this reserves the strip's area so that the
    // buttons land below it.
    ImGui::Dummy(ImVec2(kCardBlocks * k + kStripMargin, k));
}

void card_tile(LauncherModel* m, const LauncherTheme& th, int slot, bool fill) {
    ImGui::PushID(slot);
    const ImVec2 top = ImGui::GetCursorPos();
    const float inner_w = ImGui::GetContentRegionAvail().x;
    // When filling, the height is the smaller of the width's share and what is left after the
    // reserve, held within 92 to 200. An inner width of 280 and a height of 400 give min(155, 290)
    // = 155; a height of 180 gives 70, raised to 92.
    float picture_h = kPictureHeight;
    if (fill)
        picture_h = std::clamp(std::min(inner_w * kFillPictureShare,
                                        ImGui::GetContentRegionAvail().y - kFillPictureReserve),
                               kFillPictureMin, kFillPictureMax);
    const LauncherTexture& pic = g_tex.memcard;
    float picture_w = kPictureAspect * picture_h;
    if (pic.id != 0 && pic.width > 0 && pic.height > 0) {
        picture_w = picture_h * static_cast<float>(pic.width) / static_cast<float>(pic.height);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pic.id)),
                     ImVec2(picture_w, picture_h));
    } else {
        // Without a usable texture an empty area of the default aspect keeps the text and buttons
        // in place.
        ImGui::Dummy(ImVec2(picture_w, picture_h));
    }
    const float text_x = top.x + picture_w + kBesidePicture;
    const bool enabled = m->settings.memcard_enabled[slot] != 0;
    ImGui::SetCursorPos(ImVec2(text_x, top.y));
    // The checkbox works on a copy. The model's flag is changed by the toggle call, which takes no
    // value, so it must run once per click.
    bool on = enabled;
    if (ui_checkbox(launcher_i18n_text("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
    ImGui::SetCursorPos(ImVec2(text_x, top.y + ImGui::GetFrameHeight() + kNameDrop));
    char name[kNameChars + 1 + 16];
    ui_text_colored(theme_color(enabled ? th.accent : th.text_muted),
                    card_name(m, slot, name, sizeof(name)));
    ImGui::SetCursorPos(ImVec2(text_x, top.y + ImGui::GetFrameHeight() + kNameDrop +
                                           ImGui::GetTextLineHeight() + kCountDrop));
    // Drops bit 15, so the count cannot pass 15: 0x8007 becomes 0x0007 and shows "3 / 15".
    const uint16_t mask =
        static_cast<uint16_t>(launcher_model_memcard_blocks_used(m, slot)) & ((1u << 15) - 1);
    char count[16];
    std::snprintf(count, sizeof(count), "%d / %d", std::popcount(mask), kCardBlocks);
    ui_text_colored(theme_color(th.text_muted), count);

    // The texts beside the picture were placed by hand, so the cursor is set back to the left edge
    // below the picture.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + picture_h + kBelowPicture));
    // Dims the strip and buttons of a disabled slot by alpha alone. Browse and New still react, so
    // a card can be chosen before the slot is enabled.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha,
                        ImGui::GetStyle().Alpha * (enabled ? 1.0f : kDisabledAlpha));
    block_strip(th, mask);
    // When filling, the gap takes the spare height and pushes the buttons to the bottom: with 100
    // left it is 68, and never under 16.
    gap(fill ? std::max(ImGui::GetContentRegionAvail().y - kFillButtonsReserve, kButtonsSpacer)
             : kButtonsSpacer);
    const float button_w = (ImGui::GetContentRegionAvail().x - th.space_sm) / 2.0f;
    if (ui_button(launcher_i18n_text("Browse"), ImVec2(button_w, kButtonHeight))) {
        ui_pick_file(m, kSelectCard, card_patterns(), kSelectCardLabel, [m, slot](const char* p) {
            if (p) launcher_model_set_memcard_path(m, slot, p);
        });
    }
    ImGui::SameLine(0.0f, th.space_sm);
    if (ui_button(launcher_i18n_text("New"), ImVec2(button_w, kButtonHeight))) {
        PickRequest request;
        request.kind = kPickSaveFile;
        request.title = kNewCard;
        request.filters = card_patterns();
        request.filter_desc = kNewCardLabel;
        request.on_pick = [m, slot](const char* p) {
            if (p) launcher_model_new_memcard(m, slot, p);
        };
        ui_pick(m, std::move(request));
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// These three slots are called without further checks in quick_mods_tile, so it must ask here
// first.
bool quick_mods_ready(const RecompLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_enable;
}

void quick_mods_tile(LauncherModel* m) {
    eyebrow_tracked(launcher_i18n_text("Quick Mods"));
    const RecompLauncherCModProvider* p = mod_provider_of(m);
    if (!quick_mods_ready(p)) return;
    std::vector<ModFeatureListItem> items;
    const int count = mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem item{i, {}};
        // Features the provider fails to return are skipped; the item keeps the provider's index
        // i, not its place in the list.
        if (!mod_slot<LauncherModFeatureGetFn>(p->feature_get)(p->context, i, &item.feature))
            continue;
        if (item.feature.quick && launcher_mod_feature_listed(p, &item.feature))
            items.push_back(item);
    }
    // Stable, so features that compare equal keep the provider's order and do not swap places
    // between frames.
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
    if (ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f))) {
        for (const ModFeatureListItem& item : items) {
            const RecompLauncherCModFeature& f = item.feature;
            // Each checkbox has the label "##enabled", so the package and feature ids together
            // must tell the rows apart for ImGui.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            bool changed = ui_checkbox("##enabled", &on);
            // The feature's own diagnostic wins over the model's general notice; with neither
            // there is no tooltip.
            const char* tip = f.has_diagnostic   ? f.status
                              : m->mod_notice[0] ? m->mod_notice
                                                 : nullptr;
            // The hover test refers to the last item drawn, so it is made once after the checkbox
            // and again after the name.
            if (tip && ImGui::IsItemHovered()) ui_tooltip(tip);
            ImGui::SameLine();
            ui_text_wrapped(f.name);
            // A click on the name acts like one on the checkbox.
            if (ImGui::IsItemClicked()) {
                on = !on;
                changed = true;
            }
            if (tip && ImGui::IsItemHovered()) ui_tooltip(tip);
            if (changed) change_mod_feature(m, f, on);
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::EndDisabled();
}

void draw_cards(LauncherModel* m, const LauncherTheme& th) {
    const int tiles = kCardSlots + (m->quick_controls ? 1 : 0);
    const float g = th.space_sm;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const int fit = columns_for(avail.x, g, kTileWidth, tiles);
    // Only when a single column is left and even that is too narrow does the tile shrink to the
    // available width.
    const float tile_w = fit == 1 && avail.x < kTileWidth ? avail.x : kTileWidth;
    const int columns = columns_for(avail.x, g, tile_w, tiles);
    // Filling needs both the request and more than 180 of height. The flag is cleared at the end,
    // so the request holds for one draw and has to be set again before the next.
    const bool fill = avail.y > kFillMinHeight && g_save_fill_h;
    g_save_fill_h = fill;
    // The tiles follow their content (or the height given), so they never scroll.
    const ImGuiWindowFlags still =
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    for (int i = 0; i < tiles; ++i) {
        if (i % columns != 0)
            ImGui::SameLine(0.0f, g);
        else if (i > 0)
            gap(g - ImGui::GetStyle().ItemSpacing.y);
        char outer[16];
        char inner[16];
        std::snprintf(outer, sizeof(outer), "mcc%d", i);
        std::snprintf(inner, sizeof(inner), "mcp%d", i);
        // The tile after the card slots is the quick mods list, present only with quick_controls.
        // It has a fixed height even when the cards fill.
        if (i == kCardSlots) {
            ImGui::BeginChild(outer, ImVec2(tile_w, kQuickTileHeight));
            ImGui::PopStyleColor();
            if (ImGui::BeginChild(inner, ImVec2(0.0f, 0.0f), true)) quick_mods_tile(m);
            ImGui::EndChild();
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
            ImGui::EndChild();
            continue;
        }
        const bool outer_open = fill ? ImGui::BeginChild(outer, ImVec2(tile_w, avail.y))
                                     : fit_child_begin(outer, tile_w, still);
        // The transparent background is meant for the outer child alone, so it is popped before
        // the inner one begins. It is pushed again before the outer child ends, because ImGui
        // expects the style stack at the depth it had when the child began.
        ImGui::PopStyleColor();
        if (outer_open) {
            const bool inner_open = fill ? ImGui::BeginChild(inner, ImVec2(0.0f, 0.0f), true, still)
                                         : fit_child_begin(inner, 0.0f, still, true);
            if (inner_open) card_tile(m, th, i, fill);
            // The end call must match the begin call chosen by `fill`, and it runs even when begin
            // returned false.
            if (fill)
                ImGui::EndChild();
            else
                fit_child_end();
        }
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        if (fill)
            ImGui::EndChild();
        else
            fit_child_end();
    }
    ImGui::PopStyleColor();
    g_save_fill_h = false;
}

// Consoles with a battery save: the save row under its heading.
void draw_saves(LauncherModel* m, const LauncherTheme& th) {
    if (fit_child_begin("save", 0.0f, 0, true)) {
        eyebrow_tracked(launcher_i18n_text("SAVES"));
        draw_save_row(m, th);
    }
    fit_child_end();
}

} // namespace

bool offers_sram(const LauncherModel* m) {
    // Tells whether the console has a place for a battery save, not whether the file exists;
    // save_exists answers that.
    return m->sram_path != nullptr;
}

bool offers_password(const LauncherModel* m) {
    return m->password_text_path != nullptr || m->password_save_path != nullptr;
}

void draw_save_row(LauncherModel* m, const LauncherTheme& th) {
    // The password comes first, and the battery row follows if there is a save path too. With
    // neither, the battery row is still drawn and reads "no save yet".
    if (offers_password(m)) {
        password_row(m, th);
        if (!offers_sram(m)) return;
        gap(kPasswordToSave);
    }
    battery_row(m, th);
}

} // namespace rui

void panel_save_draw(LauncherModel* model, const LauncherTheme* theme) {
    // Drawn before the profile check, so the card manager can be reached with no profile selected.
    rui::manager_entry(model);
    // Disc consoles keep their saves on memory cards, the others in a battery save.
    if (!model->profile) return;
    if (model->profile->media_kind == kMediaDisc)
        rui::draw_cards(model, *theme);
    else
        rui::draw_saves(model, *theme);
}

void save_row_reset_for_tests() {
    rui::s_pw_editing = false;
    rui::s_pw_buf[0] = '\0';
}
