/*
 * Draws the card on which a player gets an input source, a pad mode and a pak, and a separate box
 * of input switches. panel_controller_draw takes the player from the tab index in s_player_tab,
 * which is kept between frames, and draws that player's card. The card's combo calls
 * draw_source_selectables, which offers no source, the keyboard and the gamepads. A choice goes
 * straight into the model, and on some consoles the bindings are refreshed right after it. Player
 * indexes count from 0 here and gain one when shown.
 */
#include "launcher_controller_panel.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_labels.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_pak_cards.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace rui {
namespace {

// The values held in settings.input_source and passed to launcher_model_set_source, so they cannot
// be renumbered here alone.
constexpr int32_t kSourceNone = 0;
constexpr int32_t kSourceKeyboard = 1;
constexpr int32_t kSourceGamepad = 2;
constexpr int32_t kPadModeDigital = 2;
// The limit for tabs and for player indexes. draw_source_selectables clamps to it before it reads
// the per-player settings.
constexpr int kMaxTabs = 8;
constexpr int kMaxPadModes = 8;
constexpr float kRowGap = 4.0f;
constexpr float kTabWidth = 120.0f;
constexpr float kTabHeight = 30.0f;
constexpr float kTwoColumnExtra = 600.0f;
constexpr float kPictureWidth = 120.0f;
constexpr float kPictureHeight = 78.0f;
constexpr float kSmallGap = 6.0f;
constexpr float kModeHeight = 28.0f;
constexpr float kConfigureHeight = 32.0f;
// The room in front of the status text: kDotSpacer + kDotTextGap = 10 + 8 = 18. If the three
// disagree, the dot and text are no longer centred as one block.
constexpr float kStatusExtra = 18.0f;
constexpr float kDotRadius = 5.0f;
constexpr float kDotInset = 5.0f;
constexpr float kDotRing = 1.5f;
constexpr float kDotSpacer = 10.0f;
constexpr float kDotTextGap = 8.0f;
constexpr float kInputTipWrap = 320.0f;
constexpr size_t kTitleBytes = 96;
constexpr size_t kGuidBytes = 40;
constexpr size_t kPadNameBytes = 64;

// One member of the netplay room as the back end reports it: the seat, then the display name.
struct NetplayMember {
    int32_t seat;
    char name[64];
    // Fills the record up to 4 + 64 + 356 = 424 bytes; its content is not read here.
    uint8_t rest[356];
};
// get_member is called through a cast pointer, so the compiler cannot compare this layout with the
// back end's. The assertion catches a change of size, but not fields that swap places.
static_assert(sizeof(NetplayMember) == 424);
using MemberCountFn = int (*)(void* data);
using GetMemberFn = int (*)(void* data, int index, NetplayMember* out);

// Index of the player whose card is shown. The number of players can shrink between frames, so
// panel_controller_draw brings it back into range before use.
int32_t s_player_tab = 0;

// The id is the value compared with settings.pad_mode. It counts from 1 and is not the index in
// the array.
struct PadMode {
    int32_t id;
    const char* label;
};
constexpr PadMode kBuiltinPadModes[] = {{1, "Analog"}, {kPadModeDigital, "D-Pad"}};

// Holds copies of the strings, so a remembered pad can be listed although g_pads has no entry for
// it. For such a pad `instance` is 0 or the number the model last stored.
struct SourceCandidate {
    char guid[kGuidBytes];
    char name[kPadNameBytes];
    int32_t instance;
    bool connected;
};

const char* tr(const char* english) {
    return launcher_i18n_text(english);
}

int32_t source_of(const LauncherModel* m, int p) {
    return m->settings.input_source[p];
}

const char* guid_of(const LauncherModel* m, int p) {
    return m->settings.gamepad_name[p];
}

// Pad modes live in two entries: player 1's and the one every other player shares.
int32_t pad_mode_of(const LauncherModel* m, int p) {
    return m->settings.pad_mode[p <= 0 ? 0 : 1];
}

// Also false when there is no profile or it has no short id, so callers need no check of their
// own.
bool profile_is(const LauncherModel* m, const char* key) {
    return m->profile && m->profile->short_id && std::strcmp(m->profile->short_id, key) == 0;
}

// Pushes four colours. The caller must pop kButtonColors afterwards, or ImGui's style stack stays
// unbalanced.
void push_button_colors(const ImVec4& normal, const ImVec4& hovered, const ImVec4& active,
                        const ImVec4& text) {
    ImGui::PushStyleColor(ImGuiCol_Button, normal);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, active);
    ImGui::PushStyleColor(ImGuiCol_Text, text);
}

