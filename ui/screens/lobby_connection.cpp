/*
 * Runs the netplay pages' actions against the back end's callback table and leaves their results
 * in the launcher model, where status lines, open flags and edit fields are kept. Most entry
 * points first check usable, then wrap the table in NpTable. Browsing leads through
 * np_refresh_lobby_list to np_join_selected and np_joined, hosting through footer_host_lobby, and
 * a settled match through np_try_launch. The address picked by np_refresh_host_ip lives in
 * lobby_status and preferred_ip, which the settings functions save and load.
 */
#include "screens/lobby_connection.h"

#include "launcher/launcher_identify.h"
#include "launcher/launcher_labels.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "launcher/launcher_setup.h"
#include "lobby/lobby_errors.h"
#include "lobby/lobby_network_settings.h"
#include "lobby/lobby_udp.h"
#include "screens/launcher_mod_errors.h"
#include "screens/launcher_mod_slots.h"
#include "screens/lobby_slots.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Error codes are short words; a longer text from the back end is read no further than this.
constexpr size_t kErrorCodeMaxChars = 255;

// N is deduced from the array, so the bound is the field's real size: a char[8] keeps 7 characters
// and the terminator. The "%s" keeps percent signs in the text from being read as a format. A null
// pointer must not be passed, as it would be turned into a std::string.
template <size_t N> void set_text(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

using rui::field_text;
using rui::NpTable;

// Compared with the model's browse_mode and also sent to set_list_mode, so the value has to mean
// LAN in both places.
constexpr int32_t kBrowseLan = 1;
constexpr int32_t kAutomatchQueued = 1;
constexpr int32_t kJoinNoLobby = -3;
constexpr int32_t kAccountSignedIn = 2;
constexpr size_t kAccountNameChars = 63;
constexpr size_t kMessageChars = 159;
constexpr size_t kGuestBindBytes = 32;
constexpr const char* kLanPrefix = "lan:";
constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";

// Has to hold before an NpTable is built from m->netplay.
bool usable(const LauncherModel* m) {
    return m && m->netplay_enabled && m->netplay;
}

// Searching backwards from position 0 can match at the start alone, which makes this a prefix
// test.
bool lan_id(const std::string& id) {
    return id.rfind(kLanPrefix, 0) == 0;
}

// The signed-in account's name; empty when not signed in.
std::string account_name(const NpTable& net) {
    // footer_host_lobby takes the empty result as the sign that it needs a nickname instead.
    if (net.ask(net->account_state) != kAccountSignedIn) return {};
    return net.text(net->account_name, kAccountNameChars);
}

} // namespace

void np_ingest_last_error(LauncherModel* m, const RecompLauncherCNetplayCallbacks* net) {
    if (!m || !net || !net->last_error) return;
    void* data = net->back_end_data;
    const char* raw = net->last_error(data);
    if (!raw || !raw[0]) return;
    // The code is copied before the back end is called again, so the later calls cannot change it
    // under the lookup.
    const std::string code(raw, strnlen(raw, kErrorCodeMaxChars));
    const char* matchmaking = net->matchmaking_message ? net->matchmaking_message(data) : nullptr;
    const LobbyErrorMessage message = lobby_error_message(code, matchmaking);
    switch (message.target) {
    case LobbyErrorTarget::Status:
        set_text(m->netplay_status, message.text);
        break;
    case LobbyErrorTarget::PlayerName:
        // The rejected name is dropped everywhere it is kept, so it is not sent again at PLAY.
        set_text(m->player_name_error, message.text);
        m->nickname_display[0] = '\0';
        m->settings.nickname[0] = '\0';
        m->player_name_open = 1;
        break;
    case LobbyErrorTarget::LobbyName:
        set_text(m->host_error, message.text);
        m->host_dialog_open = 1;
        break;
    case LobbyErrorTarget::Relay: {
        // Without the callback the relay text is chosen as if there were no peer.
        const int32_t has_peer = net->relay_has_peer ? net->relay_has_peer(data) : 0;
        const char* text = launcher_model_relay_error_text(code.c_str(), has_peer);
        // The status line's size cuts the longer relay texts.
        set_text(m->netplay_status, text ? text : "");
        break;
    }
    }
    // Cleared last, after the code, the matchmaking message and the peer state have been read. An
    // error left in place would be applied again on the next frame and reopen its dialog.
    if (net->clear_error) net->clear_error(data);
}

