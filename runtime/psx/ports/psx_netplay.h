// The netplay transport's entry points in a program that carries no transport: the session, the
// rollback engine, the frame scheduler, the lobby client and the interpreter's debugging hooks.
// The rest of the program calls them unconditionally; every one answers "no netplay" in the
// simplest way, so every netplay branch elsewhere stays inert. A transport built later replaces
// these bodies behind the same plain names and signatures.
//
// The entries are listed once, in the tables below, and the header, the definitions and the
// netplay probe all expand the same tables. Queries can be asked at any time (before start-up,
// between matches, after shut-down) and always give the same answer.
#pragma once

#include "psx_cpu_state.h"

#include <cstddef>
#include <cstdint>

// Turns lists of netplay calls into C-linkage declarations, so a caller reaches a plain function
// that answers at once. A row in the value table carries its own answer, a quiet row has neither
// effect nor result, and a record row hands out a pointer to zeroed bytes. Entries that write
// through pointers do not fit those shapes and are declared by hand after the expansion. The one
// variable, g_psx_netplay_active, repeats the answer of psx_netplay_active() and has to be changed
// together with it. No start call is needed before a query.
struct PsxNetPad;
// An incomplete type is enough here because the table names it only behind a pointer.
// psx_netplay_start() answers kNetplayStartFailed without reading through that pointer, so null is
// accepted and a filled configuration makes no difference. A row that took the structure by value
// would need its full definition before the table is expanded into function bodies.
struct PsxNetplayConfig;

// The join information a lobby would hand to the match launch: whether a join is set and whether
// the match runs through the host as a hub over ICE.
struct PsxLobbyJoinInfo {
    // The field to test for a join: psx_lobby_join_info() returns the address of a static record
    // and never null, so a check of the pointer alone would take the launch for a lobby join. It
    // reads 0 because that record is value-initialised.
    int32_t joined;
    // Also 0 in the static record, which is initialised with empty braces. A field added after
    // this one would start at zero in the same way, so its zero value should mean that nothing was
    // set; otherwise the record would begin to claim something about a join that does not exist.
    int32_t ice_hub;
};

// Answers that a transport-less build gives.
inline constexpr int kNetplayStartFailed = -1;
// Negative because 0 is a real seat, as psx_lobby_seat_valid(0) answers 1. Both
// psx_netplay_local_slot() and psx_netplay_local_port() return it, so a caller must test the
// result before using it as an index: slot -1 would address the element before the start of an
// array. psx_netplay_input_player() does not follow this pattern and answers 0. The number equals
// kNetplayStartFailed and kLobbyRefused, but those report a failed action, so each name can change
// without the others.
inline constexpr int kNetplayNoSlot = -1;
// psx_netplay_poll_admit() gives this on each call, so a loop that waits for admission ends at its
// first poll. An answer of 0 would hang such a loop, because the answer does not change with time.
// The neighbouring psx_netplay_rb_try_admit() and np_sched_pre_admit() do answer 0, so they cannot
// stand in for this poll.
inline constexpr int kNetplayAdmitted = 1;
// The delay is reported as 2 although no session runs, so a non-zero value here does not show that
// netplay is on; psx_netplay_active() answers that. np_sched_real_delay_enabled() likewise answers
// 1. The delay is not applied to ticks either: np_sched_wire_for_sim(100) returns 100, not 102.
// np_sched_sync_delay_from_session() has an empty body and cannot alter the value.
inline constexpr int kNetplayDefaultInputDelay = 2;
// A second and a half, in milliseconds, and unsigned like the return type of
// psx_netplay_running_liveness_timeout_ms(). No clock runs against it here:
// psx_netplay_touch_peer_liveness() records nothing and psx_netplay_peer_disconnected() answers 0
// however long a caller waits. Code that compares its own elapsed time with this number should
// keep both in milliseconds; at 60 frames a second it comes to 90 frames.
inline constexpr uint32_t kNetplayLivenessTimeoutMs = 1500;
// Test for a negative result, not for a true or false one: -1 counts as true in C++, so "if
// (psx_lobby_join(...))" would enter its branch on a refusal. Success is 0 where an entry can
// succeed, as in psx_lobby_settle_session_bios(). Some queries use the value too, among them
// psx_lobby_member_latency_ms(), psx_lobby_mod_xfer_progress() and psx_lobby_spectator_slot();
// there it keeps "no answer" apart from a real 0, such as a latency of 0 ms.
inline constexpr int kLobbyRefused = -1;
// Lies well above the player seats 0 to 7, so one number can tell the two kinds of slot apart: 64
// + 1 = 65 fails psx_lobby_seat_valid(), while 5 passes. If kLobbySeats grows, it must not exceed
// this base, or the ranges would overlap. The base is a fixed number and does not mean that
// spectators are possible: psx_lobby_max_spectators() answers 0 and psx_lobby_spectator_slot()
// answers -1.
inline constexpr int kLobbySpectatorSlotBase = 64;
// An exclusive upper bound: psx_lobby_seat_valid() accepts 7 and rejects 8. It must stay positive,
// because that function casts it to unsigned, and a negative count would become a huge limit that
// lets nearly every seat through. It is the limit of the numbering and not a count of players
// present; psx_netplay_seat_count() and psx_lobby_member_count() both answer 0.
inline constexpr int kLobbySeats = 8;
// A string literal, so psx_netplay_transport_name() can be printed without a null check and its
// result must not be freed. Compare it by content, since an equal literal elsewhere may have
// another address. It differs from the "off" that the diagnostic entries write. Not every text
// query is as convenient: psx_lobby_automatch_room() answers a null pointer, while
// psx_lobby_display_name() answers an empty string.
inline constexpr const char* kNetplayTransportNone = "none";
// The answer of psx_lobby_game_version(), whatever the program has announced:
// psx_lobby_set_game_identity() has an empty body, so its two strings are not kept and do not show
// up here. The value is plain text that is not split into numbers, so a caller that wants to order
// versions has to parse it first. As a literal it lives for the whole program and is not the
// caller's to free.
inline constexpr const char* kLobbyGameVersion = "0.2.1";

