// The netplay back end's callback table, as the launcher and its lobby screens see it. Every
// operation is called with back_end_data first. Only the operations the hand-off and the model call
// carry their full types here; the lobby screens type the rest when they call them. The program
// itself supplies no table: a netplay front end's build does.
#pragma once

#include "config/startup_launcher_records.h"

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
    LauncherNetplaySlot clear_error;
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
    LauncherNetplaySlot online_page_value;
    LauncherNetplaySlot automatch_queue_count;
    LauncherNetplaySlot get_automatch_queue;
    LauncherNetplaySlot join_automatch;
    LauncherNetplaySlot leave_automatch;
    LauncherNetplaySlot automatch_state;
    LauncherNetplaySlot automatch_cooldown;
    LauncherNetplaySlot automatch_info;
    LauncherNetplaySlot get_match_opponent;
    LauncherNetplaySlot answer_match;
    LauncherNetplaySlot matchmaking_message;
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
    LauncherNetplaySlot relay_has_peer;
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
