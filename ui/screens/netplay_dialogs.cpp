/*
 * Draws the netplay popups and the lobby page's footer as ImGui calls that run again each frame.
 * Popups are shown according to open flags in LauncherModel, except the match offer, which follows
 * the back end's automatch state. Fields edit the model's buffers in place, and button handlers
 * call the back end through NpTable, a wrapper around a table of function pointers and its
 * back_end_data. Failures are written to status texts that the next drawing pass picks up, so a
 * refused action leaves its popup open. Hosting and starting a match both send the rollback,
 * prediction and delay settings first and make the actual request afterwards, and that order has
 * to stay.
 */
#include "screens/netplay_dialogs.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "lobby/lobby_delay.h"
#include "lobby/lobby_moderation.h"
#include "lobby/lobby_udp.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_footer.h"
#include "screens/launcher_mod_slots.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "screens/lobby_connection.h"
#include "screens/lobby_draw.h"
#include "screens/lobby_emoji.h"
#include "screens/lobby_page.h"
#include "screens/lobby_slots.h"
#include "screens/lobby_widgets.h"
#include "screens/lobby_windows.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using rui::copy_field;
using rui::field_text;
using rui::NpTable;

constexpr float kFirstWidth = 520.0f;
constexpr float kCancelWidth = 120.0f;
constexpr float kSaveWidth = 120.0f;
constexpr float kNameWrap = 360.0f;
constexpr float kNameField = 320.0f;
constexpr float kSignInWidth = 200.0f;
constexpr float kSignOutWidth = 120.0f;
constexpr float kUrlField = 440.0f;
constexpr float kLobbyNameField = 430.0f;
constexpr float kKindCombo = 220.0f;
constexpr float kPlayersCombo = 140.0f;
constexpr float kIpColumn = 300.0f;
constexpr float kPortColumn = 120.0f;
constexpr float kCreateWidth = 150.0f;
constexpr float kJoinField = 320.0f;
constexpr float kJoinWidth = 120.0f;
constexpr float kDirectIpField = 280.0f;
constexpr float kDirectPortField = 160.0f;
constexpr float kDirectJoinWidth = 140.0f;
constexpr float kPopupWrap = 420.0f;
constexpr float kQueueButtonWidth = 280.0f;
constexpr float kQueueButtonHeight = 34.0f;
constexpr float kOfferButtonWidth = 140.0f;
constexpr float kOfferButtonHeight = 34.0f;
constexpr float kStateColumn = 90.0f;
constexpr float kRemoveWidth = 84.0f;
constexpr float kReasonCombo = 260.0f;
constexpr float kNoteField = 460.0f;
constexpr float kSendWidth = 150.0f;
constexpr float kSenderGap = 5.0f;
constexpr float kSmallGap = 6.0f;
constexpr float kLeaveWidth = 150.0f;
// Footer offsets count from the left edge of the band and leave 10 pixels between buttons: Leave
// Lobby is 150 wide, so this one starts at 160, and 160 + 130 + 10 gives the 300 of kModsX.
// Changing a width means moving the offsets after it.
constexpr float kRoomX = 160.0f;
constexpr float kRoomWidth = 130.0f;
constexpr float kModsX = 300.0f;
constexpr float kModsWidth = 130.0f;
constexpr float kPlayWidth = 210.0f;
constexpr float kFooterHeight = 46.0f;
// Values compared with account_state. Any value other than these three is handled as signed out.
constexpr int32_t kSignInChecking = 1;
constexpr int32_t kSignedIn = 2;
constexpr int32_t kSignInFailed = 3;
constexpr int32_t kBrowseLan = 1;
// Compared with lobby_type, and equal to the index of the linked entry in the kinds array of
// host_kind_and_players, so the combo index can be passed straight to set_lobby_type.
constexpr int32_t kLinkedKind = 1;
constexpr int32_t kLinkedPlayers = 4;
constexpr int32_t kStandardPlayers = 2;
constexpr int32_t kMinPlayers = 2;
constexpr int32_t kMaxPlayers = 8;
// Result of host_lobby that gets a port message. Zero is success and other nonzero results share
// one general text.
constexpr int32_t kHostPortTaken = -4;
// Results of join_lobby that both join dialogs explain in their own words. Zero is success and
// other nonzero results get a general text.
constexpr int32_t kJoinNoLobby = -3;
constexpr int32_t kJoinBadPassword = -2;
// The two automatch states in which the match popup is shown. It closes itself in any other state.
constexpr int32_t kOffered = 2;
constexpr int32_t kWaitingForOther = 3;
// Compared with "less than", so the countdown turns to the warning colour at 5 seconds, not at 6.
constexpr int32_t kDeclineWarnSeconds = 6;
// Used here only for the note beside the checkbox. The number is not passed to the back end, so
// changing it changes the text alone.
constexpr int32_t kSpectatorLimit = 4;
// Any other level in the moderation list is shown as "Ignored". Level 0 is what the Remove button
// writes to take an entry off.
constexpr int kLevelBlocked = 2;
constexpr int kMaxPort = 65535;
constexpr size_t kEndpointBytes = 96;
constexpr size_t kGuestBindBytes = 32;
constexpr size_t kTextChars = 255;
constexpr size_t kModerationIdBytes = 40;
constexpr size_t kModerationNameBytes = 64;
constexpr size_t kHostStatusBytes = 160;
// Must stay the same as the start of the id format in join_direct_dialog, because its length
// decides how much is cut from the id to get the endpoint.
constexpr const char* kLanPrefix = "lan:";
constexpr const char* kNameRejected = "That name can't be used. Please pick another one.";

// The code is what a report sends to the back end, while the label is what the player reads. A
// label can be reworded freely, but a changed code changes what is sent.
struct Reason {
    const char* code;
    const char* label;
};
// LauncherModel::report_reason is an index into this table, and an index out of range falls back
// to the first entry.
constexpr Reason kReasons[] = {
    {"harassment", "Harassment"},
    {"hate_speech", "Hate speech"},
    {"threats", "Threats"},
    {"sexual_content", "Sexual content"},
    {"spam", "Spam"},
    {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

// Dialog state that is kept between frames but not in the model: the outcome of the last attempt
// to create a lobby, and whether the port field has typed changes that are not saved yet.
struct DialogStatics {
    char host_create_status[kHostStatusBytes] = {};
    bool port_edited = false;
};

DialogStatics s_dlg;

// Cuts the text to fit and always terminates it. The size comes from the array type, so this does
// not accept a plain pointer, and the "%s" format keeps percent signs in the text literal.
template <size_t N> void set_text(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

// A port text of digits only whose value is 1..65535.
bool port_ok(const char* text) {
    // An empty text is refused here, as the loop below would not run for it.
    if (!text[0]) return false;
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // Testing after each digit keeps value small however long the text is: "99999999" already
        // stops at the fifth digit with 99999, so the multiplication cannot overflow.
        if (value > kMaxPort) return false;
    }
    // Refuses "0" and "000", while leading zeros before a real number are accepted: "0080" counts
    // as 80.
    return value >= 1;
}

void gap(float pixels) {
    // ImGui adds its item spacing after the dummy, so that amount is taken off first. With a gap
    // of 6 and a spacing of 4 the dummy is 2 high, and 2 + 4 gives the 6 extra pixels. The max
    // keeps the height from going negative when the spacing is larger than the gap.
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, pixels - ImGui::GetStyle().ItemSpacing.y)));
}

