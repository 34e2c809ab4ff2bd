/*
 * Derives one live scale from a configured scale and two kinds of gate, and publishes it as the
 * 16.16 reciprocal that charging code reads. Setters store their input and let rederive choose
 * between the configured scale and 1, while set_live updates the reciprocal. RAM conditions are
 * sampled only in psx_guest_cycle_scale_vblank, so they need a reader installed and take effect at
 * its next call.
 */
#include "psx/core/psx_cycle_scale.h"

#include "psx/ports/mod_core_hooks.h"
#include "psx_mod_plugin.h"

#include <algorithm>
#include <cstring>

uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t g_psx_gcs_frac = 0;
int32_t g_psx_gcs_batch = 0;

namespace {

struct GcsRamGate {
    uint32_t address;
    uint32_t width;
    uint32_t mask;
    uint32_t value;
};

// The scale's record beside the charge words generated code reads by name: the configured and
// live scale, the gate and the RAM conditions that hold the scale at 1, and the host's RAM reader.
struct CycleScaleRecord {
    uint32_t s_psx_gcs_cfg = 1;
    uint32_t s_psx_gcs_live = 1;
    uint32_t s_psx_gcs_gated = 0;
    uint32_t s_psx_gcs_open = 0;
    GcsRamGate s_psx_gcs_ram[8];
    uint32_t s_psx_gcs_ram_n = 0;
    uint32_t s_psx_gcs_ram_open = 0;
    PsxGcsRamReader s_psx_gcs_ram_read = nullptr;
};
constinit CycleScaleRecord s_gcs{};

uint32_t recip_for(uint32_t scale) {
    if (scale < 2) return 0x10000;
    uint32_t m = std::min<uint32_t>(scale, 64);
    // Adding half the divisor rounds to nearest: a scale of 6 gives (65536 + 3) / 6 = 10923, where
    // plain division would give 10922.
    return (0x10000 + m / 2) / m;
}

void set_live(uint32_t scale) {
    // An unchanged scale must return early to keep the fraction gathered so far. A real change
    // drops it, since it was gathered at the old ratio.
    if (scale == s_gcs.s_psx_gcs_live) return;
    s_gcs.s_psx_gcs_live = scale;
    g_psx_gcs_recip_q16 = recip_for(scale);
    g_psx_gcs_frac = 0;
}

void rederive() {
    uint32_t live = s_gcs.s_psx_gcs_cfg;
    // Each kind of gate in use must be open by itself; an open flag does not override a failing
    // RAM condition.
    if (s_gcs.s_psx_gcs_gated && !s_gcs.s_psx_gcs_open)
        live = 1;
    else if (s_gcs.s_psx_gcs_ram_n > 0 && !s_gcs.s_psx_gcs_ram_open)
        live = 1;
    set_live(live);
}

} // namespace

void psx_guest_cycle_scale_set(uint32_t n) {
    s_gcs.s_psx_gcs_cfg = std::clamp<uint32_t>(n, 1, 64);
    rederive();
}

void psx_guest_cycle_scale_set_gated(int flag) {
    s_gcs.s_psx_gcs_gated = flag != 0;
    rederive();
}

void psx_guest_cycle_scale_gate_open(int flag) {
    s_gcs.s_psx_gcs_open = flag != 0;
    rederive();
}

void psx_mod_set_guest_cycle_scale_gate(int flag) {
    if (!mod_hooks().host_output_scope()) psx_guest_cycle_scale_gate_open(flag);
}

void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader) {
    s_gcs.s_psx_gcs_ram_read = reader;
}

int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t width, uint32_t mask,
                                       uint32_t value) {
    if (s_gcs.s_psx_gcs_ram_n >= 8 || (width != 1 && width != 2 && width != 4)) return 0;
    uint32_t a = address & 0x1FFFFFFF;
    // Only aligned addresses below 8 MiB pass once the segment bits are cut: 0x80012346 is
    // accepted with width 2 but not with width 4, and the scratchpad at 0x1F800000 is refused.
    if ((a & (width - 1)) != 0 || (a & 0x1F800000) != 0) return 0;
    uint32_t cut = width == 1 ? (mask & 0xFF) : width == 2 ? (mask & 0xFFFF) : mask;
    // The value is cut by the same mask, or a bit outside it would keep the comparison from ever
    // succeeding.
    s_gcs.s_psx_gcs_ram[s_gcs.s_psx_gcs_ram_n++] = GcsRamGate{a, width, cut, value & cut};
    s_gcs.s_psx_gcs_ram_open = 0;
    set_live(1);
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear() {
    s_gcs.s_psx_gcs_ram_n = 0;
    rederive();
}

void psx_guest_cycle_scale_vblank() {
    if (s_gcs.s_psx_gcs_ram_n == 0 || s_gcs.s_psx_gcs_ram_read == nullptr) return;
    uint32_t open = 1;
    for (uint32_t i = 0; i < s_gcs.s_psx_gcs_ram_n; ++i) {
        const GcsRamGate& g = s_gcs.s_psx_gcs_ram[i];
        if ((s_gcs.s_psx_gcs_ram_read(g.address, g.width) & g.mask) != g.value) {
            open = 0;
            break;
        }
    }
    if (open != s_gcs.s_psx_gcs_ram_open) {
        s_gcs.s_psx_gcs_ram_open = open;
        rederive();
    }
}

void psx_guest_cycle_scale_snapshot(uint8_t record[12]) {
    uint32_t words[3] = {g_psx_gcs_frac, s_gcs.s_psx_gcs_open, s_gcs.s_psx_gcs_ram_open};
    std::memcpy(record, words, sizeof words);
}

void psx_guest_cycle_scale_restore(const uint8_t record[12]) {
    uint32_t words[3];
    std::memcpy(words, record, sizeof words);
    psx_guest_cycle_scale_restore_gates(words[1], words[2], static_cast<uint16_t>(words[0]));
}

void psx_guest_cycle_scale_restore_gates(uint32_t gate_open, uint32_t ram_open, uint16_t frac) {
    s_gcs.s_psx_gcs_open = gate_open != 0;
    s_gcs.s_psx_gcs_ram_open = ram_open != 0;
    rederive();
    // Must follow rederive, which zeroes the fraction when the scale changes. At scale 1 there is
    // no fraction to keep.
    g_psx_gcs_frac = g_psx_gcs_recip_q16 != 0x10000 ? frac : 0;
}

uint32_t psx_guest_cycle_scale() {
    return s_gcs.s_psx_gcs_live;
}
uint32_t psx_guest_cycle_scale_config() {
    return s_gcs.s_psx_gcs_cfg;
}
uint32_t psx_mod_guest_cycle_scale() {
    return s_gcs.s_psx_gcs_live;
}
uint32_t psx_guest_cycle_scale_gate_is_open() {
    return s_gcs.s_psx_gcs_open;
}
uint32_t psx_guest_cycle_scale_ram_gates_open() {
    return s_gcs.s_psx_gcs_ram_open;
}
