/*
 * Builds the launcher's main window for one frame: header, rule, the body of the current view,
 * footer and dialogs, in that order. The model's view number chooses the body and parts of the
 * header and footer, and the header's buttons change it directly. Dashboard and settings panels
 * are found by id: the system profile lists them, the registry supplies them, and this code only
 * places them. Shared layout flags tell a panel how to size itself, so they have to be set before
 * it draws, as does g_th.
 */
#include "launcher_layout.h"

#include "launcher/launcher_inputs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "launcher_assist_page.h"
#include "launcher_draw.h"
#include "launcher_enhancements.h"
#include "launcher_footer.h"
#include "launcher_info_pages.h"
#include "launcher_mods_page.h"
#include "launcher_panels.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_mod_job.h"
#include "screens/launcher_mod_list.h"
#include "screens/launcher_mod_slots.h"
#include "screens/launcher_setup_wizard.h"
#include "screens/lobby_emoji.h"
#include "screens/lobby_page.h"
#include "screens/netplay_browser.h"
#include "screens/netplay_dialogs.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace rui {
namespace {

constexpr float kTitleScaleMax = 1.55f;
constexpr float kTitleScaleMin = 0.8f;
// Width kept free to the right of the title; the dashboard needs more because its row of tabs
// stands there.
constexpr float kTitleReserveDashboard = 480.0f;
constexpr float kTitleReserveOther = 150.0f;
constexpr float kLogoBoxHeight = 48.0f;
constexpr float kLogoBoxMaxWidth = 130.0f;
constexpr float kLogoPlainWidth = 44.0f;
constexpr float kLogoPlainHeight = 33.0f;
constexpr float kLogoGap = 12.0f;
constexpr float kRowTopOffset = 6.0f;
constexpr float kTabHeight = 34.0f;
constexpr float kTabMinWidth = 64.0f;
constexpr float kTabTextPad = 24.0f;
constexpr float kTabGap = 5.0f;
constexpr float kAccentBorder = 1.5f;
constexpr float kBackWidth = 110.0f;
constexpr float kNameButtonWidth = 170.0f;
constexpr size_t kNameBytes = 96;
constexpr float kRuleLead = 8.0f;
constexpr float kRuleHeight = 2.0f;
constexpr float kRuleAlphaLeft = 0.9f;
constexpr float kRuleAlphaRight = 0.15f;
constexpr float kRuleTrail = 12.0f;
// Ordered from the widest and faintest to the narrowest and strongest. The layers overlap, so the
// glow grows brighter toward the line; a divisor of 20 means an alpha of 0.05.
constexpr struct {
    float margin;
    float alpha_div;
} kRuleGlows[] = {{6.0f, 60.0f}, {4.0f, 30.0f}, {2.0f, 20.0f}};
constexpr float kBodyMinHeight = 80.0f;
constexpr float kBodyFooterReserve = 92.0f;
constexpr float kDashLeftWidth = 400.0f;
constexpr int kManyPlayers = 3;
constexpr float kDashSaveReserve = 300.0f;
constexpr float kDashControllerMin = 100.0f;
constexpr float kSettingsNeedExtra = 150.0f;
constexpr float kShortPanelHeight = 240.0f;
constexpr size_t kSettingsChildBytes = 48;
constexpr const char* kDisabledModsTip = "Please select a valid game disc first.";

// The value also serves as the ImGui id of the tab's button, so each kind has to stay distinct.
enum TabKind { kTabEnhancements = 1, kTabSettings, kTabMods, kTabHelp, kTabAssist, kTabCredits };

// The label is a borrowed pointer that has to stay valid until the row is drawn.
struct Tab {
    const char* label;
    TabKind kind;
    int32_t view;
};

// Keeps the view in step with lobby membership on every frame: joining forces the lobby page, and
// leaving it returns to the netplay page. Both changes clear the settings flag, so the next lobby
// starts unsynced. The early return also stands in front of the use of m->netplay.
void lobby_sync(LauncherModel* m) {
    if (!launcher_model_offers_netplay(m)) return;
    const auto query = reinterpret_cast<int32_t (*)(void*)>(m->netplay->in_lobby);
    // Without the back end's answer the model's LAN-room flag stands in.
    const bool in_lobby = query ? query(m->netplay->back_end_data) != 0 : m->in_lobby != 0;
    if (in_lobby && m->view != kViewLobby) {
        launcher_model_set_view(m, kViewLobby);
        g_lobby_settings_synced = false;
    } else if (!in_lobby && m->view == kViewLobby) {
        g_lobby_settings_synced = false;
        launcher_model_set_view(m, kViewNetplay);
    }
}

void draw_logo(const LauncherModel* m, float y0) {
    const LauncherTexture& t = g_tex.brand;
    if (!t.id || t.width <= 0) return;
    const bool named = m->profile && m->profile->brand_picture && t.height > 0;
    // A named picture gets a box 48 high and as wide as its shape asks, up to 130. A 200 by 100
    // picture gets 96 by 48; a 400 by 100 one would need 192, so it gets 130 and the scale below
    // reduces it to 130 by 32.5.
    const ImVec2 box = named ? ImVec2(std::min(static_cast<float>(t.width) * kLogoBoxHeight /
                                                   static_cast<float>(t.height),
                                               kLogoBoxMaxWidth),
                                      kLogoBoxHeight)
                             : ImVec2(kLogoPlainWidth, kLogoPlainHeight);
    const float scale = std::min(box.x / static_cast<float>(t.width),
                                 box.y / static_cast<float>(std::max(t.height, 1)));
    // A texture without a height takes the height of the box, and the maximum above keeps the
    // division from dividing by zero.
    const float image_h = t.height < 1 ? box.y : static_cast<float>(t.height) * scale;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight();
    // Centres the picture on a block of two text lines, the title at its largest scale and the
    // console name. With a line of 16, a spacing of 4 and a picture of 48 the block is 44.8 high,
    // so the picture starts 1.6 above y0.
    const float top = y0 + (kTitleScaleMax * line + style.ItemSpacing.y + line - image_h) * 0.5f;
    ImGui::SetCursorPosY(top);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)),
                 ImVec2(static_cast<float>(t.width) * scale, image_h));
    ImGui::SameLine(0.0f, kLogoGap);
    // Puts the title back at the top of the header, as the line was started at the picture's own
    // height.
    ImGui::SetCursorPosY(y0);
}