std::string signed_in_name(const NpTable& net) {
    // An empty result stands for "not signed in", but a signed-in account without a name gives the
    // same. Callers that must tell the two apart have to ask account_state themselves, as
    // save_player_name does.
    if (net.ask(net->account_state) != kSignedIn) return {};
    return net.text(net->account_name, kLauncherNicknameBytes - 1);
}

// The two copies must change together: nickname_display is what the dialogs show, while settings
// is the struct handed to host_lobby and request_start.
void set_player_name(LauncherModel* m, const std::string& name) {
    copy_field(m->nickname_display, name);
    copy_field(m->settings.nickname, name);
}

// ---- Player Name ----

void save_player_name(LauncherModel* m, const NpTable& net) {
    // Works on a copy of the edit field. A refused name sets the error and returns before
    // player_name_open is cleared, so the dialog stays up with the text still in the field.
    const std::string name = field_text(m->name_edit);
    if (net.ask_text(net->check_name, name.c_str(), 0) != 0) {
        set_text(m->player_name_error, kNameRejected);
        return;
    }
    const std::string account = signed_in_name(net);
    // For a signed-in player the account holds the name, so it is renamed there and the guest name
    // in nickname_display stays as it was. The rename can be refused even though check_name
    // accepted the text.
    if (net.ask(net->account_state) == kSignedIn) {
        if (net.ask_text(net->rename_account, name.c_str(), 0) != 0) {
            set_text(m->player_name_error, kNameRejected);
            return;
        }
        net.tell_text(net->set_player_name, name.c_str());
    } else {
        // The default lobby name has to be built from the old nickname before set_player_name
        // overwrites it, otherwise the comparison below could not recognise it.
        char old_default[kLauncherLobbyNameBytes];
        std::snprintf(old_default, sizeof(old_default), "%s's Lobby", m->nickname_display);
        set_player_name(m, name);
        // Only an empty or untouched default lobby name follows the new nickname. Going from "Ann"
        // to "Bo" turns "Ann's Lobby" into "Bo's Lobby", but a lobby called "Friday games" keeps
        // its name.
        if (!m->lobby_name[0] || std::strcmp(m->lobby_name, old_default) == 0)
            std::snprintf(m->lobby_name, sizeof(m->lobby_name), "%s's Lobby",
                          account.empty() ? m->nickname_display : account.c_str());
        net.tell_text(net->set_player_name, m->nickname_display);
    }
    // Reached only when the name was accepted on one of the two paths, so this is where the dialog
    // closes.
    m->player_name_error[0] = '\0';
    m->player_name_open = 0;
}

void player_name_dialog(LauncherModel* m, const NpTable& net) {
    // When the modal is not showing, nothing else may be drawn and EndPopup must not be called.
    // The other dialogs follow the same pattern.
    if (!rui::ui_modal_begin("Player Name", m->player_name_open != 0)) return;
    // Both entries of the table must be present before the sign-in part is shown. Without them the
    // dialog is reduced to the name field and its buttons.
    const bool offered =
        net->account_state && net->account_available && net.ask(net->account_available) != 0;
    // Read once and used for the whole frame, so a click on the sign-in or sign-out button changes
    // the layout on a later frame and not halfway through this one.
    const int32_t state = net.ask(net->account_state);
    if (offered) {
        if (state == kSignedIn) {
            rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Signed in as");
            gap(kSmallGap);
            // This name can be empty even when signed in, so a plain "Signed in" stands in for it.
            const std::string name = net.text(net->account_name, kTextChars);
            rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().good),
                                 name.empty() ? "Signed in"
                                              : rui::lobby_shown(name.c_str()).c_str());
            const std::string handle = net.text(net->account_handle, kTextChars);
            if (!handle.empty()) {
                gap(kSmallGap);
                rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                                     ("@" + handle).c_str());
            }
            if (rui::ui_button("Sign out", ImVec2(kSignOutWidth, 0.0f))) {
                net.tell(net->sign_out);
                m->player_name_error[0] = '\0';
            }
        } else if (state == kSignInChecking) {
            rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link),
                                 "Waiting for Discord\xE2\x80\xA6");
            rui::lobby_wrapped(
                "Finish signing in on the page that opened in your browser, then come back "
                "here.",
                rui::lobby_theme().text_muted, kNameWrap);
        } else {
            rui::lobby_wrapped(
                "Sign in with Discord so your name is yours across sessions. Optional "
                "\xE2\x80\x94 you can play as a guest.",
                rui::lobby_theme().text_muted, kNameWrap);
            if (rui::ui_button("Sign in with Discord", ImVec2(kSignInWidth, 0.0f))) {
                // Zero means the sign-in could not start.
                if (net.ask(net->begin_sign_in) == 0) {
                    const std::string error = net.text(net->sign_in_error, kTextChars);
                    set_text(m->player_name_error,
                             error.empty() ? "Could not start the sign-in." : error.c_str());
                } else {
                    // A sign-in that did start removes the error left by an earlier attempt.
                    m->player_name_error[0] = '\0';
                }
            }
            // The failure text is drawn below the sign-in button instead of replacing it, so the
            // player can try again at once.
            if (state == kSignInFailed) {
                const std::string error = net.text(net->sign_in_error, kTextChars);
                if (!error.empty())
                    rui::lobby_wrapped(error.c_str(), rui::lobby_theme().warn, kNameWrap);
            }
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }
    const bool signed_in = state == kSignedIn;
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                         signed_in ? "Display name (other players see this)" : "Player name");
    ImGui::SetNextItemWidth(kNameField);
    // With EnterReturnsTrue the call reports the Enter key and not each change, which is why edits
    // are detected separately with IsItemEdited. CallbackEdit is what makes ImGui run
    // emoji_input_callback after a change.
    const bool entered =
        rui::ui_input_text("##player_name", m->name_edit, sizeof(m->name_edit),
                           ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                           emoji_input_callback);
    // Must come directly after the input, since IsItemEdited asks about the last item. The first
    // keystroke after a refusal removes the error.
    if (ImGui::IsItemEdited())
        m->player_name_error[0] = '\0';
    else if (m->player_name_error[0])
        rui::lobby_wrapped(m->player_name_error, rui::lobby_theme().warn, kNameField);
    ImGui::Spacing();
    if (rui::ui_button("Cancel", ImVec2(kCancelWidth, 0.0f))) {
        // Cancel puts the current name back in the field, so the abandoned text is not there when
        // the dialog opens again.
        const std::string account = signed_in_name(net);
        copy_field(m->name_edit, account.empty() ? field_text(m->nickname_display) : account);
        // A guest who cancels without ever having a name goes back to the dashboard, because the
        // netplay views need one. Clearing the prompted flag undoes the mark that the question was
        // already asked.
        if (!m->nickname_display[0] && account.empty()) {
            m->player_name_prompted = 0;
            launcher_model_set_view(m, kViewDashboard);
        }
        m->player_name_error[0] = '\0';
        m->player_name_open = 0;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->name_edit[0]);
    const bool save = rui::ui_button("Save", ImVec2(kSaveWidth, 0.0f));
    ImGui::EndDisabled();
    // The name is tested again because Enter in the text field gets here without going through the
    // disabled Save button.
    if ((save || entered) && m->name_edit[0]) save_player_name(m, net);
    ImGui::EndPopup();
}