constexpr int kButtonColors = 4;

// A tab-like button: accent when selected, else the control colours with `text`.
bool tab_button(const char* label, const ImVec2& size, bool selected, const ImVec4& text) {
    const LauncherTheme& th = *g_th;
    if (selected)
        push_button_colors(theme_color(th.accent), theme_color(th.accent), theme_color(th.accent),
                           theme_color(th.on_accent));
    else
        push_button_colors(theme_color(th.control), theme_color(th.control_hover),
                           theme_color(th.accent), text);
    const bool pressed = ui_button(label, size);
    ImGui::PopStyleColor(kButtonColors);
    return pressed;
}

// With fewer than two players there are no tabs, which also means that n is at least 2 in the
// division below. A click changes s_player_tab at once, so the tabs after it are already drawn
// with the new selection.
void player_tabs(const LauncherModel* m, int count, int n) {
    if (count < 2) return;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Tabs shrink once they no longer fit at 120 pixels: eight tabs in 500 pixels get (500 - 7 *
    // 4) / 8 = 59 each.
    const float w = std::min(kTabWidth, (avail - kRowGap * static_cast<float>(n - 1)) / n);
    for (int i = 0; i < n; ++i) {
        if (i) ImGui::SameLine(0.0f, kRowGap);
        char label[kTitleBytes];
        // ImGui builds the id from the part after ###, so a tab keeps its identity when the
        // language changes the visible word.
        std::snprintf(label, sizeof(label), "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
        const ImVec4 text =
            theme_color(source_of(m, i) != kSourceNone ? g_th->text : g_th->text_muted);
        if (tab_button(label, ImVec2(w, kTabHeight), i == s_player_tab, text)) s_player_tab = i;
    }
    gap(g_th->space_sm);
}

// Player 1's seat in the netplay room, from 1; 1 when the back end cannot tell.
int netplay_seat(const LauncherModel* m) {
    // Asks two sources in turn: the slot in the launch data, if that is ready, and then the member
    // list, searched for the local player's name. Slots and seats count from 0, so slot 2 returns
    // 3.
    const RecompLauncherCNetplayCallbacks* cb = m->netplay;
    if (!cb || !cb->back_end_data) return 1;
    void* data = cb->back_end_data;
    if (cb->get_launch) {
        RecompLauncherCNetplayLaunch launch{};
        if (cb->get_launch(data, &launch) && launch.ready && launch.player_slot >= 0)
            return launch.player_slot + 1;
    }
    // An empty name in the settings is replaced by the back end's default name. If that is missing
    // too, the search is skipped, since an empty name could match no member.
    std::string local = m->settings.player_name;
    if (local.empty() && cb->default_player_name) {
        const char* name = cb->default_player_name(data);
        local = name ? name : "";
    }
    if (!local.empty() && cb->member_count && cb->get_member) {
        const int count = reinterpret_cast<MemberCountFn>(cb->member_count)(data);
        const auto get = reinterpret_cast<GetMemberFn>(cb->get_member);
        for (int i = 0; i < count; ++i) {
            NetplayMember member{};
            if (!get(data, i, &member)) continue;
            // The back end fills the name, so the last byte is forced to zero before the array is
            // compared as a string.
            member.name[sizeof(member.name) - 1] = '\0';
            if (member.name[0] && local == member.name)
                return member.seat >= 0 ? member.seat + 1 : i + 1;
        }
    }
    return 1;
}

// Falls back to the general picture when the profile has no analog one. A keyboard on a console
// without its own mode list gets the digital picture even if the stored mode is analog.
const LauncherTexture& pad_picture(const LauncherModel* m, int p) {
    const SystemProfile* prof = m->profile;
    if (!prof || !prof->picture_analog) return g_tex.pad;
    const bool no_modes = !prof->pad_modes || prof->pad_mode_count <= 0;
    if ((source_of(m, p) == kSourceKeyboard && no_modes) || pad_mode_of(m, p) == kPadModeDigital)
        return g_tex.pad_digital;
    return g_tex.pad_analog;
}

void draw_pad_picture(const LauncherModel* m, int p) {
    const LauncherTexture& t = pad_picture(m, p);
    const float avail = ImGui::GetContentRegionAvail().x;
    // A texture that is missing or has no size still takes up 120 x 78 pixels, so the rows below
    // stay where they are. The test also keeps zero out of the divisions that follow.
    if (!t.id || t.width <= 0 || t.height <= 0) {
        ImGui::Dummy(ImVec2(kPictureWidth, kPictureHeight));
    } else {
        // The smaller ratio fits the picture into the box without distorting it: 240 x 120 gives
        // min(0.5, 0.65) = 0.5 and is drawn at 120 x 60.
        const float scale = std::min(kPictureWidth / static_cast<float>(t.width),
                                     kPictureHeight / static_cast<float>(t.height));
        const ImVec2 size(static_cast<float>(t.width) * scale,
                          static_cast<float>(t.height) * scale);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - size.x) * 0.5f));
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)), size);
    }
    gap(kSmallGap);
}

