/*
 * Draws the lobby's modal windows on top of the page: settings, seat swap, missing game image,
 * mods and missing mod files. On each call the windows are offered in a fixed order, fed by the
 * frame's snapshot, the back end's slot table and the mod provider. Edits go straight to the model
 * and to the back end or provider. What must outlast a frame without belonging to the model, such
 * as dismissals and the time of the last refused swap, sits in one static record. The missing-file
 * search and the read-only field are also open to other screens.
 */
#include "screens/lobby_windows.h"

#include "launcher/launcher_inputs.h"
#include "launcher/launcher_model.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_file_browser.h"
#include "screens/launcher_mod_errors.h"
#include "screens/launcher_mod_list.h"
#include "screens/launcher_mod_options.h"
#include "screens/launcher_mod_slots.h"
#include "screens/launcher_pick.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "screens/lobby_draw.h"
#include "screens/lobby_page.h"
#include "screens/lobby_slots.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

using rui::field_text;
using rui::NpTable;

constexpr float kWindowWidth = 520.0f;
constexpr float kWrap = 520.0f;
constexpr float kHelpWrap = 360.0f;
constexpr float kPortFieldWidth = 96.0f;
constexpr float kFieldGap = 8.0f;
constexpr float kSectionGap = 14.0f;
constexpr float kCloseWidth = 120.0f;
constexpr float kSwapWidth = 120.0f;
constexpr float kKeepWidth = 140.0f;
constexpr float kSelectWidth = 180.0f;
constexpr float kLaterWidth = 120.0f;
constexpr float kIntFieldWidth = 140.0f;
// Applied to red, green and blue of a read-only field; alpha stays as it is.
constexpr float kReadonlyShade = 0.65f;
// How long a refused swap keeps refusing, in seconds of lobby_windows_now.
constexpr double kDeclineSeconds = 30.0;
// Limits applied both to values read from the back end and to values typed by the host.
constexpr int32_t kMinDelay = 2;
constexpr int32_t kMaxDelay = 20;
constexpr int32_t kMinPrediction = 2;
constexpr int32_t kMaxPrediction = 16;
constexpr size_t kAddressBytes = 64;
constexpr size_t kTitleChars = 63;
constexpr size_t kServerChars = 255;
constexpr size_t kRelayBytes = 200;
constexpr size_t kSwapNameBytes = 64;
constexpr float kModListWidth = 520.0f;
constexpr float kModListHeight = 300.0f;
constexpr float kPlanListHeight = 260.0f;
constexpr float kOptionIndent = 24.0f;
constexpr float kDownloadAllWidth = 200.0f;
constexpr float kProgressWidth = 320.0f;
constexpr float kCancelDownloadWidth = 100.0f;
constexpr float kArrowSize = 18.0f;
// An answer of the progress slot, while the same number below is an answer of the download slot;
// the two are read from different calls.
constexpr int32_t kDownloadFailed = -2;
constexpr int32_t kAlreadyDownloading = -2;
// Progress from 0 to 99 counts as running. At 100 a row shows its arrow again.
constexpr int32_t kMaxPercent = 99;
constexpr size_t kTransferBytes = 256;
// Shown when the endpoint carries no port.
constexpr const char* kDefaultPort = "7777";
constexpr const char* kPortHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, "
    "forward the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n"
    "2. Remote friends Join Direct with your Public IP and that Port.\n3. Players on your local "
    "network can keep using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual "
    "Server, or NAT). Leave the lobby open while they connect.";
constexpr const char* kDelayTip =
    "Off (default): at match start the host sets input delay from the highest peer latency in "
    "the lobby.\n\nOn: use the frame value to the right for every player.";
// The literal is broken after several hex escapes because a hex escape takes in all hex digits
// that follow: without the break, the digits of "59" would become part of the escape before them.
constexpr const char* kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto "
    "D from max peer RTT (\xC2\xA7"
    "59/\xC2\xA7"
    "60 WAN-aware):\n  0\xE2\x80\x93"
    "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93"
    "80 \xE2\x86\x92 5, 80\xE2\x80\x93"
    "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93"
    "160 \xE2\x86\x92 8, 160\xE2\x80\x93"
    "200 \xE2\x86\x92 9, 200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT "
    "underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers "
    "one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max "
    "20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.";
constexpr const char* kPredictionTip =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use "
    "the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).";
constexpr const char* kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
    "(phase_lock).\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D "
    "(clamped 6..16).\nManual: keep the same relationship unless you are deliberately "
    "tuning.\n\nOutside this window the fast peer freezes until the buffer refills; sustained "
    "freezes raise delay.";
constexpr const char* kMultitapTip =
    "Host-enforced DualShock sticks on multitap tap seats for this match "
    "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting at "
    "launch.";

// What the windows remember between frames. There is a single instance, so a new lobby meets the
// values the last one left unless something clears them.
struct WindowStatics {
    // Null means ImGui's own clock is used.
    double (*clock)() = nullptr;
    // Time until which swap requests are refused unseen. At 0 no refusal is running.
    double decline_until = 0.0;
    bool rom_dismissed = false;
    bool files_open = false;
    // The missing files at the last look, joined into one text, to notice when the set changes.
    std::string files_key;
    // Set by the first request for the address, whatever the answer was.
    bool public_fetched = false;
    std::string public_address;
};

WindowStatics s_win;

