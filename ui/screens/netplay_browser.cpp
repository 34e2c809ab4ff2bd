/*
 * Draws the netplay screens of the launcher each frame: the choice between LAN and online play,
 * the Discord sign-in page, and the lobby list with its online players, server chat and footer.
 * The draw functions return at once when netplay is disabled or has no back-end table; otherwise
 * they wrap that table in an NpTable and ask it for the current state. Choices travel through the
 * model: a card sets browse_mode and clears lobby_list_fetched, and the browser then refreshes the
 * list when it sees that flag at zero. The three main screens pump the back end before reading its
 * connection or sign-in state, while the footer only reads. What must outlast a frame but is not
 * in the model, such as timers and the last block list sent, sits in s_browser.
 */
#include "screens/netplay_browser.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "lobby/lobby_moderation.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_footer.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "screens/lobby_connection.h"
#include "screens/lobby_draw.h"
#include "screens/lobby_emoji.h"
#include "screens/lobby_slots.h"
#include "screens/lobby_widgets.h"
#include "screens/lobby_windows.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using rui::field_text;
using rui::NpTable;

// These two values go to the back end through set_list_mode as well as into browse_mode. Any
// browse_mode other than kBrowseLan is treated as online.
constexpr int32_t kBrowseLan = 1;
constexpr int32_t kBrowseOnline = 2;
// Values of the account_state slot. Any other value counts as signed out with no error to show.
constexpr int32_t kSignInChecking = 1;
constexpr int32_t kSignedIn = 2;
constexpr int32_t kSignInFailed = 3;
// Values of the automatch_state slot. Offered and waiting are handled alike: both block the
// automatch control until the offer is settled.
constexpr int32_t kAutomatchQueued = 1;
constexpr int32_t kAutomatchOffered = 2;
constexpr int32_t kAutomatchWaiting = 3;
// How long the Online card stays disabled while a saved sign-in is being checked. A check first
// seen at 100.0 keeps the card disabled until 105.0, so a stuck check cannot lock the player out
// of it.
constexpr double kQuietSignInSeconds = 5.0;
constexpr double kSignInRetrySeconds = 10.0;
constexpr float kIntroWrap = 760.0f;
constexpr float kSignInWrap = 640.0f;
constexpr float kIntroGap = 18.0f;
// Above this width the cards are fixed at 420, taking 420 + 24 + 420 = 864. At or below it they
// share the space: 800 available gives (800 - 30) / 2 = 385 each, and 385 + 24 + 385 = 794 still
// fits.
constexpr float kWideCards = 900.0f;
constexpr float kCardWidth = 420.0f;
constexpr float kCardGap = 24.0f;
constexpr float kCardSpan = 30.0f;
// Distance from the top of the cards to the sign-in line below them. It is applied as a fixed
// offset, so it has to stay larger than the height np_mode_card draws.
constexpr float kCardBlock = 190.0f;
constexpr float kSignedInGap = 6.0f;
constexpr float kSignInGap = 16.0f;
constexpr float kBackGap = 20.0f;
constexpr float kSignInButtonWidth = 240.0f;
constexpr float kRetryHeight = 36.0f;
constexpr float kSignInHeight = 40.0f;
constexpr float kBackWidth = 120.0f;
constexpr float kBackHeight = 34.0f;
constexpr float kSidePanelWidth = 300.0f;
constexpr float kSidePanelGap = 20.0f;
// Narrowest content area that still gets the players panel. At exactly 880 the list keeps 880 -
// 300 - 20 = 560.
constexpr float kSidePanelMinWidth = 880.0f;
constexpr float kChatHeight = 230.0f;
// Body height above which the list shrinks to make room for the chat. At or below it the list
// keeps the full height and the chat is placed under it.
constexpr float kChatMinBody = 430.0f;
constexpr float kChatPadMin = 10.0f;
constexpr float kRowHeight = 32.0f;
constexpr float kOnlineRowHeight = 26.0f;
constexpr float kPlayersColumn = 64.0f;
constexpr float kSpectatorsColumn = 82.0f;
constexpr float kLatencyColumn = 64.0f;
constexpr float kJoinColumn = 80.0f;
constexpr float kWhereColumn = 72.0f;
constexpr float kJoinWidth = 64.0f;
constexpr float kJoinHeight = 24.0f;
constexpr float kFooterHeight = 46.0f;
// Below this band width the buttons collapse into one menu. At 708 the right-hand button starts at
// 708 - 190 = 518, which leaves 18 after Refresh, whose right edge is at 380 + 120 = 500. Widening
// a button or moving an offset means raising this limit too.
constexpr float kNarrowFooter = 708.0f;
constexpr float kActionsWidth = 160.0f;
constexpr float kFooterMenuWidth = 220.0f;
constexpr float kFooterMenuHeight = 168.0f;
constexpr float kHostWidth = 190.0f;
constexpr float kSettingsX = 200.0f;
constexpr float kSettingsWidth = 170.0f;
constexpr float kRefreshX = 380.0f;
constexpr float kRefreshWidth = 120.0f;
constexpr float kRightWidth = 190.0f;
constexpr float kWaitingGap = 2.0f;
constexpr int kLinkKind = 1;
constexpr size_t kLabelBytes = 80;
// Size of the buffer the whole block list is written into before it goes to the back end as one
// string.
constexpr size_t kBlockListBytes = 10496;
constexpr size_t kUrlChars = 255;
constexpr size_t kSignInTextChars = 255;
// draw_netplay_browser recognises this status by its first word, "Connecting", to clear or replace
// it. If the wording changes, the prefix tested there must change with it.
constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";
constexpr const char* kChecking = "Checking your saved sign-in\xE2\x80\xA6";
constexpr const char* kDiscordText =
    "Find players on the lobby server. Sign in with Discord so your name is yours across "
    "sessions.";
