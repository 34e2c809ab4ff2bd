/*
 * Draws the game panel from top to bottom: cover, verdict or headline, file facts, file chooser,
 * then the hints and offers that apply. cover_height first subtracts the room the later blocks
 * need, so the cover gives way to them and is left out when too little remains. A disc game gets a
 * cover gallery with an enlarged view, other games a single image or a drawn placeholder. The
 * gallery's covers, index and modal flag live in g_artwork and last across frames, while the
 * layout depends on g_game_visible_h and g_game_fill_h. Choices made in the panel go to
 * LauncherModel through its functions or a file picker.
 */
#include "screens/launcher_game_panel.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_discs.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_texts.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_artwork.h"
#include "screens/launcher_draw.h"
#include "screens/launcher_file_browser.h"
#include "screens/launcher_pick.h"
#include "screens/launcher_save_panel.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_verdict.h"
#include "screens/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace rui {

namespace {

// Room kept below the cover for what follows it.
constexpr float kReserveDisc = 372.0f;
// These reserves are estimates of the blocks drawn after the cover. A block that grows in height
// needs its value raised too, or the panel becomes taller than the visible area.
constexpr float kReserveCartridge = 198.0f;
constexpr float kReserveDiscSet = 62.0f;
constexpr float kReserveFallback = 84.0f;
constexpr float kReserveDetail = 40.0f;
constexpr float kReserveSaveRow = 96.0f;
constexpr float kReserveBiosHint = 110.0f;
constexpr float kReserveMsu1 = 198.0f;
constexpr float kCoverMax = 368.0f;
// Below this height draw_game_panel draws no cover at all.
constexpr float kCoverMin = 96.0f;
constexpr float kArrowInset = 4.0f;
constexpr float kAfterCover = 10.0f;
constexpr float kBeforeFacts = 10.0f;
constexpr float kAfterFacts = 12.0f;
constexpr float kFactKeyWidth = 76.0f;
constexpr float kBrowseHeight = 34.0f;
constexpr float kBuiltinHeight = 28.0f;
constexpr float kHeadlineGap = 6.0f;
constexpr float kBeforeDetail = 4.0f;
constexpr float kBeforeHint = 10.0f;
constexpr float kMsu1ButtonHeight = 32.0f;
constexpr float kBeforeMsu1Buttons = 8.0f;
constexpr float kBeforeSaveRow = 8.0f;
constexpr float kAfterSaveSeparator = 6.0f;
constexpr size_t kBiosLineBytes = 192;
constexpr float kGalleryWidthShare = 0.80f;
constexpr float kGalleryHeightShare = 0.85f;
constexpr size_t kBrowseLabelBytes = 48;
constexpr size_t kTitleBytes = 64;
constexpr size_t kHeadlineBytes = 64;
constexpr size_t kReportBytes = 2048;
// Box art and placeholder geometry.
constexpr float kImageRounding = 4.0f;
constexpr float kPlaceholderAspect = 0.72f;
constexpr float kPlaceholderRounding = 6.0f;
constexpr float kBodyShare = 0.52f;
// Height of the body relative to its width, so 1.04 makes it slightly taller than wide. The
// rounding, tab and label values are shares of the body's own size.
constexpr float kBodyAspect = 1.04f;
constexpr float kBodyRounding = 0.10f;
constexpr float kTabWidth = 0.12f;
constexpr float kTabHeight = 0.10f;
constexpr float kTabRounding = 0.03f;
constexpr float kTabRise = 0.05f;
// Left edges of the tabs as shares of the body width. With tabs 0.12 wide the gaps are 0.12 as
// well, and the last one ends at 0.80, leaving 0.20 free on both sides.
constexpr float kTabSteps[] = {0.20f, 0.44f, 0.68f};
constexpr float kLabelRounding = 0.04f;
constexpr float kLabelSide = 0.16f;
constexpr float kLabelTop = 0.30f;
constexpr float kLabelBottom = 0.16f;
constexpr const char* kGalleryTitle = "Cover gallery";

// The id is widened to pointer size before the cast, because ImTextureID is a pointer here and the
// id is an integer.
ImTextureID texture_id(const LauncherTexture& t) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

// A game without a profile takes the cartridge path.
bool disc_branch(const LauncherModel* m) {
    return m->profile && m->profile->media_kind == kMediaDisc;
}

const char* media_word(const LauncherModel* m) {
    return m->media_word && m->media_word[0] ? m->media_word : "ROM";
}

// Measures with the current font, so it must run with the font that later draws the text. The
// width has to match the drawing width too, or the number of lines differs.
float wrapped_height(const char* text, float width) {
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

// Example with a visible height of 700 and a padding of 12: a cartridge leaves 700 - 24 - 198 =
// 478, which is capped at 368. A set of two discs leaves 700 - 24 - 372 - 62 = 242, and a save row
// lowers that to 146. The result has no lower bound and can be negative, so the caller must
// compare it with kCoverMin.
float cover_height(const LauncherModel* m, bool disc, float w) {
    float reserve = disc ? kReserveDisc : kReserveCartridge;
    if (launcher_model_disc_count(m) >= 2) reserve += kReserveDiscSet;
    if (offers_sram(m)) reserve += kReserveSaveRow;
    if (offers_password(m)) reserve += kReserveSaveRow;
    if (m->bios_name && launcher_model_bios_missing(m)) reserve += kReserveBiosHint;
    if (m->msu1_patch_offer != 0) reserve += kReserveMsu1;
    if (g_native_picker_failed || !launcher_native_file_picker_available())
        reserve += kReserveFallback;
    // Messages vary in length, so they are measured at the panel width instead of using a fixed
    // reserve.
    if (m->job_error[0])
        reserve += wrapped_height(m->job_error, w) + ImGui::GetStyle().ItemSpacing.y;
    if (!disc && m->rom_message[0]) reserve += wrapped_height(m->rom_message, w) + kReserveDetail;
    const float h = g_game_visible_h - 2.0f * ImGui::GetStyle().WindowPadding.y - reserve;
    return std::min(h, kCoverMax);
}

// The texture scaled to fit the box, centred across it, under an invisible button.
bool fit_image(const LauncherTexture& t, float box_w, float box_h, const char* id) {
    ImVec2 size(0.0f, 0.0f);
    if (box_w > 0.0f && box_h > 0.0f && t.width > 0 && t.height > 0) {
        const float scale =
            std::min(box_h / static_cast<float>(t.height), box_w / static_cast<float>(t.width));
        size = ImVec2(static_cast<float>(t.width) * scale, static_cast<float>(t.height) * scale);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_w - size.x) * 0.5f);
    // An unloaded texture or an empty box gives no image and no button, and it counts as not
    // clicked.
    if (size.x <= 0.0f || size.y <= 0.0f) return false;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // AddImage takes no room in the layout. The button of the same size reserves it and catches
    // the click.
    ImGui::GetWindowDrawList()->AddImage(texture_id(t), at, ImVec2(at.x + size.x, at.y + size.y));
    return ui_invisible_button(id, size);
}

// The index must be below the number of covers. The reference points into shared state, so it must
// not be kept across a refresh of the gallery.
const LauncherTexture& shown_cover() {
    return g_artwork.covers.empty() ? g_tex.boxart : g_artwork.covers[g_artwork.index];
}

void draw_gallery_modal() {
    if (!g_artwork.modal_open) return;
    // The size is set only when the popup opens, so a later resize by the player is kept. A 1280
    // by 720 display gives 1024 by 612.
    if (!ImGui::IsPopupOpen(kGalleryTitle)) {
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowSize(
            ImVec2(display.x * kGalleryWidthShare, display.y * kGalleryHeightShare));
        ImGui::OpenPopup(kGalleryTitle);
    }
    // ImGui clears modal_open when the title bar's close button is used, so that path needs no
    // code of its own.
    if (!ImGui::BeginPopupModal(kGalleryTitle, &g_artwork.modal_open,
                                ImGuiWindowFlags_NoSavedSettings))
        return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Two rows are held back for the Close button, and the floor of 1 keeps the box height
    // positive in a very small window.
    fit_image(shown_cover(), avail.x,
              std::max(avail.y - 2.0f * ImGui::GetFrameHeightWithSpacing(), 1.0f), "##large_cover");
    if (ui_button(launcher_i18n_text("Close"))) {
        g_artwork.modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// A directory named by the model replaces the default one under the asset folder; the two are not
// combined.
std::filesystem::path artwork_root(const LauncherModel* m) {
    if (m->artwork_dir && m->artwork_dir[0]) return std::filesystem::path(m->artwork_dir);
    return launcher_artwork::root(std::filesystem::path(asset("")));
}

// The refresh comes first because it may change the covers that the rest of the function indexes.
// With no covers but a loaded box art, n is 0 and the box art is shown without arrows or counter.
void draw_artwork_gallery(const LauncherModel* m, float w, float height) {
    ArtworkGallery::refresh(m->disc_serial, artwork_root(m));
    if (g_artwork.covers.empty() && g_tex.boxart.id == 0) {
        // An empty texture makes hero_boxart_centered draw its placeholder, so the panel keeps its
        // layout above the message.
        hero_boxart_centered(LauncherTexture{}, height, w);
        ui_text_disabled(launcher_i18n_text("No readable cover images in this folder."));
        return;
    }
    const size_t n = g_artwork.covers.size();
    const bool arrows = n >= 2;
    const float frame = ImGui::GetFrameHeight();
    // Both sides give up the same width, which keeps the image centred: a frame of 26 takes 30 on
    // each side, so a panel 400 wide leaves 340.
    const float side = arrows ? frame + kArrowInset : 0.0f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(p.x + side, p.y));
    if (fit_image(shown_cover(), std::max(w - 2.0f * side, 1.0f), height, "##enlarge_cover")) {
        g_artwork.modal_open = true;
    }
    if (ImGui::IsItemHovered()) ui_tooltip(launcher_i18n_text("Click to enlarge"));
    if (arrows) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + height * 0.5f));
        // Adding n before subtracting keeps the unsigned index from wrapping below zero: with 3
        // covers, index 0 goes to (0 + 3 - 1) % 3 = 2.
        if (ui_arrow_button("##cover_previous", ImGuiDir_Left))
            g_artwork.index = (g_artwork.index + n - 1) % n;
        ImGui::SetCursorScreenPos(ImVec2(p.x + w - frame, p.y + height * 0.5f));
        if (ui_arrow_button("##cover_next", ImGuiDir_Right))
            g_artwork.index = (g_artwork.index + 1) % n;
    }
    // The arrows left the cursor at half the cover's height, and a scaled image may be shorter
    // than its box. Setting the position again puts what follows below the full box.
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + height + ImGui::GetStyle().ItemSpacing.y));
    if (arrows) {
        char counter[32];
        // The index counts from 0 and the display from 1, so index 1 of 5 reads "2 / 5".
        std::snprintf(counter, sizeof(counter), "%u / %u",
                      static_cast<unsigned>(g_artwork.index + 1), static_cast<unsigned>(n));
        ui_text_disabled(counter);
    }
    // Drawn after the image, so a click opens the large view in the same frame.
    draw_gallery_modal();
}

