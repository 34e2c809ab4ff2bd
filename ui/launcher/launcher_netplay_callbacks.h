// The netplay back end's callback table, as the launcher and its lobby screens see it. Every
// operation is called with back_end_data first. Only the operations the hand-off and the model call
// carry their full types here; the lobby screens type the rest when they call them. The program
// itself supplies no table: a netplay front end's build does.
#pragma once

#include "config/config_launcher_records.h"

#include <cstddef>
#include <cstdint>

// One slot the launcher never calls, kept for its place in the layout.
using LauncherNetplaySlot = const void*;

struct RecompLauncherCNetplayCallbacks {
    void* back_end_data;
    LauncherNetplaySlot lobby_server_text;
    LauncherNetplaySlot set_lobby_server;
    LauncherNetplaySlot connect;
    LauncherNetplaySlot is_connected;
    LauncherNetplaySlot pump;
    LauncherNetplaySlot set_player_name;
    const char* (*default_player_name)(void* data);
    LauncherNetplaySlot refresh_lobby_list;
    LauncherNetplaySlot lobby_count;
    LauncherNetplaySlot get_lobby;
    LauncherNetplaySlot primary_local_address;
    LauncherNetplaySlot public_address;
    LauncherNetplaySlot host_lobby;
    LauncherNetplaySlot join_lobby;
    LauncherNetplaySlot leave_lobby;
    LauncherNetplaySlot in_lobby;
    LauncherNetplaySlot is_host;
    LauncherNetplaySlot member_count;
    LauncherNetplaySlot get_member;
    LauncherNetplaySlot move_member;
    LauncherNetplaySlot unused_21;
    LauncherNetplaySlot unused_22;
    LauncherNetplaySlot set_mods_ready;
    LauncherNetplaySlot request_start;
    LauncherNetplaySlot launch_ready;
    void (*launch_taken)(void* data);
    int32_t (*get_launch)(void* data, RecompLauncherCNetplayLaunch* out);
    LauncherNetplaySlot get_local_address;
    LauncherNetplaySlot kick;
    const char* (*last_error)(void* data);
    void (*clear_error)(void* data);
    LauncherNetplaySlot get_input_delay;
    LauncherNetplaySlot set_input_delay;
    LauncherNetplaySlot get_route_flag_a;
    LauncherNetplaySlot unused_35;
    LauncherNetplaySlot room_size;
    LauncherNetplaySlot get_route_flag_b;
    LauncherNetplaySlot unused_38;
    LauncherNetplaySlot rollback_enabled;
    LauncherNetplaySlot set_rollback;
    LauncherNetplaySlot get_prediction;
    LauncherNetplaySlot set_prediction;
    LauncherNetplaySlot get_multitap_analog;
    LauncherNetplaySlot set_multitap_analog;
    LauncherNetplaySlot is_connecting;
    LauncherNetplaySlot unused_46;
    LauncherNetplaySlot unused_47;
    LauncherNetplaySlot unused_48;
    LauncherNetplaySlot unused_49;
    LauncherNetplaySlot cancel_downloads;
    LauncherNetplaySlot download_all_progress;
    LauncherNetplaySlot transfer_error;
    LauncherNetplaySlot linked_consoles_offered;
    LauncherNetplaySlot lobby_type;
    LauncherNetplaySlot set_lobby_type;
    LauncherNetplaySlot mods_changed;
    LauncherNetplaySlot plan_count;
    LauncherNetplaySlot get_plan_entry;
    LauncherNetplaySlot missing_mod_count;
    LauncherNetplaySlot download_all;
    LauncherNetplaySlot can_download;
    LauncherNetplaySlot download_entry;
    LauncherNetplaySlot entry_progress;
    LauncherNetplaySlot move_self;
    LauncherNetplaySlot request_swap;
    LauncherNetplaySlot pending_swap;
    LauncherNetplaySlot answer_swap;
    LauncherNetplaySlot swap_status;
    LauncherNetplaySlot ack_swap_status;
    LauncherNetplaySlot spectators_allowed;
    LauncherNetplaySlot set_spectators_allowed;
    LauncherNetplaySlot spectators_enabled;
    LauncherNetplaySlot spectator_capacity;
    LauncherNetplaySlot unused_74;
    LauncherNetplaySlot unused_75;
    LauncherNetplaySlot spectator_base;
    LauncherNetplaySlot set_memory_card_offer;
    LauncherNetplaySlot guest_cards_allowed;
    LauncherNetplaySlot set_guest_cards_allowed;
    LauncherNetplaySlot chat_send;
    LauncherNetplaySlot chat_count;
    LauncherNetplaySlot chat_get;
    LauncherNetplaySlot host_may_spectate;
    LauncherNetplaySlot online_count;
    LauncherNetplaySlot get_online_player;
    LauncherNetplaySlot server_chat_send;
    LauncherNetplaySlot server_chat_count;
    LauncherNetplaySlot server_chat_get;
    LauncherNetplaySlot check_name;
    LauncherNetplaySlot account_available;
    LauncherNetplaySlot begin_sign_in;
    LauncherNetplaySlot account_state;
    const char* (*account_name)(void* data);
    LauncherNetplaySlot account_handle;
    LauncherNetplaySlot sign_in_error;
    LauncherNetplaySlot sign_out;
    LauncherNetplaySlot rename_account;
    LauncherNetplaySlot report_message;
    LauncherNetplaySlot set_blocked_accounts;
    LauncherNetplaySlot set_list_mode;
    LauncherNetplaySlot automatch_available;
    LauncherNetplaySlot automatch_queue_count;
    LauncherNetplaySlot get_automatch_queue;
    LauncherNetplaySlot join_automatch;
    LauncherNetplaySlot leave_automatch;
    LauncherNetplaySlot automatch_state;
    LauncherNetplaySlot automatch_cooldown;
    LauncherNetplaySlot automatch_info;
    LauncherNetplaySlot get_match_opponent;
    LauncherNetplaySlot answer_match;
    const char* (*matchmaking_message)(void* data);
    LauncherNetplaySlot connection_type_count;
    LauncherNetplaySlot connection_type_name;
    LauncherNetplaySlot connection_type;
    LauncherNetplaySlot set_connection_type;
    int32_t (*room_max_players)(void* data);
    LauncherNetplaySlot set_room_size;
    int32_t (*accept_handoff)(void* data, const char* record_text, char* reason,
                              int32_t reason_size);
    LauncherNetplaySlot unused_119;
    LauncherNetplaySlot enable_feature_a;
    LauncherNetplaySlot relay_text;
    LauncherNetplaySlot set_can_launch;
    int32_t (*relay_has_peer)(void* data);
    LauncherNetplaySlot enable_feature_b;
};

