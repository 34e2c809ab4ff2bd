// The guest core's hot paths one at a time: the end of a block (batch flush and the interrupt
// check with nothing to deliver, through the runtime and as generated code has it inline), the
// charge paths of a generated block, the interpreter's check at a taken branch, one interpreter
// step, an interpreted loop, an interpreted loop of calls, one device service pass, a poll of the
// GPU's status, a pass while the GPU's DMA walks a list, a list walked while it holds the CPU, a
// read of a drive register, the work-out of a wait loop's passes, a pass of a wait on the serial
// port's status, and one pass of a program polling an event through the BIOS, compiled and
// interpreted.
#include "platform/platform_env.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_bios_hle.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_hle_poll_skip.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_wait_loop.h"
#include "psx/gpu/gpu.h"
#include "psx/sio/sio_port.h"
#include "psx/trace/debug_fntrace_pass.h"
#include "psx_block_end.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "support/poll_loop_program.h"
#include "support/test_support_files.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kCodeAddress = 0x80010000;
constexpr uint32_t kAddiuT0 = 0x25080001; // addiu t0, t0, 1
constexpr uint32_t kAdduT0 = 0x01094021;  // addu t0, t0, t1
constexpr uint32_t kBlockCycles = 12;     // a typical compiled block's charge
constexpr uint32_t kServiceStep = 64;     // guest cycles between two service passes
constexpr uint32_t kPollCycles = 9;       // guest cycles between two reads of a polling loop
constexpr uint32_t kGpuStatusPort = 0x1F801814;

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

// A counted loop (a load, an add, the count's step and the branch back, its delay slot a no-op)
// run by dirty dispatches at the physical address given: interpreted RAM above the program text
// (one dispatch runs it all), or the kernel's area, whose loads keep the load delay slot and whose
// runs end at each taken branch (a dispatch per pass). Items are guest instructions.
void BM_InterpretedLoop(benchmark::State& state) {
    constexpr uint32_t kPasses = 1000;
    constexpr uint32_t kData = 0x0B0000, kLoopWords = 5, kKernelArea = 0x10000;
    constexpr uint32_t kT0 = 8, kT1 = 9, kA0 = 4, kV0 = 2;
    Console console;
    const auto origin = static_cast<uint32_t>(state.range(0));
    const uint32_t words[] = {
        (0x09u << 26) | (kT0 << 16) | kPasses,                   // addiu t0, zero, passes
        (0x23u << 26) | (kA0 << 21) | (kT1 << 16),               // lw t1, 0(a0)
        (kV0 << 21) | (kT1 << 16) | (kV0 << 11) | 0x21,          // addu v0, v0, t1
        (0x09u << 26) | (kT0 << 21) | (kT0 << 16) | 0xFFFF,      // addiu t0, t0, -1
        (0x05u << 26) | (kT0 << 21) | static_cast<uint16_t>(-4), // bne t0, zero, the load
        0,                                                       // nop
        0};
    std::memcpy(memory_get_ram_ptr() + origin, words, sizeof words);
    if (origin < kKernelArea) dirty_ram_mark_executable_range(origin, sizeof words);
    const uint32_t entry = 0x80000000u | origin, end = entry + 4 * (kLoopWords + 1);
    const uint64_t insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    for (auto _ : state) {
        console.cpu.gpr[kA0] = 0x80000000u | kData;
        for (uint32_t pc = entry; pc != end && pc != 0; pc = console.cpu.pc)
            dirty_ram_dispatch(&console.cpu, pc, end);
    }
    state.SetItemsProcessed(
        static_cast<int64_t>(g_dirty_ram.process.g_dirty_ram_insns_run - insns));
}
BENCHMARK(BM_InterpretedLoop)->Arg(0x0A0000)->Arg(0x00F000);