void draw_title(const LauncherModel* m, bool dashboard) {
    ImGui::BeginGroup();
    const char* title = m->title ? m->title : "(null)";
    const float width = ImGui::CalcTextSize(title).x;
    const float reserve = dashboard ? kTitleReserveDashboard : kTitleReserveOther;
    const float room = ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX() - reserve;
    // The width was measured at scale 1, so room divided by width is the scale that just fits.
    // Room 600 for a width of 400 gives 1.5; room 200 gives 0.5, raised to 0.8, and the title then
    // runs into the reserve. An empty title skips the division.
    const float scale =
        width < 1.0f ? kTitleScaleMax : std::clamp(room / width, kTitleScaleMin, kTitleScaleMax);
    ImGui::SetWindowFontScale(scale);
    ui_text(title);
    // The font scale belongs to the window, so without this reset everything drawn later in it
    // would keep the title's size.
    ImGui::SetWindowFontScale(1.0f);
    if (m->console_name && m->console_name[0])
        ui_text_colored(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled], m->console_name);
    ImGui::EndGroup();
}

// Enhancements and Mods need a mod provider, so the row has either two or four tabs.
std::vector<Tab> tabs_of(const LauncherModel* m) {
    std::vector<Tab> tabs;
    const bool provider = m->mod_provider != nullptr;
    if (provider)
        tabs.push_back({launcher_i18n_text(launcher_i18n_pair("Enhancements", "Aprimoramentos")),
                        kTabEnhancements, kViewEnhancements});
    tabs.push_back({launcher_i18n_text("Settings"), kTabSettings, kViewSettings});
    if (provider) tabs.push_back({launcher_i18n_text("Mods"), kTabMods, kViewMods});
    tabs.push_back({launcher_i18n_text(launcher_i18n_pair("Help", "Ajuda")), kTabHelp, kViewHelp});
    return tabs;
}