inline constexpr size_t kLauncherNetplaySlotCount = 125;
static_assert(sizeof(RecompLauncherCNetplayCallbacks) == kLauncherNetplaySlotCount * sizeof(void*));
static_assert(offsetof(RecompLauncherCNetplayCallbacks, default_player_name) == 0x38);
static_assert(offsetof(RecompLauncherCNetplayCallbacks, launch_taken) == 0xD0);
static_assert(offsetof(RecompLauncherCNetplayCallbacks, get_launch) == 0xD8);
static_assert(offsetof(RecompLauncherCNetplayCallbacks, last_error) == 0xF0);
static_assert(offsetof(RecompLauncherCNetplayCallbacks, account_name) == 0x2E8);
static_assert(offsetof(RecompLauncherCNetplayCallbacks, room_max_players) == 0x3A0);
static_assert(offsetof(RecompLauncherCNetplayCallbacks, accept_handoff) == 0x3B0);

// The records that cross the table. The back end fills them; the launcher zero-fills each one
// before a call and reads every text bounded by its field, since a peer's text may lack its
// terminator. Integers are little-endian 32-bit.

// One room of the lobby list. An id beginning "lan:" is a LAN / Direct IP room whose address
// follows the prefix.
struct LobbyListEntry {
    char id[96];
    char name[96];
    char country[4];
    int32_t kind; // 1: a two-console link lobby
    int32_t players;
    int32_t max_players; // 1 or less: the launcher picks the room size
    int32_t locked;      // a password is required
    int32_t spectators_allowed;
    int32_t spectators;
    int32_t max_spectators;
    int32_t latency_ms; // negative: unknown
    int32_t latency_estimated;
    uint8_t reserved[8];
};
static_assert(sizeof(LobbyListEntry) == 240);
static_assert(offsetof(LobbyListEntry, id) == 0);
static_assert(offsetof(LobbyListEntry, name) == 96);
static_assert(offsetof(LobbyListEntry, country) == 192);
static_assert(offsetof(LobbyListEntry, kind) == 196);
static_assert(offsetof(LobbyListEntry, players) == 200);
static_assert(offsetof(LobbyListEntry, max_players) == 204);
static_assert(offsetof(LobbyListEntry, locked) == 208);
static_assert(offsetof(LobbyListEntry, spectators_allowed) == 212);
static_assert(offsetof(LobbyListEntry, spectators) == 216);
static_assert(offsetof(LobbyListEntry, max_spectators) == 220);
static_assert(offsetof(LobbyListEntry, latency_ms) == 224);
static_assert(offsetof(LobbyListEntry, latency_estimated) == 228);