void draw_cartridge_headline(const LauncherModel* m, const LauncherTheme& th, float w) {
    char headline[kHeadlineBytes];
    launcher_model_rom_headline(m, headline, sizeof(headline));
    const bool ok = launcher_model_rom_verified(m);
    const float line = ImGui::GetTextLineHeight();
    // The mark is counted as one line height wide. Text of 200 with a line of 16 gives 200 + 16 +
    // 6 = 222, so in a width of 400 the group moves 89 to the right.
    const float width = ImGui::CalcTextSize(headline).x + line + kHeadlineGap;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - width) * 0.5f);
    state_mark(ok, th);
    ImGui::SameLine(0.0f, kHeadlineGap);
    ui_text_colored(theme_color(ok ? th.good : th.warn), headline);
    if (m->rom_message[0]) {
        gap(kBeforeDetail);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
        ui_text_wrapped(m->rom_message, w);
        ImGui::PopStyleColor();
    }
    if (ui_button(launcher_i18n_text("Copy details"))) {
        // The report is built only on the click and cut to the buffer size passed along.
        char report[kReportBytes];
        launcher_model_rom_report(m, report, sizeof(report));
        ImGui::SetClipboardText(report);
    }
    if (ImGui::IsItemHovered())
        ui_tooltip(launcher_i18n_text("Copy this file's checksums and the required ROM"));
}

