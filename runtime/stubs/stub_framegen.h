// Inert stand-ins for the extra render passes (frame generation) until they land: no pass runs and
// no projection hook is installed.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

using PsxProjectionCommandFn = int (*)(CPUState* cpu, uint32_t command);
extern PsxProjectionCommandFn g_psx_projection_command;

// Every device read is allowed while no render pass runs.
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);