// ---- Network Settings ----

void network_dialog(LauncherModel* m, const NpTable& net) {
    // Edits only lobby_url_edit. The address in use changes when the text is handed to
    // set_lobby_server on saving.
    if (!rui::ui_modal_begin("Network Settings", m->network_dialog_open != 0, kFirstWidth)) return;
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Lobby server URL");
    ImGui::SetNextItemWidth(kUrlField);
    const bool entered =
        rui::ui_input_text("##lobby_server_url", m->lobby_url_edit, sizeof(m->lobby_url_edit),
                           ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (rui::ui_button("Cancel", ImVec2(kCancelWidth, 0.0f))) {
        // Reads the address back from the back end, so whatever was typed is dropped.
        copy_field(m->lobby_url_edit, net.text(net->lobby_server_text, kTextChars));
        m->network_dialog_open = 0;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->lobby_url_edit[0]);
    const bool save = rui::ui_button("Save", ImVec2(kSaveWidth, 0.0f));
    ImGui::EndDisabled();
    // As in the name dialog, Enter bypasses the disabled button, so an empty address has to be
    // stopped here as well.
    if ((save || entered) && m->lobby_url_edit[0]) {
        // The new address is set before it is saved and before the connection is made. Connecting
        // first would still use the old server.
        net.tell_text(net->set_lobby_server, m->lobby_url_edit);
        np_save_network_settings(m);
        np_connect_and_list(m);
        m->network_dialog_open = 0;
    }
    ImGui::EndPopup();
}

// ---- Host Lobby ----

bool host_address_ok(const LauncherModel* m) {
    // In the host dialog lobby_status holds the address to advertise, but it can also hold these
    // two placeholder texts. They must be kept out, because create_lobby puts the field straight
    // into the endpoint.
    return m->lobby_status[0] && std::strcmp(m->lobby_status, "Unavailable") != 0 &&
           std::strcmp(m->lobby_status, "Detecting...") != 0;
}

int32_t host_players(const LauncherModel* m) {
    // The requested count is raised to 2 and then held to the room's limit and to 8. With a room
    // limit of 4, a stored 0 becomes 2 and a stored 6 becomes 4.
    return std::min({launcher_model_netplay_room_max_players(m, m->lan_lobby != 0),
                     std::max(m->host_max_players, kMinPlayers), kMaxPlayers});
}

// Goes from the refusals that need no network to the port and then to host_lobby. Every early
// return leaves the dialog open, and the endpoint, room size and saved settings are touched only
// after host_lobby has returned 0.
void create_lobby(LauncherModel* m, const NpTable& net) {
    // A refused name is reported in host_error, which is drawn under the name field. The failures
    // further down use host_create_status, which is drawn below the buttons.
    if (net.ask_text(net->check_name, m->lobby_name, 0) != 0) {
        set_text(m->host_error, "That lobby name can't be used. Please rename the lobby.");
        return;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        set_text(s_dlg.host_create_status,
                 m->disc_message[0] ? m->disc_message : "Disc TOC not valid for netplay.");
        return;
    }
    if (!net->host_lobby) return;
    const bool lan = m->lan_lobby != 0;
    // An online lobby is created through the server, so the connection is requested before
    // hosting. A LAN lobby does not need it.
    if (!lan) np_connect_and_list(m);
    char endpoint[kEndpointBytes];
    std::snprintf(endpoint, sizeof(endpoint), "%s:%s",
                  m->lobby_status[0] ? m->lobby_status : "127.0.0.1",
                  m->host_port_text[0] ? m->host_port_text : "7777");
    const int port = launcher_endpoint_port(endpoint);
    // Both port messages are prepared up front because each can be needed twice: by the port test
    // below and again if host_lobby itself reports the port as taken.
    char in_use[kHostStatusBytes];
    std::snprintf(in_use, sizeof(in_use),
                  "Port %s is already in use. Choose a different port for this LAN lobby.",
                  m->host_port_text);
    char no_free[kHostStatusBytes];
    std::snprintf(no_free, sizeof(no_free), "No free UDP port near %s. Try again.",
                  m->host_port_text);
    // A LAN lobby uses exactly the port that was entered or fails, so that guests can be told the
    // number. An online lobby may move to another free port.
    if (lan) {
        if (!launcher_udp_port_available(port)) {
            set_text(s_dlg.host_create_status, in_use);
            return;
        }
    } else {
        const int free_port = launcher_udp_find_free_port(port, LAUNCHER_GUEST_PORT_COUNT);
        // The endpoint is rewritten only when the port differs. If 7777 was entered and 7778 comes
        // back, the text then ends in ":7778". A failed rewrite is reported like a missing port,
        // so host_lobby is not called with a port that was not checked.
        if (free_port < 0 ||
            (free_port != port &&
             launcher_endpoint_set_port(endpoint, sizeof(endpoint), free_port) != 0)) {
            set_text(s_dlg.host_create_status, no_free);
            return;
        }
    }
    const char* name = m->lobby_name[0] ? m->lobby_name : "Netplay Lobby";
    const int32_t players = host_players(m);
    // Stores the limited count back, so the dialog shows the number that was really requested.
    m->host_max_players = players;
    // The field names do not say it, but lobby_public carries the rollback choice,
    // lobby_max_counter the prediction window and lobby_min_counter the input delay. They are sent
    // before host_lobby so that they are in place when the lobby is created.
    net.tell(net->set_rollback, m->lobby_public ? 1 : 0);
    net.tell(net->set_prediction, m->lobby_max_counter);
    net.tell(net->set_input_delay, m->lobby_min_counter);
    // The table stores this entry under a different type, so the compiler cannot check the call.
    // The parameter list here must match the back end's function exactly, and the same goes for
    // the other casts of table entries below.
    const auto host =
        reinterpret_cast<int32_t (*)(void*, const char*, const char*, const char*,
                                     const RecompLauncherCSettings*, int32_t, int32_t)>(
            net->host_lobby);
    const int32_t r = host(net->back_end_data, name, endpoint, m->lobby_password, &m->settings,
                           lan ? 1 : 0, players);
    // The port can be taken between the test above and the moment host_lobby uses it, so the
    // result is checked for that too.
    if (r == kHostPortTaken) {
        set_text(s_dlg.host_create_status, lan ? in_use : no_free);
        return;
    }
    if (r != 0) {
        set_text(s_dlg.host_create_status, "Could not create lobby.");
        return;
    }
    const std::string e = endpoint;
    // Takes what follows the last colon, so "host:7778" gives "7778". The port field and the saved
    // settings then hold the port really in use, even when it was moved.
    copy_field(m->host_port_text, e.substr(e.rfind(':') + 1));
    copy_field(m->lobby_endpoint, e);
    set_text(m->preferred_ip, m->lobby_status);
    np_save_network_settings(m);
    m->room_players = players;
    m->netplay_status[0] = '\0';
    // A LAN lobby, or one made without a server connection, is entered right here. For a connected
    // online lobby in_lobby is left untouched at this point.
    if (lan || !net.ask(net->is_connected)) m->in_lobby = 1;
    m->host_dialog_open = 0;
}

void host_kind_and_players(LauncherModel* m, const NpTable& net) {
    // Set when the lobby type dictates the number of players. The player combo is then only a
    // display.
    bool fixed = false;
    const char* fixed_note = nullptr;
    if (net->linked_consoles_offered && net.ask(net->linked_consoles_offered)) {
        int32_t kind = net.ask(net->lobby_type);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Lobby Type");
        const char* kinds[] = {"Standard \xE2\x80\x94 1 console, 2 players",
                               "Corvane \xE2\x80\x94 2 consoles, 4 players"};
        ImGui::SetNextItemWidth(kKindCombo);
        // Any type other than the linked one is shown and ticked as Standard.
        if (rui::ui_combo_begin("##host_lobby_kind", kinds[kind == kLinkedKind ? 1 : 0])) {
            for (int32_t k = 0; k < 2; ++k)
                if (rui::ui_selectable(kinds[k], (kind == kLinkedKind) == (k == 1))) {
                    net.tell(net->set_lobby_type, k);
                    // Asks again after setting, so the player count and notes below follow the
                    // type the back end reports and not the one that was clicked.
                    kind = net.ask(net->lobby_type);
                }
            ImGui::EndCombo();
        }
        if (kind == kLinkedKind) {
            ImGui::SameLine();
            rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                                 "P1/P2 on console A, P3/P4 on console B");
            // Written on every frame the dialog is open, so a count picked earlier cannot survive
            // next to a type that fixes it.
            m->host_max_players = kLinkedPlayers;
            fixed_note = "(set by lobby type)";
        } else {
            m->host_max_players = kStandardPlayers;
            fixed_note = "(one console seats 2)";
        }
        fixed = true;
        ImGui::Spacing();
    }
    // Despite its name this is the limit for the kind of room currently chosen. It equals
    // online_max when lan_lobby is off, and the LAN note below relies on that.
    const int32_t lan_max = launcher_model_netplay_room_max_players(m, m->lan_lobby != 0);
    const int32_t online_max = launcher_model_netplay_room_max_players(m, false);
    // Limited after the lobby type has set the count, and on every frame, so switching between LAN
    // and online cannot leave a number above the room's limit.
    m->host_max_players = host_players(m);
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Max Players");
    // With a limit below 3 the list has no choice beyond 2, so the combo is locked.
    const bool disabled = fixed || lan_max < 3;
    char preview[16];
    std::snprintf(preview, sizeof(preview), "%d", m->host_max_players);
    ImGui::BeginDisabled(disabled);
    ImGui::SetNextItemWidth(kPlayersCombo);
    if (rui::ui_combo_begin("##host_max_players", preview)) {
        for (int32_t k = kMinPlayers; k <= std::min(lan_max, kMaxPlayers); ++k) {
            char item[16];
            std::snprintf(item, sizeof(item), "%d", k);
            if (rui::ui_selectable(item, k == m->host_max_players)) {
                m->host_max_players = k;
                if (net->set_room_size) {
                    const int32_t answer = net.ask(net->set_room_size, k, -1);
                    // An answer of 0 or 1 replaces the rollback choice held in lobby_public, and a
                    // negative one leaves it alone. Picking another room size can therefore change
                    // what create_lobby sends to set_rollback.
                    if (answer >= 0) m->lobby_public = answer != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Shown only when going online would allow more players. With limits of 2 and 4 it reads "(LAN
    // / Direct IP rooms are 2-player)" and then "Host online for up to 4 players."
    if (m->lan_lobby && lan_max < online_max && !fixed) {
        char note[64];
        std::snprintf(note, sizeof(note), "(LAN / Direct IP rooms are %d-player)", lan_max);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), note);
        std::snprintf(note, sizeof(note), "Host online for up to %d players.", online_max);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), note);
    } else if (disabled) {
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             fixed ? fixed_note : "(this game is 2-player)");
    } else {
        // Ends the line that SameLine kept open. Without it the next widget would be placed beside
        // the combo when there is no note.
        ImGui::NewLine();
    }
}