// The host's word for its game medium, or "ROM" when the host gives none; window texts and the
// picker's title both use it.
const char* media_word(const LauncherModel* m) {
    return m->media_word && m->media_word[0] ? m->media_word : "ROM";
}

// A square button whose click does nothing; the text appears while the mouse is over it.
void help_button(const char* id, const char* text) {
    rui::ui_button(id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (!ImGui::IsItemHovered()) return;
    const char* lines[] = {text};
    rui::ui_tooltip_wrapped(lines, 1, kHelpWrap);
}

// Looks for the feature by package and id together, since an id alone could occur in two packages.
// Without the slots, without a match or with an empty name, the id itself serves as the label.
std::string feature_label(const RecompLauncherCModProvider* p, const std::string& package,
                          const std::string& feature) {
    if (p->feature_count && p->feature_get) {
        const int count = rui::mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
        const auto get = rui::mod_slot<LauncherModFeatureGetFn>(p->feature_get);
        for (int i = 0; i < count; ++i) {
            RecompLauncherCModFeature f{};
            if (get(p->context, i, &f) && field_text(f.package_id) == package &&
                field_text(f.id) == feature)
                return f.name[0] ? field_text(f.name) : feature;
        }
    }
    return feature;
}

// The resources of one feature that need a file from the player.
template <typename Visit>
void each_wanted_resource(const RecompLauncherCModProvider* p, const std::string& package,
                          const std::string& feature, Visit visit) {
    // Both slots are needed; without either one the visitor is not called.
    if (!p->feature_resource_count || !p->feature_resource_get) return;
    const int count = rui::mod_slot<LauncherModResourceCountFn>(p->feature_resource_count)(
        p->context, package.c_str(), feature.c_str());
    const auto get = rui::mod_slot<LauncherModResourceGetFn>(p->feature_resource_get);
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModResource r{};
        // Optional resources are passed over. Whether the file has already been chosen is not
        // looked at here, so the visitor has to check that itself if it matters.
        if (!get(p->context, package.c_str(), feature.c_str(), i, &r) || !r.required) continue;
        // Terminates the texts before the visit, because visitors and the files window use them as
        // C strings.
        r.label[sizeof(r.label) - 1] = '\0';
        r.id[sizeof(r.id) - 1] = '\0';
        r.path[sizeof(r.path) - 1] = '\0';
        r.description[sizeof(r.description) - 1] = '\0';
        visit(r);
    }
}

// Splits and drops empty items, so "a,,b" gives "a" and "b", and an empty text gives no items.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further separator, find answers the largest size_t; the minimum turns that
        // into the end of the text, and the start then moves past it and ends the loop.
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// Shows the address parts a LAN host passes on to friends: the LAN address, the port and the
// public address.
void draw_room_address(LauncherModel* m, const NpTable& net) {
    const std::string endpoint = field_text(m->lobby_endpoint);
    // Splits at the last colon, so earlier ones stay with the address. "host:9000" gives "host"
    // and "9000"; "host" alone, or "host:" with nothing after it, gets the default port.
    const size_t colon = endpoint.rfind(':');
    const std::string ip = colon == std::string::npos ? endpoint : endpoint.substr(0, colon);
    std::string port = colon == std::string::npos ? "" : endpoint.substr(colon + 1);
    if (port.empty()) port = kDefaultPort;
    // Asked once and kept, the empty answer too, so that the slot is not called on every frame the
    // window is open.
    if (!s_win.public_fetched) {
        s_win.public_fetched = true;
        s_win.public_address = net.filled_text(net->public_address, kAddressBytes);
    }
    const std::string public_ip =
        s_win.public_address.empty() ? "Unavailable" : s_win.public_address;
    const float w = ImGui::GetContentRegionAvail().x;
    const float x = ImGui::GetCursorPosX();
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "LAN IP Address");
    // Puts the second heading over the port field, which ends at the right edge of the window.
    ImGui::SameLine(x + w - kPortFieldWidth);
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Port");
    np_copyable_readonly_input("##lobby_ip", ip.c_str(), w - kPortFieldWidth - kFieldGap);
    ImGui::SameLine(0.0f, kFieldGap);
    np_copyable_readonly_input("##lobby_port", port.c_str(), kPortFieldWidth);
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Public IP Address");
    const float square = ImGui::GetFrameHeight();
    np_copyable_readonly_input("##lobby_public_ip", public_ip.c_str(), w - square - kFieldGap);
    ImGui::SameLine(0.0f, kFieldGap);
    help_button("?##public_ip_help", kPortHelp);
}

// Takes the server's name from the back end, then from the address the player entered, then a
// plain wording. The relay heading appears only if the back end names a relay.
void draw_online_address(LauncherModel* m, const NpTable& net) {
    std::string server = net.text(net->lobby_server_text, kServerChars);
    if (server.empty()) server = field_text(m->lobby_url_edit);
    if (server.empty()) server = "lobby server";
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Lobby Server");
    np_copyable_readonly_input("##lobby_server", server.c_str(), ImGui::GetContentRegionAvail().x);
    const std::string relay = net.filled_text(net->relay_text, kRelayBytes);
    if (relay.empty()) return;
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Match Relay");
    rui::lobby_wrapped(relay.c_str(), rui::lobby_theme().text);
}