// The row is aligned to the right edge, so every width has to be measured before the first button
// can be placed. A label 60 wide gives a tab of 84; one of 20 gives the minimum of 64.
void draw_tabs(LauncherModel* m, float right, float top) {
    const std::vector<Tab> tabs = tabs_of(m);
    std::vector<float> widths;
    float total = 0.0f;
    for (const Tab& t : tabs) {
        widths.push_back(std::max(kTabMinWidth, ImGui::CalcTextSize(t.label).x + kTabTextPad));
        total += widths.back();
    }
    // Settings and Help are always in the list, so the unsigned size minus one cannot wrap around.
    total += kTabGap * static_cast<float>(tabs.size() - 1);
    const ImVec2 origin = ImGui::GetWindowPos();
    float x = right - total;
    for (size_t i = 0; i < tabs.size(); ++i) {
        const Tab& t = tabs[i];
        const bool mods = t.kind == kTabEnhancements || t.kind == kTabMods;
        const bool enabled = !mods || launcher_model_can_open_mods(m);
        ImGui::SetCursorScreenPos(ImVec2(origin.x + x, origin.y + top));
        const bool accent = t.kind == kTabEnhancements;
        if (accent) {
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, kAccentBorder);
            ImGui::PushStyleColor(ImGuiCol_Border, theme_color(g_th->accent));
        }
        // The disabled state covers just the button; the tooltip below has to ask for hovering
        // with AllowWhenDisabled, since ImGui otherwise reports a disabled item as not hovered.
        ImGui::BeginDisabled(!enabled);
        ImGui::PushID(t.kind);
        const bool clicked = ui_button(t.label, ImVec2(widths[i], kTabHeight));
        ImGui::PopID();
        ImGui::EndDisabled();
        if (accent) {
            ImGui::PopStyleColor();
            ImGui::PopStyleVar();
        }
        if (mods && !enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ui_tooltip(kDisabledModsTip);
        // The view changes at once, so the body drawn later in this frame already shows the new
        // page.
        if (clicked && enabled) launcher_model_set_view(m, t.view);
        x += widths[i] + kTabGap;
    }
}

// The netplay page and the room page go back to the join page; from the others, the join page
// included, the way leads to the dashboard.
void draw_back(LauncherModel* m, float right, float top) {
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::SetCursorScreenPos(ImVec2(origin.x + right - kBackWidth, origin.y + top));
    if (ui_button(launcher_i18n_text("< Back"), ImVec2(kBackWidth, kTabHeight)))
        launcher_model_set_view(m, m->view == kViewNetplay || m->view == kViewNetplayRoom
                                       ? kViewNetplayJoin
                                       : kViewDashboard);
}

void draw_name_button(LauncherModel* m, float right, float top) {
    const ImVec2 origin = ImGui::GetWindowPos();
    // Stands to the left of the Back button with one tab gap between them: for a right edge at
    // 1000 it spans 715 to 885, and Back starts at 890.
    ImGui::SetCursorScreenPos(
        ImVec2(origin.x + right - kBackWidth - kNameButtonWidth - kTabGap, origin.y + top));
    const char* name =
        m->nickname_display[0] ? m->nickname_display : launcher_i18n_text("Set player name");
    char shown[kNameBytes];
    // The text goes through a fixed buffer of 96 bytes, whose size is passed along as the limit.
    emoji_display(name, shown, sizeof(shown));
    ui_button(shown, ImVec2(kNameButtonWidth, kTabHeight));
}

// The names of the enabled features the launcher lists.
std::vector<std::string> enabled_feature_names(const RecompLauncherCModProvider* p) {
    std::vector<std::string> names;
    // Both callbacks are needed; without either one the list is empty, which the lobby line shows
    // as a vanilla match.
    if (!p->feature_count || !p->feature_get) return names;
    const int count = mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
    const auto get = mod_slot<LauncherModFeatureGetFn>(p->feature_get);
    for (int i = 0; i < count; ++i) {
        // Cleared for each index so that no field of the previous feature remains if the provider
        // fills in only part of it.
        RecompLauncherCModFeature f{};
        if (get(p->context, i, &f) && f.enabled && launcher_mod_feature_listed(p, &f))
            names.emplace_back(f.name);
    }
    return names;
}