void host_connection_table(LauncherModel* m) {
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, kIpColumn);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, kPortColumn);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Advertised IP Address");
    ImGui::TableSetColumnIndex(1);
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Port");
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // A width of -FLT_MIN tells ImGui to fill the column up to its right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // With fewer than two addresses there is nothing to choose, so the text is shown read-only.
    // The placeholder texts appear here as well while no address is known.
    if (m->local_address_count < 2) {
        rui::ui_input_text("##host_ip", m->lobby_status, sizeof(m->lobby_status),
                           ImGuiInputTextFlags_ReadOnly);
    } else if (rui::ui_combo_begin("##host_ip", m->lobby_status)) {
        for (int32_t i = 0; i < m->local_address_count; ++i) {
            const LauncherLocalAddress& a = m->local_addresses[i];
            const std::string label =
                a.adapter[0] ? std::string(a.adapter) + " (" + a.address + ")" : a.address;
            // The row number is part of the ImGui id, so two rows with the same label stay
            // separate.
            ImGui::PushID(i);
            if (rui::ui_data_selectable(label.c_str(),
                                        std::strcmp(a.address, m->lobby_status) == 0)) {
                set_text(m->lobby_status, a.address);
                // A clicked address is used for this lobby and is also remembered as the preferred
                // one, and it is saved at once without waiting for Create Lobby.
                set_text(m->preferred_ip, a.address);
                np_save_network_settings(m);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (rui::ui_input_digits("##host_port", m->host_port_text, sizeof(m->host_port_text)))
        s_dlg.port_edited = true;
    // Saves once when the field loses focus, not on each digit. Typing and leaving the field
    // happen on different frames, so the flag has to be a static, and it keeps a mere click in and
    // out from saving.
    if (ImGui::IsItemDeactivated() && s_dlg.port_edited) {
        s_dlg.port_edited = false;
        np_save_network_settings(m);
    }
    ImGui::EndTable();
}

void host_dialog(LauncherModel* m, const NpTable& net) {
    // Runs even while the dialog is closed, so an old failure text is gone the next time it opens.
    if (!m->host_dialog_open) s_dlg.host_create_status[0] = '\0';
    if (!rui::ui_modal_begin("Host Lobby", m->host_dialog_open != 0, kFirstWidth)) return;
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Lobby name");
    ImGui::SetNextItemWidth(kLobbyNameField);
    rui::ui_input_text("##host_lobby_name", m->lobby_name, sizeof(m->lobby_name),
                       ImGuiInputTextFlags_CallbackEdit, emoji_input_callback);
    if (ImGui::IsItemEdited())
        m->host_error[0] = '\0';
    else if (m->host_error[0])
        rui::lobby_wrapped(m->host_error, rui::lobby_theme().warn, kLobbyNameField);
    ImGui::Spacing();
    host_kind_and_players(m, net);
    // Offered for online lobbies only, and only when the back end can both report and change the
    // setting. The value is read back each frame, so the model holds no copy that could differ.
    if (!m->lan_lobby && net->spectators_allowed && net->set_spectators_allowed) {
        bool allow = net.ask(net->spectators_allowed) != 0;
        if (rui::ui_checkbox("Allow Spectators", &allow))
            net.tell(net->set_spectators_allowed, allow ? 1 : 0);
        ImGui::SameLine();
        char note[48];
        std::snprintf(note, sizeof(note), "up to %d, on top of the players", kSpectatorLimit);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), note);
    }
    ImGui::Spacing();
    host_connection_table(m);
    ImGui::Spacing();
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Password (optional)");
    ImGui::SetNextItemWidth(kLobbyNameField);
    rui::ui_input_text("##host_password", m->lobby_password, sizeof(m->lobby_password),
                       ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (rui::ui_button("Cancel", ImVec2(kCancelWidth, 0.0f))) {
        s_dlg.host_create_status[0] = '\0';
        m->host_dialog_open = 0;
    }
    ImGui::SameLine();
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    // The port, the address and the disc must all pass before Create Lobby can be clicked. The
    // disc is tested once more in create_lobby.
    const bool enabled = port_ok(m->host_port_text) && host_address_ok(m) && disc_ok;
    ImGui::BeginDisabled(!enabled);
    const bool create = rui::ui_button("Create Lobby", ImVec2(kCreateWidth, 0.0f));
    ImGui::EndDisabled();
    // Refers to the Create Lobby button as the last item drawn. AllowWhenDisabled is needed
    // because the button is greyed out in exactly the case the tooltip explains.
    if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        rui::ui_tooltip(m->disc_message[0] ? m->disc_message
                                           : "Mount the supported .cue dump for netplay.");
    if (create && enabled) create_lobby(m, net);
    // Drawn after create_lobby has run, so a failure shows up on the same frame as the click.
    if (s_dlg.host_create_status[0])
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), s_dlg.host_create_status);
    ImGui::EndPopup();
}

