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

namespace {
uint32_t (*g_packet_bank)(uint32_t, const uint32_t*, int) = nullptr;
int (*g_packet_precision)(uint32_t, float*, float*) = nullptr;
} // namespace

uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, int count) {
    return g_packet_bank ? g_packet_bank(address, words, count) : 0;
}

int mod_texture_packet_precision(uint32_t address, float* factors, float* positions) {
    return g_packet_precision ? g_packet_precision(address, factors, positions) : 0;
}

void mod_stub_set_texture_packets(uint32_t (*bank)(uint32_t, const uint32_t*, int),
                                  int (*precision)(uint32_t, float*, float*)) {
    g_packet_bank = bank;
    g_packet_precision = precision;
}

namespace {
uint32_t g_bank_index = 0;
const uint16_t* g_bank_pixels = nullptr;
int g_bank_w = 0, g_bank_h = 0;
} // namespace

const uint16_t* mod_texture_bank_pixels(uint32_t index, int* width, int* height) {
    if (g_bank_pixels == nullptr || index != g_bank_index) return nullptr;
    *width = g_bank_w;
    *height = g_bank_h;
    return g_bank_pixels;
}

void mod_stub_set_texture_bank(uint32_t index, const uint16_t* pixels, int width, int height) {
    g_bank_index = index;
    g_bank_pixels = pixels;
    g_bank_w = width;
    g_bank_h = height;
}

int psx_mod_netplay_is_active() {
    return 0;
}

int psx_mod_netplay_requires_texture_banks() {
    return 0;
}

namespace FenwarpV4 {

const std::filesystem::path& mod_runtime_effective_disc_path() {
    static const std::filesystem::path none;
    return none;
}
bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t,
                            const std::filesystem::path&, std::string*) {
    return true;
}
bool mod_runtime_commit(const std::filesystem::path&, std::string*, bool) {
    return true;
}
void mod_runtime_set_hide_hidden_features(bool) {}
void mod_runtime_activate_plugins() {}
const char* mod_runtime_activation_error() {
    return nullptr;
}
bool mod_runtime_savestate_scope(std::string& scope, std::string*) {
    scope.clear();
    return true;
}
void mod_runtime_enable_disc_patches() {}

} // namespace FenwarpV4

void game_options_configure(const char*, const char* const*, const uint32_t*, const int32_t*, int) {
}
void game_options_save_now() {}

namespace FenwarpV4 {
void mod_runtime_set_mounted_disc_resolver(const char* (*)(), int (*)()) {}
} // namespace FenwarpV4
void psx_audio_sync_set_enabled(int) {}
namespace FenwarpV4 {
void mod_runtime_set_progress_hook(void (*)()) {}
} // namespace FenwarpV4