void np_refresh_host_ip(LauncherModel* m) {
    if (!usable(m)) return;
    const NpTable net(m->netplay);
    m->local_address_count = 0;
    // A repeated address is dropped and the first label stays. The lambda has no bound check of
    // its own: the loop below adds at most one entry per pass and has kLauncherLocalAddresses
    // passes, and the fallback runs on an empty list.
    const auto add = [m](const std::string& address, const std::string& label) {
        for (int32_t i = 0; i < m->local_address_count; ++i)
            if (address == m->local_addresses[i].address) return;
        LauncherLocalAddress& entry = m->local_addresses[m->local_address_count++];
        rui::copy_field(entry.address, address);
        rui::copy_field(entry.adapter, label);
    };
    for (int32_t i = 0; i < static_cast<int32_t>(kLauncherLocalAddresses); ++i) {
        LobbyAddressEntry entry;
        // The first index that yields nothing ends the listing, while an entry with an empty
        // address is merely skipped.
        if (!net.get(net->get_local_address, i, &entry)) break;
        const std::string address = field_text(entry.address);
        if (!address.empty()) add(address, field_text(entry.label));
    }
    if (m->local_address_count == 0) {
        const std::string primary =
            net.filled_text(net->primary_local_address, sizeof(LauncherLocalAddress::address));
        if (!primary.empty()) add(primary, "Local network");
    }
    // preferred_ip is left as it was, so a later refresh can still find the wanted address once it
    // is back.
    if (m->local_address_count == 0) {
        set_text(m->lobby_status, "Unavailable");
        return;
    }
    // Copied before both fields are overwritten below. When the text matches no entry, such as
    // "Unavailable" from an earlier refresh, pick stays 0 and the first address is taken.
    const std::string wanted = m->preferred_ip[0] ? m->preferred_ip : m->lobby_status;
    int32_t pick = 0;
    for (int32_t i = 0; i < m->local_address_count; ++i)
        if (wanted == m->local_addresses[i].address) pick = i;
    set_text(m->lobby_status, m->local_addresses[pick].address);
    set_text(m->preferred_ip, m->local_addresses[pick].address);
}

// The name is sent before the connection is started. The connected state is sampled before that
// too, so the call that starts connecting also shows the connecting text; when already connected,
// the status line is left alone.
void np_connect_and_list(LauncherModel* m) {
    if (!usable(m)) return;
    const NpTable net(m->netplay);
    if (m->nickname_display[0]) net.tell_text(net->set_player_name, m->nickname_display);
    const bool connected = net.ask(net->is_connected) != 0;
    if (!connected && !net.ask(net->is_connecting)) net.tell(net->connect);
    net.tell(net->refresh_lobby_list);
    m->lobby_list_fetched = 1;
    if (!connected) set_text(m->netplay_status, kConnecting);
}

void np_refresh_lobby_list(LauncherModel* m) {
    if (!usable(m)) return;
    const NpTable net(m->netplay);
    if (m->browse_mode == kBrowseLan) {
        net.tell(net->set_list_mode, kBrowseLan);
        net.tell(net->refresh_lobby_list);
        m->lobby_list_fetched = 1;
        m->netplay_status[0] = '\0';
    } else {
        np_connect_and_list(m);
    }
    // The selection is an index into the list, so after a refresh the old number could point at a
    // different lobby.
    m->selected_lobby = -1;
}

