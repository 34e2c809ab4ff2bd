// The normal end of a session: the exit trace, the closing lines and the tear-down.
#pragma once

#include "psx/trace/debug_fntrace.h"
#include "psx_cpu_state.h"

#include <cstdint>
#include <cstdio>
#include <functional>

constexpr const char* kExitTraceFile = "psx_cps_exit_trace.json";
constexpr uint64_t kExitTraceTail = 128;
constexpr int kExitTraceStackWords = 40;
constexpr uint32_t kExitTraceStackBefore = 64;

// The exit trace: final pc, ra and sp, the trace sequence, the last min(seq, 128) trace entries
// (`entry` gives entry n, or null when the ring has none) and 40 stack words around sp read through
// the CPU's 32-bit read callback.
void write_exit_trace(std::FILE* out, const CPUState& cpu, uint64_t seq,
                      const std::function<const FnTraceEntry*(uint64_t)>& entry);
// After the scheduler returned: the trace in the working folder, PSX_EXIT_HALT's fatal halt, the
// two closing lines, the runtime shutdown and the renderer and window tear-down. Returns 0.
int session_normal_end(CPUState& cpu);
// The guest-cycle-scale gate's RAM reader: `size` bytes little-endian, each byte's address taken
// modulo the RAM size; 0 for size 0 or without RAM.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size);