constexpr const char* kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

// State kept between frames. A timer of 0.0 means that it is not running, so a start time is taken
// only when the field holds 0.0.
struct BrowserStatics {
    // The list last handed to the back end. It is compared with the current one only while
    // blocks_sent is true.
    std::string last_blocks;
    // Whether the current connection has been given a block list. It drops to false while
    // disconnected, which forces a new send after a reconnect.
    bool blocks_sent = false;
    // When the mode screen first saw the saved sign-in being checked; cleared as soon as the check
    // ends.
    double quiet_signin_since = 0.0;
    // When the sign-in page began waiting for the browser, or when Retry was last pressed.
    double signin_waiting_since = 0.0;
    bool settings_loaded = false;
};

BrowserStatics s_browser;

// True when text starts with the whole prefix. An empty status does not match a non-empty prefix,
// so a cleared status line is left alone.
bool begins(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool usable(const LauncherModel* m) {
    return m->netplay_enabled && m->netplay;
}

// Clearing lobby_list_fetched makes the browser request a fresh list on its next draw, so rows
// from an earlier LAN visit are not taken as the online list.
void open_online(LauncherModel* m) {
    m->browse_mode = kBrowseOnline;
    m->lobby_list_fetched = 0;
    rui::lobby_set_status(m, kConnecting);
    launcher_model_set_view(m, kViewNetplay);
}

struct SignIn {
    bool offered = false;
    int32_t state = 0;
};

// Sign-in is offered only if the back end has the slots to start it and to follow it, and also
// reports accounts as available. The state is read separately, so callers that need both facts
// have to test offered as well.
SignIn sign_in(const NpTable& net) {
    SignIn s;
    s.offered = net->account_state && net->begin_sign_in && net->account_available &&
                net.ask(net->account_available) != 0;
    s.state = net.ask(net->account_state);
    return s;
}

// Uses the lobby windows' clock, so the clock that tests install there also drives the sign-in
// timers here.
double now() {
    return rui::lobby_windows_now();
}

// Runs on each draw of the list but sends only on a new connection or a changed list. Blocking one
// account while connected sends once, and the following frames find blocks equal to last_blocks
// and stop.
void push_blocks(const NpTable& net) {
    if (!net->set_blocked_accounts) return;
    std::string blocks(kBlockListBytes, '\0');
    recomp_moderation_blocked_list(blocks.data(), blocks.size());
    // The buffer starts zero-filled, so a list that was never written ends up as an empty string.
    // Cutting it at the first zero also keeps the padding out of the comparison with last_blocks.
    blocks.resize(std::strlen(blocks.c_str()));
    if (!net.ask(net->is_connected)) {
        // Forgets the send rather than the list: after a reconnect the same text goes out again
        // even though it has not changed.
        s_browser.blocks_sent = false;
        return;
    }
    // An empty list is sent too. It goes out once on a new connection, and again when the last
    // block is removed, because then it differs from last_blocks.
    if (s_browser.blocks_sent && blocks == s_browser.last_blocks) return;
    net.tell_text(net->set_blocked_accounts, blocks.c_str());
    s_browser.last_blocks = blocks;
    s_browser.blocks_sent = true;
}

// Centres one line in a row of kRowHeight: with a text height of 16 the cursor moves down (32 -
// 16) / 2 = 8. It suits the lobby table only, as the online players' rows are 26 high.
void centred_cell_text(const char* text, const ImVec4& colour) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f);
    rui::ui_text_colored(colour, text);
}