// Clamps, stores and then reports the stored value, so model and back end agree: a typed 25
// becomes 20 in both. In these windows the field lobby_min_counter holds the input delay.
void store_delay(LauncherModel* m, const NpTable& net, int value) {
    m->lobby_min_counter = std::clamp(value, kMinDelay, kMaxDelay);
    net.tell(net->set_input_delay, m->lobby_min_counter);
}

// As for the delay, with limits 2 and 16; lobby_max_counter holds the prediction frames here.
void store_prediction(LauncherModel* m, const NpTable& net, int value) {
    m->lobby_max_counter = std::clamp(value, kMinPrediction, kMaxPrediction);
    net.tell(net->set_prediction, m->lobby_max_counter);
}

// Lists the connection types the back end offers. The choice is not stored in the model: the slot
// is told, and the current type is asked for again on the next draw.
void draw_connection_type(const NpTable& net) {
    if (!net->connection_type_count || !net->connection_type_name || !net->connection_type ||
        !net->set_connection_type)
        return;
    const int32_t count = net.ask(net->connection_type_count);
    if (count <= 0) return;
    const auto name_of =
        reinterpret_cast<const char* (*)(void*, int32_t, int32_t*)>(net->connection_type_name);
    const int32_t current = net.ask(net->connection_type);
    // Stays in place when no listed type has the current id, so the combo still shows something.
    std::string preview = "Unsupported connection type";
    // Index and id are separate numbers. The slot is called with the index and writes the id, and
    // it is the id that gets compared and set.
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        const char* name = name_of(net->back_end_data, i, &id);
        if (name && id == current) preview = NpTable::bounded(name, kTitleChars);
    }
    if (!rui::ui_combo_begin("Connection type", preview.c_str())) return;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        const char* name = name_of(net->back_end_data, i, &id);
        if (!name) continue;
        ImGui::PushID(i);
        if (rui::ui_data_selectable(NpTable::bounded(name, kTitleChars).c_str(), id == current))
            net.tell(net->set_connection_type, id);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Draws the settings for host and guests alike, greyed out for guests. Delay and prediction are
// edited in the model and passed on by the two store functions.
void draw_match_settings(LauncherModel* m, const NpTable& net, bool host) {
    // A guest takes over the back end's values on each draw. A host does so once and then keeps
    // the model's, or an edit could be overwritten by the next read. The flag is false for guests,
    // so one who becomes host reads the values once more before editing.
    if (!host || !rui::g_lobby_settings_synced) {
        if (net->get_input_delay)
            m->lobby_min_counter = std::clamp(net.ask(net->get_input_delay), kMinDelay, kMaxDelay);
        if (net->get_prediction)
            m->lobby_max_counter =
                std::clamp(net.ask(net->get_prediction), kMinPrediction, kMaxPrediction);
        // In this window lobby_public says whether rollback is on. The prediction controls below
        // depend on it.
        if (net->rollback_enabled) m->lobby_public = net.ask(net->rollback_enabled) != 0;
        rui::g_lobby_settings_synced = host;
    }
    // Covers everything down to the last EndDisabled. A nested block can disable more but cannot
    // enable a control again for a guest.
    ImGui::BeginDisabled(!host);
    draw_connection_type(net);
    rui::ui_text("Manual Input Delay");
    ImGui::SameLine();
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "(frames)");
    bool manual = m->input_delay_manual != 0;
    if (rui::ui_checkbox("##manual_input_delay", &manual)) m->input_delay_manual = manual;
    // The flag lets guests, whose controls are disabled, read the explanation too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) rui::ui_tooltip(kDelayTip);
    ImGui::SameLine();
    // The frame value can be edited while the manual box is ticked. Unticking keeps the number.
    ImGui::BeginDisabled(!manual);
    int delay = m->lobby_min_counter;
    ImGui::SetNextItemWidth(kIntFieldWidth);
    // The second test catches the end of typing, so the value is clamped and passed on when the
    // player leaves the field as well.
    if (rui::ui_input_int("##lobby_input_delay", &delay) || ImGui::IsItemDeactivatedAfterEdit())
        store_delay(m, net, delay);
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button("?##input_delay_help", kDelayHelp);

    const bool rollback = m->lobby_public != 0;
    rui::ui_text("Manual Input Prediction");
    ImGui::SameLine();
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "(frames)");
    // Prediction means nothing without rollback, so the box is locked then; the value further down
    // needs both rollback and the manual box.
    ImGui::BeginDisabled(!rollback);
    bool manual_p = m->rollback_window_manual != 0;
    if (rui::ui_checkbox("##manual_input_prediction", &manual_p))
        m->rollback_window_manual = manual_p;
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) rui::ui_tooltip(kPredictionTip);
    ImGui::SameLine();
    ImGui::BeginDisabled(!rollback || !manual_p);
    int prediction = m->lobby_max_counter;
    ImGui::SetNextItemWidth(kIntFieldWidth);
    if (rui::ui_input_int("##lobby_input_prediction", &prediction) ||
        ImGui::IsItemDeactivatedAfterEdit())
        store_prediction(m, net, prediction);
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button("?##input_prediction_help", kPredictionHelp);

    if (launcher_model_multitap_analog_available(m)) {
        // The back end's answer wins when it has the slot; otherwise the saved setting is shown. A
        // change is written to the setting and told to the back end.
        bool analog = net->get_multitap_analog ? net.ask(net->get_multitap_analog) != 0
                                               : m->settings.multitap_analog != 0;
        if (rui::ui_checkbox("Multitap analog (hack)", &analog)) {
            m->settings.multitap_analog = analog;
            net.tell(net->set_multitap_analog, analog ? 1 : 0);
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            rui::ui_tooltip(kMultitapTip);
    }
    ImGui::EndDisabled();
}