// The label is translated in the row helper, while the value is shown as it stands. The region
// appears for cartridges alone, the file name for both kinds.
void draw_facts(const LauncherModel* m, const LauncherTheme& th, bool disc) {
    gap(kBeforeFacts);
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, kFactKeyWidth);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        const auto row = [&](const char* label, const char* value) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ui_text_colored(theme_color(th.text_muted), launcher_i18n_text(label));
            ImGui::TableSetColumnIndex(1);
            ui_text(value);
        };
        if (!disc && m->region_label && m->region_label[0]) row("Region", m->region_label);
        row("File", m->rom_file_name);
        ImGui::EndTable();
    }
    gap(kAfterFacts);
}

// Offers the desktop file picker and, when that is absent or has failed, the built-in one below
// it. A locked disc replaces both by an explanation.
void draw_chooser(LauncherModel* m, const LauncherTheme& th, float w) {
    if (m->disc_locked) {
        ui_text_disabled(launcher_i18n_text(
            "This disc was chosen before the game started. To change it, quit and start again."));
        return;
    }
    const char* browse = launcher_i18n_text("Browse For");
    const char* word = media_word(m);
    // Number 0 means that no number is shown. In a set of two or more, the selected disc's number
    // is added to label and title, so the word "disc" and number 2 give the title "Select disc 2".
    const int32_t number = launcher_model_disc_count(m) >= 2
                               ? launcher_model_disc_number(m, launcher_model_disc_selected(m))
                               : 0;
    char label[kBrowseLabelBytes];
    char title[kTitleBytes];
    if (number >= 1) {
        std::snprintf(label, sizeof(label), "%s %s %d", browse, launcher_i18n_text(word), number);
        std::snprintf(title, sizeof(title), "Select %s %d", word, number);
    } else {
        std::snprintf(label, sizeof(label), "%s %s", browse, launcher_i18n_text(word));
        std::snprintf(title, sizeof(title), "Select %s", word);
    }
    const ImageFilters f = image_filters(m);
    if (ui_button(label, ImVec2(w, kBrowseHeight)))
        request_rom_picker(m, title, f.patterns, f.count, f.description, false);
    // A failed picker counts as unusable even if one is installed, so the built-in button stays
    // offered for as long as the flag is set.
    const bool failed = g_native_picker_failed;
    if (!failed && launcher_native_file_picker_available()) return;
    ui_text_colored(theme_color(th.text_muted),
                    failed ? "The desktop file picker could not run."
                           : "No desktop file picker (zenity/kdialog) found.");
    char builtin[kTitleBytes];
    std::snprintf(builtin, sizeof(builtin), "%s %s (built-in)", browse, launcher_i18n_text(word));
    if (ui_button(builtin, ImVec2(w, kBuiltinHeight))) {
        // The title is written again without the disc number that it may carry from above.
        std::snprintf(title, sizeof(title), "Select %s", word);
        PickRequest request = rom_pick_request(m, title, f.patterns, f.count, f.description, false);
        // Runs after this function has returned, so it copies the model pointer, and the model
        // must outlive the open picker. A null path changes nothing.
        request.on_pick = [m](const char* path) {
            if (path) launcher_model_set_rom(m, path);
        };
        open_builtin_picker(m, std::move(request));
    }
}