// ---- Join Lobby and Join Direct ----

// Joins `entry` with the typed password from a free guest port; nothing without a free port (the
// status line says so). The other failure texts differ between the two dialogs.
std::optional<int32_t> join_with_bind(LauncherModel* m, const NpTable& net,
                                      const LobbyListEntry& entry) {
    // The empty optional keeps "no attempt was made" apart from the codes of join_lobby, so
    // callers do not overwrite the port message. They must check join_lobby beforehand, since it
    // is called here without a test.
    char bind[kGuestBindBytes] = {};
    if (launcher_udp_prepare_guest_bind(bind, sizeof(bind)) != 0) {
        set_text(m->netplay_status, "No free UDP port near 7778. Try again.");
        return std::nullopt;
    }
    const auto join =
        reinterpret_cast<int32_t (*)(void*, const LobbyListEntry*, const char*, const char*)>(
            net->join_lobby);
    return join(net->back_end_data, &entry, m->join_password, bind);
}

void join_dialog(LauncherModel* m, const NpTable& net) {
    if (!rui::ui_modal_begin("Join Lobby", m->join_dialog_open != 0)) return;
    rui::ui_text("Password");
    ImGui::SetNextItemWidth(kJoinField);
    rui::ui_input_text("##join_password", m->join_password, sizeof(m->join_password),
                       ImGuiInputTextFlags_Password);
    if (m->netplay_status[0])
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), m->netplay_status);
    ImGui::Spacing();
    if (rui::ui_button("Cancel", ImVec2(kCancelWidth, 0.0f))) m->join_dialog_open = 0;
    ImGui::SameLine();
    if (rui::ui_button("Join", ImVec2(kJoinWidth, 0.0f)) && net->join_lobby) {
        LobbyListEntry entry;
        // The lobby is looked up again at the moment of the click, because the list can have
        // changed while the dialog was open.
        if (!net.get(net->get_lobby, m->selected_lobby, &entry)) {
            set_text(m->netplay_status, "Selected lobby is no longer available.");
        } else {
            // Makes sure the id the back end filled in ends within its array before it is used as
            // text.
            entry.id[sizeof(entry.id) - 1] = '\0';
            const std::optional<int32_t> rc = join_with_bind(m, net, entry);
            // An empty optional compares unequal to every number, so after a missing port none of
            // these branches runs. The last one needs its own test because it dereferences rc.
            if (rc == kJoinNoLobby)
                set_text(m->netplay_status, "No LAN/Direct IP lobby at that address.");
            else if (rc == kJoinBadPassword)
                set_text(m->netplay_status, "Incorrect password.");
            else if (rc && *rc != 0)
                set_text(m->netplay_status, "Could not join lobby.");
            // Only a successful join closes the dialog. After a wrong password the field is still
            // there for another try.
            if (rc == 0) {
                np_joined(m, entry);
                m->join_dialog_open = 0;
            }
        }
    }
    ImGui::EndPopup();
}