// ---- Entry points that answer a constant value: X(type, name, parameters, arguments, answer).
// The arguments are what the probe passes when it asks. ----
#define PSX_NETPLAY_VALUE_ENTRIES(X)                                                               \
    X(int, psx_netplay_active, (), (), 0)                                                          \
    X(int, psx_netplay_is_running, (), (), 0)                                                      \
    X(int, psx_netplay_is_resimulating, (), (), 0)                                                 \
    X(int, psx_netplay_is_spectator, (), (), 0)                                                    \
    X(int, psx_netplay_is_host, (), (), 0)                                                         \
    X(int, psx_netplay_host_spectates, (), (), 0)                                                  \
    X(int, psx_netplay_ice_failed, (), (), 0)                                                      \
    X(int, psx_netplay_ice_stash_from_lobby, (), (), 0)                                            \
    X(int, psx_netplay_ice_stash_held, (), (), 0)                                                  \
    X(int, psx_netplay_needs_local_sample, (), (), 0)                                              \
    X(int, psx_netplay_input_desync, (uint32_t*, uint32_t*, uint32_t*),                            \
      (nullptr, nullptr, nullptr), 0)                                                              \
    X(int, psx_netplay_peer_disconnected, (), (), 0)                                               \
    X(int, psx_netplay_in_load_barrier, (), (), 0)                                                 \
    X(int, psx_netplay_consume_load_apply_failed, (), (), 0)                                       \
    X(int, psx_netplay_cd_bisect_active, (), (), 0)                                                \
    X(int, psx_netplay_content_note, (const char*), (nullptr), 0)                                  \
    X(int, psx_netplay_local_view, (int, int, int*, int*, int*, int*),                             \
      (0, 0, nullptr, nullptr, nullptr, nullptr), 0)                                               \
    X(int, psx_netplay_local_view_shed, (), (), 0)                                                 \
    X(int, psx_netplay_request_save, (int), (0), 0)                                                \
    X(int, psx_netplay_request_load, (int), (0), 0)                                                \
    X(uint32_t, psx_netplay_sim_tick, (), (), 0)                                                   \
    X(int, psx_netplay_seat_count, (), (), 0)                                                      \
    X(int, psx_netplay_peer_seats, (int*, int), (nullptr, 0), 0)                                   \
    X(int, psx_netplay_input_player, (), (), 0)                                                    \
    X(int, psx_netplay_remote_lead, (), (), 0)                                                     \
    X(int, psx_netplay_catchup_budget, (), (), 0)                                                  \
    X(uint32_t, psx_netplay_resolved_through, (), (), 0)                                           \
    X(uint32_t, psx_netplay_hash_confirm_through, (), (), 0)                                       \
    X(int, psx_netplay_rollback_mode, (), (), 0)                                                   \
    X(int, psx_netplay_sim_pad, (int, PsxNetPad*), (0, nullptr), 0)                                \
    X(int, psx_netplay_start, (const PsxNetplayConfig*), (nullptr), kNetplayStartFailed)           \
    X(int, psx_netplay_local_slot, (), (), kNetplayNoSlot)                                         \
    X(int, psx_netplay_local_port, (), (), kNetplayNoSlot)                                         \
    X(int, psx_netplay_poll_admit, (), (), kNetplayAdmitted)                                       \
    X(int, psx_netplay_input_delay, (), (), kNetplayDefaultInputDelay)                             \
    X(uint32_t, psx_netplay_running_liveness_timeout_ms, (), (), kNetplayLivenessTimeoutMs)        \
    X(const char*, psx_netplay_transport_name, (), (), kNetplayTransportNone)                      \
    X(int, psx_netplay_rb_active, (), (), 0)                                                       \
    X(int, psx_netplay_rb_is_resimulating, (), (), 0)                                              \
    X(int, psx_netplay_rb_phase, (), (), 0)                                                        \
    X(int, psx_netplay_rb_load_pending, (), (), 0)                                                 \
    X(int, psx_netplay_rb_top_level_resume_active, (), (), 0)                                      \
    X(int, psx_netplay_rb_recover_null_pc, (CPUState*, uint32_t*), (nullptr, nullptr), 0)          \
    X(int, psx_netplay_rb_begin_rewind, (), (), 0)                                                 \
    X(int, psx_netplay_rb_tip_extend, (), (), 0)                                                   \
    X(int, psx_netplay_rb_rewind_suppressed, (), (), 0)                                            \
    X(int, psx_netplay_rb_fmv_defer_rewind, (), (), 0)                                             \
    X(int, psx_netplay_rb_fmv_media_active, (), (), 0)                                             \
    X(int, psx_netplay_rb_lockstep_no_invent, (), (), 0)                                           \
    X(int, psx_netplay_rb_fmv_settle_active, (), (), 0)                                            \
    X(int, psx_netplay_rb_fmv_desync_hold, (), (), 0)                                              \
    X(int, psx_netplay_rb_post_fmv_heal_eligible, (), (), 0)                                       \
    X(int, psx_netplay_rb_fmv_episode_unsafe, (), (), 0)                                           \
    X(int, psx_netplay_rb_media_kf_probe_match, (), (), 0)                                         \
    X(int, psx_netplay_rb_media_kf_on_ready, (), (), 0)                                            \
    X(int, psx_netplay_rb_media_kf_busy, (), (), 0)                                                \
    X(int, psx_netplay_rb_take_promote_sweep, (), (), 0)                                           \
    X(int, psx_netplay_rb_fmv_unlock_grace_active, (), (), 0)                                      \
    X(int, psx_netplay_rb_boot_dig0_gate, (), (), 0)                                               \
    X(uint32_t, psx_netplay_rb_boot_dig0_mismatch_since_ms, (), (), 0)                             \
    X(int, psx_netplay_rb_tip_holding, (), (), 0)                                                  \
    X(uint32_t, psx_netplay_rb_episode_target, (), (), 0)                                          \
    X(int, psx_netplay_rb_tip_hold_invent_slack, (), (), 0)                                        \
    X(int, psx_netplay_rb_tip_hold_rereplay_pending, (), (), 0)                                    \
    X(uint32_t, psx_netplay_rb_tip_hold_rereplay_from, (), (), 0)                                  \
    X(int, psx_netplay_rb_tip_runway, (), (), 0)                                                   \
    X(int, psx_netplay_rb_ignore_peer_frame_commit, (), (), 0)                                     \
    X(int, psx_netplay_rb_abort_resim_core_mismatch, (), (), 0)                                    \
    X(int, psx_netplay_rb_baseline_fork_cap, (), (), 0)                                            \
    X(int, psx_netplay_rb_try_admit, (), (), 0)                                                    \
    X(uint32_t, psx_netplay_rb_confirmed_frontier, (), (), 0)                                      \
    X(uint32_t, psx_netplay_rb_confirmed_remaining, (), (), 0)                                     \
    X(uint32_t, psx_netplay_rb_episode_count, (), (), 0)                                           \
    X(uint32_t, psx_netplay_rb_take_replay_ticks, (), (), 0)                                       \
    X(uint64_t, psx_netplay_rb_replay_ticks_total, (), (), 0)                                      \
    X(uint32_t, psx_netplay_rb_snap_count, (), (), 0)                                              \
    X(uint32_t, psx_netplay_rb_sticky_bb_pc, (), (), 0)                                            \
    X(uint32_t, psx_netplay_rb_rtt_estimate_ms, (), (), 0)                                         \
    X(int, np_sched_pre_admit, (), (), 0)                                                          \
    X(int, np_sched_real_delay_enabled, (), (), 1)                                                 \
    X(int, psx_lobby_connect, (const char*), (nullptr), kLobbyRefused)                             \
    X(int, psx_lobby_create, (const char*), (nullptr), kLobbyRefused)                              \
    X(int, psx_lobby_join, (const char*), (nullptr), kLobbyRefused)                                \
    X(int, psx_lobby_leave, (), (), kLobbyRefused)                                                 \
    X(int, psx_lobby_kick, (const char*), (nullptr), kLobbyRefused)                                \
    X(int, psx_lobby_move_member, (const char*, int), (nullptr, 0), kLobbyRefused)                 \
    X(int, psx_lobby_set_ready, (int), (0), kLobbyRefused)                                         \
    X(int, psx_lobby_request_start, (), (), kLobbyRefused)                                         \
    X(int, psx_lobby_ready_message, (), (), kLobbyRefused)                                         \
    X(int, psx_lobby_start_message, (), (), kLobbyRefused)                                         \
    X(int, psx_lobby_send_chat, (const char*), (nullptr), kLobbyRefused)                           \
    X(int, psx_lobby_report_chat, (int), (0), kLobbyRefused)                                       \
    X(int, psx_lobby_send_server_chat, (const char*), (nullptr), kLobbyRefused)                    \
    X(int, psx_lobby_set_blocks, (const char*), (nullptr), kLobbyRefused)                          \
    X(int, psx_lobby_send_signal, (const char*, const char*), (nullptr, nullptr), kLobbyRefused)   \
    X(int, psx_lobby_request_turn_credentials, (), (), kLobbyRefused)                              \
    X(int, psx_lobby_ice_take_hub, (), (), kLobbyRefused)                                          \
    X(int, psx_lobby_spectator_slot, (), (), kLobbyRefused)                                        \
    X(int, psx_lobby_local_wire_slot, (), (), kLobbyRefused)                                       \
    X(int, psx_lobby_member_latency_ms, (int), (0), kLobbyRefused)                                 \
    X(int, psx_lobby_set_match_caps, (const void*), (nullptr), kLobbyRefused)                      \
    X(int, psx_lobby_mod_xfer_start, (const char*), (nullptr), kLobbyRefused)                      \
    X(int, psx_lobby_mod_xfer_progress, (), (), kLobbyRefused)                                     \
    X(int, psx_lobby_automatch_request_rulesets, (), (), kLobbyRefused)                            \
    X(int, psx_lobby_automatch_queue, (int), (0), kLobbyRefused)                                   \
    X(int, psx_lobby_automatch_cancel, (), (), kLobbyRefused)                                      \
    X(int, psx_lobby_automatch_accept, (), (), kLobbyRefused)                                      \
    X(int, psx_lobby_seat_move_self, (int), (0), kLobbyRefused)                                    \
    X(int, psx_lobby_seat_swap_request, (int), (0), kLobbyRefused)                                 \
    X(int, psx_lobby_seat_swap_respond, (int), (0), kLobbyRefused)                                 \
    X(int, psx_lobby_connected, (), (), 0)                                                         \
    X(int, psx_lobby_connecting, (), (), 0)                                                        \
    X(int, psx_lobby_in_lobby, (), (), 0)                                                          \
    X(int, psx_lobby_is_host, (), (), 0)                                                           \
    X(int, psx_lobby_handoff_active, (), (), 0)                                                    \
    X(int, psx_lobby_launch_pending, (), (), 0)                                                    \
    X(int, psx_lobby_local_ready, (), (), 0)                                                       \
    X(int, psx_lobby_all_ready, (), (), 0)                                                         \
    X(int, psx_lobby_list_count, (), (), 0)                                                        \
    X(const void*, psx_lobby_list_get, (int), (0), nullptr)                                        \
    X(int, psx_lobby_online_count, (), (), 0)                                                      \
    X(const void*, psx_lobby_online_get, (int), (0), nullptr)                                      \
    X(int, psx_lobby_member_count, (), (), 0)                                                      \
    X(const void*, psx_lobby_member_get, (int), (0), nullptr)                                      \
    X(int, psx_lobby_member_is_host, (int), (0), 0)                                                \
    X(int, psx_lobby_chat_count, (), (), 0)                                                        \
    X(const void*, psx_lobby_chat_get, (int), (0), nullptr)                                        \
    X(int, psx_lobby_server_chat_count, (), (), 0)                                                 \
    X(const void*, psx_lobby_server_chat_get, (int), (0), nullptr)                                 \
    X(int, psx_lobby_poll_signal, (char*, size_t), (nullptr, 0), 0)                                \
    X(int, psx_lobby_relay_host_pref, (), (), 0)                                                   \
    X(int, psx_lobby_host_relay_status, (), (), 0)                                                 \
    X(int, psx_lobby_relay_via_ice_pref, (), (), 0)                                                \
    X(int, psx_lobby_ice_available, (), (), 0)                                                     \
    X(int, psx_lobby_host_ice_status, (), (), 0)                                                   \
    X(void*, psx_lobby_ice_take_guest_agent, (), (), nullptr)                                      \
    X(int, psx_lobby_allow_spectators_pref, (), (), 0)                                             \
    X(int, psx_lobby_allow_spectators, (), (), 0)                                                  \
    X(int, psx_lobby_max_spectators, (), (), 0)                                                    \
    X(int, psx_lobby_spectator_count, (), (), 0)                                                   \
    X(int, psx_lobby_local_is_spectator, (), (), 0)                                                \
    X(int, psx_lobby_need_mods_count, (), (), 0)                                                   \
    X(const void*, psx_lobby_need_mods_get, (int), (0), nullptr)                                   \
    X(int, psx_lobby_need_mods_can_transfer, (), (), 0)                                            \
    X(int, psx_lobby_encode_match_caps, (char*, size_t), (nullptr, 0), 0)                          \
    X(int, psx_lobby_decode_match_caps, (const char*), (nullptr), 0)                               \
    X(int, psx_lobby_automatch_available, (), (), 0)                                               \
    X(int, psx_lobby_automatch_ruleset_count, (), (), 0)                                           \
    X(const void*, psx_lobby_automatch_ruleset_get, (int), (0), nullptr)                           \
    X(int, psx_lobby_automatch_state, (), (), 0)                                                   \
    X(int, psx_lobby_automatch_queued_secs, (), (), 0)                                             \
    X(int, psx_lobby_automatch_pool, (), (), 0)                                                    \
    X(const void*, psx_lobby_automatch_found_get, (), (), nullptr)                                 \
    X(const char*, psx_lobby_automatch_room, (), (), nullptr)                                      \
    X(int, psx_lobby_seat_swap_incoming, (), (), 0)                                                \
    X(int, psx_lobby_seat_swap_outgoing, (), (), 0)                                                \
    X(const char*, psx_lobby_display_name, (), (), "")                                             \
    X(const char*, psx_lobby_player_id, (), (), "")                                                \
    X(const char*, psx_lobby_host_player_id, (), (), "")                                           \
    X(const char*, psx_lobby_disc_fp, (), (), "")                                                  \
    X(const char*, psx_lobby_ice_launch_error, (), (), "")                                         \
    X(const char*, psx_lobby_automatch_error, (), (), "")                                          \
    X(const char*, psx_lobby_game_version, (), (), kLobbyGameVersion)                              \
    X(int, psx_lobby_spectator_slot_base, (), (), kLobbySpectatorSlotBase)                         \
    X(int, interp_step, (CPUState*), (nullptr), 0)                                                 \
    X(int, interp_run, (CPUState*, uint32_t), (nullptr, 0), 0)                                     \
    X(int, interp_hit_breakpoint, (uint32_t), (0), 0)                                              \
    X(int, interp_break_remove, (uint32_t), (0), 0)                                                \
    X(int, interp_trace_count, (), (), 0)                                                          \
    X(int, interp_trace_get, (int, uint32_t*), (0, nullptr), 0)                                    \
    X(int, interp_break_add, (uint32_t), (0), -1)