// Needs both model flags, otherwise the card has no mode row. The two built-in modes are used when
// the profile brings no list of its own.
void pad_mode_buttons(LauncherModel* m, int p) {
    if (!m->pad_mode_per_player || !m->pad_mode_free) return;
    PadMode modes[kMaxPadModes];
    int k = 0;
    const SystemProfile* prof = m->profile;
    const bool builtin = !prof || !prof->pad_modes || prof->pad_mode_count <= 0;
    if (builtin) {
        for (const PadMode& mode : kBuiltinPadModes)
            modes[k++] = mode;
    } else {
        // The array holds eight modes, so further ones are left out. The id is the index plus 1,
        // the same counting as in the built-in list.
        k = std::min(prof->pad_mode_count, kMaxPadModes);
        for (int i = 0; i < k; ++i)
            modes[i] = {i + 1, prof->pad_modes[i]};
    }
    const float w = (ImGui::GetContentRegionAvail().x - kRowGap * static_cast<float>(k - 1)) / k;
    const LauncherTheme& th = *g_th;
    for (int i = 0; i < k; ++i) {
        if (i) ImGui::SameLine(0.0f, kRowGap);
        // Labels may be empty or equal, so the index tells the buttons apart.
        ImGui::PushID(i);
        // With the built-in modes a keyboard cannot take Analog, id 1. That button is drawn greyed
        // and its result is ignored, so the stored mode does not change; D-Pad can still be
        // chosen.
        const bool locked = builtin && source_of(m, p) == kSourceKeyboard && modes[i].id == 1;
        if (locked) {
            ImGui::BeginDisabled(true);
            push_button_colors(theme_color(th.control), theme_color(th.control),
                               theme_color(th.control), theme_color(th.text_muted));
            ui_button(modes[i].label ? modes[i].label : "", ImVec2(w, kModeHeight));
            ImGui::PopStyleColor(kButtonColors);
            ImGui::EndDisabled();
        } else if (tab_button(modes[i].label ? modes[i].label : "", ImVec2(w, kModeHeight),
                              pad_mode_of(m, p) == modes[i].id, theme_color(th.text))) {
            launcher_model_set_pad_mode(m, p, modes[i].id);
        }
        ImGui::PopID();
    }
    gap(kSmallGap);
}