void join_direct_dialog(LauncherModel* m, const NpTable& net) {
    if (!rui::ui_modal_begin("Join Direct", m->join_direct_open != 0)) return;
    rui::ui_text_wrapped(
        "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh "
        "\xE2\x80\x94 hosts announce via UDP broadcast). The host must create with LAN/Direct IP "
        "Only checked and keep the waiting room open. Use their LAN IP on the same network, or "
        "their Public IP with UDP port-forwarded to the host PC. Online (Qvar) lobbies: join from "
        "the server list instead.",
        kPopupWrap);
    ImGui::Spacing();
    ImGui::SetNextItemWidth(kDirectIpField);
    rui::ui_input_text("Host IP", m->default_host, sizeof(m->default_host));
    ImGui::SetNextItemWidth(kDirectPortField);
    rui::ui_input_digits("Port", m->join_port_text, sizeof(m->join_port_text));
    ImGui::SetNextItemWidth(kDirectIpField);
    rui::ui_input_text("Password (optional)", m->join_password, sizeof(m->join_password),
                       ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (m->netplay_status[0])
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), m->netplay_status);
    if (rui::ui_button("Cancel", ImVec2(kCancelWidth, 0.0f))) m->join_direct_open = 0;
    ImGui::SameLine();
    const bool enabled = m->default_host[0] && port_ok(m->join_port_text);
    ImGui::BeginDisabled(!enabled);
    const bool join = rui::ui_button("Join Direct", ImVec2(kDirectJoinWidth, 0.0f));
    ImGui::EndDisabled();
    if (join && enabled && net->join_lobby) {
        // Direct joins go through the same join_lobby as list rows, with an entry that is zeroed
        // and has only its id filled in. Host "mypc" and port 7777 give "lan:mypc:7777".
        LobbyListEntry entry{};
        std::snprintf(entry.id, sizeof(entry.id), "lan:%s:%s", m->default_host,
                      m->join_port_text[0] ? m->join_port_text : "7777");
        const std::optional<int32_t> rc = join_with_bind(m, net, entry);
        if (rc) {
            if (rc == kJoinNoLobby)
                set_text(m->netplay_status,
                         "No response from that IP:port. Check the host is in the LAN waiting "
                         "room, UDP is forwarded, and the firewall allows the game port.");
            else if (rc == kJoinBadPassword)
                set_text(m->netplay_status, "Incorrect password.");
            else if (*rc != 0)
                set_text(m->netplay_status, "Could not join (lobby full, already started, or "
                                            "game/version mismatch).");
            else {
                // The model is put into the LAN lobby by hand here, while join_dialog leaves that
                // to np_joined with a complete list entry.
                m->in_lobby = 1;
                m->lan_lobby = 1;
                // Cuts off the four characters of the prefix: "lan:mypc:7777" becomes "mypc:7777".
                copy_field(m->lobby_endpoint, field_text(entry.id).substr(std::strlen(kLanPrefix)));
                // The entry built above has no player count, so the limit for LAN rooms is used as
                // the room size.
                m->room_players = launcher_model_netplay_room_max_players(m, true);
                m->netplay_status[0] = '\0';
                m->join_direct_open = 0;
            }
        }
    }
    ImGui::EndPopup();
}

// ---- Automatch ----

void queue_picker(LauncherModel* m, const NpTable& net) {
    if (!rui::ui_modal_begin("Automatch", m->queue_picker_open != 0)) return;
    rui::ui_text_wrapped("Pick a queue. The server owns these settings for the whole match -- both "
                         "players agreed to them by queueing here, so neither side can change "
                         "them once a pair is found.",
                         kPopupWrap);
    ImGui::Spacing();
    const int32_t count = net.ask(net->automatch_queue_count);
    // Counts queues that could be read, not queues announced, so the "no automatch queues" text
    // also appears when every entry failed to load.
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        AutomatchQueueEntry q;
        if (!net.get(net->get_automatch_queue, i, &q)) continue;
        any = true;
        const std::string id = field_text(q.id);
        // A queue without a title is listed under its id, so its button is never blank.
        const std::string title = q.title[0] ? field_text(q.title) : id;
        // Keeps the buttons apart when two queues share a title.
        ImGui::PushID(i);
        if (rui::ui_data_button(title.c_str(), ImVec2(kQueueButtonWidth, kQueueButtonHeight))) {
            np_join_queue(m, id.c_str());
            m->queue_picker_open = 0;
        }
        if (q.description[0])
            rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                                 field_text(q.description).c_str());
        if (q.release[0])
            rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                                 ("Release " + field_text(q.release)).c_str());
        ImGui::Spacing();
        ImGui::PopID();
    }
    if (!any)
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn),
                             "This server has no automatch queues.");
    if (rui::ui_button("Cancel", ImVec2(kCancelWidth, 0.0f))) m->queue_picker_open = 0;
    ImGui::EndPopup();
}

void match_offer_dialog(LauncherModel* m, const NpTable& net) {
    // This popup is not driven by an open flag in the model. It opens when the back end reports an
    // offer and closes when the offer is over.
    const int32_t state = net.ask(net->automatch_state);
    const bool offer = state == kOffered || state == kWaitingForOther;
    // Re-arms the popup, so the next offer opens it again.
    if (!offer) m->match_offer_shown = 0;
    // Waits while any other popup is open. If an offer arrives while the host dialog is up,
    // match_offer_shown stays 0 and the test is repeated each frame until that dialog is gone.
    const bool appearing =
        offer && !m->match_offer_shown && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    if (appearing) {
        // Marks the offer as shown, so OpenPopup is called once per offer and not on every frame.
        m->match_offer_shown = 1;
        ImGui::OpenPopup("Match found");
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The offer ended while the popup was open. EndPopup is still required here, because
    // BeginPopupModal returned true.
    if (!offer) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    MatchOpponentInfo o;
    // The struct is not initialised, so its fields may be read only when this is true. The
    // countdown below tests the flag again for that reason.
    const bool known = net.get(net->get_match_opponent, &o);
    std::string name;
    if (known) {
        // Ends the four texts within their arrays before they are used as C strings.
        o.name[sizeof(o.name) - 1] = o.handle[sizeof(o.handle) - 1] = '\0';
        o.country[sizeof(o.country) - 1] = o.queue_name[sizeof(o.queue_name) - 1] = '\0';
        name = field_text(o.name);
        np_draw_country_flag(o.country);
        rui::ui_text(rui::lobby_shown(name.empty() ? "Opponent" : name.c_str()).c_str());
        if (o.handle[0]) {
            ImGui::SameLine();
            rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                                 ("@" + field_text(o.handle)).c_str());
        }
        ImGui::Spacing();
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             ("Queue: " + field_text(o.queue_name)).c_str());
        char latency[64];
        // A negative latency stands for a value that is not known.
        if (o.latency_ms < 0)
            std::snprintf(latency, sizeof(latency), "Estimated latency: unknown");
        else
            std::snprintf(latency, sizeof(latency), "Estimated latency: ~%d ms", o.latency_ms);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), latency);
        ImGui::Spacing();
    } else {
        rui::ui_text("An opponent is ready.");
    }
    if (state == kOffered) {
        char left[48];
        // Without opponent data the countdown reads 0 and keeps the normal text colour.
        std::snprintf(left, sizeof(left), "Auto-declines in %ds", known ? o.seconds_left : 0);
        rui::ui_text_colored(rui::lobby_col(known && o.seconds_left < kDeclineWarnSeconds
                                                ? rui::lobby_theme().warn
                                                : rui::lobby_theme().text),
                             left);
        ImGui::Spacing();
        // Neither button closes the popup. The answer goes to the back end, and a later frame
        // follows the state it reports, which is either waiting for the other player or no offer
        // at all.
        if (rui::ui_button("Accept", ImVec2(kOfferButtonWidth, kOfferButtonHeight)))
            net.tell(net->answer_match, 1);
        ImGui::SameLine();
        if (rui::ui_button("Decline", ImVec2(kOfferButtonWidth, kOfferButtonHeight)))
            net.tell(net->answer_match, 0);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             "Declining or letting this lapse puts you on a short queue cooldown.");
    } else {
        char waiting[160];
        // The temporary string from lobby_shown lives until this statement ends, so its pointer is
        // valid for the call but must not be kept.
        std::snprintf(waiting, sizeof(waiting), "Waiting for %s to accept...",
                      name.empty() ? "the other player" : rui::lobby_shown(name.c_str()).c_str());
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link), waiting);
        ImGui::Spacing();
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             "If they decline you go back to the front of the queue, not the "
                             "back.");
    }
    ImGui::EndPopup();
}