// The early return must not reach EndPopup, which belongs to a popup that was really begun. The
// other windows below follow the same pattern.
void lobby_settings_window(LauncherModel* m, const NpTable& net, const LobbySnapshot& s) {
    if (!rui::ui_modal_begin("Lobby Settings", m->room_info_open != 0, kWindowWidth)) return;
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link), "ROOM");
    // A LAN lobby is reached by address, so it shows address and port; an online lobby shows its
    // server and relay.
    if (m->lan_lobby)
        draw_room_address(m, net);
    else
        draw_online_address(m, net);
    ImGui::Dummy(ImVec2(0.0f, kSectionGap));
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link), "MATCH SETTINGS");
    if (!s.is_host) {
        ImGui::SameLine(0.0f, 0.0f);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), " (set by the host)");
    }
    draw_match_settings(m, net, s.is_host != 0);
    // Clears the flag, and the window is asked to close when it is next drawn.
    if (rui::ui_button("Close", ImVec2(kCloseWidth, 0.0f))) m->room_info_open = 0;
    ImGui::EndPopup();
}

// Asks the back end on each frame whether a swap is pending, so the window needs no open flag and
// goes away once the request does.
void swap_window(const NpTable& net, const LobbySnapshot& s) {
    if (!net->pending_swap) return;
    char name[kSwapNameBytes] = {};
    // Stays negative if the back end names no seat, and the line about seats is then left out.
    int32_t seat = -1;
    const auto pending =
        reinterpret_cast<int32_t (*)(void*, char*, int32_t, int32_t*)>(net->pending_swap);
    const bool asked =
        pending(net->back_end_data, name, static_cast<int32_t>(sizeof(name)), &seat) != 0;
    // Terminates the name whether or not the back end did so.
    name[sizeof(name) - 1] = '\0';
    // For 30 seconds after a refusal, requests are refused without showing the window, whoever
    // sends them. A refusal at 100 sets the limit to 130: a request at 129 is refused here, one at
    // 130 is shown.
    if (asked && s_win.decline_until > rui::lobby_windows_now()) {
        net.tell(net->answer_swap, 0);
        return;
    }
    if (!rui::ui_modal_begin("Swap seats?", asked)) return;
    char text[sizeof(name) + 48];
    std::snprintf(text, sizeof(text), "%s wants to swap seats with you.",
                  name[0] ? name : "Another player");
    rui::ui_text(text);
    if (seat >= 0) {
        // Seats are absolute and count from 0. With the spectators starting at 4, seat 5 reads S2
        // and seat 1 reads P2; a base of 0 means there are no spectator seats to compare with.
        if (s.spectator_base > 0 && seat >= s.spectator_base)
            std::snprintf(text, sizeof(text),
                          "They are watching from S%d; you would move there and they would take "
                          "your seat.",
                          seat - s.spectator_base + 1);
        else
            std::snprintf(text, sizeof(text), "They are in P%d; you would move there.", seat + 1);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), text);
    }
    if (rui::ui_button("Swap", ImVec2(kSwapWidth, 0.0f))) net.tell(net->answer_swap, 1);
    ImGui::SameLine();
    // Answers the back end first and then starts the quiet period; letting a request lapse does
    // not start one.
    if (rui::ui_button("Keep my seat", ImVec2(kKeepWidth, 0.0f))) {
        net.tell(net->answer_swap, 0);
        s_win.decline_until = rui::lobby_windows_now() + kDeclineSeconds;
    }
    ImGui::EndPopup();
}

// Opens by itself while the snapshot says this peer cannot launch, until the player chooses
// "Later".
void rom_window(LauncherModel* m, const LobbySnapshot& s) {
    // Once the game can launch, the dismissal is forgotten, so a later loss of the image brings
    // the window up again.
    if (!s.cannot_launch) s_win.rom_dismissed = false;
    const bool wanted = s.cannot_launch && !s_win.rom_dismissed;
    if (!rui::ui_modal_begin("Game ROM needed", wanted)) return;
    const char* title = m->title && m->title[0] ? m->title : "this game";
    char text[512];
    std::snprintf(text, sizeof(text),
                  "Every player runs the match from their own copy of %s. Select your %s so the "
                  "match can start.",
                  title, media_word(m));
    rui::ui_text_wrapped(text, kWrap);
    // Names the last choice that was turned down, in the warning colour, so the player sees why
    // the window is still there.
    if (m->rom_message[0]) {
        const std::string rejected =
            std::string(m->rom_message) + " is not a recognized copy of " + title + ".";
        rui::lobby_wrapped(rejected.c_str(), rui::lobby_theme().warn, kWrap);
    }
    char select[80];
    std::snprintf(select, sizeof(select), "Select %s\xE2\x80\xA6", media_word(m));
    if (rui::ui_button(select, ImVec2(kSelectWidth, 0.0f))) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (rui::ui_button("Later", ImVec2(kLaterWidth, 0.0f))) s_win.rom_dismissed = true;
    ImGui::EndPopup();
}

// ---- Lobby Mods ----