// ---- Entry points without effect or answer: X(name, parameters) ----
#define PSX_NETPLAY_QUIET_ENTRIES(X)                                                               \
    X(psx_netplay_shutdown, ())                                                                    \
    X(psx_netplay_cold_reset, ())                                                                  \
    X(psx_netplay_pump, ())                                                                        \
    X(psx_netplay_finish_frame, ())                                                                \
    X(psx_netplay_wait_recv, (int))                                                                \
    X(psx_netplay_stage_local, (const PsxNetPad*))                                                 \
    X(psx_netplay_bind_cpu, (CPUState*))                                                           \
    X(psx_netplay_bind_guest_saves, ())                                                            \
    X(psx_netplay_poll_snap, (CPUState*, uint32_t))                                                \
    X(psx_netplay_diag_tick, ())                                                                   \
    X(psx_netplay_present_local_view, ())                                                          \
    X(psx_netplay_local_view_clear, ())                                                            \
    X(psx_netplay_ice_stash_discard, ())                                                           \
    X(psx_netplay_pad_trace_dev, (int))                                                            \
    X(psx_netplay_on_rb_snap_loaded, ())                                                           \
    X(psx_netplay_hc_fork_recovery_restart, ())                                                    \
    X(psx_netplay_hc_fork_recovery_clear, ())                                                      \
    X(psx_netplay_cd_bisect_arm, ())                                                               \
    X(psx_netplay_touch_peer_liveness, ())                                                         \
    X(psx_netplay_catchup_consume_frame, ())                                                       \
    X(psx_netplay_rb_bind, (CPUState*))                                                            \
    X(psx_netplay_rb_start, ())                                                                    \
    X(psx_netplay_rb_shutdown, ())                                                                 \
    X(psx_netplay_rb_cold_reset, ())                                                               \
    X(psx_netplay_rb_poll, (CPUState*, uint32_t))                                                  \
    X(psx_netplay_rb_pump, ())                                                                     \
    X(psx_netplay_rb_finish_frame, ())                                                             \
    X(psx_netplay_rb_flush_resume, ())                                                             \
    X(psx_netplay_rb_request_snap, ())                                                             \
    X(psx_netplay_rb_clear_fmv_desync_hold, ())                                                    \
    X(psx_netplay_rb_request_post_fmv_heal_kf, ())                                                 \
    X(psx_netplay_rb_poll_replay_stall, ())                                                        \
    X(psx_netplay_rb_boot_dig0_note_local, (uint32_t))                                             \
    X(psx_netplay_rb_boot_dig0_note_peer, (uint32_t))                                              \
    X(psx_netplay_rb_tip_hold_block_quiet, ())                                                     \
    X(psx_netplay_rb_ownership_step, ())                                                           \
    X(np_sched_bind, ())                                                                           \
    X(np_sched_reset_session, ())                                                                  \
    X(np_sched_sync_delay_from_session, ())                                                        \
    X(np_sched_note_remote_hit, (uint32_t))                                                        \
    X(np_sched_post_admit, (uint32_t))                                                             \
    X(np_sched_set_admit_stall, (const char*))                                                     \
    X(np_sched_clear_admit_stall, ())                                                              \
    X(np_sched_note_mispredict, (uint32_t))                                                        \
    X(np_sched_note_episode_boundary, (uint32_t))                                                  \
    X(np_sched_arm_absurd_invent_catchup, ())                                                      \
    X(psx_netplay_timesync_on_episode_boundary, ())                                                \
    X(psx_lobby_disconnect, ())                                                                    \
    X(psx_lobby_pump, ())                                                                          \
    X(psx_lobby_request_list, ())                                                                  \
    X(psx_lobby_set_display_name, (const char*))                                                   \
    X(psx_lobby_set_game_identity, (const char*, const char*))                                     \
    X(psx_lobby_set_disc_fp, (const char*))                                                        \
    X(psx_lobby_set_max_slots, (int))                                                              \
    X(psx_lobby_set_relay_host_pref, (int))                                                        \
    X(psx_lobby_host_relay_release_port, ())                                                       \
    X(psx_lobby_set_relay_via_ice_pref, (int))                                                     \
    X(psx_lobby_set_ice_signal_accept, (int))                                                      \
    X(psx_lobby_clear_signals, ())                                                                 \
    X(psx_lobby_ice_discard, ())                                                                   \
    X(psx_lobby_ice_destroy_agent, (void*))                                                        \
    X(psx_lobby_set_allow_spectators, (int))                                                       \
    X(psx_lobby_set_mod_offer, (const void*))                                                      \
    X(psx_lobby_mod_xfer_cancel, ())                                                               \
    X(psx_lobby_set_local_match_caps, (const void*))                                               \
    X(psx_lobby_resume_waiting_room_rtt, ())                                                       \
    X(psx_lobby_set_bios_offer, (const void*))                                                     \
    X(psx_lobby_set_memcard_offer, (const void*))                                                  \
    X(psx_lobby_automatch_refuse_local, ())                                                        \
    X(psx_lobby_seat_swap_clear, ())                                                               \
    X(psx_lobby_chat_clear, ())                                                                    \
    X(psx_lobby_set_last_error, (const char*))                                                     \
    X(psx_lobby_clear_launch_pending, ())                                                          \
    X(interp_init, ())                                                                             \
    X(interp_break_clear_all, ())                                                                  \
    X(interp_trace_enable, (int))