void np_join_selected(LauncherModel* m) {
    if (!usable(m)) return;
    const NpTable net(m->netplay);
    if (m->selected_lobby < 0) {
        set_text(m->netplay_status, "Select a lobby from the server list.");
        return;
    }
    LobbyListEntry entry;
    if (!net.get(net->get_lobby, m->selected_lobby, &entry)) {
        set_text(m->netplay_status, "Selected lobby is no longer available.");
        return;
    }
    // The id is terminated here because it is passed on to join_lobby and read as text in
    // np_joined.
    entry.id[sizeof(entry.id) - 1] = '\0';
    // A locked lobby is not joined here; the prompt opens with an empty password, and no UDP port
    // is prepared yet.
    if (entry.locked) {
        m->join_password[0] = '\0';
        m->join_dialog_open = 1;
        return;
    }
    // Zero means the buffer now holds the bind text, which is handed to join_lobby below.
    char bind[kGuestBindBytes] = {};
    if (launcher_udp_prepare_guest_bind(bind, sizeof(bind)) != 0) {
        set_text(m->netplay_status, "No free UDP port near 7778. Try again.");
        return;
    }
    if (!net->join_lobby) return;
    const auto join =
        reinterpret_cast<int32_t (*)(void*, const LobbyListEntry*, const char*, const char*)>(
            net->join_lobby);
    const int32_t rc = join(net->back_end_data, &entry, "", bind);
    // Tested before the general failure, because -3 is nonzero as well and would otherwise get the
    // less helpful message.
    if (rc == kJoinNoLobby) {
        set_text(m->netplay_status, "No LAN/Direct IP lobby at that address. If the host is "
                                    "online, join from the server list.");
        return;
    }
    if (rc != 0) {
        set_text(m->netplay_status, "Could not join lobby.");
        return;
    }
    np_joined(m, entry);
}

// An id "lan:HOST" sets both LAN flags and leaves "HOST" as the endpoint; any other id clears the
// flags and the endpoint. A max_players of 0 or 1 is taken as no usable size, and the model's own
// room maximum is used.
void np_joined(LauncherModel* m, const LobbyListEntry& entry) {
    const std::string id = field_text(entry.id);
    const bool lan = lan_id(id);
    m->lan_lobby = lan;
    m->in_lobby = lan;
    set_text(m->lobby_endpoint, lan ? id.substr(std::strlen(kLanPrefix)) : std::string());
    m->room_players =
        entry.max_players > 1 ? entry.max_players : launcher_model_netplay_room_max_players(m, lan);
    m->netplay_status[0] = '\0';
}

void footer_host_lobby(LauncherModel* m) {
    if (!usable(m)) return;
    const NpTable net(m->netplay);
    // The disc and name checks come first, so a refusal leaves the connection, the address list
    // and the host dialog untouched.
    if (!launcher_model_netplay_disc_ok(m)) {
        set_text(m->netplay_status, m->disc_message[0]
                                        ? m->disc_message
                                        : "Mount the supported .cue dump before hosting.");
        return;
    }
    const std::string account = account_name(net);
    // Either a signed-in account or a nickname is enough. Here account is empty, so the name
    // dialog opens with a blank field.
    if (account.empty() && !m->nickname_display[0]) {
        set_text(m->name_edit, account);
        m->player_name_error[0] = '\0';
        m->player_name_open = 1;
        return;
    }
    m->lan_lobby = m->browse_mode == kBrowseLan;
    // Calls the online half directly, which keeps the browser's selection; LAN hosting needs no
    // server connection.
    if (!m->lan_lobby) np_connect_and_list(m);
    np_refresh_host_ip(m);
    // A name already present is kept. Otherwise the account name wins over the nickname, so "Ann"
    // gives "Ann's Lobby", cut to the buffer if too long.
    if (!m->lobby_name[0]) {
        char name[kLauncherLobbyNameBytes];
        std::snprintf(name, sizeof(name), "%s's Lobby",
                      account.empty() ? m->nickname_display : account.c_str());
        set_text(m->lobby_name, name);
    }
    m->lobby_password[0] = '\0';
    m->host_dialog_open = 1;
}

