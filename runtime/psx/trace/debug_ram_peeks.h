// The guest memory windows that crash and freeze reports show beside the CPU state: around the
// return address, around s0, at the target of the call before the return address, and the fixed
// overlay window; and the scratchpad. Written with the crash-path text builder (no allocation, no
// stdio), reading guest memory with relaxed loads, so any thread and signal context may use them.
#pragma once

#include "psx/trace/debug_report_text.h"

#include <cstdint>

// `"ra":{...},"s0":{...},"jal_target":{...},"overlay_80165000":{...}`, each
// {"addr":"0x%08X","len":N,"hex":"..."}; a window that cannot be read has length 0.
void report_ram_peeks(ReportText& r, uint32_t ra, uint32_t s0);

inline constexpr uint32_t kReportScratchpadBytes = 1024;
// The scratchpad's bytes as lower-case hexadecimal; false (nothing written) when it is missing.
bool report_scratchpad_hex(ReportText& r);
