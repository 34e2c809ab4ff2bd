// Guest cycle scale: instructions charge 1/s of their cycles while device timing is unchanged.
#pragma once

#include "psx_cycles.h"

#include <cstdint>

using PsxGcsRamReader = uint32_t (*)(uint32_t address, uint32_t width);

void psx_guest_cycle_scale_set(uint32_t n);
void psx_guest_cycle_scale_set_gated(int flag);
void psx_guest_cycle_scale_gate_open(int flag);
// The gate for mods; ignored while a host-output plugin hook runs.
void psx_mod_set_guest_cycle_scale_gate(int flag);
void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader);
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t width, uint32_t mask,
                                       uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear();
void psx_guest_cycle_scale_vblank();
void psx_guest_cycle_scale_snapshot(uint8_t record[12]);
void psx_guest_cycle_scale_restore(const uint8_t record[12]);
uint32_t psx_guest_cycle_scale();
uint32_t psx_guest_cycle_scale_config();
uint32_t psx_mod_guest_cycle_scale();
// Gate states as frozen spans save and restore them.
uint32_t psx_guest_cycle_scale_gate_is_open();
uint32_t psx_guest_cycle_scale_ram_gates_open();
void psx_guest_cycle_scale_restore_gates(uint32_t gate_open, uint32_t ram_open, uint16_t frac);