void host_feature_row(LauncherModel* m, const NpTable& net, const RecompLauncherCModProvider* p,
                      const RecompLauncherCModFeature& f) {
    // Starts from the provider's state on each draw, so a change the provider refuses shows as
    // unticked or ticked again on the next one.
    bool on = f.enabled != 0;
    if (rui::ui_checkbox("##en", &on) && p->feature_enable) {
        const auto enable = rui::mod_slot<LauncherModFeatureEnableFn>(p->feature_enable);
        if (enable(p->context, f.package_id, f.id, on ? 1 : 0)) {
            // The back end hears about the change after the provider accepted it, and before the
            // player is asked for missing files. Turning a feature off asks for no files.
            net.tell(net->mods_changed);
            if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
        } else {
            mod_note_error(m);
        }
    }
    ImGui::SameLine();
    if (f.has_diagnostic) {
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), "!");
        if (ImGui::IsItemHovered()) rui::ui_tooltip(field_text(f.status).c_str());
        ImGui::SameLine();
    }
    rui::ui_text(field_text(f.name).c_str());
    if (f.package_name[0] || f.package_version[0]) {
        ImGui::SameLine();
        const std::string detail =
            "(" + field_text(f.package_name) + " " + field_text(f.package_version) + ")";
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), detail.c_str());
    }
    // Options appear for features that were enabled when this row was read, so those of a feature
    // just ticked follow on the next frame.
    if (!f.enabled || !p->feature_option_get) return;
    ImGui::Indent(kOptionIndent);
    const auto get = rui::mod_slot<LauncherModFeatureOptionGetFn>(p->feature_option_get);
    for (int i = 0; i < f.option_count; ++i) {
        RecompLauncherCModOption option{};
        if (!get(p->context, f.package_id, f.id, i, &option)) continue;
        // Separates the controls of one option from those of the next within the row.
        ImGui::PushID(i);
        rui::draw_mod_feature_option(m, f, option);
        ImGui::PopID();
    }
    ImGui::Unindent(kOptionIndent);
}

// The host edits its own provider's features directly. Each row reads its feature anew, so the
// list needs no copy that could go stale.
void host_mods(LauncherModel* m, const NpTable& net, const RecompLauncherCModProvider* p) {
    rui::ui_text("Everyone in this lobby runs the mods you pick here.");
    ImGui::BeginChild("##lobby_mod_list", ImVec2(kModListWidth, kModListHeight), true);
    int listed = 0, enabled = 0;
    if (p->feature_count && p->feature_get) {
        const int count = rui::mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
        const auto get = rui::mod_slot<LauncherModFeatureGetFn>(p->feature_get);
        for (int i = 0; i < count; ++i) {
            RecompLauncherCModFeature f{};
            // Features the launcher does not list are left out of both counts, so an enabled but
            // unlisted one does not stop the vanilla message.
            if (!get(p->context, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
            ++listed;
            enabled += f.enabled ? 1 : 0;
            // The tick boxes of all rows share one label, so the index has to make their ids
            // differ.
            ImGui::PushID(i);
            host_feature_row(m, net, p, f);
            ImGui::PopID();
        }
    }
    // Covers two cases: features exist but none is on, or there are none to show.
    if (enabled == 0)
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             listed ? "No mods enabled \xE2\x80\x94 vanilla match."
                                    : "No mod features installed.");
    ImGui::EndChild();
}

// The provider lists the package of a plan entry.
bool package_listed(const RecompLauncherCModProvider* p, const char* package) {
    // Without the slots the answer is no, which makes guest_mods leave out the available entries.
    if (!p->package_count || !p->package_get) return false;
    const int count = rui::mod_slot<LauncherModPackageCountFn>(p->package_count)(p->context);
    const auto get = rui::mod_slot<LauncherModPackageGetFn>(p->package_get);
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModPackage pkg{};
        // Compares at most the size of the provider's field, so that side may lack a terminator;
        // the caller's text must have one.
        if (get(p->context, i, &pkg) && std::strncmp(pkg.id, package, sizeof(pkg.id)) == 0)
            return true;
    }
    return false;
}

// Writes the notice line shown at the foot of the mods window, cut to the field's size.
void set_mod_line(LauncherModel* m, const std::string& text) {
    rui::copy_field(m->mod_notice, text);
}