// A counted loop in interpreted RAM that calls a short function on each pass (its delay slot an
// add) and whose function returns through JR: straight-line arithmetic, calls and returns, run by
// one dirty dispatch. Items are guest instructions.
void BM_InterpretedCalls(benchmark::State& state) {
    constexpr uint32_t kPasses = 1000, kOrigin = 0x0A4000, kFunction = 0x20;
    constexpr uint32_t kT0 = 8, kT2 = 10, kV0 = 2, kV1 = 3, kRa = 31;
    constexpr uint32_t kEnd = 24; // the offset of the word after the loop
    Console console;
    const uint32_t entry = 0x80000000u | kOrigin;
    const uint32_t words[] = {
        (0x09u << 26) | (kT0 << 16) | kPasses,                   // addiu t0, zero, passes
        (0x03u << 26) | ((entry + kFunction) >> 2 & 0x3FFFFFF),  // jal the function
        (0x09u << 26) | (kV0 << 21) | (kV0 << 16) | 1,           // addiu v0, v0, 1
        (0x09u << 26) | (kT0 << 21) | (kT0 << 16) | 0xFFFF,      // addiu t0, t0, -1
        (0x05u << 26) | (kT0 << 21) | static_cast<uint16_t>(-4), // bne t0, zero, the call
        0,                                                       // nop
        0,
        0,
        (kV1 << 21) | (kT0 << 16) | (kV1 << 11) | 0x21,  // addu v1, v1, t0
        (kV1 << 16) | (kT2 << 11) | (2 << 6),            // sll t2, v1, 2
        (kV1 << 21) | (kT2 << 16) | (kV1 << 11) | 0x26,  // xor v1, v1, t2
        (kRa << 21) | 0x08,                              // jr ra
        (kV1 << 21) | (kV0 << 16) | (kV1 << 11) | 0x21}; // addu v1, v1, v0
    std::memcpy(memory_get_ram_ptr() + kOrigin, words, sizeof words);
    const uint32_t end = entry + kEnd;
    const uint64_t insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    for (auto _ : state) {
        for (uint32_t pc = entry; pc != end && pc != 0; pc = console.cpu.pc)
            dirty_ram_dispatch(&console.cpu, pc, end);
    }
    state.SetItemsProcessed(
        static_cast<int64_t>(g_dirty_ram.process.g_dirty_ram_insns_run - insns));
}
BENCHMARK(BM_InterpretedCalls);

void BM_DeviceServicePass(benchmark::State& state) {
    Console console;
    for (auto _ : state) {
        psx_cycle_count += kServiceStep;
        psx_devices_service_to_now();
    }
}
BENCHMARK(BM_DeviceServicePass);

// A program polling GPUSTAT, a read every few cycles: while every device's advance only counts
// cycles the read runs no device pass.
void BM_GpuStatusPoll(benchmark::State& state) {
    Console console;
    gpu_init();
    psx_devices_service_to_now();
    uint32_t status = 0;
    for (auto _ : state) {
        psx_cycle_count += kPollCycles;
        status |= mmio_read32(kGpuStatusPort);
    }
    benchmark::DoNotOptimize(status);
}
BENCHMARK(BM_GpuStatusPoll);

// One device pass a cycle while DMA channel 2 walks a linked list against guest time (as the CPU
// held by the walk sees them): two nodes of one texture-page word each, linked in a loop.
void BM_DevicePassWithGpuWalk(benchmark::State& state) {
    Console console;
    gpu_init();
    constexpr uint32_t kList = 0x80100000;
    psx_write_word(kList, 0x01100010);
    psx_write_word(kList + 4, 0xE1000001);
    psx_write_word(kList + 0x10, 0x01100000);
    psx_write_word(kList + 0x14, 0xE100000A);
    mmio_write32(kGpuStatusPort, 0x04000002);            // DMA direction: CPU to GP0
    mmio_write32(0x1F8010F0, dma_get_dpcr() | 1u << 11); // channel 2 on
    mmio_write32(0x1F8010A0, kList);
    psx_in_device_service = 1; // the walk runs beside the program rather than holding it
    mmio_write32(0x1F8010A8, 0x01000401);
    psx_in_device_service = 0;
    for (auto _ : state) {
        psx_cycle_count += 1;
        psx_devices_service_to_now();
    }
    mmio_write32(0x1F8010A8, 0); // the walk ends
}
BENCHMARK(BM_DevicePassWithGpuWalk);

