// Guest core set-up that the program's start-up and the psxcore test driver share.
#pragma once

#include "psx/core/psx_bios_hle.h"
#include "psx_bios_backend.h"

// The idle-loop detector writes its counters through the bus and reads the bus's store tracker.
void connect_idle_skip_to_bus();
// Plans and configures BIOS high-level emulation for the active backend: the request's anchor
// fields are filled from the backend's image. Call after activation, which resets the plan.
PsxBiosHlePlan apply_bios_hle_plan(const PsxBiosBackend* backend, PsxBiosHleRequest request);
