// BIOS backends: the compiled code of one BIOS image with the facts about that image, the
// registry of backends, activation, and the dispatch entry points every backend provides.
#pragma once

#include "psx_bios_records.h"
#include "psx_cpu_state.h"

#include <cstdint>

// ---- Registry (defined by the runtime) ----
constexpr uint32_t PSX_BIOS_REGISTRY_SLOTS = 8;
extern const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_SLOTS];
extern uint32_t psx_bios_registry_count;

// The backends compiled into this executable. DECLARED here, DEFINED once per executable by the
// generated registry unit (a build without BIOS code defines an empty list).
extern const PsxBiosBackend* const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;

void psx_bios_registry_ctor();
uint32_t psx_bios_registry_seeded_count();
int psx_bios_register(const PsxBiosBackend* backend);
const PsxBiosBackend* psx_bios_find(const char* name);
const PsxBiosBackend* psx_bios_bundled();
int psx_bios_has_selectable();
int psx_bios_activate(const PsxBiosBackend* backend);

// ---- The active backend ----
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxBiosKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// ---- Dispatch ----
// Run guest code from address until no target remains (through the active backend).
void psx_dispatch(CPUState* ctx, uint32_t address);
// Run a guest function until control returns to ret with the stack balanced.
void psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret);
// The dispatcher loop behind every BIOS unit's entry points; ret = 0: run until no target
// remains. A unit's `<prefix>_psx_dispatch(ctx, a)` is psx_dispatch_impl(ctx, a, 0, &unit) and
// its `<prefix>_psx_dispatch_call(ctx, a, ret)` is psx_dispatch_impl(ctx, a, ret, &unit).
void psx_dispatch_impl(CPUState* ctx, uint32_t target, uint32_t ret,
                       const PsxBiosDispatchUnit* unit);
// Canonical table key of a guest address for the given unit.
uint32_t psx_dispatch_canonical_key(uint32_t address, const PsxBiosDispatchUnit* unit);