// A linked list walked while it holds the CPU, as a program's frame hands its ordering table to
// the GPU: 512 empty slots with a texture-page word after every 16th, started by the channel's
// control write. With no other device event ahead (Arg 0) the walk passes in one run; with a root
// counter interrupting every 300 cycles (Arg 1) passes at the events break it up.
void BM_HeldGpuWalk(benchmark::State& state) {
    Console console;
    gpu_init();
    constexpr uint32_t kList = 0x80100000, kSlots = 512, kSlotBytes = 8;
    for (uint32_t n = 0; n < kSlots; ++n) {
        const uint32_t slot = kList + n * kSlotBytes;
        const uint32_t next = n + 1 == kSlots ? 0xFFFFFF : (slot + kSlotBytes) & 0xFFFFFF;
        const uint32_t words = n % 16 == 15 ? 1 : 0;
        psx_write_word(slot, words << 24 | next);
        psx_write_word(slot + 4, 0xE1000000 | n);
    }
    if (state.range(0) != 0) {
        mmio_write32(0x1F801128, 300);                // counter 2's target
        mmio_write32(0x1F801124, 0x10 | 0x08 | 0x40); // interrupting there, again and again
    }
    mmio_write32(kGpuStatusPort, 0x04000002);            // DMA direction: CPU to GP0
    mmio_write32(0x1F8010F0, dma_get_dpcr() | 1u << 11); // channel 2 on
    const uint64_t start = psx_cycle_count;
    for (auto _ : state) {
        mmio_write32(0x1F8010A0, kList);
        mmio_write32(0x1F8010A8, 0x01000401); // held until the walk ends
    }
    state.counters["guest_cycles_per_walk"] = benchmark::Counter(
        static_cast<double>(psx_cycle_count - start) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HeldGpuWalk)->Arg(0)->Arg(1);

// A byte read of one of the drive's registers through the bus, as a program waiting for the drive
// polls it: the status register (Arg 0) or the interrupt flags (Arg 3), a block's charge between
// two reads, the device service passes that fall due included.
void BM_DriveRegisterRead(benchmark::State& state) {
    Console console;
    cdrom_init(nullptr);
    const uint32_t address = 0xBF801800 + static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        psx_cyc_charge(kBlockCycles);
        benchmark::DoNotOptimize(psx_read_byte(address));
    }
}
BENCHMARK(BM_DriveRegisterRead)->Arg(0)->Arg(3);

// Working out a wait loop's passes as the skip does at a step, for the loop a counted wait on the
// GPU's status compiles to: its decode from RAM, two passes run as code and the passes alike worked
// out from them (Arg 0), or, for a count by two, the passes run one by one up to 500 (Arg 1).
void BM_WaitLoopWorkOut(benchmark::State& state) {
    Console console;
    const uint32_t step = state.range(0) == 0 ? 0xFFFF : 0xFFFE;
    // beq v1, zero, out; nop; lw v0, 0x1814(a1); nop; and v0, v0, a0; beq v0, zero, head;
    // addiu v1, v1, step
    const uint32_t words[] = {0x10600006, 0,          0x8CA21814,       0,
                              0x00441024, 0x1040FFFA, 0x24630000 | step};
    constexpr uint32_t kHead = 0x80010000;
    std::memcpy(ram + (kHead & 0x1FFFFF), words, sizeof words);
    std::memset(ram + (kHead & 0x1FFFFF) + sizeof words, 0xFF, 4 * kPsxWaitLoopWords);
    for (auto _ : state) {
        PsxWaitLoop loop{};
        loop.head = kHead;
        benchmark::DoNotOptimize(psx_wait_loop_decode(loop));
        uint32_t first[32]{}, second[32];
        first[5] = 0x1F800000;
        first[4] = 0x04000000;
        first[3] = 1000;
        psx_wait_loop_pass(loop, first, 0x1F801814, 4, 0);
        std::memcpy(second, first, sizeof second);
        psx_wait_loop_pass(loop, second, 0x1F801814, 4, 0);
        uint64_t n = psx_wait_loop_passes_alike(loop, first, second, 0x1F801814, 4, 0);
        while (n == 0 && second[3] > 500 && psx_wait_loop_pass(loop, second, 0x1F801814, 4, 0)) {
        }
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(second);
    }
}
BENCHMARK(BM_WaitLoopWorkOut)->Arg(0)->Arg(1);