// Draws one row in two layers: a selectable across all five columns, then the texts and the Join
// button on top. index is the back end's own index, and selected_lobby stores it, so the selection
// follows a position in the list and not a particular lobby.
void lobby_row(LauncherModel* m, int32_t index, const LobbyListEntry& e) {
    // The selectable and the Join button have the same label in each row; the pushed index keeps
    // their ImGui ids apart.
    ImGui::PushID(index);
    ImGui::TableNextRow(0, kRowHeight);
    ImGui::TableSetColumnIndex(0);
    const ImVec2 start = ImGui::GetCursorPos();
    // AllowItemOverlap lets the Join button drawn later over this selectable take its own clicks.
    // AllowDoubleClick makes the second click report as well, so the first click selects the row
    // and the second one joins.
    if (rui::ui_selectable("##lobby_row", m->selected_lobby == index,
                           ImGuiSelectableFlags_SpanAllColumns |
                               ImGuiSelectableFlags_AllowItemOverlap |
                               ImGuiSelectableFlags_AllowDoubleClick,
                           ImVec2(0.0f, kRowHeight))) {
        m->selected_lobby = index;
        // Clears the old message before joining, so that whatever np_join_selected reports is not
        // wiped afterwards.
        m->netplay_status[0] = '\0';
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
    }
    // The selectable has moved the cursor past itself. Going back to the start puts the flag and
    // the name inside the row instead of below it.
    ImGui::SetCursorPos(start);
    ImGui::SetCursorPosY(start.y + (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f);
    np_draw_country_flag(field_text(e.country).c_str());
    const char* tag = e.kind == kLinkKind ? (e.locked ? "  [Corvane] [locked]" : "  [Corvane]")
                      : e.locked          ? "  [locked]"
                                          : "";
    const std::string name = e.name[0] ? field_text(e.name) : "Unnamed lobby";
    // The tag is appended after lobby_shown has handled the name, so only the name goes through
    // that step.
    rui::ui_text((rui::lobby_shown(name.c_str()) + tag).c_str());

    // Large enough for the longest text built here: two 11-character integers, a slash and the
    // terminator make 24 bytes.
    char text[32];
    ImGui::TableSetColumnIndex(1);
    std::snprintf(text, sizeof(text), "%d/%d", e.players, e.max_players);
    centred_cell_text(text, rui::lobby_col(rui::lobby_theme().text));
    ImGui::TableSetColumnIndex(2);
    // Spectators must be allowed and also have at least one place. Allowed with a maximum of 0
    // shows "No" rather than "0/0".
    if (e.spectators_allowed && e.max_spectators > 0) {
        std::snprintf(text, sizeof(text), "%d/%d", e.spectators, e.max_spectators);
        centred_cell_text(text, rui::lobby_col(rui::lobby_theme().text));
    } else {
        centred_cell_text("No", rui::lobby_col(rui::lobby_theme().text_muted));
    }
    ImGui::TableSetColumnIndex(3);
    // A negative latency means there is no measurement and shows a dash. An estimate of 45 shows
    // as "~45 ms" in the muted colour, and a measured 45 as "45 ms" in the normal one.
    if (e.latency_ms < 0) {
        centred_cell_text("\xE2\x80\x94", rui::lobby_col(rui::lobby_theme().text_muted));
    } else if (e.latency_estimated) {
        std::snprintf(text, sizeof(text), "~%d ms", e.latency_ms);
        centred_cell_text(text, rui::lobby_col(rui::lobby_theme().text_muted));
    } else {
        std::snprintf(text, sizeof(text), "%d ms", e.latency_ms);
        centred_cell_text(text, rui::lobby_col(rui::lobby_theme().text));
    }
    ImGui::TableSetColumnIndex(4);
    const float cell = ImGui::GetContentRegionAvail().x;
    // Centres the button in both directions. In a cell 80 wide it moves right by (80 - 64) / 2 =
    // 8, and in the 32-high row it moves down by (32 - 24) / 2 = 4.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (cell - kJoinWidth) * 0.5f);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - kJoinHeight) * 0.5f);
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    // The default padding could push the label off centre in so low a button. With a text height
    // of 16 the vertical padding becomes (24 - 16) / 2 = 4.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x,
                               (kJoinHeight - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::BeginDisabled(!disc_ok);
    if (rui::ui_button("Join", ImVec2(kJoinWidth, kJoinHeight))) {
        m->selected_lobby = index;
        m->netplay_status[0] = '\0';
        if (launcher_model_netplay_disc_ok(m))
            np_join_selected(m);
        else
            rui::lobby_set_status(m, m->disc_message[0]
                                         ? m->disc_message
                                         : "Mount the supported .cue dump before joining.");
    }
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// Hands the block list and the list mode to the back end before asking for the count, so the rows
// are read with both already set.
void draw_lobby_list(LauncherModel* m, const NpTable& net) {
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link), "LOBBIES");
    if (m->netplay_status[0])
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), m->netplay_status);
    ImGui::Spacing();
    push_blocks(net);
    // Repeated on each draw, so the back end follows browse_mode without the cards having to tell
    // it.
    net.tell(net->set_list_mode, m->browse_mode == kBrowseLan ? kBrowseLan : kBrowseOnline);
    const int32_t count = net.ask(net->lobby_count);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
    const ImGuiTableFlags flags =
        ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, kPlayersColumn);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, kSpectatorsColumn);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, kLatencyColumn);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, kJoinColumn);
        rui::ui_table_headers();
        // A zero or negative count gives one placeholder row, and the loop below then does not
        // run.
        if (count <= 0) {
            ImGui::TableNextRow(0, kRowHeight);
            ImGui::TableSetColumnIndex(0);
            centred_cell_text("No lobbies yet - host one.",
                              rui::lobby_col(rui::lobby_theme().text));
        }
        for (int32_t i = 0; i < count; ++i) {
            LobbyListEntry e;
            // An entry that cannot be read is skipped for this frame. The later rows keep their
            // own back-end index, so joining one of them still picks the right lobby.
            if (!net.get(net->get_lobby, i, &e)) continue;
            // Ends each fixed-size field at its last byte, so text that fills the whole field is
            // cut there and cannot be read past its end.
            e.id[sizeof(e.id) - 1] = '\0';
            e.name[sizeof(e.name) - 1] = '\0';
            e.country[sizeof(e.country) - 1] = '\0';
            lobby_row(m, i, e);
        }
        ImGui::EndTable();
    }
    // Stands outside the if because the style was pushed before BeginTable: the pop is due even
    // when the table is not drawn, whereas EndTable is allowed only when BeginTable returned true.
    ImGui::PopStyleVar();
}

