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

// Statistics of the stereo pairs (rendered, shed, empty, failed; average and last pair cost in
// ms) and of the render passes (verified, mismatched): no pass runs here, so all are 0.
struct RenderStereoStats {
    uint64_t pairs, shed, empty, failures;
    double avg_pair_ms, last_pair_ms;
};
struct RenderPassStats {
    uint64_t verify, mismatch;
};
void render_stereo_get_stats(RenderStereoStats* out);
void render_pass_get_stats(RenderPassStats* out);
// The render passes' projection state after a restored state: nothing is held here.
void psx_projection_reset_session();
// The render passes' per-session state before a new session's plugins activate: none is held here.
void render_pass_reset_session();

// Nonzero while a local-view render pass runs; no render pass runs here.
int psx_mod_local_view_scope();
