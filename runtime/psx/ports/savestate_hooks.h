// The console's side of the save-state service: the table of the service's entry points that the
// interrupt check's safe point, the drive, the debug commands and the VR receipt call. The service
// sits above the console and installs its table at start-up (savestate_register); until it does,
// and in programs without it, every entry answers as a program without save states: the polls do
// nothing, requests are refused, the status is an idle service's and no overlay is open.
// Main thread only.
#pragma once

#include "psx_cpu_state.h"
#include "savestate/api/savestate_status.h"

#include <cstdint>

// 1 while a save or load request waits; the interrupt check polls when it is set.
extern int32_t g_psx_savestate_pending;
// Set by a load that carried the CPU timing section; psx_cycles_resync_after_restore reads and
// clears it.
extern int32_t g_boot_state_cpu_timing_restored;

struct SavestateHooks {
    // The interrupt check's safe-point polls, in this order: save/load, self-check, rewind.
    void (*poll)(CPUState* cpu, uint32_t resume_pc_hint);
    void (*selfcheck_poll)(CPUState* cpu, uint32_t resume_pc);
    int (*rewind_poll)(CPUState* cpu, int32_t resume_pc_hint);
    int (*selfcheck_enabled)();
    int (*selfcheck_resim_active)();
    // The drive's disc of a multi-disc roster (from 1; 0 for a single disc).
    void (*set_disc_scope)(int disc);
    // The one-shot capture when the game starts.
    void (*boot_state_trigger_capture)(CPUState* cpu);
    // 1 when queued.
    int (*request_save)(int slot);
    int (*request_load)(int slot);
    void (*get_status)(SavestateStatus* out);
    // The status as JSON members without braces or spaces.
    void (*status_json)(char* buffer, int size);
    int (*rewind_enabled)();
    int (*rewind_is_open)();
    int (*rewind_title_blocked)();
    int (*rewind_snap_count)();
    // 1 with the strip or panel while it shows; else 0 with no pixels and zero sizes.
    int (*rewind_overlay_image)(uint32_t** pixels, int* width, int* height);
    void (*menu_get_state)(int* open, int* slot, int* unavailable);
    int (*menu_overlay_image)(uint32_t** pixels, int* width, int* height);
};

// Installs the service's table (kept, not copied); null goes back to the answers of a program
// without save states.
void savestate_hooks_install(const SavestateHooks* hooks);
// The installed table, or the one of a program without save states.
const SavestateHooks& savestate_hooks();

// The status members as savestate_status_json writes them, from the status, the polls since the
// last request, what a waiting request waits for ("" when none waits) and why the last finished
// request failed ("" when it succeeded), escaped as a JSON string.
void savestate_status_format(char* buffer, int size, const SavestateStatus& status, uint32_t polls,
                             const char* wait, const char* error);