// Lists the players the back end reports, leaving out blocked ones. The player's own row is marked
// and gets no player menu.
void draw_online_players(LauncherModel* m, const NpTable& net) {
    const int32_t count = net.ask(net->online_count);
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link), "PLAYERS ONLINE");
    ImGui::SameLine();
    char text[32];
    // The number is the back end's count before blocked players are dropped, so it can be higher
    // than the number of rows. A negative count shows as 0.
    std::snprintf(text, sizeof(text), "%d", std::max(count, 0));
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), text);
    if (ImGui::IsItemHovered()) rui::ui_tooltip("Players on the lobby server for this game.");
    ImGui::Spacing();
    if (count <= 0) {
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             "Nobody else is online for this game.");
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(12.0f, 3.0f));
    if (ImGui::BeginTable("netplay_online_table", 2,
                          ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, kWhereColumn);
        rui::ui_table_headers();
        for (int32_t i = 0; i < count; ++i) {
            LobbyOnlinePlayer p;
            if (!net.get(net->get_online_player, i, &p)) continue;
            const std::string account = field_text(p.account);
            // The is_you test comes first, so the player's own row stays even if that account is
            // on the block list.
            if (!p.is_you && recomp_moderation_is_blocked(account.c_str())) continue;
            const std::string name = p.name[0] ? field_text(p.name) : "Player";
            ImGui::PushID(i);
            ImGui::TableNextRow(0, kOnlineRowHeight);
            ImGui::TableSetColumnIndex(0);
            np_draw_country_flag(field_text(p.country).c_str());
            if (p.is_you) {
                rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link),
                                     rui::lobby_shown(name.c_str()).c_str());
                ImGui::SameLine();
                rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "(you)");
            } else {
                rui::ui_text(rui::lobby_shown(name.c_str()).c_str());
                np_player_menu(m, account.c_str(), name.c_str(), nullptr);
                // Ignored players stay in the list with a mark; only blocked ones disappear from
                // it.
                if (recomp_moderation_is_ignored(account.c_str())) {
                    ImGui::SameLine();
                    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                                         "(ignored)");
                }
            }
            ImGui::TableSetColumnIndex(1);
            // Hosting wins when both flags are set. The hover test below refers to the text drawn
            // last, so the lobby name appears over either word.
            if (p.in_lobby || p.hosting) {
                if (p.hosting)
                    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().good), "Hosting");
                else
                    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text), "In lobby");
                if (ImGui::IsItemHovered())
                    rui::ui_tooltip(rui::lobby_shown(field_text(p.lobby_name).c_str()).c_str());
            } else {
                rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Browsing");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Once per process: the saved network settings, the back end's two start-up switches and the
// local addresses.
void first_frame_setup(LauncherModel* m, const NpTable& net) {
    if (s_browser.settings_loaded) return;
    // Set before the work, so a failed load is not tried again on each frame.
    s_browser.settings_loaded = true;
    // The saved address is passed on only if the load succeeded and it is not empty; otherwise the
    // back end keeps the server it already has.
    if (np_load_network_settings(m) && m->lobby_url_edit[0])
        net.tell_text(net->set_lobby_server, m->lobby_url_edit);
    net.tell(net->enable_feature_a, 1);
    net.tell(net->enable_feature_b, 1);
    np_refresh_host_ip(m);
}

// Opens the name dialog once for a player with neither an account name nor a nickname. The account
// name counts only while signed in.
void prompt_name(LauncherModel* m, const NpTable& net) {
    const SignIn s = sign_in(net);
    const std::string account =
        s.state == kSignedIn ? net.text(net->account_name, kLauncherNicknameBytes - 1) : "";
    if (!account.empty() || m->nickname_display[0] || m->player_name_open ||
        m->player_name_prompted)
        return;
    // Records that the question was asked, so closing the dialog without a name does not bring it
    // back on the next frame.
    m->player_name_prompted = 1;
    rui::copy_field(m->name_edit, account.empty() ? field_text(m->nickname_display) : account);
    m->player_name_error[0] = '\0';
    m->player_name_open = 1;
}

// The automatch control's state for the footer.
struct Automatch {
    bool enabled = false;
    bool queued = false;
    int32_t waiting = 0;
    std::string label;
    const char* tip = "";
};

// Reads the automatch state and picks the label, the tooltip and whether the control can be
// clicked. Both footers use the result, so they cannot disagree.
Automatch automatch(const NpTable& net) {
    Automatch a;
    // Both a missing slot and a zero answer make automatch unavailable. The tooltips below keep
    // the two apart: the first concerns the build, the second the server.
    const bool available = net->automatch_available && net.ask(net->automatch_available) != 0;
    const int32_t state = net.ask(net->automatch_state);
    a.queued = state == kAutomatchQueued;
    a.waiting = net.ask(net->automatch_info);
    // Shown beside "Queued" as minutes and seconds: 125 gives 125 / 60 = 2 and 125 % 60 = 5,
    // printed as "2:05".
    const int32_t seconds = net.ask(net->automatch_cooldown);
    char label[kLabelBytes];
    if (a.queued)
        std::snprintf(label, sizeof(label), "\xE2\x9A\xA1 %s %d:%02d", launcher_i18n_text("Queued"),
                      seconds / 60, seconds % 60);
    else
        std::snprintf(label, sizeof(label), "\xE2\x9A\xA1 %s", launcher_i18n_text("Automatch"));
    a.label = rui::lobby_shown(label, kLabelBytes);
    // An open offer disables the control in both states, and its tooltip takes precedence over the
    // queue texts.
    const bool offered = state == kAutomatchOffered || state == kAutomatchWaiting;
    if (!net->automatch_available)
        a.tip = "This build has no automatch support yet";
    else if (!available)
        a.tip = "This lobby server does not offer automatch";
    else if (offered)
        a.tip = "Answer the match offer to continue";
    else if (a.queued)
        a.tip = a.waiting > 0 ? "Others are waiting in this queue - click to leave"
                              : "Nobody else is waiting yet - click to leave";
    else
        a.tip = "Queue for a match against anyone else waiting";
    // Being queued does not disable the control, because the same click is how the player leaves
    // the queue.
    a.enabled = available && !offered;
    return a;
}

// Fills the edit field from the server the back end uses now, so text left over from an abandoned
// edit does not show up again.
void open_network_settings(LauncherModel* m, const NpTable& net) {
    rui::copy_field(m->lobby_url_edit, net.text(net->lobby_server_text, kUrlChars));
    m->network_dialog_open = 1;
}

// The same actions as the wide footer, gathered in a popup. It needs the same rule for the last
// entry: Join Direct on LAN, automatch online.
void narrow_footer(LauncherModel* m, const NpTable& net, const Automatch& a, float x, float b) {
    ImGui::SetCursorScreenPos(ImVec2(x, b));
    if (rui::ui_button(launcher_i18n_text("Actions##np_footer"),
                       ImVec2(kActionsWidth, kFooterHeight)))
        ImGui::OpenPopup("##netplay_footer_menu");
    // BeginPopup is called on each frame, not only on the click, because the popup has to be
    // submitted again for as long as it is open. EndPopup is due only when it returned true.
    if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
    ImGui::BeginChild("##np_footer_scroll", ImVec2(kFooterMenuWidth, kFooterMenuHeight));
    if (rui::ui_selectable(launcher_i18n_text("Host Lobby"), false)) footer_host_lobby(m);
    if (rui::ui_selectable(launcher_i18n_text("Network Settings"), false))
        open_network_settings(m, net);
    if (rui::ui_selectable(launcher_i18n_text("Refresh"), false)) np_refresh_lobby_list(m);
    if (ImGui::IsItemHovered()) rui::ui_tooltip(kRefreshTip);
    if (m->browse_mode == kBrowseLan) {
        if (rui::ui_selectable(launcher_i18n_text("Join Direct"), false)) m->join_direct_open = 1;
    } else {
        ImGui::BeginDisabled(!a.enabled);
        if (rui::ui_data_selectable(a.label.c_str(), false)) footer_join_queue(m);
        ImGui::EndDisabled();
        // A disabled item normally does not count as hovered. The flag is needed here because the
        // tooltip is what explains why automatch cannot be used.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) rui::ui_tooltip(a.tip);
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

// Places each button at a fixed offset from the left edge of the band, except the last one, which
// is aligned to the right edge.
void wide_footer(LauncherModel* m, const NpTable& net, const Automatch& a,
                 const rui::FooterBand& band) {
    const float x = band.x, b = band.baseline;
    ImGui::SetCursorScreenPos(ImVec2(x, b));
    if (rui::neon_cta("##np_host", launcher_i18n_text("Host Lobby"),
                      ImVec2(kHostWidth, kFooterHeight), true, false))
        footer_host_lobby(m);
    ImGui::SetCursorScreenPos(ImVec2(x + kSettingsX, b));
    if (rui::ui_button(launcher_i18n_text("Network Settings"),
                       ImVec2(kSettingsWidth, kFooterHeight)))
        open_network_settings(m, net);
    ImGui::SetCursorScreenPos(ImVec2(x + kRefreshX, b));
    if (rui::ui_button(launcher_i18n_text("Refresh"), ImVec2(kRefreshWidth, kFooterHeight)))
        np_refresh_lobby_list(m);
    if (ImGui::IsItemHovered()) rui::ui_tooltip(kRefreshTip);
    const float right = x + band.width - kRightWidth;
    ImGui::SetCursorScreenPos(ImVec2(right, b));
    // On LAN the right-hand place holds Join Direct. The return also skips the line about waiting
    // players, which belongs to automatch.
    if (m->browse_mode == kBrowseLan) {
        if (rui::ui_button(launcher_i18n_text("Join Direct"), ImVec2(kRightWidth, kFooterHeight)))
            m->join_direct_open = 1;
        return;
    }
    if (rui::neon_cta("##np_automatch", a.label.c_str(), ImVec2(kRightWidth, kFooterHeight),
                      a.enabled, false))
        footer_join_queue(m);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) rui::ui_tooltip(a.tip);
    if (!a.queued) return;
    char text[32];
    std::snprintf(text, sizeof(text), "%d waiting", a.waiting);
    const float tw = ImGui::CalcTextSize(text).x;
    // Centres the count under the automatch button: a text 70 wide starts (190 - 70) / 2 = 60 from
    // the button's left edge and 2 below its bottom.
    ImGui::SetCursorScreenPos(
        ImVec2(right + (kRightWidth - tw) * 0.5f, b + kFooterHeight + kWaitingGap));
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), text);
}

} // namespace