// The BIOS file the game names is missing: what to select, and where.
void draw_bios_hint(const LauncherModel* m, const LauncherTheme& th, float w) {
    gap(kBeforeHint);
    char line[kBiosLineBytes];
    std::snprintf(line, sizeof(line), "%s %s", m->bios_name, launcher_i18n_text("required"));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.warn));
    ui_text_wrapped(line, w);
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
    if (m->bios_status_text[0]) ui_text_wrapped(m->bios_status_text, w);
    ui_text_wrapped(launcher_i18n_text("Select it in Settings > System."), w);
    ImGui::PopStyleColor();
}

// The game's MSU-1 patch can make a patched copy of the chosen image.
void draw_msu1_block(LauncherModel* m, const LauncherTheme& th) {
    gap(kBeforeHint);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_color(th.panel_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, theme_color(th.warn));
    // The two colours are needed only while the child begins, and they are popped at once so that
    // children drawn inside do not inherit them.
    const bool open =
        fit_child_begin("msu1_patch_block", 0.0f,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse, true);
    ImGui::PopStyleColor(2);
    if (open) {
        ui_text_colored(theme_color(th.warn), "MSU-1 patch available");
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
        ui_text_wrapped(m->msu1_help && m->msu1_help[0]
                            ? m->msu1_help
                            : "An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                              "(the original is never modified)?");
        ImGui::PopStyleColor();
        gap(kBeforeMsu1Buttons);
        const ImVec2 button(ImGui::GetContentRegionAvail().x, kMsu1ButtonHeight);
        if (ui_button(launcher_i18n_text("Patch ROM"), button)) launcher_model_apply_msu1_patch(m);
        gap(th.space_xs);
        if (ui_button(launcher_i18n_text("Skip (Play Unpatched)"), button))
            launcher_model_skip_msu1_patch(m);
    }
    // The end call stands outside the condition because ImGui requires a child to be ended even
    // when its begin returned false.
    fit_child_end();
}

void draw_save_section(LauncherModel* m, const LauncherTheme& th) {
    gap(kBeforeSaveRow);
    ImGui::PushStyleColor(ImGuiCol_Separator, theme_color(th.border));
    ImGui::Separator();
    ImGui::PopStyleColor();
    gap(kAfterSaveSeparator);
    draw_save_row(m, th);
}

void draw_game_panel(LauncherModel* m, const LauncherTheme& th) {
    // Either fills the remaining space or fits the panel to its contents. The same flag selects
    // the matching end call below, so it must not change in between.
    const bool open = g_game_fill_h ? ImGui::BeginChild("game", ImVec2(0.0f, 0.0f), true)
                                    : fit_child_begin("game", 0.0f, 0, true);
    if (open) {
        const float w = ImGui::GetContentRegionAvail().x;
        const bool disc = disc_branch(m);
        const float height = cover_height(m, disc, w);
        // A height that is not a number also skips the cover. The blocks below then move up, as
        // the gap belongs to the cover.
        if (!std::isnan(height) && height >= kCoverMin) {
            if (disc)
                draw_artwork_gallery(m, w, height);
            else
                hero_boxart_centered(g_tex.boxart, height, w);
            gap(kAfterCover);
        }
        if (disc)
            draw_verdict_block(m, th, w);
        else
            draw_cartridge_headline(m, th, w);
        draw_facts(m, th, disc);
        draw_chooser(m, th, w);
        if (m->bios_name && launcher_model_bios_missing(m)) draw_bios_hint(m, th, w);
        if (m->job_error[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.warn));
            ui_text_wrapped(m->job_error);
            ImGui::PopStyleColor();
        }
        if (m->msu1_patch_offer == 1) draw_msu1_block(m, th);
        if (offers_sram(m) || offers_password(m)) draw_save_section(m, th);
    }
    if (g_game_fill_h)
        ImGui::EndChild();
    else
        fit_child_end();
}

} // namespace

