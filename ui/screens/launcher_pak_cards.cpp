/*
 * Draws the Transfer Pak controls with ImGui: a picker that switches a port's pak on or off, and
 * cards showing its cartridge and battery save. The panel collects the enabled ports, works out a
 * grid and draws one card for each, whose body is placed by fixed offsets from the cursor position
 * it starts at. The model holds the lasting state: buttons change it through its functions, and
 * chosen files reach it through completions that may run in a later frame.
 */
#include "screens/launcher_pak_cards.h"

#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_texts.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_draw.h"
#include "screens/launcher_pick.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxCards = 4;
constexpr float kCardMinWidth = 300.0f;
constexpr float kBodyMaxWidth = 420.0f;
const ImVec2 kPakPicture{88.0f, 112.0f};
constexpr float kTextColumn = 100.0f; // the picture and its 12-pixel gap
constexpr float kCartIcon = 28.0f;
// The text column at 100, the 28-pixel cartridge icon and a 4-pixel gap.
constexpr float kCartTextX = 132.0f;
constexpr float kCartTextY = 2.0f;
constexpr float kSubLineGap = 4.0f;
constexpr float kMinButtonWidth = 80.0f;
// The icon and its gap again: taken off the button width, it makes the text end where the buttons
// end.
constexpr float kTextInset = 32.0f;
constexpr float kInsertY = 48.0f;
constexpr float kInsertHeight = 28.0f;
constexpr float kRemoveY = 80.0f;
constexpr float kRowHeight = 26.0f;
constexpr float kSaveY = 122.0f;
constexpr size_t kHeadingBytes = 64;
constexpr size_t kTextBytes = 512;
constexpr int kCartKinds = 4;
constexpr const char* kCartTitle = "Select Game Boy cartridge";
constexpr const char* kCartFilter = "Game Boy cartridge (.gb .gbc)";
constexpr const char* kSaveTitle = "Select battery save";
constexpr const char* kSaveFilter = "Game Boy battery save (.srm)";

const char* file_part(const char* path) {
    // A path without a separator is returned whole; one ending in a separator gives an empty name.
    // The result points into `path`.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// The picture fitted into the box keeping its aspect, or the box left empty without one.
void image_fitted(const LauncherTexture& t, ImVec2 box) {
    if (!t.id || t.width <= 0 || t.height <= 0) {
        ImGui::Dummy(box);
        return;
    }
    // The smaller ratio keeps both sides inside: a 100x100 picture in the 88x112 box gets 0.88 and
    // is drawn 88x88.
    const float scale =
        std::min(box.x / static_cast<float>(t.width), box.y / static_cast<float>(t.height));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)),
                 ImVec2(static_cast<float>(t.width) * scale, static_cast<float>(t.height) * scale));
}

void text_at(ImVec2 pos, const LauncherColor& color, const char* text, float width) {
    char shown[kTextBytes];
    // Placed in screen coordinates, so the caller's layout does not move it and the cursor
    // afterwards follows this text.
    ImGui::SetCursorScreenPos(pos);
    rui::ui_text_colored(rui::theme_color(color),
                         rui::elide_left(text, width, shown, sizeof shown));
}

const LauncherPakInfo& pak_info(const LauncherModel* m, int port) {
    // The port's stored bytes are read as the info type, so both must agree in layout, and `port`
    // must be a valid index because nothing checks it here.
    return *reinterpret_cast<const LauncherPakInfo*>(m->pak_info[port]);
}

} // namespace