// Shows the two ways to play and, under them, the state of the sign-in. A click only sets the
// model and the view; the list itself is fetched when the browser is drawn.
void draw_netplay_mode(LauncherModel* m, const LauncherTheme*) {
    if (!usable(m)) return;
    np_view_size_combo(m);
    const NpTable net(m->netplay);
    net.tell(net->pump);
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link), "NETPLAY");
    ImGui::Spacing();
    const float avail = ImGui::GetContentRegionAvail().x;
    rui::lobby_wrapped("How do you want to play? You can change this any time by coming back here.",
                       rui::lobby_theme().text_muted, std::min(kIntroWrap, avail));
    // ImGui adds the item spacing after the dummy, so it is taken off here. With a spacing of 8
    // the dummy is 10 high and the cursor moves down by exactly 18.
    ImGui::Dummy(ImVec2(0.0f, kIntroGap - ImGui::GetStyle().ItemSpacing.y));
    const float width = avail > kWideCards ? kCardWidth : (avail - kCardSpan) * 0.5f;
    // Remembered so that the second card can be put beside the first, and the sign-in line under
    // both, whatever the cards do to the cursor.
    const ImVec2 c = ImGui::GetCursorPos();
    if (np_mode_card("lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they "
                     "give you. No account, no lobby server.",
                     width, false)) {
        m->browse_mode = kBrowseLan;
        m->lobby_list_fetched = 0;
        // LAN needs no connection message, so whatever an earlier online visit left in the status
        // line is removed.
        m->netplay_status[0] = '\0';
        launcher_model_set_view(m, kViewNetplay);
    }
    const SignIn s = sign_in(net);
    const bool checking = s.offered && s.state == kSignInChecking;
    // Starts the timer on the first frame of a check. When the check ends the next line clears it,
    // so a later check gets its full five seconds.
    if (checking && s_browser.quiet_signin_since == 0.0) s_browser.quiet_signin_since = now();
    if (!checking) s_browser.quiet_signin_since = 0.0;
    const bool quiet = checking && now() - s_browser.quiet_signin_since < kQuietSignInSeconds;
    const char* text = quiet       ? kChecking
                       : s.offered ? kDiscordText
                                   : "Find players on the lobby server. This server does not "
                                     "offer sign-in, so you will play as a guest.";
    ImGui::SetCursorPos(ImVec2(c.x + width + kCardGap, c.y));
    ImGui::BeginDisabled(quiet);
    const bool online = np_mode_card("online", "Online Netplay", text, width, true);
    ImGui::EndDisabled();
    if (online) {
        // Without sign-in on the server, or with it already done, the player goes straight to the
        // online list. In the remaining cases, including a check that has run past its quiet time,
        // the view changes to kViewNetplayRoom.
        if (!s.offered || s.state == kSignedIn)
            open_online(m);
        else
            launcher_model_set_view(m, kViewNetplayRoom);
    }
    ImGui::SetCursorPos(ImVec2(c.x, c.y + kCardBlock));
    if (s.offered && s.state == kSignedIn) {
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Signed in as");
        ImGui::Dummy(ImVec2(0.0f, kSignedInGap - ImGui::GetStyle().ItemSpacing.y));
        const std::string name = net.text(net->account_name, kSignInTextChars);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().good),
                             rui::lobby_shown(name.c_str()).c_str());
    } else if (checking) {
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             quiet ? kChecking
                                   : "Still checking your saved sign-in \xE2\x80\x94 you can "
                                     "continue as a guest.");
    } else if (s.offered && s.state == kSignInFailed) {
        const std::string error = net.text(net->sign_in_error, kSignInTextChars);
        // The 32 extra bytes hold the fixed part: 13 for "Not signed in", 5 for the spaced dash
        // and 1 for the terminator. With a 255-byte error that makes 274 of 287, and snprintf
        // would cut anything longer.
        char line[kSignInTextChars + 32];
        std::snprintf(line, sizeof(line), "Not signed in%s%s",
                      error.empty() ? "" : " \xE2\x80\x94 ", error.c_str());
        rui::lobby_wrapped(line, rui::lobby_theme().warn, kIntroWrap);
    }
}

