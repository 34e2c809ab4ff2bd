/*
 * Wires guest-core parts together: the idle-skip code gets the bus's word writer and the addresses
 * of its store tracker, and BIOS emulation is configured from a plan.
 */
#include "startup/startup_guest_setup.h"

#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_memory.h"

void connect_idle_skip_to_bus() {
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_memory_bus.g_psx_track_last_store,
                                    &g_memory_bus.g_guest_last_store_addr,
                                    &g_memory_bus.g_guest_last_store_val);
}

PsxBiosHlePlan apply_bios_hle_plan(const PsxBiosBackend* backend, PsxBiosHleRequest request) {
    // Overwrites the caller's anchors; a zero address counts as absent.
    request.deliver_event_anchor = backend->image->deliver_event_ret != 0;
    request.shell_anchor = backend->image->shell_entry_phys != 0;
    PsxBiosHlePlan plan{};
    psx_bios_hle_plan(&plan, request);
    psx_bios_hle_configure(static_cast<int>(plan.call_hle), static_cast<int>(plan.boot_skip));
    return plan;
}
