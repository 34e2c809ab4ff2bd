// Inert hook dispatch and function replacements of the mod runtime: no guest-function handlers,
// no replacements.
#include "stubs/stub_mods.h"

#include <cstdio>

int32_t g_psx_mod_guest_functions = 0;

int psx_mod_dispatch_guest_function(CPUState*, uint32_t) {
    return 0;
}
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
int psx_mod_host_output_scope() {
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

namespace FenwarpV4 {
void mod_runtime_set_hide_hidden_features(bool) {}
const void* mod_runtime_launcher_provider() {
    return nullptr;
}
} // namespace FenwarpV4

namespace {
constexpr int kKeptOptionCalls = 16;
StubModOptionCall s_option_calls[kKeptOptionCalls];
int s_option_call_count = 0;

int record_option_call(char kind, const char* mod, const char* feature, const char* option,
                       const char* value, int on) {
    if (s_option_call_count >= kKeptOptionCalls) return 1;
    StubModOptionCall& c = s_option_calls[s_option_call_count++];
    c = StubModOptionCall{};
    c.kind = kind;
    std::snprintf(c.mod, sizeof c.mod, "%s", mod ? mod : "");
    std::snprintf(c.feature, sizeof c.feature, "%s", feature ? feature : "");
    std::snprintf(c.option, sizeof c.option, "%s", option ? option : "");
    std::snprintf(c.value, sizeof c.value, "%s", value ? value : "");
    c.on = on;
    return 1;
}
} // namespace

int stub_mod_option_calls(const StubModOptionCall** calls) {
    if (calls != nullptr) *calls = s_option_calls;
    return s_option_call_count;
}
void stub_mod_option_calls_clear() {
    s_option_call_count = 0;
}
int psx_mod_feature_set_option(const char* mod, const char* feature, const char* option,
                               const char* value) {
    return record_option_call('o', mod, feature, option, value, 0);
}
int psx_mod_set_option_live(const char* mod, const char* feature, const char* option,
                            const char* value) {
    return record_option_call('l', mod, feature, option, value, 0);
}
int psx_mod_feature_enable(const char* mod, const char* feature, int on) {
    return record_option_call('e', mod, feature, nullptr, nullptr, on);
}
int psx_mod_option_live_capable(const char*, const char*) {
    return 0;
}
int psx_mod_option_live_host_only(const char*, const char*) {
    return 0;
}

namespace {
int s_vsync_forced_off = 0;
} // namespace

void mod_runtime_note_vsync_forced_off() {
    ++s_vsync_forced_off;
}
int stub_mod_vsync_forced_off_count() {
    return s_vsync_forced_off;
}

int psx_mod_function_entry_has_hook(uint32_t) {
    return 0;
}
int psx_mod_snapshot_ready() {
    return 1;
}
int psx_mod_snapshot_capture(uint8_t** buffer, uint32_t* size) {
    if (buffer != nullptr) *buffer = nullptr;
    if (size != nullptr) *size = 0;
    return 1;
}
uint32_t psx_mod_snapshot_layout_cookie() {
    return 0;
}
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    return cookie == 0 ? 1 : 0;
}
int psx_mod_snapshot_validate(const uint8_t*, uint32_t length) {
    return length == 0 ? 1 : 0;
}
int psx_mod_snapshot_read(const uint8_t*, uint32_t length) {
    return length == 0 ? 1 : 0;
}
void psx_mod_snapshot_notify_loaded(const uint8_t*, size_t) {}
