// Inert save states, rewind and netplay checks: no recovery address is ever offered.
#include "stubs/stub_savestate.h"

int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) {
    return 0;
}
void boot_state_trigger_capture(CPUState*) {}
int psx_netplay_active() {
    return 0;
}
int psx_netplay_is_resimulating() {
    return 0;
}
int psx_selfcheck_resim_active() {
    return 0;
}
int32_t g_boot_state_cpu_timing_restored = 0;
uint32_t psx_netplay_rb_sticky_bb_pc() {
    return 0;
}
void savestate_set_disc_scope(int) {}
int psx_netplay_cd_bisect_active() {
    return 0;
}
uint32_t psx_netplay_sim_tick() {
    return 0;
}
int32_t g_psx_savestate_pending = 0;
void savestate_poll(CPUState*, uint32_t) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_selfcheck_enabled() {
    return 0;
}
int psx_selfcheck_poll(CPUState*, int32_t) {
    return 0;
}
int psx_rewind_poll(CPUState*, int32_t) {
    return 0;
}