// The status depends on the assigned source alone; whether the gamepad is plugged in is not looked
// up here.
void connection_status(const LauncherModel* m, int p, float half) {
    const bool connected = source_of(m, p) != kSourceNone;
    const char* text = tr(connected ? "connected" : "not assigned");
    const ImVec2 text_size = ImGui::CalcTextSize(text);
    // Dot and text are centred as one block: a text of 62 pixels makes 62 + 18 = 80, which in a
    // half of 200 starts 60 pixels in.
    const float block = text_size.x + kStatusExtra;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float x = origin.x + std::max(0.0f, (half - block) * 0.5f);
    const float y = origin.y + (kConfigureHeight - text_size.y) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 dot(x + kDotInset, y + text_size.y * 0.5f);
    const LauncherColor& color = connected ? g_th->good : g_th->text_muted;
    if (connected)
        dl->AddCircleFilled(dot, kDotRadius, theme_u32(color));
    else
        dl->AddCircle(dot, kDotRadius, theme_u32(color), 0, kDotRing);
    ImGui::SetCursorScreenPos(ImVec2(x + kDotSpacer + kDotTextGap, y));
    ui_text_colored(theme_color(color), text);
}

// Nests two children: the outer one is transparent and sets the width, the inner one has the
// border and fills it. Both must be ended, whatever is drawn between.
void player_card(LauncherModel* m, int p, float card_w) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    fit_child_begin("pc", card_w);
    // ImGui reads ChildBg when a child begins, so popping it here gives the inner child its normal
    // background back.
    ImGui::PopStyleColor();
    char id[kTitleBytes];
    std::snprintf(id, sizeof(id), "player%d", p);
    fit_child_begin(id, 0.0f, ImGuiWindowFlags_None, true);
    ImGui::PushID(p);
    char title[kTitleBytes];
    // During netplay the first local player can sit on any seat of the room, so the title shows
    // that seat, for example PLAYER 3 / NETPLAY.
    if (p == 0 && m->netplay_enabled)
        std::snprintf(title, sizeof(title), "%s %d / %s", tr("PLAYER"), netplay_seat(m),
                      tr("NETPLAY"));
    else
        std::snprintf(title, sizeof(title), "%s %d", tr("PLAYER"), p + 1);
    eyebrow_tracked(title);
    draw_pad_picture(m, p);
    pad_mode_buttons(m, p);
    const float content_w = ImGui::GetContentRegionAvail().x;
    ImGui::SetNextItemWidth(content_w);
    if (ui_combo_begin("##src", tr(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    gap(kRowGap);
    // Button and status share the row: 300 pixels with a gap of 8 give (300 - 8) / 2 = 146 for
    // each.
    const float half = (content_w - g_th->space_sm) * 0.5f;
    if (ui_button(tr("Configure"), ImVec2(half, kConfigureHeight)))
        launcher_model_open_config(m, p);
    ImGui::SameLine(0.0f, g_th->space_sm);
    connection_status(m, p, half);
    const int32_t ports = launcher_model_pak_ports(m);
    // Ports belong to the first players: with two ports, indexes 0 and 1 get a picker and index 2
    // does not.
    if (p < ports) {
        gap(kSmallGap);
        pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
    }
    ImGui::PopID();
    fit_child_end();
    fit_child_end();
}

// Remembered PS1 gamepads, the player's own one, then every connected gamepad, one per GUID.
int source_candidates(const LauncherModel* m, int player, SourceCandidate* out) {
    // `out` must have room for kSourceCandidates entries; further pads are dropped silently. The
    // first entry for a GUID wins, so the order of the steps matters: a remembered pad keeps its
    // entry when it turns up again among the connected ones.
    int n = 0;
    auto listed = [&](const char* guid) {
        for (int i = 0; i < n; ++i)
            if (std::strcmp(out[i].guid, guid) == 0) return true;
        return false;
    };
    auto connected_with = [&](const char* guid) -> const LauncherPadInfo* {
        for (int i = 0; i < g_pad_count; ++i)
            if (g_pads[i].guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
        return nullptr;
    };
    auto add = [&](const char* guid, const char* name, int32_t instance, bool connected) {
        // A pad without a GUID is left out, because both the duplicate test and the player's
        // stored choice go by the GUID.
        if (n >= kSourceCandidates || !guid || !guid[0] || listed(guid)) return;
        SourceCandidate& c = out[n++];
        std::snprintf(c.guid, sizeof(c.guid), "%s", guid);
        std::snprintf(c.name, sizeof(c.name), "%s", name ? name : "");
        c.instance = instance;
        c.connected = connected;
    };
    const bool psx = profile_is(m, "psx");
    if (psx) {
        const int known = launcher_binds_psx_known_count();
        for (int i = 0; i < known; ++i) {
            char guid[kGuidBytes] = {};
            char name[kPadNameBytes] = {};
            if (!launcher_binds_psx_known_at(i, guid, sizeof(guid), name, sizeof(name))) continue;
            const LauncherPadInfo* live = connected_with(guid);
            // The name the connected device reports replaces the remembered one, unless that one
            // is marked as custom or the device reports nothing better than Gamepad.
            if (live && !launcher_binds_psx_name_is_custom(guid) && live->name[0] &&
                std::strcmp(live->name, "Gamepad") != 0)
                std::snprintf(name, sizeof(name), "%s", live->name);
            add(guid, name, live ? static_cast<int32_t>(live->id) : 0, live != nullptr);
        }
        const char* own = guid_of(m, player);
        // The player's own pad may be missing from the remembered list. Adding it keeps the
        // current choice visible while the pad is unplugged, with the instance and label the model
        // has stored.
        if (source_of(m, player) == kSourceGamepad && own[0] && !listed(own)) {
            const LauncherPadInfo* live = connected_with(own);
            add(own, m->gamepad_label[player],
                live ? static_cast<int32_t>(live->id) : m->gamepad_instance[player],
                live != nullptr);
        }
    }
    for (int i = 0; i < g_pad_count; ++i)
        add(g_pads[i].guid, g_pads[i].name, static_cast<int32_t>(g_pads[i].id), true);
    // Runs last, so it covers the entries of every step above: an empty name or a bare Gamepad is
    // shown as Controller.
    for (int i = 0; i < n; ++i)
        if (!out[i].name[0] || std::strcmp(out[i].name, "Gamepad") == 0)
            std::snprintf(out[i].name, sizeof(out[i].name), "%s", "Controller");
    return n;
}

bool used_by_other_player(const LauncherModel* m, int player, const char* guid) {
    // Hidden players are not looked at, so a pad still stored for one of them stays free to pick.
    const int visible = launcher_model_visible_player_count(m);
    for (int i = 0; i < visible && i < kMaxTabs; ++i)
        if (i != player && source_of(m, i) == kSourceGamepad &&
            std::strcmp(guid_of(m, i), guid) == 0)
            return true;
    return false;
}

// The calls get the player but not the pad, so launcher_model_set_source must have run before. The
// pad profile is applied first and the bindings are refreshed after it. The SNES call takes a
// player number from 1, the PS1 call an index from 0. Profiles not named here do nothing.
void after_pad_choice(LauncherModel* m, int player) {
    if (profile_is(m, "psx")) {
        launcher_binds_apply_psx_pad_profile(m, player);
        launcher_binds_refresh(m);
    } else if (profile_is(m, "n64")) {
        launcher_binds_refresh(m);
    } else if (profile_is(m, "snes")) {
        launcher_binds_apply_snes_pad_profile(m, player + 1);
        launcher_binds_refresh(m);
    }
}

void no_gamepad_entry() {
    ui_selectable(tr("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

void keyboard_entries(LauncherModel* m, int player) {
    const int32_t source = source_of(m, player);
    // When the model offers a mouse, player 1 gets two entries that differ in mouse_source. The
    // return keeps a second plain Keyboard entry from being added below them.
    if (player == 0 && m->offer_mouse) {
        if (ui_selectable(tr("Keyboard + Mouse"),
                          source == kSourceKeyboard && m->settings.mouse_source))
            launcher_model_set_mouse_source(m, 1);
        if (ui_selectable(tr("Keyboard"), source == kSourceKeyboard && !m->settings.mouse_source))
            launcher_model_set_mouse_source(m, 0);
        return;
    }
    if (ui_selectable(tr("Keyboard"), source == kSourceKeyboard)) {
        launcher_model_set_source(m, player, kSourceKeyboard, 0, nullptr, nullptr);
        if (profile_is(m, "psx")) launcher_binds_refresh(m);
    }
}

// The "nes" profile lists the connected gamepads as they are.
void connected_pad_entries(LauncherModel* m, int player) {
    if (g_pad_count <= 0) {
        no_gamepad_entry();
        return;
    }
    const bool gamepad = source_of(m, player) == kSourceGamepad;
    // gamepad_slot holds the pad's id plus 1, so that 0 can mean no slot: id 0 is stored as 1. The
    // GUID is compared only when there is no slot, so two pads with the same GUID are not both
    // marked while one is known.
    const int32_t ref = m->settings.gamepad_slot[player];
    for (int i = 0; i < g_pad_count; ++i) {
        const LauncherPadInfo& pad = g_pads[i];
        const bool by_ref = ref != 0 && ref == static_cast<int32_t>(pad.id) + 1;
        const bool by_guid =
            ref == 0 && pad.guid[0] && std::strcmp(pad.guid, guid_of(m, player)) == 0;
        ImGui::PushID(i);
        if (ui_data_selectable(pad.name, gamepad && (by_ref || by_guid)))
            launcher_model_set_source(m, player, kSourceGamepad, static_cast<int32_t>(pad.id),
                                      pad.name, pad.guid);
        ImGui::PopID();
    }
}

} // namespace

int32_t controller_player_tab() {
    return s_player_tab;
}

void controller_panel_reset() {
    s_player_tab = 0;
}

void draw_source_selectables(LauncherModel* m, int player) {
    // The index goes straight into the settings arrays, so a value outside 0 to 7 is pulled to the
    // nearest end first.
    player = std::clamp(player, 0, kMaxTabs - 1);
    if (ui_selectable(tr("None"), source_of(m, player) == kSourceNone)) {
        launcher_model_set_source(m, player, kSourceNone, 0, nullptr, nullptr);
        if (profile_is(m, "psx")) launcher_binds_refresh(m);
    }
    keyboard_entries(m, player);
    if (profile_is(m, "nes")) {
        connected_pad_entries(m, player);
        return;
    }
    SourceCandidate candidates[kSourceCandidates];
    const int n = source_candidates(m, player, candidates);
    if (n == 0) {
        no_gamepad_entry();
        return;
    }
    const bool gamepad = source_of(m, player) == kSourceGamepad;
    for (int i = 0; i < n; ++i) {
        const SourceCandidate& c = candidates[i];
        // The suffix is for display only; the model is given c.name, which does not have it.
        std::string shown = c.name;
        if (!c.connected) shown = shown + " " + tr("(disconnected)");
        // A pad that another visible player uses stays in the list but cannot be picked, which
        // also shows why it is unavailable.
        const bool disabled = used_by_other_player(m, player, c.guid);
        ImGui::PushID(i);
        // The name comes from the device or the binding files: drawn as data under a fixed id.
        const bool picked = ui_data_selectable(
            shown.c_str(), gamepad && std::strcmp(guid_of(m, player), c.guid) == 0,
            disabled ? ImGuiSelectableFlags_Disabled : ImGuiSelectableFlags_None);
        ImGui::PopID();
        if (picked && !disabled) {
            launcher_model_set_source(m, player, kSourceGamepad, c.instance, c.name, c.guid);
            after_pad_choice(m, player);
        }
    }
}

} // namespace rui

void panel_controller_draw(LauncherModel* model, const LauncherTheme*) {
    using namespace rui;
    // A console whose paks have a dashboard panel of their own draws nothing here.
    if (model->offer_transfer_pak) return;
    const int count = launcher_model_visible_player_count(model);
    // At least one card is drawn even if the model reports no players, and there are at most eight
    // tabs.
    const int n = std::clamp(count, 1, kMaxTabs);
    if (s_player_tab < 0 || s_player_tab >= n) s_player_tab = 0;
    player_tabs(model, count, n);
    // Read after player_tabs, so a click on a tab shows the new player's card in the same frame.
    const int p = s_player_tab;
    const float gap_px = g_th->space_md;
    const float avail = ImGui::GetContentRegionAvail().x;
    const int32_t ports = launcher_model_pak_ports(model);
    // Two columns need 600 pixels plus the gap: with a gap of 12, a width of 612 gives cards of
    // (612 - 12) / 2 = 300. The pak card's own switch is not part of the test, so the player card
    // keeps its width when that card appears or goes.
    const bool two = p < ports && avail >= gap_px + kTwoColumnExtra;
    const float card_w = two ? (avail - gap_px) * 0.5f : avail;
    player_card(model, p, card_w);
    if (p < ports && launcher_model_tpak_enabled(model, p)) {
        if (two)
            ImGui::SameLine(0.0f, gap_px);
        else
            gap(gap_px);
        draw_pak_card(model, *g_th, p, card_w);
    }
}

void panel_input_draw(LauncherModel* model, const LauncherTheme*) {
    using namespace rui;
    // One switch as data, so a new one needs just another entry in kRows. The tooltip may be null;
    // the three functions are called without a check.
    struct Row {
        const char* label;
        bool (*available)(const LauncherModel*);
        bool (*enabled)(const LauncherModel*);
        void (*toggle)(LauncherModel*);
        const char* tooltip;
    };
    static const Row kRows[] = {
        {"Multitap", launcher_model_multitap_available, launcher_model_multitap_enabled,
         launcher_model_toggle_multitap,
         "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
         "controller ports. Netplay lobbies with 3 or more players always use multitap."},
        {"Multitap analog (hack)", launcher_model_multitap_analog_available,
         launcher_model_multitap_analog_enabled, launcher_model_toggle_multitap_analog,
         "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles "
         "expect digital taps). Saved to game.toml / settings. Netplay hosts can enforce this "
         "for the lobby."},
        {"Virtual Stylus", launcher_model_virtual_stylus_available,
         launcher_model_virtual_stylus_enabled, launcher_model_toggle_virtual_stylus, nullptr},
    };
    if (fit_child_begin("input", 0.0f, ImGuiWindowFlags_None, true)) {
        eyebrow_tracked(tr("INPUT"));
        bool first = true;
        for (const Row& row : kRows) {
            if (!row.available(model)) continue;
            // The gap goes in front of a row, and not for the first visible one, so unavailable
            // rows leave no empty space.
            if (!first) gap(g_th->space_sm);
            first = false;
            // The checkbox edits a copy. The model is changed through a toggle, which must run
            // only when the copy differs from the state read here.
            const bool was = row.enabled(model);
            bool value = was;
            ui_checkbox(row.label, &value);
            if (row.tooltip && hovered_after_delay())
                ui_tooltip_wrapped(&row.tooltip, 1, kInputTipWrap);
            if (value != was) row.toggle(model);
        }
    }
    // Stands outside the if, so the child is ended even when fit_child_begin returns false.
    fit_child_end();
}
