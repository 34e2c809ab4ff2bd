// Inert stand-ins for the extra render passes (frame generation) until they land: no pass runs and
// no projection hook is installed.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

using PsxProjectionCommandFn = int (*)(CPUState* cpu, uint32_t command);
extern PsxProjectionCommandFn g_psx_projection_command;

// Every device read is allowed while no render pass runs.
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);

// Where a render-pass store may land: RAM and scratchpad through pointers, device registers
// through the callback; an isolated store (cache isolated by SR) is absorbed.
struct PsxRenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_len;
    int isolated;
    void (*device_write)(uint32_t address, uint32_t value, uint32_t width);
};

// -1 when the store was done or absorbed, else the refusal reason index (0..5); without render
// passes every store is absorbed.
int render_pass_store_to(const PsxRenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         uint32_t width);

// ---- The dynamic-resolution controllers: the host sets them up and forces levels; the
// stand-ins keep the floor, ceiling, level and forced level, and decide nothing of their own. ----
struct DynresParams {
    int32_t unused;
};
struct DynresController {
    int32_t floor;
    int32_t ceiling;
    int32_t level;
    int32_t forced;
};
using DynrtParams = DynresParams;
using DynrtController = DynresController;
DynresParams dynres_default_params();
DynrtParams dynrt_default_params();
void dynres_init(DynresController* ctrl, const DynresParams* params, int floor, int ceiling,
                 int start);
void dynrt_init(DynrtController* ctrl, const DynrtParams* params, int floor, int ceiling,
                int start);
// The level now forced (0 releases).
int dynres_force(DynresController* ctrl, int level);
int dynrt_force(DynrtController* ctrl, int level);
void dynres_note_step_cost(DynresController* ctrl, double seconds);
// The render passes' projection state after a restored state: nothing is held here.
void psx_projection_reset_session();
