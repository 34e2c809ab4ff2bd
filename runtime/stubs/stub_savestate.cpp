// The inert netplay glue and determinism self-check: no recovery address is ever offered.
#include "stubs/stub_savestate.h"

#include <cstdio>

// The output PC is not written, so the caller must test the result before using it.
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) {
    return 0;
}
int32_t g_psx_netplay_active = 0;
// Reads the flag instead of a constant, so the function and the interrupt check's direct read
// agree even if the flag is set.
int psx_netplay_active() {
    return g_psx_netplay_active;
}
void psx_netplay_local_view_clear() {}
int psx_netplay_is_resimulating() {
    return 0;
}
int psx_selfcheck_resim_active() {
    return 0;
}
uint32_t psx_netplay_rb_sticky_bb_pc() {
    return 0;
}
int psx_netplay_cd_bisect_active() {
    return 0;
}
uint32_t psx_netplay_sim_tick() {
    return 0;
}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_selfcheck_enabled() {
    return 0;
}
int psx_selfcheck_poll(CPUState*, int32_t) {
    return 0;
}

void psx_netplay_finish_frame() {}
void psx_netplay_rb_flush_resume() {}
int psx_netplay_catchup_budget() {
    return 0;
}
void psx_netplay_catchup_consume_frame() {}
void netplay_barrier_admit(int) {}
int psx_selfcheck_replay_input() {
    return 0;
}
// Leaves the word unwritten along with the 0.
int psx_selfcheck_mash_override(uint16_t*) {
    return 0;
}
void psx_selfcheck_finish_frame(int) {}
void psx_selfcheck_flush_load() {}
int psx_selfcheck_input_locked() {
    return 0;
}
int psx_start_consumer_enabled() {
    return 0;
}
int32_t g_rewind_enabled = 0;
void psx_netplay_shutdown() {}
// Clears the whole record, which also makes `bind` and `peer` empty strings; `config` must not be
// null.
void psx_netplay_config_defaults(PsxNetplayConfig* config) {
    *config = PsxNetplayConfig{};
}
// Leaves the record as it was, so values already filled in survive this call.
void psx_netplay_apply_env(PsxNetplayConfig*) {}
int psx_netplay_is_host() {
    return 0;
}
int psx_netplay_rollback_mode() {
    return 0;
}
uint32_t psx_netplay_resolved_through() {
    return 0;
}
int psx_netplay_input_desync(uint32_t*, uint32_t*, uint32_t*) {
    return 0;
}
// Each output is optional and handled on its own. The text is cut to the buffer: a size of 4 holds
// "off" with its terminator, a size of 3 gives "of".
void psx_netplay_diag_snapshot(char* architecture, size_t size, int* max_players, int* players) {
    if (architecture != nullptr && size > 0) std::snprintf(architecture, size, "off");
    if (max_players != nullptr) *max_players = 0;
    if (players != nullptr) *players = 0;
}
// Follows the same rules as the snapshot above: null outputs are skipped, and a size of 0 writes
// no text.
void psx_netplay_admit_wait_info(char* stall, size_t size, uint32_t* tick, int* remote_lead) {
    if (stall != nullptr && size > 0) std::snprintf(stall, size, "off");
    if (tick != nullptr) *tick = 0;
    if (remote_lead != nullptr) *remote_lead = 0;
}
int psx_netplay_request_save(int) {
    return 0;
}
int psx_netplay_request_load(int) {
    return 0;
}
// Returns normally, so the caller's code after it still runs.
void netplay_soft_exit(const char*) {}

void psx_netplay_on_rb_snap_loaded() {}