// One mod of the host's plan: state mark, title, version and status, then at the right edge either
// a progress bar or a download arrow. A click reports its outcome through the notice line.
void plan_row(LauncherModel* m, const NpTable& net, int32_t index, const LobbyPlanEntry& e,
              bool downloads) {
    const LauncherTheme& th = rui::lobby_theme();
    const std::string title = field_text(e.title), version = field_text(e.version);
    if (e.available)
        rui::ui_text_colored(rui::lobby_col(th.good), "OK");
    else
        rui::ui_text_colored(rui::lobby_col(th.warn), "--");
    ImGui::SameLine();
    rui::ui_text(title.c_str());
    ImGui::SameLine();
    // Without the slot the answer is -1, which is neither running nor failed, so the row shows its
    // arrow.
    const int32_t progress = net.ask(net->entry_progress, index, -1);
    // A failed download replaces the entry's own status. An entry that has no status text and is
    // not available reads "not installed".
    std::string status = progress == kDownloadFailed ? "download failed" : field_text(e.status);
    if (status.empty() && !e.available) status = "not installed";
    // The dash is added only if a status follows: version 2.0 without a status reads just "2.0".
    const std::string line = version + (status.empty() ? "" : "  \xE2\x80\x94 ") + status +
                             (e.built_in ? "  [built-in]" : "");
    rui::ui_text_colored(rui::lobby_col(th.text_muted), line.c_str());
    const bool busy = progress >= 0 && progress <= kMaxPercent;
    ImGui::SameLine(ImGui::GetContentRegionMax().x - kArrowSize);
    if (busy) {
        rui::progress_bar(static_cast<float>(progress) / 100.0f, ImVec2(kArrowSize, kArrowSize));
        if (ImGui::IsItemHovered()) {
            char tip[48];
            std::snprintf(tip, sizeof(tip), "Downloading\xE2\x80\xA6 %d%%", progress);
            rui::ui_tooltip(tip);
        }
    } else {
        // Read before the button moves the cursor, since the arrow is drawn by hand from this
        // corner: a shaft, a head and a base line.
        const ImVec2 a = ImGui::GetCursorScreenPos();
        ImGui::BeginDisabled(!downloads);
        const bool get = rui::ui_invisible_button("##get", ImVec2(kArrowSize, kArrowSize));
        ImGui::EndDisabled();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 c = ImGui::GetColorU32(downloads ? ImGuiCol_Text : ImGuiCol_TextDisabled);
        const float mid = a.x + kArrowSize * 0.5f;
        dl->AddLine(ImVec2(mid, a.y + 2), ImVec2(mid, a.y + kArrowSize * 0.55f), c, 2.0f);
        dl->AddTriangleFilled(ImVec2(mid - 5, a.y + kArrowSize * 0.5f),
                              ImVec2(mid + 5, a.y + kArrowSize * 0.5f),
                              ImVec2(mid, a.y + kArrowSize * 0.8f), c);
        dl->AddLine(ImVec2(a.x + 2, a.y + kArrowSize - 1),
                    ImVec2(a.x + kArrowSize - 2, a.y + kArrowSize - 1), c, 2.0f);
        // The hover text has to work on the disabled arrow too, because it is what tells the
        // player why there is no download.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            const std::string name = title + " " + version;
            const std::string tip =
                !downloads    ? name + " cannot be downloaded from the host in this build"
                : e.available ? "Get " + name +
                                    " from the host again (replaces your copy \xE2"
                                    "\x80\x94 use this if the mod is not working)"
                              : "Download " + name + " from the host";
            rui::ui_tooltip(tip.c_str());
        }
        // A mod the player already has can be fetched again as well, which replaces the copy.
        if (get && downloads) {
            // Zero means started and clears an old notice. A missing slot answers -1 and ends in
            // the message that the download could not start.
            const int32_t r = net.ask(net->download_entry, index, -1);
            if (r == kAlreadyDownloading)
                set_mod_line(m, "Already downloading \xE2\x80\x94 let it finish, then get " +
                                    title + ".");
            else if (r != 0)
                set_mod_line(m, "Could not start the download for " + title + ".");
            else
                m->mod_notice[0] = '\0';
        }
    }
    // The host's lines come as one text with line breaks; blank lines are dropped by the split.
    for (const std::string& host_line : split(field_text(e.host_lines), '\n')) {
        ImGui::Indent(kOptionIndent);
        rui::ui_text_colored(rui::lobby_col(th.text_muted), ("host runs: " + host_line).c_str());
        ImGui::Unindent(kOptionIndent);
    }
}