// One member of the joined lobby; spectator seats follow the player seats.
struct LobbySeat {
    int32_t seat;
    char name[64];
    char account[40]; // empty for signed-out players
    int32_t ready;    // has selected a verified copy of the game
    int32_t host;
    int32_t latency_ms; // negative: unknown
    int32_t self;
    int32_t bios_known;
    int32_t bios_dump;
    int32_t openbios;
    int32_t spectator;
    int32_t can_bring_card;
    int32_t has_card; // in slot 1
    int32_t offers_card;
    char country[4];
    int32_t mods_use_files;
    int32_t mods_missing;
    int32_t files_missing;
    char pending[256]; // package/feature items separated by ";"
};
static_assert(sizeof(LobbySeat) == 424);
static_assert(offsetof(LobbySeat, seat) == 0);
static_assert(offsetof(LobbySeat, name) == 4);
static_assert(offsetof(LobbySeat, account) == 68);
static_assert(offsetof(LobbySeat, ready) == 108);
static_assert(offsetof(LobbySeat, host) == 112);
static_assert(offsetof(LobbySeat, latency_ms) == 116);
static_assert(offsetof(LobbySeat, self) == 120);
static_assert(offsetof(LobbySeat, bios_known) == 124);
static_assert(offsetof(LobbySeat, bios_dump) == 128);
static_assert(offsetof(LobbySeat, openbios) == 132);
static_assert(offsetof(LobbySeat, spectator) == 136);
static_assert(offsetof(LobbySeat, can_bring_card) == 140);
static_assert(offsetof(LobbySeat, has_card) == 144);
static_assert(offsetof(LobbySeat, offers_card) == 148);
static_assert(offsetof(LobbySeat, country) == 152);
static_assert(offsetof(LobbySeat, mods_use_files) == 156);
static_assert(offsetof(LobbySeat, mods_missing) == 160);
static_assert(offsetof(LobbySeat, files_missing) == 164);
static_assert(offsetof(LobbySeat, pending) == 168);

// One line of a chat (the lobby's or the server's).
struct LobbyChatLine {
    char sender[64];
    char message_id[40];
    char sender_account[40];
    char text[256];
    int32_t own;    // sent by this peer
    int32_t system; // shown without a name
    uint32_t stamp; // changes when a new line arrives
};
static_assert(sizeof(LobbyChatLine) == 412);
static_assert(offsetof(LobbyChatLine, sender) == 0);
static_assert(offsetof(LobbyChatLine, message_id) == 64);
static_assert(offsetof(LobbyChatLine, sender_account) == 104);
static_assert(offsetof(LobbyChatLine, text) == 144);
static_assert(offsetof(LobbyChatLine, own) == 400);
static_assert(offsetof(LobbyChatLine, system) == 404);
static_assert(offsetof(LobbyChatLine, stamp) == 408);

// One local network address the host may offer.
struct LobbyAddressEntry {
    char address[64];
    char label[64];
};
static_assert(sizeof(LobbyAddressEntry) == 128);
static_assert(offsetof(LobbyAddressEntry, label) == 64);

// One mod package of the host's plan.
struct LobbyPlanEntry {
    char package[96];
    char version[32];
    char title[64];
    int32_t available; // on this peer
    char status[96];
    int32_t built_in;
    uint8_t reserved[4];
    char host_lines[192]; // separated by newlines
    char features[192];   // enabled feature ids, separated by commas
};
static_assert(sizeof(LobbyPlanEntry) == 684);
static_assert(offsetof(LobbyPlanEntry, version) == 96);
static_assert(offsetof(LobbyPlanEntry, title) == 128);
static_assert(offsetof(LobbyPlanEntry, available) == 192);
static_assert(offsetof(LobbyPlanEntry, status) == 196);
static_assert(offsetof(LobbyPlanEntry, built_in) == 292);
static_assert(offsetof(LobbyPlanEntry, host_lines) == 300);
static_assert(offsetof(LobbyPlanEntry, features) == 492);

// One player of the online list.
struct LobbyOnlinePlayer {
    char name[64];
    char account[40];
    char country[4];
    int32_t is_you;
    int32_t in_lobby;
    int32_t hosting;
    char lobby_name[64];
};
static_assert(sizeof(LobbyOnlinePlayer) == 184);
static_assert(offsetof(LobbyOnlinePlayer, account) == 64);
static_assert(offsetof(LobbyOnlinePlayer, country) == 104);
static_assert(offsetof(LobbyOnlinePlayer, is_you) == 108);
static_assert(offsetof(LobbyOnlinePlayer, in_lobby) == 112);
static_assert(offsetof(LobbyOnlinePlayer, hosting) == 116);
static_assert(offsetof(LobbyOnlinePlayer, lobby_name) == 120);

// One automatch queue.
struct AutomatchQueueEntry {
    char id[64];
    char title[64];
    char description[128];
    char release[36];
};
static_assert(sizeof(AutomatchQueueEntry) == 292);
static_assert(offsetof(AutomatchQueueEntry, title) == 64);
static_assert(offsetof(AutomatchQueueEntry, description) == 128);
static_assert(offsetof(AutomatchQueueEntry, release) == 256);

// The opponent the matchmaker offers.
struct MatchOpponentInfo {
    char name[64];
    char handle[64];
    char country[4];
    char queue_name[64];
    int32_t latency_ms; // negative: unknown
    int32_t seconds_left;
};
static_assert(sizeof(MatchOpponentInfo) == 204);
static_assert(offsetof(MatchOpponentInfo, handle) == 64);
static_assert(offsetof(MatchOpponentInfo, country) == 128);
static_assert(offsetof(MatchOpponentInfo, queue_name) == 132);
static_assert(offsetof(MatchOpponentInfo, latency_ms) == 196);
static_assert(offsetof(MatchOpponentInfo, seconds_left) == 200);