void footer_join_queue(LauncherModel* m) {
    if (!usable(m)) return;
    const NpTable net(m->netplay);
    // Queued is tested first, so a second press leaves the queue even when several queues exist.
    if (net.ask(net->automatch_state) == kAutomatchQueued) {
        net.tell(net->leave_automatch);
        return;
    }
    // A count of 0 also falls through to the join, whose failure message then reaches the status
    // line.
    if (net.ask(net->automatch_queue_count) > 1) {
        m->queue_picker_open = 1;
        return;
    }
    np_join_queue(m, "");
}

void np_join_queue(LauncherModel* m, const char* queue_id) {
    const NpTable net(m->netplay);
    // Zero is success and wipes any older message.
    if (net.ask_text(net->join_automatch, queue_id, 1) == 0) {
        m->netplay_status[0] = '\0';
        return;
    }
    const std::string message = net.text(net->matchmaking_message, kMessageChars);
    set_text(m->netplay_status,
             message.empty() ? std::string("Could not join the automatch queue.") : message);
}

void np_try_launch(LauncherModel* m) {
    if (!usable(m)) return;
    const NpTable net(m->netplay);
    RecompLauncherCNetplayLaunch launch{};
    // Returns quietly until the back end reports a ready record, so it can be called repeatedly
    // while waiting.
    if (!net->get_launch || !net->get_launch(net->back_end_data, &launch) || !launch.ready) return;
    if (!launcher_model_can_launch(m)) {
        const char* word = m->media_word && m->media_word[0] ? m->media_word : "ROM";
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", word);
        char text[kLauncherStatusLineBytes];
        std::snprintf(text, sizeof(text), "Cannot start: select your %s first.", word);
        set_text(m->netplay_status, text);
        if (net->launch_taken) net->launch_taken(net->back_end_data);
        return;
    }
    const RecompLauncherCModProvider* provider = rui::mod_provider_of(m);
    // A provider without commit_netplay is passed over; a return of 0 means the mods were not
    // applied, and the launch stops.
    if (provider && provider->commit_netplay &&
        provider->commit_netplay(provider->context, launcher_model_effective_rom_path(m)) == 0) {
        // Runs before mod_notice is read for the reason; an empty notice gets the general text.
        mod_note_error(m);
        const std::string reason = m->mod_notice[0]
                                       ? std::string(m->mod_notice)
                                       : "this lobby's mods could not be applied on this machine.";
        const std::string text = "Cannot start: " + reason;
        set_text(m->netplay_status, text);
        return;
    }
    // The record is stored before launch_result is set, so the result never announces a launch
    // whose settings are missing.
    m->settings.netplay_launch = launch;
    if (net->launch_taken) net->launch_taken(net->back_end_data);
    m->launch_result = 1;
}

void np_save_network_settings(const LauncherModel* m) {
    LobbyNetworkSettings settings;
    settings.lobby_url = m->lobby_url_edit;
    // The same fallback as in np_refresh_host_ip: the shown address stands in when no preference
    // is set.
    settings.preferred_ip = m->preferred_ip[0] ? m->preferred_ip : m->lobby_status;
    settings.preferred_port = m->host_port_text;
    // The error_code form reports a failed lookup without throwing, and nothing is written then.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::current_path(ec);
    if (!ec) lobby_network_settings_write(base, settings);
}

bool np_load_network_settings(LauncherModel* m) {
    LobbyNetworkSettings settings;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::current_path(ec);
    if (ec || !lobby_network_settings_read(base, settings)) return false;
    // Empty entries leave the model's present values alone, so a partly filled file still returns
    // true.
    if (!settings.lobby_url.empty()) set_text(m->lobby_url_edit, settings.lobby_url);
    if (!settings.preferred_ip.empty()) {
        // Both fields are set so that the next np_refresh_host_ip looks for this address.
        set_text(m->lobby_status, settings.preferred_ip);
        set_text(m->preferred_ip, settings.preferred_ip);
    }
    if (!settings.preferred_port.empty()) set_text(m->host_port_text, settings.preferred_port);
    return true;
}
