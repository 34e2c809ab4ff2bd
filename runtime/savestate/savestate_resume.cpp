// The resume PC of a snapshot, and the steps that close every load.
#include "savestate/savestate_resume.h"

#include "savestate/api/boot_state.h"

#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_scheduler.h"
#include "psx/ports/psx_netplay.h"
#include "psx/ports/savestate_hooks.h"
#include "psx/trace/debug_crash.h"

namespace {

// Addresses the processor jumps to when it takes an exception. Resuming there would enter a
// handler without the exception that leads to it, so resume_pc_ok refuses them even when they are
// dispatchable.
constexpr uint32_t kExceptionVectors[] = {0x80000000u, 0x80000080u, 0xBFC00180u};
constexpr uint32_t kWordMask = 3;

} // namespace

int resume_pc_ok(uint32_t pc) {
    if (pc == 0 || (pc & kWordMask) != 0 || !psx_is_dispatchable(pc)) return 0;
    for (uint32_t vector : kExceptionVectors)
        if (pc == vector) return 0;
    return 1;
}

uint32_t resume_pc_resolve(const CPUState* cpu, uint32_t hint) {
    // The recorded PC counts only when a site was recorded. Otherwise 0 stands in, which
    // resume_pc_ok refuses, so an absent candidate needs no case of its own; a null cpu is handled
    // the same way below.
    const uint32_t site =
        psx_irq_resume_context_snapshot_site() != 0 ? psx_irq_resume_context_snapshot_pc() : 0;
    const uint32_t candidates[] = {
        site,
        hint,
        cpu != nullptr ? cpu->pc : 0,
        psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(),
        psx_netplay_rb_sticky_bb_pc(),
        cpu != nullptr ? cpu->gpr[PSX_REG_RA] : 0,
    };
    // Array order is the priority: with no site and a hint of 0x80010002, the hint fails the
    // alignment test and cpu->pc is tried next.
    for (uint32_t pc : candidates)
        if (resume_pc_ok(pc)) return pc;
    return 0;
}

void savestate_rederive_after_load(CPUState* cpu) {
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
}

void savestate_restore_rollback(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                                uint32_t entry_pc, CPUState* cpu) {
    // The caller's load has already failed, so there is no further copy to fall back on.
    if (!boot_state_load_buffer_quiet(blob, length, bios_checksum, entry_pc, cpu))
        psx_fatal_halt("savestate: rollback after a failed load could not be restored");
    // The rollback put back the timing the console already had: nothing is left to resync.
    g_boot_state_cpu_timing_restored = 0;
}
