// Inert hook dispatch and function replacements of the mod runtime: no guest-function handlers,
// no replacements.
#include "stubs/stub_mods.h"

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
} // namespace FenwarpV4
