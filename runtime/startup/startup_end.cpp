/*
 * Ends a session whose top-level dispatch has returned: it saves a JSON trace of the last calls
 * and the stack, prints the closing diagnostics and takes down the runtime, the renderer and SDL.
 * The trace comes first, while guest memory and the trace ring are still there to read.
 * gcs_gate_read_ram stands apart from this and reads small values out of guest RAM.
 */
#include "startup/startup_end.h"

#include "gl/gl_renderer.h"
#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_precise_slice.h"
#include "psx/trace/debug_crash.h"
#include "startup/startup_exit.h"
#include "startup/startup_options.h"

namespace {

constexpr uint32_t kWordAlignMask = ~3u;
constexpr int kStackStep = 4;
// By MIPS convention register 29 holds the stack pointer and register 31 the return address.
constexpr int kSpRegister = 29;
constexpr int kRaRegister = 31;

} // namespace

// `entry` maps a sequence number to its record and may return null, so the writer does not depend
// on how the trace is stored.
void write_exit_trace(std::FILE* out, const CPUState& cpu, uint64_t seq,
                      const std::function<const FnTraceEntry*(uint64_t)>& entry) {
    std::fprintf(out, "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n", cpu.pc,
                 cpu.gpr[kRaRegister]);
    std::fprintf(out, "  \"final_sp\": \"0x%08X\",\n  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 cpu.gpr[kSpRegister], static_cast<unsigned long long>(seq));
    // Limits the tail to what was recorded: after 3 calls at most 3 rows are written, and seq -
    // count cannot wrap below zero.
    const uint64_t count = seq < kExitTraceTail ? seq : kExitTraceTail;
    for (uint64_t n = seq - count; n < seq; ++n) {
        const FnTraceEntry* e = entry(n);
        const FnTraceEntry blank{};
        // A missing record becomes a row of zeros, so the sequence numbers in the file have no
        // gaps.
        if (e == nullptr) e = &blank;
        std::fprintf(out,
                     "    {\"seq\": %llu, \"frame\": %u, \"target\": \"0x%08X\", \"ra\": "
                     "\"0x%08X\", \"sp\": \"0x%08X\", \"a0\": \"0x%08X\", \"a1\": \"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(n), e->frame, e->target, e->ra, e->sp, e->a0,
                     e->a1, n + 1 < seq ? "," : "");
    }
    std::fprintf(out, "  ],\n  \"stack\": [\n");
    // The stack pointer is rounded down to a word before the window is placed, 0x801FFFF2 becoming
    // 0x801FFFF0, so each read is aligned and the window begins below it.
    const uint32_t base = (cpu.gpr[kSpRegister] & kWordAlignMask) - kExitTraceStackBefore;
    for (int i = 0; i < kExitTraceStackWords; ++i) {
        const uint32_t address = base + static_cast<uint32_t>(i * kStackStep);
        // Without a read handler the row is still written, with the value 0.
        const uint32_t value = cpu.read32 ? cpu.read32(address) : 0;
        std::fprintf(out, "    {\"addr\": \"0x%08X\", \"val\": \"0x%08X\"}%s\n", address, value,
                     i + 1 < kExitTraceStackWords ? "," : "");
    }
    std::fprintf(out, "  ]\n}\n");
}

int session_normal_end(CPUState& cpu) {
    // A trace file that cannot be opened is skipped and the session ends as usual.
    if (std::FILE* out = std::fopen(kExitTraceFile, "wb")) {
        // Record n lies in slot n % FNTRACE_RING_SIZE and is overwritten one full ring later, so
        // the tail must not be longer than the ring.
        write_exit_trace(out, cpu, g_fntrace.stats.g_fntrace_seq, [](uint64_t n) {
            return &g_fntrace.process.g_fntrace_ring[n % FNTRACE_RING_SIZE];
        });
        std::fclose(out);
    }
    // Comes before the shutdown, so that the guest state is still intact for inspection, and after
    // the trace file is closed.
    if (fenwarp_switch::PSX_EXIT_HALT())
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \u2014 inspect live)");
    std::printf("fenwarp runtime: execution completed, PC=0x%08X\n", cpu.pc);
    std::printf("fenwarp runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu "
                "dirty_insns=%llu exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u "
                "in_text=%u want=%u\n",
                static_cast<unsigned long long>(g_precise_slices.stats.g_slice_fired),
                static_cast<unsigned long long>(g_precise_slices.stats.g_slice_irq_taken),
                static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_insns_run),
                g_precise_slices.stats.g_slice_exit_pc,
                static_cast<unsigned>(g_precise_slices.stats.g_slice_exit_reason),
                g_precise_slices.stats.g_slice_exit_iter,
                static_cast<unsigned>(g_precise_slices.stats.g_slice_exit_dispatchable),
                static_cast<unsigned>(g_precise_slices.stats.g_slice_exit_dirty),
                static_cast<unsigned>(g_precise_slices.stats.g_slice_exit_in_text),
                static_cast<unsigned>(g_precise_slices.stats.g_slice_exit_want));
    std::fflush(stdout);
    shutdown_runtime();
    // Dependents go before what they rest on: the GL renderer before the windows, then texture,
    // renderer and window, with SDL_Quit last.
    if (g_host_session.gl_active) gl_renderer_shutdown();
    if (g_host_session.sdl_texture) SDL_DestroyTexture(g_host_session.sdl_texture);
    if (g_host_session.sdl_renderer) SDL_DestroyRenderer(g_host_session.sdl_renderer);
    if (g_host_session.sdl_window) SDL_DestroyWindow(g_host_session.sdl_window);
    if (g_host_session.headless_gl_window) SDL_DestroyWindow(g_host_session.headless_gl_window);
    g_host_session.headless_gl_window = nullptr;
    SDL_Quit();
    return 0;
}

uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t bytes = memory_get_ram_bytes();
    // A zero RAM size would make the modulo below divide by zero. The 0 returned here looks the
    // same as a stored 0.
    if (ram == nullptr || bytes == 0 || size == 0) return 0;
    uint32_t value = 0;
    // Assembles little-endian, so bytes 34 12 with size 2 give 0x1234; sizes above 4 read 4 bytes.
    // The modulo wraps at the end of RAM and also folds high addresses: with 2 MiB, 0x80010000
    // reads offset 0x10000.
    for (uint32_t i = 0; i < size && i < sizeof value; ++i)
        value |= static_cast<uint32_t>(ram[(address + i) % bytes]) << (8 * i);
    return value;
}