// A pass of a program waiting for a byte's answer on the serial port as generated code runs it:
// the loop a counted wait on its status compiles to, whose load block reads the register through
// the bus and ends at the loop head, where the block end takes the wait up. With the skip on
// (Arg 1) the passes that answer alike (up to the device deadline or the debug server's turn at
// the port) are made at once, so an iteration costs a fraction of a pass; with it off (Arg 0)
// every pass is made.
void BM_SerialStatusWait(benchmark::State& state) {
    Console console;
    sio_init();
    psx_devices_service_to_now();
    setenv("PSX_HLE_POLL_SKIP", state.range(0) != 0 ? "1" : "0", 1);
    platform_env_forget_cached();
    // beq v1, zero, out; nop; lhu v0, 0x1044(a1); nop; and v0, v0, a0; beq v0, zero, head;
    // addiu v1, v1, -1
    const uint32_t words[] = {0x10600006, 0, 0x94A21044, 0, 0x00441024, 0x1040FFFA, 0x2463FFFF};
    constexpr uint32_t kHead = 0x80010000, kStatus = 0x1F801044, kRxReady = 2;
    constexpr uint32_t kCount = 0x7FFFFFFF, kCountLow = 1u << 20;
    std::memcpy(ram + (kHead & 0x1FFFFF), words, sizeof words);
    std::memset(ram + (kHead & 0x1FFFFF) + sizeof words, 0xFF, 4 * kPsxWaitLoopWords);
    PsxWaitLoop loop{};
    loop.head = kHead;
    psx_wait_loop_decode(loop);
    CPUState& cpu = console.cpu;
    cpu.gpr[PSX_REG_A0] = kRxReady;
    cpu.gpr[PSX_REG_A1] = kStatus & ~0xFFFFu;
    cpu.gpr[PSX_REG_V1] = kCount;
    PsxBlockRun run{};
    uint64_t passes = 0;
    for (auto _ : state) {
        PsxBlockCharge charge = psx_block_run_charge(run, &cpu, kPollCycles);
        psx_block_run_load(run, charge, kStatus, 2);
        const uint32_t before = cpu.gpr[PSX_REG_V1];
        psx_wait_loop_pass(loop, cpu.gpr, kStatus, 2, psx_read_half(kStatus));
        psx_block_end_after_loads(&cpu, kHead, charge, run, true);
        passes += before - cpu.gpr[PSX_REG_V1];
        if (cpu.gpr[PSX_REG_V1] < kCountLow) cpu.gpr[PSX_REG_V1] = kCount;
    }
    state.counters["passes_per_iteration"] =
        benchmark::Counter(static_cast<double>(passes) / static_cast<double>(state.iterations()));
    unsetenv("PSX_HLE_POLL_SKIP");
    platform_env_forget_cached();
}
BENCHMARK(BM_SerialStatusWait)->Arg(0)->Arg(1);