// Without a provider the text is just the lobby word. With one it names the first enabled feature
// and counts the rest, so three features give the first name and "+2 more"; snprintf cuts a long
// name to fit the buffer.
void draw_lobby_status(const LauncherModel* m, float right, float top) {
    std::string text = launcher_i18n_text("LOBBY");
    if (const RecompLauncherCModProvider* provider = mod_provider_of(m)) {
        const std::vector<std::string> names = enabled_feature_names(provider);
        char buf[kNameBytes];
        if (names.empty())
            std::snprintf(buf, sizeof(buf), "Mods: vanilla match");
        else if (names.size() == 1)
            std::snprintf(buf, sizeof(buf), "Mods: %s", names[0].c_str());
        else
            std::snprintf(buf, sizeof(buf), "Mods: %s +%d more", names[0].c_str(),
                          static_cast<int>(names.size() - 1));
        text = buf;
    }
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 origin = ImGui::GetWindowPos();
    // Half of the height left over in the tab row goes above the text, which centres it where the
    // buttons of other views stand.
    ImGui::SetCursorScreenPos(
        ImVec2(origin.x + right - size.x, origin.y + top + (kTabHeight - size.y) * 0.5f));
    ui_text_colored(theme_color(g_th->link), text.c_str());
}

void draw_header(LauncherModel* m) {
    const float y0 = ImGui::GetCursorPosY();
    draw_logo(m, y0);
    draw_title(m, m->view == kViewDashboard);
    // The right-hand items are placed by absolute position and move the cursor. The position below
    // the title is kept here and restored at the end, so the rule starts in the same place for
    // every view.
    const ImVec2 after = ImGui::GetCursorPos();
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float top = y0 + kRowTopOffset;
    if (m->view == kViewDashboard) {
        draw_tabs(m, right, top);
    } else if (m->view == kViewLobby) {
        draw_lobby_status(m, right, top);
    } else {
        if ((m->view == kViewNetplay || m->view == kViewNetplayJoin) &&
            launcher_model_offers_netplay(m))
            draw_name_button(m, right, top);
        draw_back(m, right, top);
    }
    ImGui::SetCursorPos(after);
}

void draw_rule() {
    gap(kRuleLead);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const LauncherColor& link = g_th->link;
    const ImU32 left = theme_u32(link, kRuleAlphaLeft);
    const ImU32 right = theme_u32(link, kRuleAlphaRight);
    // The colours go clockwise from the upper left corner, so the line fades from left to right.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + kRuleHeight), left, right, right, left);
    // The glow reaches only to the middle of the line, on the side where it is strongest. Draw
    // list calls do not move the cursor, so the two gaps alone give the rule its space.
    const ImVec2 half(p.x + w * 0.5f, p.y + kRuleHeight);
    for (const auto& g : kRuleGlows)
        dl->AddRectFilled(ImVec2(p.x - g.margin, p.y - g.margin),
                          ImVec2(half.x + g.margin, half.y + g.margin),
                          theme_u32(link, 1.0f / g.alpha_div), g.margin);
    gap(kRuleTrail);
}

// A null pointer means that the panel is not shown.
struct PanelSet {
    const LauncherPanel* game = nullptr;
    const LauncherPanel* controller = nullptr;
    const LauncherPanel* save = nullptr;
    const LauncherPanel* tpak = nullptr;
    const LauncherPanel* identity = nullptr;
};

// The panel when the list names it, the registry has it and it is available.
const LauncherPanel* listed_panel(const LauncherModel* m, const char* const* list, int32_t count,
                                  const char* id) {
    // A null list skips the loop, and null entries are passed over. The first entry with the right
    // id settles the answer, so a duplicate further on has no effect.
    for (int32_t i = 0; list && i < count; ++i) {
        if (!list[i] || std::strcmp(list[i], id) != 0) continue;
        const LauncherPanel* p = launcher_panel_find(id);
        return launcher_panel_available(p, m) ? p : nullptr;
    }
    return nullptr;
}

void draw_panel(const LauncherPanel* p, LauncherModel* m) {
    if (p) p->draw(m, g_th);
}

void spaced_panel(const LauncherPanel* p, LauncherModel* m, float gap_px) {
    if (!p) return;
    // ImGui adds its own item spacing between two items, so that part is taken off: a gap of 16
    // with a spacing of 4 asks for 12.
    gap(gap_px - ImGui::GetStyle().ItemSpacing.y);
    p->draw(m, g_th);
}

