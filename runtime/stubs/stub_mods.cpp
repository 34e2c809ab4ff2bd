// Inert mod runtime: no guest-function handlers, no override hook.
#include "stubs/stub_mods.h"

int32_t g_psx_mod_guest_functions = 0;
PsxDispatchHookFn g_psx_func_override_hook = nullptr;

int psx_mod_dispatch_guest_function(CPUState*, uint32_t) {
    return 0;
}
void mod_runtime_function_entry_context_restore(const void*) {}
int32_t g_psx_mod_function_entry_hooks = 0;
int32_t g_psx_mod_instruction_hooks = 0;
int psx_mod_function_entry(CPUState*, uint32_t) {
    return 0;
}
int psx_mod_function_entry_active() {
    return 0;
}
int psx_mod_try_function_replacement(CPUState*, uint32_t) {
    return 0;
}
void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
uint32_t psx_mod_memory_address(CPUState*, uint32_t, uint32_t, uint32_t address) {
    return address;
}
void psx_mod_counter_add(const char*, uint32_t) {}

uint32_t mod_runtime_disc_extent_start() {
    return 0;
}
uint32_t mod_runtime_disc_sector_count(uint32_t stock_count) {
    return stock_count;
}
int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, uint32_t) {
    return 0;
}
void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, uint32_t) {}
int mod_runtime_cdda_track_count() {
    return 0;
}
uint32_t mod_runtime_cdda_track_start(int) {
    return 0;
}
int mod_runtime_read_cdda_sector(uint32_t, uint8_t*, uint32_t, uint32_t*) {
    return 0;
}
int psx_mod_host_output_scope() {
    return 0;
}
void mod_runtime_on_dispatch(uint32_t) {}
void mod_runtime_on_vblank() {}

namespace FenwarpV4 {

HostLaunchTimingScope::HostLaunchTimingScope(int, const std::string&, const std::string&) {}
HostLaunchTimingScope::~HostLaunchTimingScope() = default;

} // namespace FenwarpV4

int psx_audio_sync_enabled() {
    return 0;
}
int psx_audio_sync_target(int default_ms) {
    return default_ms;
}
int mod_runtime_disc_request(int* arg) {
    if (arg != nullptr) *arg = 0;
    return 0;
}