// Shows the plan the host made, which a guest cannot edit but can download from. The rows come
// from the plan slots, while the number of missing mods is asked for separately.
void guest_mods(LauncherModel* m, const NpTable& net, const RecompLauncherCModProvider* p) {
    const LauncherTheme& th = rui::lobby_theme();
    rui::ui_text("The host picks this lobby's mods. You will run this set when the match starts.");
    // The 1 is the answer for a back end without this slot, so downloads are offered unless it
    // says otherwise.
    const bool downloads = net.ask(net->can_download, 1) != 0;
    const int32_t count = net.ask(net->plan_count);
    bool any = false, image = false;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(kModListWidth, kPlanListHeight), true);
    for (int32_t i = 0; i < count; ++i) {
        LobbyPlanEntry e;
        if (!net.get(net->get_plan_entry, i, &e)) continue;
        // package_listed below needs a terminated text.
        e.package[sizeof(e.package) - 1] = '\0';
        // An available entry needs a package the provider lists to get a row. An entry that is not
        // available is shown regardless, because the player still has to act on it.
        if (e.available && !package_listed(p, e.package)) continue;
        any = true;
        // The word "image" in the status marks a mod made for another dump of the game; it turns
        // on the hint below that a download will not help.
        if (!e.available && field_text(e.status).find("image") != std::string::npos) image = true;
        ImGui::PushID(i);
        plan_row(m, net, i, e, downloads);
        ImGui::PopID();
    }
    ImGui::EndChild();
    const int32_t missing = net.ask(net->missing_mod_count);
    if (!any)
        rui::ui_text("The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    else if (missing <= 0)
        rui::ui_text_colored(rui::lobby_col(th.good), "You have every mod this lobby needs.");
    if (missing > 0) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "%d mod(s) unavailable. The match cannot start until they are.", missing);
        rui::ui_text_colored(rui::lobby_col(th.warn), text);
        if (image)
            rui::ui_text_wrapped("One or more mods target a different dump of this game than "
                                 "yours. Downloading will not help \xE2\x80\x94 the host and you "
                                 "need the same disc image.",
                                 kWrap);
        if (downloads) {
            char note[320];
            std::snprintf(note, sizeof(note),
                          "Download All fetches the %d missing mod(s) one after another; the "
                          "arrow beside a row fetches just that one. Downloading runs the host's "
                          "code on your machine \xE2\x80\x94 only accept mods from a host you "
                          "trust.",
                          missing);
            rui::ui_text_wrapped(note, kWrap);
            // Minus 1, also the answer without the slot, means no common download is running, so
            // the start button is shown. From 0 to 99 the bar and "Cancel" take its place.
            const int32_t all = net.ask(net->download_all_progress, -1);
            if (all >= 0 && all <= kMaxPercent) {
                rui::progress_bar(static_cast<float>(all) / 100.0f, ImVec2(kProgressWidth, 0));
                ImGui::SameLine();
                if (rui::ui_button("Cancel", ImVec2(kCancelDownloadWidth, 0)))
                    net.tell(net->cancel_downloads);
            } else if (rui::ui_button(missing == 1 ? "Download" : "Download All",
                                      ImVec2(kDownloadAllWidth, 0))) {
                // The 1 stands for a missing slot and counts as a failed start, so a click is not
                // left without a message.
                if (net.ask(net->download_all, 1) != 0)
                    set_mod_line(m, "The download did not start. Leave and re-join to be offered "
                                    "these mods, or install them yourself.");
                else
                    m->mod_notice[0] = '\0';
            }
        } else {
            rui::ui_text_wrapped("This build cannot download mods from the host yet. Install them "
                                 "yourself to play. You can stay in the lobby \xE2\x80\x94 the "
                                 "match simply will not start until every player has them.",
                                 kWrap);
        }
    }
    // Shown whether or not mods are still missing, so the reason of a failed transfer stays
    // readable beside the list.
    const std::string transfer = net.filled_text(net->transfer_error, kTransferBytes);
    if (!transfer.empty())
        rui::ui_text_colored(rui::lobby_col(th.warn), ("Transfer failed: " + transfer).c_str());
}

// Host and guest get different bodies in the same window; the notice line and "Close" are common
// to both.
void mods_window(LauncherModel* m, const NpTable& net, const LobbySnapshot& s) {
    const RecompLauncherCModProvider* p = rui::mod_provider_of(m);
    // Without a mod provider the window stays shut even if the model's flag is set, and neither
    // body has to test for a null provider.
    if (!rui::ui_modal_begin("Lobby Mods", m->lobby_mods_open && p)) return;
    if (s.is_host)
        host_mods(m, net, p);
    else
        guest_mods(m, net, p);
    if (m->mod_notice[0]) rui::lobby_wrapped(m->mod_notice, rui::lobby_theme().warn, kWrap);
    if (rui::ui_button("Close", ImVec2(kCloseWidth, 0.0f))) m->lobby_mods_open = 0;
    ImGui::EndPopup();
}

// Opens by itself when the set of missing files grows, and stays shut after "Later" as long as the
// set remains the same.
void files_window(LauncherModel* m, const LobbySnapshot& s) {
    // Gives way to the mods window and to the window for the game image. The key is not updated
    // meanwhile, so files that became necessary in that time are noticed afterwards.
    if (m->lobby_mods_open || s.cannot_launch) return;
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m);
    // Package, feature and resource id of each file in plan order. The text changes when a file is
    // chosen or another one is needed.
    std::string key;
    for (const LobbyMissingFile& f : files)
        key += f.package_id + "/" + f.feature_id + "/" + field_text(f.resource.id) + ";";
    if (key != s_win.files_key) {
        // A longer key is taken as a file having been added and opens the window. A shorter one,
        // as after a selection, is just remembered, so a dismissed window does not come back for
        // it.
        if (key.size() > s_win.files_key.size()) s_win.files_open = true;
        s_win.files_key = key;
    }
    // The last file has been chosen, so the window closes without a click.
    if (files.empty()) s_win.files_open = false;
    if (!rui::ui_modal_begin("Mod files needed", s_win.files_open)) return;
    rui::ui_text_wrapped(s.is_host ? "Mods enabled for this lobby use files from your own copy of "
                                     "other games. Select them before you start the match."
                                   : "The host enabled mods that use files from your own copy of "
                                     "other games. Select them so the match can start.",
                         kWrap);
    for (const LobbyMissingFile& f : files) {
        const std::string id = f.package_id + "/" + f.feature_id + "/" + field_text(f.resource.id);
        // The buttons carry the same label in each block; the full name keeps a block's ids stable
        // when another file leaves the list.
        ImGui::PushID(id.c_str());
        ImGui::Separator();
        // Label, description and path are used directly as C strings, which relies on the
        // terminators set in each_wanted_resource.
        rui::ui_text(f.resource.label);
        ImGui::SameLine();
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             ("(" + f.feature_label + ")").c_str());
        if (f.resource.description[0])
            rui::lobby_wrapped(f.resource.description, rui::lobby_theme().text_muted, kWrap);
        if (f.resource.path[0])
            rui::ui_text(f.resource.path);
        else
            rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), "Not selected");
        if (rui::ui_button(f.resource.path[0] ? "Change file" : "Select file"))
            pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), f.resource,
                                      nullptr);
        ImGui::PopID();
    }
    if (rui::ui_button("Later", ImVec2(kLaterWidth, 0.0f))) s_win.files_open = false;
    ImGui::EndPopup();
}

} // namespace

