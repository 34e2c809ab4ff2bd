// The guest core's hot paths one at a time: the end of a block (batch flush and the interrupt
// check with nothing to deliver, through the runtime and as generated code has it inline), the
// charge paths of a generated block, the interpreter's check at a taken branch, one interpreter
// step, and one device service pass.
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_timers.h"
#include "psx_block_end.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "support/test_support_files.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kCodeAddress = 0x80010000;
constexpr uint32_t kAddiuT0 = 0x25080001; // addiu t0, t0, 1
constexpr uint32_t kAdduT0 = 0x01094021;  // addu t0, t0, t1
constexpr uint32_t kBlockCycles = 12;     // a typical compiled block's charge
constexpr uint32_t kServiceStep = 64;     // guest cycles between two service passes

// A console as a session starts it: a zero BIOS image, fresh guest time, the devices reset and a
// CPU context on the bus with interrupts off.
struct Console {
    fenwarp_test::TempDir dir{"core-bench"};
    CPUState cpu{};
    Console() {
        const auto image = dir / "bios.bin";
        fenwarp_test::write_bytes(image, std::vector<uint8_t>(PSX_BIOS_SIZE));
        psx_core_stats_clear();
        memory_init(image.c_str());
        psx_cycles_reset_for_boot();
        psx_guest_cycle_scale_set(1);
        psx_cpu_state_init(&cpu);
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        timers_init();
        dma_init();
        interrupts_init();
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    }
};

void BM_BlockEnd(benchmark::State& state) {
    Console console;
    for (auto _ : state) {
        psx_cyc_charge(kBlockCycles);
        psx_cyc_batch_flush();
        psx_check_interrupts_at(&console.cpu, kCodeAddress);
    }
}
BENCHMARK(BM_BlockEnd);

void BM_GeneratedBlockEnd(benchmark::State& state) {
    Console console;
    for (auto _ : state) {
        psx_cyc_charge(kBlockCycles);
        psx_block_end(&console.cpu, kCodeAddress);
    }
}
BENCHMARK(BM_GeneratedBlockEnd);

// The charge paths of a generated block of register work. Quiet: a loop of such blocks, charged
// and checked through the function's run record, as the devices come due now and then.
void BM_BlockChargeQuiet(benchmark::State& state) {
    Console console;
    PsxBlockRun run{};
    for (auto _ : state) {
        const PsxBlockCharge charge = psx_block_run_charge(run, &console.cpu, kBlockCycles);
        psx_block_end_after_charge(&console.cpu, kCodeAddress, charge);
    }
}
BENCHMARK(BM_BlockChargeQuiet);

// Batched: inside a generated function a timed load's cycles wait in the batch, which the block
// end flushes.
void BM_BlockChargeBatched(benchmark::State& state) {
    Console console;
    g_psx_cyc_bb_defer = 1;
    for (auto _ : state) {
        psx_cyc_charge(kBlockCycles);
        psx_block_end(&console.cpu, kCodeAddress);
    }
    g_psx_cyc_bb_defer = 0;
}
BENCHMARK(BM_BlockChargeBatched);

// Deadline due: every block's charge reaches the device deadline and runs a service pass.
void BM_BlockChargeDeadlineDue(benchmark::State& state) {
    Console console;
    for (auto _ : state) {
        PsxBlockRun run{};
        psx_next_service_cycle = psx_cycle_count + kBlockCycles;
        const PsxBlockCharge charge = psx_block_run_charge(run, &console.cpu, kBlockCycles);
        psx_block_end_after_charge(&console.cpu, kCodeAddress, charge);
    }
}
BENCHMARK(BM_BlockChargeDeadlineDue);

// What the interpreter asks at a taken branch: whether a check ran here at this cycle, then the
// quiet outcome of the check.
void BM_InterpreterBranchCheck(benchmark::State& state) {
    Console console;
    for (auto _ : state) {
        psx_cyc_charge(kBlockCycles);
        psx_cyc_batch_flush();
        if (!psx_interrupts_checked_at_current_cycle(kCodeAddress) &&
            !psx_check_interrupts_quiet(&console.cpu))
            psx_check_interrupts(&console.cpu);
    }
}
BENCHMARK(BM_InterpreterBranchCheck);

void BM_InterpreterStep(benchmark::State& state) {
    Console console;
    const auto word = static_cast<uint32_t>(state.range(0));
    uint32_t next = 0;
    for (auto _ : state) {
        exec_one_fetched(&console.cpu, kCodeAddress, word, &next);
        benchmark::DoNotOptimize(next);
    }
}
// ADDIU runs through the general instructions, ADDU through the short switch of its kind.
BENCHMARK(BM_InterpreterStep)->Arg(kAddiuT0)->Arg(kAdduT0);

void BM_DeviceServicePass(benchmark::State& state) {
    Console console;
    for (auto _ : state) {
        psx_cycle_count += kServiceStep;
        psx_devices_service_to_now();
    }
}
BENCHMARK(BM_DeviceServicePass);

} // namespace