void pak_kind_picker(LauncherModel* model, int port, float width) {
    const bool has = launcher_model_tpak_enabled(model, port);
    const char* none = launcher_i18n_text("None");
    const char* transfer = launcher_i18n_text("Transfer Pak");
    // The ids below do not contain the port, so pickers drawn together need an enclosing id of
    // their own.
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    if (rui::ui_combo_begin("##pakkind", has ? transfer : none)) {
        // The model only offers a toggle, so it is called just when the choice differs from the
        // current state; picking the current entry again would otherwise flip it.
        if (rui::ui_selectable(none, !has) && has) launcher_model_toggle_tpak(model, port);
        if (rui::ui_selectable(transfer, has) && !has) launcher_model_toggle_tpak(model, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void draw_pak_card(LauncherModel* model, const LauncherTheme& theme, int port, float width) {
    if (!launcher_model_tpak_enabled(model, port)) return;
    char id[kHeadingBytes];
    std::snprintf(id, sizeof id, "pk%d", port);
    rui::fit_child_begin(id, width, ImGuiWindowFlags_NoBackground);
    std::snprintf(id, sizeof id, "pak%d", port);
    rui::fit_child_begin(id, width, 0, true);
    // The body's button labels are the same on every card; the port on the id stack tells them
    // apart.
    ImGui::PushID(port);
    char heading[kHeadingBytes];
    std::snprintf(heading, sizeof heading, "%s %d - %s", launcher_i18n_text("PLAYER"), port + 1,
                  launcher_i18n_text("Transfer Pak"));
    // Only ASCII letters are raised, so the bytes of a translated UTF-8 heading are not altered.
    for (char* c = heading; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    rui::eyebrow_tracked(heading);
    pak_body_transfer(model, theme, port);
    ImGui::PopID();
    rui::fit_child_end();
    rui::fit_child_end();
}

void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port) {
    const int k = port;
    const float w = std::min(kBodyMaxWidth, ImGui::GetContentRegionAvail().x);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float x0 = origin.x;
    const float y0 = origin.y;
    // At the full 420 pixels the buttons get 320 and the text 288; at 150 the minimum holds and
    // they get 80 and 48.
    const float bw = std::max(kMinButtonWidth, w - kTextColumn);
    const float text_w = bw - kTextInset;
    const char* cart = model->settings.pak_rom_path[k];
    const char* save = model->settings.pak_save_path[k];
    const bool inserted = cart[0] != '\0';
    const bool valid = model->pak_valid[k] != 0;
    const LauncherPakInfo& info = pak_info(model, k);

    image_fitted(rui::g_tex.tpak, kPakPicture);
    ImGui::SetCursorScreenPos(ImVec2(x0 + kTextColumn, y0));
    // The kind indexes the cartridge textures, so a value outside 1 to 4, or info that is not
    // valid, falls back to picture 0.
    const bool kind_known = valid && inserted && info.kind >= 1 && info.kind <= kCartKinds;
    image_fitted(rui::g_tex.cart[kind_known ? info.kind : 0], ImVec2(kCartIcon, kCartIcon));

    // The name comes from the cartridge info when it is valid and filled in, else from the file
    // name.
    const char* name = !inserted                    ? "Empty"
                       : valid && info.name[0] != 0 ? info.name
                                                    : file_part(cart);
    text_at(ImVec2(x0 + kCartTextX, y0 + kCartTextY), inserted ? theme.text : theme.text_muted,
            name, text_w);
    char owner[kTextBytes] = "No cartridge";
    // Without a save id the short format is chosen; the surplus argument is then ignored, as C
    // allows.
    if (inserted && valid && info.save_owner[0])
        std::snprintf(owner, sizeof owner, info.save_id[0] ? "%s  \xC2\xB7  ID %s" : "%s",
                      info.save_owner, info.save_id);
    else if (inserted)
        std::snprintf(owner, sizeof owner, "No save data");
    text_at(ImVec2(x0 + kCartTextX, y0 + kCartTextY + ImGui::GetTextLineHeight() + kSubLineGap),
            theme.text_muted, owner, text_w);

    ImGui::SetCursorScreenPos(ImVec2(x0 + kTextColumn, y0 + kInsertY));
    if (rui::ui_button(launcher_i18n_text(inserted ? "Change cartridge..." : "Insert cartridge..."),
                       ImVec2(bw, kInsertHeight)))
        ui_pick_file(model, kCartTitle, {"*.gb", "*.gbc"}, kCartFilter,
                     [model, k](const char* path) {
                         // This may run after the drawing function has returned, so the model
                         // pointer and port are captured by value and the model must outlive the
                         // pick. Null is a cancel and leaves the cartridge alone.
                         if (path) launcher_model_set_tpak_rom(model, k, path);
                     });
    // Without a cartridge there is nothing to remove and no save to choose. The cursor is moved
    // below the 112-pixel picture, since the last widget left it beside the picture.
    if (!inserted) {
        ImGui::SetCursorScreenPos(ImVec2(x0, y0 + kSaveY));
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x0 + kTextColumn, y0 + kRemoveY));
    // `inserted` was read before the click, so the save rows below are still drawn in the frame
    // that removes the cartridge.
    if (rui::ui_button(launcher_i18n_text("Remove"), ImVec2(bw, kRowHeight))) {
        launcher_model_clear_tpak(model, k);
        // The port keeps an empty transfer pak.
        if (!launcher_model_tpak_enabled(model, k)) launcher_model_toggle_tpak(model, k);
    }
    text_at(ImVec2(x0, y0 + kSaveY), theme.text_muted, launcher_i18n_text("Battery save"), w);
    char shown[kTextBytes];
    rui::ui_text(rui::elide_left(save[0] ? file_part(save) : "Default (runtime chooses)", w, shown,
                                 sizeof shown));
    // Two buttons and the gap between them fill the width exactly: with 420 pixels and a gap of 8,
    // each gets 206.
    const float half = (w - theme.space_sm) / 2.0f;
    if (rui::ui_button(launcher_i18n_text("Browse save..."), ImVec2(half, kRowHeight)))
        ui_pick_file(model, kSaveTitle, {"*.srm"}, kSaveFilter, [model, k](const char* path) {
            if (path) launcher_model_set_tpak_save(model, k, path);
        });
    ImGui::SameLine(0.0f, theme.space_sm);
    // An empty path stands for the default, which is what the text above tests for.
    if (rui::ui_button(launcher_i18n_text("Use default"), ImVec2(half, kRowHeight)))
        launcher_model_set_tpak_save(model, k, "");
}

void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme) {
    int ports[kMaxCards];
    int count = 0;
    const int32_t pak_ports = launcher_model_pak_ports(model);
    // Port numbers are stored, not positions: with ports 0 and 2 enabled the list is {0, 2}, and
    // the cards keep their player numbers.
    for (int port = 0; port < pak_ports && count < kMaxCards; ++port)
        if (launcher_model_tpak_enabled(model, port)) ports[count++] = port;
    // Also needed by the clamp below, whose upper bound must not fall under 1.
    if (count == 0) return;
    const float gap = theme->space_md;
    const float avail = ImGui::GetContentRegionAvail().x;
    // One gap is added to the width because n cards have n - 1 gaps. With a gap of 16 and 950
    // pixels, 966 / 316 gives 3 columns, each (950 - 32) / 3 = 306 wide.
    const int columns =
        std::clamp(static_cast<int>(std::floor((avail + gap) / (kCardMinWidth + gap))), 1, count);
    float width = (avail - static_cast<float>(columns - 1) * gap) / static_cast<float>(columns);
    if (width < 1.0f) width = avail;
    for (int i = 0; i < count; ++i) {
        draw_pak_card(model, *theme, ports[i], width);
        // A full row is followed by a vertical gap; within a row the next card stays on the line,
        // and the last card of a short row gets neither.
        if ((i + 1) % columns == 0)
            ImGui::Dummy(ImVec2(0.0f, gap));
        else if (i + 1 < count)
            ImGui::SameLine(0.0f, gap);
    }
}