// ---- Lobby records a transport would fill: X(name); each answers a zero-filled static record
// (the match capabilities record is the mod runtime's, mod_runtime/mod_lobby_caps.h) ----
#define PSX_NETPLAY_RECORD_ENTRIES(X)                                                              \
    X(psx_lobby_mod_offer)                                                                         \
    X(psx_lobby_bios_offer)                                                                        \
    X(psx_lobby_memcard_offer)                                                                     \
    X(psx_lobby_turn_credentials)

extern "C" {

// params arrives with its own parentheses and is pasted straight after the name, so the row for
// psx_netplay_request_save becomes "int psx_netplay_request_save(int);". args and answer are
// dropped but have to be listed, because each row passes five arguments. Parentheses also protect
// inner commas: (nullptr, nullptr, nullptr) counts as one argument. A type with a comma outside
// parentheses, such as a template with two parameters, would split into two and break the row.
#define PSX_NETPLAY_DECLARE_VALUE(type, name, params, args, answer) type name params;
// The return type is fixed as void, so the row for psx_netplay_wait_recv becomes "void
// psx_netplay_wait_recv(int);". A quiet row has no place for an answer: an entry that gains a
// result must move to the value table, with a type, probe arguments and an answer added.
// Parameters are given as types without names, because the same text also heads the empty body,
// where a named parameter would go unused.
#define PSX_NETPLAY_DECLARE_QUIET(name, params) void name params;
// These entries take no parameters and return an untyped pointer, so the caller casts it to the
// record type it expects, and that type has to fit in the 4096 zeroed bytes behind it. The four
// entries return the same address, so the pointer does not tell which record it is. It is never
// null, unlike the answers of the list getters such as psx_lobby_member_get(), so "nothing
// offered" has to be read from the zeroed contents.
#define PSX_NETPLAY_DECLARE_RECORD(name) const void* name();
// The definitions expand the same rows, so changing a type or parameter in a table changes
// declaration and body together, and callers see the new signature when they are compiled again. C
// linkage gives one symbol per name, so two rows cannot share a name with different parameters. An
// entry declared by hand further down must not get a row as well, or it would be defined twice.
// The helper macros are removed straight afterwards, which keeps their names out of the including
// files.
PSX_NETPLAY_VALUE_ENTRIES(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_QUIET_ENTRIES(PSX_NETPLAY_DECLARE_QUIET)
PSX_NETPLAY_RECORD_ENTRIES(PSX_NETPLAY_DECLARE_RECORD)
#undef PSX_NETPLAY_DECLARE_VALUE
#undef PSX_NETPLAY_DECLARE_QUIET
#undef PSX_NETPLAY_DECLARE_RECORD

// psx_netplay_active() as a plain flag for the interrupt check, which runs at every block end;
// whatever starts or ends a netplay session keeps the two the same. Never set here.
extern int32_t g_psx_netplay_active;

// The lobby's join information (zero-filled: no join, no hub).
const PsxLobbyJoinInfo* psx_lobby_join_info();

// ---- Entry points with outputs ----
// "off" into the buffer (when non-null with nonzero size), both outputs 0; returns 0.
int psx_netplay_diag_snapshot(char* buffer, size_t size, int* a, int* b);
// "off" (at most size - 1 characters, terminated), tick and lead 0.
void psx_netplay_admit_wait_info(char* buffer, size_t size, uint32_t* tick, int32_t* lead);
// Carries the same word as the two entries above but has no numbers to report. It returns nothing,
// so a cut text goes unnoticed: size 3 leaves "of", and size 1 leaves just the terminator. With a
// null buffer or size 0 nothing is written, so the caller must not print a buffer it passed with
// size 0 unless it had filled it before.
void psx_netplay_link_diag(char* buffer, size_t size);
// 0xFFFF (no button) when the pointer is non-null; returns 0.
int psx_netplay_live_pad_buttons(uint16_t* buttons);
// Copies the whole context with its pc set to 0, the form the state digests compare; nothing
// when either pointer is null.
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);

// ---- Frame scheduler ----
// Returns the tick it was given.
uint32_t np_sched_wire_for_sim(uint32_t tick);
// The empty text.
const char* np_sched_admit_stall_tag();
// Stores "stub" in *why when given; returns 1.
int np_sched_on_remote_miss(uint32_t tick, int slot, int lead, int budget, int flags,
                            const char** why);

// ---- Lobby entries with answers of their own ----
// Seats 0..7 (compared unsigned, so a negative seat is invalid).
int psx_lobby_seat_valid(int seat);
// Empty the buffer (when non-null with nonzero size); return 0.
int psx_lobby_mod_xfer_failed(char* buffer, size_t size);
// Neither object nor key is looked at, so both may be null, and the answer is the same for a key
// that exists and one that does not. The buffer is emptied even so: a default put there before the
// call is lost, for "abc" becomes "". A caller that wants a fallback should apply it after the
// call, when the result is 0. One byte of room is enough.
int psx_lobby_json_str(const void* object, const char* key, char* buffer, size_t size);
// "this build has no lobby client" into the buffer; return -1.
int psx_lobby_replay_room(const void* room, char* buffer, size_t size, int flags);
// The record is not read and flags are ignored, so the refusal does not depend on what was
// received. The message has 30 characters and needs 31 bytes to arrive whole; a size of 11 leaves
// "this build". The result is -1 even when the buffer is null or has no room, so decide by the
// result and use the text just for display.
int psx_lobby_ingest_record(const void* record, char* buffer, size_t size, int flags);
// -1 when the buffer is null or shorter than 9 bytes; otherwise "openbios" (the built-in BIOS
// is always the match's), CRC 0 and an emptied text when given; 0.
int psx_lobby_settle_session_bios(char* buffer, size_t size, uint32_t* crc, char* text,
                                  size_t text_size);

} // extern "C"