// Fits the height first and then, if that is too wide, the width. A 600 by 800 image at height 300
// becomes 225 by 300; with a width of 200 it shrinks to about 200 by 267. The colours come from
// g_th, which must be set.
void hero_boxart_centered(const LauncherTexture& t, float height, float width) {
    const LauncherTheme& th = *g_th;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (t.id != 0 && t.width > 0 && t.height > 0) {
        const float tw = static_cast<float>(t.width);
        const float tht = static_cast<float>(t.height);
        ImVec2 size(height / tht * tw, height);
        if (size.x > width) size = ImVec2(width, width / tw * tht);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - size.x) * 0.5f);
        const ImVec2 a = ImGui::GetCursorScreenPos();
        const ImVec2 b(a.x + size.x, a.y + size.y);
        dl->AddImageRounded(texture_id(t), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE,
                            kImageRounding);
        dl->AddRect(a, b, theme_u32(th.border), kImageRounding);
        // Draw list calls take no room, so the dummy moves the layout past the image. It covers
        // the size drawn, which can be less than the height asked for.
        ImGui::Dummy(size);
        return;
    }
    // The placeholder is 0.72 times as wide as high, limited by the width: a height of 300 gives
    // 216, and a body 0.52 * 216 = 112 wide centred in it.
    const ImVec2 size(std::min(width, kPlaceholderAspect * height), height);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - size.x) * 0.5f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(a, ImVec2(a.x + size.x, a.y + size.y), theme_u32(th.panel_raised),
                      kPlaceholderRounding);
    dl->AddRect(a, ImVec2(a.x + size.x, a.y + size.y), theme_u32(th.border), kPlaceholderRounding);
    const float s = kBodyShare * size.x;
    const float t_h = kBodyAspect * s;
    const ImVec2 body(a.x + (size.x - s) * 0.5f, a.y + (size.y - t_h) * 0.5f);
    dl->AddRectFilled(body, ImVec2(body.x + s, body.y + t_h), theme_u32(th.accent_deep),
                      kBodyRounding * s);
    for (const float k : kTabSteps) {
        // The tabs start 5% of the body height above its edge and are 10% high, so their lower
        // half overlaps the body. They are painted after it for that reason.
        const ImVec2 tab(body.x + k * s, body.y - kTabRise * t_h);
        dl->AddRectFilled(tab, ImVec2(tab.x + kTabWidth * s, tab.y + kTabHeight * t_h),
                          theme_u32(th.accent), kTabRounding * s);
    }
    dl->AddRectFilled(ImVec2(body.x + kLabelSide * s, body.y + kLabelTop * t_h),
                      ImVec2(body.x + s - kLabelSide * s, body.y + t_h - kLabelBottom * t_h),
                      theme_u32(th.panel), kLabelRounding * s);
    ImGui::Dummy(size);
}

} // namespace rui

// The theme is dereferenced without a test and must not be null.
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme) {
    rui::draw_game_panel(model, *theme);
}