// Goes through the plan's available entries and their features and collects the required resources
// that are not in order on this machine. Empty without a provider, a back end or either of the
// plan slots.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m) {
    std::vector<LobbyMissingFile> files;
    const auto* p = rui::mod_provider_of(m);
    if (!p || !m->netplay || !m->netplay->plan_count || !m->netplay->get_plan_entry) return files;
    const NpTable net(m->netplay);
    const int32_t count = net.ask(net->plan_count);
    std::set<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        LobbyPlanEntry entry;
        // An entry that is not available is a missing mod, not a missing file, and is dealt with
        // in the mods window.
        if (!net.get(net->get_plan_entry, i, &entry) || !entry.available) continue;
        const std::string package = field_text(entry.package);
        // The features come as one text separated by commas.
        for (const std::string& feature : split(field_text(entry.features), ',')) {
            each_wanted_resource(p, package, feature, [&](const RecompLauncherCModResource& r) {
                // Two features that need the same file, going by its label, give one entry, and
                // the first feature found stands for both. The order of the tests matters: a
                // resource in order does not use up its label.
                if (r.ok || !names.insert(r.label).second) return;
                files.push_back({package, feature, feature_label(p, package, feature), r});
            });
        }
    }
    return files;
}

// Turns a list of "package/feature" items joined by semicolons into readable file names for the
// status notes. If "pack/a" and "pack/b" both need a file labelled "Disc", the result is "Disc"
// once.
std::string lobby_files_labels(const LauncherModel* m, const char* pending) {
    const auto* p = rui::mod_provider_of(m);
    if (!p || !pending || !pending[0]) return {};
    std::vector<std::string> names;
    for (const std::string& item : split(pending, ';')) {
        // Splits at the first slash; an item without one names no feature and is skipped.
        const size_t slash = item.find('/');
        if (slash == std::string::npos) continue;
        each_wanted_resource(p, item.substr(0, slash), item.substr(slash + 1),
                             [&](const RecompLauncherCModResource& r) {
                                 // Keeps the order in which labels are found. Whether the file is
                                 // in order on this machine is not asked, since the list comes
                                 // from the caller and need not describe this machine.
                                 if (std::find(names.begin(), names.end(), r.label) == names.end())
                                     names.emplace_back(r.label);
                             });
    }
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// Opens the picker for the game image with the model's file filters; the title is cut to its
// 64-byte buffer.
void lobby_pick_game_rom(LauncherModel* m) {
    char title[kTitleChars + 1];
    std::snprintf(title, sizeof(title), "Select %s", media_word(m));
    const ImageFilters f = image_filters(m);
    request_rom_picker(m, title, f.patterns, f.count, f.description, false);
}

// A text field that cannot be edited but still lets the player select and copy. It is darkened to
// 65 percent, so a red of 0.4 becomes 0.26, and the same colour is used when hovered or active so
// that it does not look editable.
void np_copyable_readonly_input(const char* label, const char* text, float width) {
    const LauncherColor& field = rui::lobby_theme().control;
    const ImVec4 dark(field.r * kReadonlyShade, field.g * kReadonlyShade, field.b * kReadonlyShade,
                      field.a);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, dark);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, dark);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, dark);
    ImGui::PushStyleColor(ImGuiCol_Text, rui::lobby_col(rui::lobby_theme().text_muted));
    // The input wants a writable buffer whose size includes the terminator, so the text is copied
    // and a null character added to the counted length. An empty text then still gives a buffer of
    // one byte.
    std::string copy = text ? text : "";
    copy.push_back('\0');
    ImGui::SetNextItemWidth(width);
    rui::ui_input_text(label, copy.data(), copy.size(), ImGuiInputTextFlags_ReadOnly);
    // Must match the four colours pushed above.
    ImGui::PopStyleColor(4);
}

namespace rui {

// The entry point for the page, called with the snapshot of the current frame. Unless the picker
// is open the model must have a back end, because the swap window reads its table at once.
void draw_lobby_windows(LauncherModel* m, const LobbySnapshot& s) {
    // While the file picker is open none of the windows is drawn; their flags stay as they are, so
    // they return when it closes.
    if (g_picker.open) return;
    const NpTable net(m->netplay);
    lobby_settings_window(m, net, s);
    swap_window(net, s);
    rom_window(m, s);
    mods_window(m, net, s);
    files_window(m, s);
}

// Replaces the clock behind the swap refusals, so a test can let the 30 seconds pass without
// waiting. Null returns to ImGui's clock.
void lobby_windows_set_clock_for_test(double (*now)()) {
    s_win.clock = now;
}

// Puts the whole record back to its defaults. That drops a test clock as well, so it has to be set
// again afterwards.
void lobby_windows_reset_for_test() {
    s_win = WindowStatics{};
}

// The one source of time for setting and checking the refusal; both must use it, or the limit
// would be compared with another clock.
double lobby_windows_now() {
    return s_win.clock ? s_win.clock() : ImGui::GetTime();
}

// Lets the window for the game image appear again although the player chose "Later" before.
void lobby_rom_dismissal_clear() {
    s_win.rom_dismissed = false;
}

// A point in time on the clock of lobby_windows_now, not a remaining duration.
double lobby_decline_until() {
    return s_win.decline_until;
}

} // namespace rui
