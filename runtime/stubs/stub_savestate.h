// Stand-in declarations of the netplay glue and the determinism self-check until they land.
#pragma once

#include "psx_cpu_state.h"

#include <cstddef>
#include <cstdint>

int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
// This build has no netplay transport: never active.
int psx_netplay_active();
// psx_netplay_active() as a plain flag for the interrupt check, which runs at every block end;
// whatever starts or ends a netplay session keeps the two the same. Never set here.
extern int32_t g_psx_netplay_active;
// Whether netplay or the determinism self-check re-simulates frames; never here.
int psx_netplay_is_resimulating();
int psx_selfcheck_resim_active();
// The local view netplay asked for was drawn: nothing is asked without netplay.
void psx_netplay_local_view_clear();
// The netplay rollback's sticky block PC; 0 without netplay.
uint32_t psx_netplay_rb_sticky_bb_pc();
// The netplay CD bisect log and simulation tick: off and 0 without netplay.
int psx_netplay_cd_bisect_active();
uint32_t psx_netplay_sim_tick();
// The safe-point polls of the interrupt check between the save-state and rewind polls: netplay
// snapshot and determinism self-check. Nothing is ever pending here, so each does nothing.
void psx_netplay_poll_snap(CPUState* ctx, uint32_t resume_pc);
int psx_selfcheck_enabled();
int psx_selfcheck_poll(CPUState* ctx, int32_t resume_pc);

// ---- What the host frame asks of netplay and the self-check: netplay never runs and the
// self-check never drives input ----
void psx_netplay_finish_frame();
void psx_netplay_rb_flush_resume();
int psx_netplay_catchup_budget();
void psx_netplay_catchup_consume_frame();
void netplay_barrier_admit(int pad_override);
int psx_selfcheck_replay_input();
// 1 with a mash word to apply this frame; never here.
int psx_selfcheck_mash_override(uint16_t* word);
void psx_selfcheck_finish_frame(int flag);
void psx_selfcheck_flush_load();
int psx_selfcheck_input_locked();
// The start-up consumer diagnostics (PSX_START_CONSUMER): off here.
int psx_start_consumer_enabled();
// The host's rewind setting as the look applies it (the rewind key acts only while it is on).
extern int32_t g_rewind_enabled;
// Netplay never runs here, so its shutdown has nothing to stop.
void psx_netplay_shutdown();

// Netplay settings as start-up fills them from the command line; the transport that would use
// them is absent, so the defaults are all zero and no environment switch is read.
struct PsxNetplayConfig {
    int enabled;
    int local_slot;
    int input_player;
    char bind[64];
    char peer[64];
    int input_delay;
    uint32_t session_id;
};
void psx_netplay_config_defaults(PsxNetplayConfig* config);
void psx_netplay_apply_env(PsxNetplayConfig* config);

// ---- What the save-state menu and the debug server ask of netplay: never the host, requests
// refused, a soft exit has nothing to leave.
int psx_netplay_is_host();
// Netplay's status for the debug server: off. The mode, the resolved tick and the desync flag
// are 0 (the desync query leaves its outputs alone); the texts are "off" with 0 players and ticks.
int psx_netplay_rollback_mode();
uint32_t psx_netplay_resolved_through();
int psx_netplay_input_desync(uint32_t* desync_tick, uint32_t* local_hash, uint32_t* remote_hash);
void psx_netplay_diag_snapshot(char* architecture, size_t size, int* max_players, int* players);
void psx_netplay_admit_wait_info(char* stall, size_t size, uint32_t* tick, int* remote_lead);
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
void netplay_soft_exit(const char* reason);
// Netplay's part of a restored rewind snapshot: nothing without netplay.
void psx_netplay_on_rb_snap_loaded();