// ---- Ignored & Blocked, Report Message ----

void moderation_dialog(LauncherModel* m) {
    if (!rui::ui_modal_begin("Ignored & Blocked", m->moderation_dialog_open != 0, kFirstWidth))
        return;
    // Read once per frame and used as the loop limit, which is why the loop has to stop as soon as
    // an entry is removed.
    const int count = recomp_moderation_count();
    if (count == 0) {
        rui::ui_text("Nobody is ignored or blocked.");
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             "Right-click a player's name to add one.");
    } else {
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             "Names are only labels -- the list follows "
                             "the account, so renaming does not escape "
                             "it.");
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3,
                              ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, kStateColumn);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, kStateColumn);
            for (int i = 0; i < count; ++i) {
                char id[kModerationIdBytes] = {};
                char name[kModerationNameBytes] = {};
                int level = 0;
                // An entry that cannot be read is skipped before a row or an id is started, so
                // nothing is left unbalanced.
                if (!recomp_moderation_get(i, id, sizeof(id), name, sizeof(name), &level))
                    continue;
                // Every row has a button called "Remove", and the index is what tells them apart.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                rui::ui_text(name[0] ? rui::lobby_shown(name).c_str() : "(unknown)");
                ImGui::TableSetColumnIndex(1);
                if (level == kLevelBlocked)
                    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), "Blocked");
                else
                    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Ignored");
                ImGui::TableSetColumnIndex(2);
                const bool removed = rui::ui_button("Remove", ImVec2(kRemoveWidth, 0.0f));
                // Popped before the removal is handled, so leaving the loop does not leave an id
                // on ImGui's stack.
                ImGui::PopID();
                if (removed) {
                    recomp_moderation_set(id, name, 0);
                    // After a removal the indices and count no longer match the list, so the
                    // remaining rows are left for the next frame. EndTable is still reached.
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::Spacing();
    if (rui::ui_button("Close")) m->moderation_dialog_open = 0;
    ImGui::EndPopup();
}

void report_dialog(LauncherModel* m, const NpTable& net) {
    if (!rui::ui_modal_begin("Report Message", m->report_dialog_open != 0, kFirstWidth)) return;
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Reporting a message from");
    ImGui::SameLine(0.0f, kSenderGap);
    rui::ui_text(rui::lobby_shown(m->report_sender).c_str());
    ImGui::Spacing();
    const int reasons = static_cast<int>(std::size(kReasons));
    // Has to come before the first use of the index, as the combo preview and the report itself
    // both read kReasons with it.
    if (m->report_reason < 0 || m->report_reason >= reasons) m->report_reason = 0;
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Reason");
    ImGui::SetNextItemWidth(kReasonCombo);
    if (rui::ui_combo_begin("##report_reason", kReasons[m->report_reason].label)) {
        for (int i = 0; i < reasons; ++i)
            if (rui::ui_selectable(kReasons[i].label, i == m->report_reason)) m->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::Spacing();
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                         "Anything to add (optional)");
    ImGui::SetNextItemWidth(kNoteField);
    rui::ui_input_text("##report_note", m->report_note, sizeof(m->report_note), 0, nullptr,
                       "What happened, in a sentence");
    ImGui::Spacing();
    rui::lobby_wrapped(
        "The server already has the message and records its own copy, along with a little of "
        "the conversation around it. Nothing is sent from here except the reason and your "
        "note.",
        rui::lobby_theme().text_muted, kNoteField);
    if (m->report_status[0])
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), m->report_status);
    if (rui::ui_button("Cancel", ImVec2(kCancelWidth, 0.0f))) m->report_dialog_open = 0;
    ImGui::SameLine();
    // A report needs both a back end that accepts reports and the id of the message, so the button
    // stays grey without either.
    const bool enabled = net->report_message && m->report_message_id[0];
    ImGui::BeginDisabled(!enabled);
    const bool send = rui::ui_button("Send Report", ImVec2(kSendWidth, 0.0f));
    ImGui::EndDisabled();
    if (send && enabled) {
        const auto report =
            reinterpret_cast<int32_t (*)(void*, const char*, int32_t, const char*, const char*)>(
                net->report_message);
        // Sends the code and not the label: with index 4 chosen the player saw "Spam" and the back
        // end gets "spam". On failure the dialog stays open with the reason and note intact.
        if (report(net->back_end_data, m->report_message_id, 1, kReasons[m->report_reason].code,
                   m->report_note) != 0) {
            set_text(m->report_status, "Could not send the report. Are you still connected?");
        } else {
            m->report_dialog_open = 0;
            // The confirmation goes to netplay_status because report_status is drawn only inside
            // the dialog, which has just been closed.
            set_text(m->netplay_status, "Report sent to the moderation queue.");
        }
    }
    ImGui::EndPopup();
}

// ---- Lobby footer ----

// Whether the host may start, and why not.
const char* host_not_ready(const LobbySnapshot& s) {
    // Returns the first reason that applies, or null when the match can start. The texts are
    // literals, so the pointer stays valid for the caller.
    const int32_t members = s.seated;
    if (members < 2) return "Waiting for another player to join";
    if (s.cannot_launch) return "Select your copy of the game first";
    const bool own_missing = s.local_missing_count > 0;
    if (s.waiting_count > 0 || s.files_count > 0) {
        // What the host can fix comes before waiting for others. With 3 seated, one player waiting
        // and 2 files missing on the host's side, the text is about the host's files, and only
        // once those are selected does it speak of the other players.
        if (own_missing) return "Select the files this lobby's mods need first";
        if (s.waiting_count > 0)
            return "Waiting for every player to be ready (their copy of the game, or this "
                   "lobby's mods)";
        return "Waiting for every player to select the files this lobby's mods need";
    }
    // The host's own missing files block the start even when both counts are zero.
    return own_missing ? "Select the files this lobby's mods need first" : nullptr;
}

} // namespace