void draw_dashboard(LauncherModel* m, int window_width) {
    // Read before any column is opened, while the current window is still the body; inside a
    // column it would give that column's height.
    g_game_visible_h = ImGui::GetWindowHeight();
    const SystemProfile* prof = m->profile;
    const char* const* list = prof ? prof->dashboard_panels : nullptr;
    const int32_t count = prof ? prof->dashboard_panel_count : 0;
    PanelSet s;
    s.game = listed_panel(m, list, count, "game");
    s.controller = listed_panel(m, list, count, "controller");
    s.save = listed_panel(m, list, count, "save");
    s.tpak = listed_panel(m, list, count, "tpak");
    s.identity = listed_panel(m, list, count, "identity");
    const float gap_px = g_th->space_md;
    const ImGuiWindowFlags clear = 0;
    // A narrow window stacks the panels in one column, with save last, and the game panel must not
    // stretch or it would push the others down.
    if (window_width < kTwoColumnMinWidth) {
        if (s.game) g_game_fill_h = false;
        for (const LauncherPanel* p : {s.game, s.controller, s.tpak, s.identity, s.save})
            draw_panel(p, m);
        return;
    }
    // With a save panel the columns fit their content and the body scrolls as a whole; without
    // one, further below, the game panel fills the height and each column is a child of its own.
    if (s.save) {
        if (s.game) {
            g_game_fill_h = false;
            fit_child_begin("dash_l", kDashLeftWidth, clear);
            draw_panel(s.game, m);
            fit_child_end();
            if (!s.controller) return;
            ImGui::SameLine(0.0f, gap_px);
        }
        if (!s.controller) return;
        if (launcher_model_visible_player_count(m) < kManyPlayers) {
            fit_child_begin("dash_r", 0.0f, clear);
            draw_panel(s.controller, m);
            for (const LauncherPanel* p : {s.tpak, s.identity, s.save})
                spaced_panel(p, m, gap_px);
            fit_child_end();
            return;
        }
        // With three or more players the controller list gets a scrolling area of its own, so the
        // save panel below keeps its room. With 700 available and a gap of 16 the list gets 384;
        // with 350 only 34 would be left, so it gets the minimum of 100.
        const float avail_h = std::max(ImGui::GetContentRegionAvail().y, kBodyMinHeight);
        ImGui::BeginChild("dash_r", ImVec2(0.0f, avail_h), false, ImGuiWindowFlags_NoScrollbar);
        ImGui::BeginChild("dash_ctrl", ImVec2(0.0f, std::max(ImGui::GetContentRegionAvail().y -
                                                                 kDashSaveReserve - gap_px,
                                                             kDashControllerMin)));
        draw_panel(s.controller, m);
        ImGui::EndChild();
        for (const LauncherPanel* p : {s.tpak, s.identity})
            spaced_panel(p, m, gap_px);
        // Raised just for this one draw, so that the save panel does not stretch when another
        // layout draws it.
        g_save_fill_h = true;
        spaced_panel(s.save, m, gap_px);
        g_save_fill_h = false;
        ImGui::EndChild();
        return;
    }
    if (s.game) {
        g_game_fill_h = true;
        ImGui::BeginChild("dash_l", ImVec2(kDashLeftWidth, 0.0f));
        draw_panel(s.game, m);
        ImGui::EndChild();
        if (!s.controller) return;
        ImGui::SameLine(0.0f, gap_px);
    }
    if (!s.controller) return;
    ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f));
    draw_panel(s.controller, m);
    for (const LauncherPanel* p : {s.tpak, s.identity})
        spaced_panel(p, m, gap_px);
    ImGui::EndChild();
}

// True when nothing beyond the basic rows is offered. A single offer flag, aspect choice or
// display layout makes the panel count as tall, so a new option that adds rows has to be listed
// here too.
bool display_panel_short(const LauncherModel* m) {
    const uint8_t offers[] = {
        m->offer_window_size,    m->offer_renderer,       m->offer_internal_resolution,
        m->offer_antialiasing,   m->offer_texture_filter, m->offer_screen_kind,
        m->offer_scanlines,      m->offer_fmv_filter,     m->offer_frame_interpolation,
        m->offer_skip_fmv,       m->offer_rewind,         m->offer_shader,
        m->offer_scaling_filter, m->offer_affine_filter,  m->offer_frame_blend,
        m->offer_vsync,          m->offer_run_ahead,      m->offer_widescreen};
    for (uint8_t o : offers)
        if (o) return false;
    return m->aspect_label_count <= 0 && m->aspect_mask == 0 && m->display_layout_count <= 0;
}