// Offers the Discord sign-in and watches its state on each frame. Nothing calls back when the
// browser part is done; the page moves on when a draw finds the state signed in.
void draw_netplay_signin(LauncherModel* m, const LauncherTheme*) {
    if (!usable(m)) return;
    const NpTable net(m->netplay);
    net.tell(net->pump);
    const SignIn s = sign_in(net);
    if (s.state == kSignedIn) {
        m->lobby_list_fetched = 0;
        open_online(m);
        return;
    }
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link), "SIGN IN");
    ImGui::Spacing();
    rui::lobby_wrapped(
        "Signing in with Discord gives you a name that is yours across sessions and devices, "
        "on this server and any other that uses it.",
        rui::lobby_theme().text, kSignInWrap);
    ImGui::Spacing();
    rui::lobby_wrapped(
        "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go "
        "back and pick those to play without signing in.",
        rui::lobby_theme().text_muted, kSignInWrap);
    ImGui::Dummy(ImVec2(0.0f, kSignInGap - ImGui::GetStyle().ItemSpacing.y));
    if (s.state == kSignInChecking) {
        // The wait starts when this page first sees the state, which may be a saved sign-in still
        // being checked and not a press of the button.
        if (s_browser.signin_waiting_since == 0.0) s_browser.signin_waiting_since = now();
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link),
                             "Waiting for Discord\xE2\x80\xA6");
        rui::lobby_wrapped(
            "Finish signing in on the page that opened in your browser. This screen will "
            "move on by itself.",
            rui::lobby_theme().text_muted, kSignInWrap);
        // The retry part appears once more than ten seconds have passed, so it does not compete
        // with a browser page that is just opening.
        if (now() - s_browser.signin_waiting_since > kSignInRetrySeconds) {
            ImGui::Spacing();
            rui::ui_text_wrapped("Still waiting. If the browser never opened, or you closed the "
                                 "page, start again:",
                                 kSignInWrap);
            if (rui::ui_button("Retry Discord Sign In", ImVec2(kSignInButtonWidth, kRetryHeight))) {
                // Restarting the timer hides the retry part for another ten seconds and gives the
                // new attempt the same time as the first.
                s_browser.signin_waiting_since = now();
                net.ask(net->begin_sign_in);
            }
        }
    } else {
        // Not waiting any more, whether nothing was started or the attempt failed, so the next
        // attempt counts from its own start.
        s_browser.signin_waiting_since = 0.0;
        if (rui::ui_button("Sign in with Discord", ImVec2(kSignInButtonWidth, kSignInHeight)))
            net.ask(net->begin_sign_in);
        if (s.state == kSignInFailed) {
            const std::string error = net.text(net->sign_in_error, kSignInTextChars);
            if (!error.empty())
                rui::lobby_wrapped(error.c_str(), rui::lobby_theme().warn, kSignInWrap);
        }
    }
    ImGui::Dummy(ImVec2(0.0f, kBackGap - ImGui::GetStyle().ItemSpacing.y));
    if (rui::ui_button("Back", ImVec2(kBackWidth, kBackHeight)))
        launcher_model_set_view(m, kViewNetplayJoin);
}