// Sends the final settings and then asks for the start. The order matters: the delay is settled
// before the rollback window that is derived from it, and all of it is sent before request_start.
void lobby_start_match(LauncherModel* m) {
    const NpTable net(m->netplay);
    const bool rollback = m->lobby_public != 0;
    net.tell(net->set_rollback, rollback ? 1 : 0);
    std::vector<LobbyLatencySample> samples;
    const int32_t members = net.ask(net->member_count);
    for (int32_t i = 0; i < members; ++i) {
        LobbySeat seat;
        // Seats that cannot be read or have no name do not count towards the delay. Spectators are
        // passed on but marked, so lobby_delay_choice can tell them from players.
        if (!net.get(net->get_member, i, &seat) || !seat.name[0]) continue;
        samples.push_back({seat.latency_ms, seat.spectator != 0});
    }
    const LobbyDelayChoice choice = lobby_delay_choice(samples, rollback);
    // A delay the host set by hand is kept, and the calculated one is then ignored.
    if (!m->input_delay_manual) {
        m->lobby_min_counter = choice.input_delay;
        net.tell(net->set_input_delay, m->lobby_min_counter);
    }
    if (rollback && !m->rollback_window_manual) {
        // Derived from lobby_min_counter and not from choice.input_delay, so a delay set by hand
        // also gets a window that fits it.
        m->lobby_max_counter = lobby_rollback_window_for_delay(m->lobby_min_counter);
        net.tell(net->set_prediction, m->lobby_max_counter);
    }
    // When the back end has no way to count missing mods, the mods are reported as ready.
    net.tell(net->set_mods_ready,
             net->missing_mod_count ? net.ask(net->missing_mod_count) == 0 : 1);
    const auto start =
        reinterpret_cast<int32_t (*)(void*, const RecompLauncherCSettings*)>(net->request_start);
    // A missing request_start is treated like a refused start. The settings sent above stay in
    // place in either case.
    if (!start || start(net->back_end_data, &m->settings) != 0) {
        set_text(m->netplay_status, "Could not start lobby (need at least two players, or server "
                                    "rejected start).");
        return;
    }
    m->netplay_status[0] = '\0';
    // If the back end is ready the launch is tried on this same frame. Otherwise the status text
    // tells the player that the start is under way.
    if (net.ask(net->launch_ready))
        np_try_launch(m);
    else
        set_text(m->netplay_status, "Starting match\xE2\x80\xA6");
}

void draw_lobby_footer(LauncherModel* m, const LauncherTheme*) {
    if (!m->netplay_enabled || !m->netplay) return;
    const NpTable net(m->netplay);
    LobbySnapshot s;
    // One snapshot serves the whole footer, so the buttons, tooltips and reasons agree with each
    // other within a frame.
    np_lobby_snapshot(m, &s);
    const rui::FooterBand band = rui::draw_footer_band();
    const float x = band.x, b = band.baseline;
    ImGui::SetCursorScreenPos(ImVec2(x, b));
    // Four colours are pushed for the red button and PopStyleColor(4) takes them off again. The
    // two counts must stay equal, or the colours would leak into the widgets that follow.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    const bool leave =
        rui::ui_button(launcher_i18n_text("Leave Lobby"), ImVec2(kLeaveWidth, kFooterHeight));
    ImGui::PopStyleColor(4);
    if (leave) {
        rui::lobby_rom_dismissal_clear();
        // Clears the room state, tells the back end and then switches the view. The rest of the
        // footer is still drawn on this frame from the snapshot taken earlier.
        m->in_lobby = 0;
        m->room_info_open = 0;
        m->lobby_mods_open = 0;
        m->room_players = 0;
        net.tell(net->leave_lobby);
        launcher_model_set_view(m, kViewNetplay);
        // Marks the lobby list as not fetched, so the one from before this lobby does not count as
        // current.
        m->lobby_list_fetched = 0;
    }
    ImGui::SetCursorScreenPos(ImVec2(x + kRoomX, b));
    if (rui::ui_button(launcher_i18n_text(s.is_host ? "Settings" : "Room Info"),
                       ImVec2(kRoomWidth, kFooterHeight))) {
        rui::g_lobby_settings_synced = false;
        m->room_info_open = 1;
    }
    if (rui::hovered_after_delay())
        rui::ui_tooltip(s.is_host ? "Room address, match settings, and the mod plan"
                                  : "Room address and the settings the host chose");
    // Without a mod provider the button is left out, and its place in the footer stays empty.
    if (rui::mod_provider_of(m)) {
        ImGui::SetCursorScreenPos(ImVec2(x + kModsX, b));
        if (rui::ui_button(launcher_i18n_text(s.is_host ? "Mods" : "View Mods"),
                           ImVec2(kModsWidth, kFooterHeight)))
            m->lobby_mods_open = 1;
        if (rui::hovered_after_delay())
            rui::ui_tooltip(s.is_host ? "Pick the mods everyone in this lobby will run"
                                      : "See the mods the host has enabled for this lobby");
    }
    const float right = x + band.width - kPlayWidth;
    ImGui::SetCursorScreenPos(ImVec2(right, b));
    if (s.is_host) {
        const char* reason = host_not_ready(s);
        // The button is enabled only when host_not_ready found no reason, and the same text serves
        // as the tooltip that explains the grey button.
        if (rui::neon_cta("##lobby_play", launcher_i18n_text("PLAY"),
                          ImVec2(kPlayWidth, kFooterHeight), reason == nullptr, true))
            lobby_start_match(m);
        if (reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            rui::ui_tooltip(reason);
    } else if (s.cannot_launch) {
        char label[80];
        // The word can be null or empty, and "ROM" is used then. With "disc" the label begins
        // "Select disc".
        std::snprintf(label, sizeof(label), "Select %s\xE2\x80\xA6",
                      m->media_word && m->media_word[0] ? m->media_word : "ROM");
        if (rui::neon_cta("##lobby_select_rom", label, ImVec2(kPlayWidth, kFooterHeight), true,
                          true))
            lobby_pick_game_rom(m);
        if (ImGui::IsItemHovered())
            rui::ui_tooltip("The match cannot start until you select your copy of the game.");
    } else {
        const char* text = "Waiting for the host to start\xE2\x80\xA6";
        // Centres the text on the height of the buttons: with a 16 pixel line it starts (46 - 16)
        // / 2 = 15 pixels lower.
        ImGui::SetCursorScreenPos(
            ImVec2(right, b + (kFooterHeight - ImGui::GetTextLineHeight()) * 0.5f));
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), text);
    }
}

void draw_netplay_dialogs(LauncherModel* m, const LauncherTheme*) {
    // Without the netplay table no popup is drawn and no back-end call is made, so the dialogs
    // need not test for it.
    if (!m->netplay_enabled || !m->netplay) return;
    const NpTable net(m->netplay);
    player_name_dialog(m, net);
    network_dialog(m, net);
    host_dialog(m, net);
    join_dialog(m, net);
    join_direct_dialog(m, net);
    queue_picker(m, net);
    // Comes after the dialogs above, so one that opened earlier on this frame already counts as an
    // open popup and holds the offer back.
    match_offer_dialog(m, net);
    moderation_dialog(m);
    report_dialog(m, net);
}

namespace rui {

void netplay_dialogs_reset_for_test() {
    // Replaces the whole struct, so a field added to DialogStatics is reset as well, as long as it
    // has a default value.
    s_dlg = DialogStatics{};
}

} // namespace rui