// One pass of a program polling a TestEvent that the BIOS carries out, as the dispatcher sees it:
// the entry into the B0 vector, then the kernel's block. With the switch on (Arg 1) the passes
// that repeat up to the next device deadline are made at once, so an iteration costs a fraction
// of a pass; with it off (Arg 0) every pass is made.
void BM_GuestPollPass(benchmark::State& state) {
    Console console;
    setenv("PSX_HLE_POLL_SKIP", state.range(0) != 0 ? "1" : "0", 1);
    platform_env_forget_cached();
    CPUState& cpu = console.cpu;
    cpu.gpr[PSX_REG_RA] = kCodeAddress;
    cpu.gpr[PSX_REG_SP] = 0x801FFE00;
    const uint64_t start = psx_cycle_count;
    for (auto _ : state) {
        fntrace_pass(&cpu, kPsxVectorB0);
        cpu.gpr[PSX_REG_T1] = kPsxB0TestEvent;
        psx_guest_poll_at_test(&cpu, nullptr);
        const bool quick = psx_block_charge_quick(kBlockCycles);
        psx_block_end_after_quick(&cpu, kCodeAddress, quick);
    }
    state.counters["guest_cycles_per_pass"] = benchmark::Counter(
        static_cast<double>(psx_cycle_count - start) / static_cast<double>(state.iterations()));
    unsetenv("PSX_HLE_POLL_SKIP");
    platform_env_forget_cached();
}
BENCHMARK(BM_GuestPollPass)->Arg(0)->Arg(1);

// One pass of a polling loop whose own code the interpreter runs, through the dispatcher: the
// loop's return into interpreted RAM (`beq v0, zero, loop; nop; jal poll; nop`, the call
// `li t2, 0xB0; jr t2; li t1, 11`), the B0 vector's stub and a compiled stand-in of the kernel's
// TestEvent, which returns 0 and ends the dispatch. Arg 1 makes the passes that repeat up to the
// next device deadline at once; Arg 0 makes every pass.
constexpr uint32_t kPollLoop = 0x80100000, kPollCall = 0x80100100, kPollKernel = 0xBFC00600;
void poll_kernel_stand_in(CPUState* ctx) {
    const bool quick = psx_block_charge_quick(kBlockCycles);
    psx_block_end_after_quick(ctx, ctx->gpr[PSX_REG_RA], quick);
    ctx->gpr[PSX_REG_V0] = 0;
    ctx->pc = 0;
}
const PsxBiosImage kPollImage{};
constexpr PsxDispatchEntry kPollTable[] = {{kPollKernel & 0x1FFFFFFF, 0, poll_kernel_stand_in}};
constexpr PsxBiosDispatchUnit kPollUnit{&kPollImage, kPollTable, 1, 0x30000, 0x13D44, 0x1FC0A500};

void BM_InterpretedPollPass(benchmark::State& state) {
    Console console;
    setenv("PSX_HLE_POLL_SKIP", state.range(0) != 0 ? "1" : "0", 1);
    platform_env_forget_cached();
    for (const auto& [address, word] :
         fenwarp_test::poll_loop_program(kPollLoop, kPollCall, kPollKernel))
        std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFF), &word, sizeof word);
    CPUState& cpu = console.cpu;
    cpu.gpr[PSX_REG_SP] = 0x801FFE00;
    const uint64_t start = psx_cycle_count;
    for (auto _ : state) {
        cpu.gpr[PSX_REG_RA] = kPollLoop + 8;
        psx_dispatch_impl(&cpu, kPollLoop + 8, 0, &kPollUnit);
    }
    state.counters["guest_cycles_per_pass"] = benchmark::Counter(
        static_cast<double>(psx_cycle_count - start) / static_cast<double>(state.iterations()));
    unsetenv("PSX_HLE_POLL_SKIP");
    platform_env_forget_cached();
}
BENCHMARK(BM_InterpretedPollPass)->Arg(0)->Arg(1);

} // namespace
