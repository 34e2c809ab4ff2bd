// The front-end notices of the save-state service, which runs at the guest's safe points outside
// the host frame: when a save or load finishes, or is refused, they tell the player, guard the
// next frames against stale input and reset the presentation so the restored image shows at once.
// Main thread only.
#pragma once

#include <cstdint>

struct SavestateFrontend;

// The quick slot's number; other slots are shown as slot + 1.
inline constexpr unsigned kQuickSaveSlot = 12;

// After a save or load attempt.
void psx_frontend_on_savestate_notify(int is_load, unsigned slot, int ok);
// Shows why a save or load was refused (the first two arguments are not used).
void psx_frontend_on_savestate_refused(int is_load, unsigned slot, const char* reason);
// After a successful load from a slot or a file.
void psx_frontend_on_savestate_loaded();
// After a rewind snapshot was restored.
void psx_frontend_on_rb_snap_loaded();

// The host frame's table for savestate_register: these notices, the OSD, the key labels and the
// pad delivery.
const SavestateFrontend* host_savestate_frontend();