bool audio_panel_short(const LauncherModel* m) {
    return !m->offer_audio_quality && m->language_count < 1;
}

void draw_settings(LauncherModel* m) {
    const float gap_px = g_th->space_md;
    const float half = (ImGui::GetContentRegionAvail().x - gap_px) * 0.5f;
    // The width a column needs for a long label, its control and the gaps. With a gap of 16 and a
    // label 190 wide that is 48 + 190 + 150 = 388, so a content width of 800 gives halves of 392
    // and two columns.
    const float need =
        3.0f * gap_px + ImGui::CalcTextSize("Affine background smoothing").x + kSettingsNeedExtra;
    const bool two = half >= need;
    // Shared with the panels, so it has to be set before the first of them draws.
    g_settings_two_col = two;
    const float col = two ? half : ImGui::GetContentRegionAvail().x;
    const SystemProfile* prof = m->profile;
    const char* const* list = prof ? prof->settings_panels : nullptr;
    const int32_t count = prof ? prof->settings_panel_count : 0;
    const LauncherPanel* video = listed_panel(m, list, count, "video");
    const LauncherPanel* audio = listed_panel(m, list, count, "audio");
    const LauncherPanel* hotkeys = listed_panel(m, list, count, "hotkeys");
    const bool psx = prof && prof->short_id && std::strcmp(prof->short_id, "psx") == 0;
    const ImVec2 s = ImGui::GetCursorScreenPos();
    float video_bottom = s.y;
    if (video) {
        // Side by side, a short panel gets a fixed height of 240 and not the height of its
        // content. The end call has to match the begin call that was chosen here.
        if (two && display_panel_short(m))
            ImGui::BeginChild("set_l", ImVec2(col, kShortPanelHeight));
        else
            fit_child_begin("set_l", col);
        video->draw(m, g_th);
        if (two && display_panel_short(m))
            ImGui::EndChild();
        else
            fit_child_end();
        // The child just ended is ImGui's last item, so this is its lower edge on the screen; the
        // next panels are placed from it.
        video_bottom = ImGui::GetItemRectMax().y;
    }
    float column_x = s.x;
    float last_bottom = video_bottom;
    if (audio) {
        if (two && video)
            ImGui::SameLine(0.0f, gap_px);
        else if (video)
            ImGui::SetCursorScreenPos(ImVec2(s.x, video_bottom + gap_px));
        // Kept for the panels below audio: in two columns it is the start of the right one,
        // otherwise the left edge.
        column_x = ImGui::GetCursorScreenPos().x;
        if (two && audio_panel_short(m))
            ImGui::BeginChild("set_r", ImVec2(col, kShortPanelHeight));
        else
            fit_child_begin("set_r", col);
        audio->draw(m, g_th);
        if (two && audio_panel_short(m))
            ImGui::EndChild();
        else
            fit_child_end();
        last_bottom = ImGui::GetItemRectMax().y;
    }
    bool hotkeys_drawn = false;
    bool stacked = false;
    // Places the remaining listed panels under audio, in the order of the profile's list. Hotkeys
    // join them only for the psx profile, and then whatever column they are registered for.
    for (int32_t i = 0; list && i < count; ++i) {
        const char* id = list[i];
        if (!id || !id[0] || !std::strcmp(id, "video") || !std::strcmp(id, "audio")) continue;
        const bool is_hotkeys = std::strcmp(id, "hotkeys") == 0;
        if (is_hotkeys && !psx) continue;
        const LauncherPanel* p = launcher_panel_find(id);
        if (!launcher_panel_available(p, m)) continue;
        if (p->column != kColumnRight && !(is_hotkeys && psx)) continue;
        hotkeys_drawn = hotkeys_drawn || is_hotkeys;
        // Without an audio panel there is no right column to continue, so the panel is drawn at
        // the cursor without a child of its own.
        if (!audio) {
            p->draw(m, g_th);
            continue;
        }
        char name[kSettingsChildBytes];
        std::snprintf(name, sizeof(name), "set_r_%s", id);
        ImGui::SetCursorScreenPos(ImVec2(column_x, last_bottom + gap_px));
        fit_child_begin(name, col);
        p->draw(m, g_th);
        fit_child_end();
        // Moves the stack down, so each panel starts one gap below the one before it.
        last_bottom = ImGui::GetItemRectMax().y;
        stacked = true;
    }
    // The panels were placed by absolute position, so the cursor has to move below the longer
    // column. With bottoms at 500 and 620 and a gap of 16, the next item starts at 636.
    if (audio && stacked)
        ImGui::SetCursorScreenPos(ImVec2(s.x, gap_px + std::max(video_bottom, last_bottom)));
    // Catches the hotkeys that the loop passed over, which is the case for profiles other than
    // psx.
    if (hotkeys && !hotkeys_drawn) hotkeys->draw(m, g_th);
}

