// A save-state blob loaded into a booted console (every device powered on, a synthetic BIOS),
// through the checked loader the slot and rewind paths use. After every blob the console goes
// back to its boot state, so each input meets the same console.
//
// With FENWARP_FUZZ_SEED_OUT set, the target writes the boot state as a compressed blob to that
// path and exits: the fuzz build writes the seeds of this target so, whenever it is built.
#include "fuzz_scratch.h"

#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_timers.h"
#include "psx/gpu/gpu.h"
#include "psx/mdec/mdec.h"
#include "psx/sio/sio_port.h"
#include "psx/spu/spu.h"
#include "psx_cpu_state.h"
#include "savestate/api/boot_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Any fixed words: a blob must name the same ones to load.
constexpr uint32_t kBiosChecksum = 0x1234ABCDu;
constexpr uint32_t kEntryPc = 0x80010000u;
constexpr uint32_t kResumePc = 0x80010100u;

CPUState g_cpu;
std::vector<uint8_t> g_boot_blob;

// A BIOS image whose word at offset i * 4 is i: any contents boot the bus.
void boot_console() {
    std::vector<uint8_t> bios(PSX_BIOS_SIZE);
    for (size_t i = 0; i + 4 <= bios.size(); i += 4) {
        const auto word = static_cast<uint32_t>(i / 4);
        std::memcpy(bios.data() + i, &word, 4);
    }
    const auto path = fuzz::write_scratch("bios.bin", bios.data(), bios.size());
    psx_mod_set_main_ram_8mb(0);
    memory_init(path.c_str());
    psx_cycles_reset_for_boot();
    psx_guest_cycle_scale_set(1);
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_ram_gate_clear();
    psx_cpu_state_init(&g_cpu);
    memory_set_sr_ptr(&g_cpu.cop0[PSX_COP0_SR]);
    gpu_init();
    dma_init();
    timers_init();
    interrupts_init();
    spu_init();
    sio_init();
    mdec_init();
    g_cpu.pc = kResumePc;
}

std::vector<uint8_t> capture(bool compressed) {
    uint8_t* data = nullptr;
    size_t length = 0;
    const int ok =
        compressed ? boot_state_save_buffer(&g_cpu, kBiosChecksum, kEntryPc, &data, &length)
                   : boot_state_save_buffer_raw(&g_cpu, kBiosChecksum, kEntryPc, &data, &length);
    if (ok != 1) {
        std::fprintf(stderr, "savestate: the boot state cannot be captured\n");
        std::abort();
    }
    std::vector<uint8_t> out(data, data + length);
    std::free(data);
    return out;
}

void write_seed(const char* path) {
    const std::vector<uint8_t> blob = capture(true);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob.data()),
              static_cast<std::streamsize>(blob.size()));
    std::exit(out ? 0 : 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    boot_console();
    if (const char* seed = std::getenv("FENWARP_FUZZ_SEED_OUT")) write_seed(seed);
    g_boot_blob = capture(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (boot_state_check_buffer(data, size, kBiosChecksum, kEntryPc, nullptr, 0) != 1) return 0;
    fuzz::gate_passed();
    boot_state_load_buffer_checked(data, size, kBiosChecksum, kEntryPc, &g_cpu, nullptr);
    if (boot_state_load_buffer_quiet(g_boot_blob.data(), g_boot_blob.size(), kBiosChecksum,
                                     kEntryPc, &g_cpu) != 1) {
        std::fprintf(stderr, "savestate: the boot state no longer loads\n");
        std::abort();
    }
    return 0;
}