// Order matters here: the saved server is set before the first refresh, and the back end is pumped
// before its errors, launch state and connection are read, so those reflect the current frame.
void draw_netplay_browser(LauncherModel* m, const LauncherTheme*) {
    if (!usable(m)) return;
    np_view_size_combo(m);
    const NpTable net(m->netplay);
    first_frame_setup(m, net);
    prompt_name(m, net);
    // The flag is zero after either card was chosen, which makes this the one place where a new
    // choice turns into a request for the list.
    if (!m->lobby_list_fetched) np_refresh_lobby_list(m);
    net.tell(net->pump);
    np_ingest_last_error(m, m->netplay);
    // Checked on each draw, so a match that becomes ready while the player is still on the list is
    // launched from here.
    if (net.ask(net->launch_ready)) np_try_launch(m);
    const bool connected = net.ask(net->is_connected) != 0;
    const bool connecting = net.ask(net->is_connecting) != 0;
    // Only a status that starts with "Connecting" is cleared or replaced here. A message about a
    // failed join, for example, stays visible when the connection comes up or goes down.
    if (connected && begins(m->netplay_status, "Connecting")) m->netplay_status[0] = '\0';
    if (!connected && !connecting && m->lobby_list_fetched &&
        begins(m->netplay_status, "Connecting"))
        rui::lobby_set_status(m, "Could not reach lobby server.");

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool online = m->browse_mode != kBrowseLan;
    // The panel needs both the count and the reader slot as well as enough width. LAN has no such
    // panel.
    const bool side =
        online && net->online_count && net->get_online_player && avail.x >= kSidePanelMinWidth;
    const bool chat = online && net->server_chat_send && net->server_chat_count &&
                      net->server_chat_get && connected;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The gap between list and chat, at least 10 and otherwise two item spacings.
    const float pad = std::max(kChatPadMin, 2.0f * spacing);
    const float list_w = side ? avail.x - kSidePanelWidth - kSidePanelGap : avail.x;
    // With a height of 600 and an item spacing of 8, pad is 16 and the list gets 600 - 230 - 16 -
    // 2 = 352, leaving 2 spare below the chat.
    const float list_h =
        chat && avail.y > kChatMinBody ? avail.y - kChatHeight - pad - 2.0f : avail.y;
    const ImVec2 top = ImGui::GetCursorPos();
    ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h));
    draw_lobby_list(m, net);
    ImGui::EndChild();
    if (chat) {
        // ImGui adds one spacing after the list and one after this dummy, so both are taken off.
        // With a spacing of 4, pad is 10 and the dummy 2 high: 4 + 2 + 4 = 10.
        ImGui::Dummy(ImVec2(0.0f, pad - 2.0f * spacing));
        ImGui::BeginChild("netplay_server_chat", ImVec2(list_w, kChatHeight));
        draw_chat_panel(
            m, LobbyChatSlots{net->server_chat_send, net->server_chat_count, net->server_chat_get},
            ChatPanelTexts{"server_chat", "SERVER CHAT",
                           "Everyone online for this game sees this \xE2\x80\x94 no history, only "
                           "what is said while you are here.",
                           nullptr, "Message everyone playing this game\xE2\x80\xA6",
                           "Server chat is not available right now."},
            ChatPanelState{m->chat_input, sizeof(m->chat_input), &m->chat_stamp, &m->chat_refocus});
        ImGui::EndChild();
    }
    if (side) {
        // Goes back up to the top of the list, since the list and the chat have moved the cursor
        // below them. The panel is as high as the list, not as the list and chat together.
        ImGui::SetCursorPos(ImVec2(top.x + list_w + kSidePanelGap, top.y));
        ImGui::BeginChild("netplay_online", ImVec2(kSidePanelWidth, list_h));
        draw_online_players(m, net);
        ImGui::EndChild();
    }
}

// Reads the automatch state once and hands it to whichever layout fits the band.
void draw_netplay_browser_footer(LauncherModel* m, const LauncherTheme*) {
    if (!usable(m)) return;
    const NpTable net(m->netplay);
    const rui::FooterBand band = rui::draw_footer_band();
    const Automatch a = automatch(net);
    if (band.width < kNarrowFooter)
        narrow_footer(m, net, a, band.x, band.baseline);
    else
        wide_footer(m, net, a, band);
}

namespace rui {

// Stops the timers and forgets the sent block list. It also clears settings_loaded, so the next
// browser draw runs the first-frame setup again.
void netplay_browser_reset_for_test() {
    s_browser = BrowserStatics{};
}

} // namespace rui