void draw_controller(LauncherModel* m) {
    const SystemProfile* prof = m->profile;
    const LauncherPanel* p =
        listed_panel(m, prof ? prof->controller_panels : nullptr,
                     prof ? prof->controller_panel_count : 0, "controller_config");
    draw_panel(p, m);
}

void draw_body(LauncherModel* m, int window_width) {
    switch (m->view) {
    case kViewDashboard:
        // Columns are child windows, and a clear background keeps them from painting boxes behind
        // their panels.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        draw_dashboard(m, window_width);
        ImGui::PopStyleColor();
        break;
    case kViewSettings:
        draw_settings(m);
        break;
    case kViewController:
        draw_controller(m);
        break;
    case kViewNetplay:
        draw_netplay_browser(m, g_th);
        break;
    case kViewMods:
        draw_mods(m, g_th);
        break;
    case kViewAssistTools:
        draw_assist_tools(m, g_th);
        break;
    case kViewCredits:
        draw_credits(m, g_th);
        break;
    case kViewLobby:
        draw_lobby(m, g_th);
        break;
    case kViewNetplayJoin:
        draw_netplay_mode(m, g_th);
        break;
    case kViewNetplayRoom:
        draw_netplay_signin(m, g_th);
        break;
    case kViewEnhancements:
        draw_enhancements(m, g_th);
        break;
    case kViewHelp:
        draw_help(m, g_th);
        break;
    // An unknown view leaves the body empty; header and footer are still drawn, so Back remains
    // within reach.
    default:
        break;
    }
}

} // namespace

// Needs an open ImGui frame. The lobby check comes before the header, so that header and body
// start from the same view.
void draw_ui(LauncherModel* m, const LauncherTheme* theme, int window_width, int /*extra*/) {
    g_th = theme;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // Drawn before the window begins, and the window's background is clear, so the backdrop shows
    // through behind all the content.
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    lobby_sync(m);
    draw_header(m);
    draw_rule();
    // Leaves 92 for the footer: 600 available gives a body of 508, while 150 would leave 58 and is
    // raised to 80.
    const float body_h =
        std::max(kBodyMinHeight, ImGui::GetContentRegionAvail().y - kBodyFooterReserve);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0.0f, body_h));
    // Popped right after the begin call, which has already taken the colour, so child windows
    // inside the pages get their normal background.
    ImGui::PopStyleColor();
    draw_body(m, window_width);
    ImGui::EndChild();
    // The view is read again here, so a page change made in the body already brings the new view's
    // footer.
    if (m->view == kViewNetplay)
        draw_netplay_browser_footer(m, theme);
    else if (m->view == kViewLobby)
        draw_lobby_footer(m, theme);
    else
        draw_footer(m);
    // The pointer is null outside a run. During a busy preparation no dialog is drawn, so none can
    // be answered while the content is being worked on.
    const bool preparing = s_launch_commit && s_launch_commit->busy;
    if (!preparing) {
        draw_setup_wizard_modal(m, theme);
        draw_dialogs(m);
        draw_netplay_dialogs(m, theme);
        draw_restore_dialog(m);
    }
    ImGui::End();
}

} // namespace rui
