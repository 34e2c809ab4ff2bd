// Save and load requests and the safe-point poll. The menu, the hotkeys, start-up and the debug
// server queue requests at any moment; the interrupt check's safe point runs them where the guest
// can resume exactly. A load is protected by a raw rollback copy of the running state. Main
// thread only; the pending flag is a plain int the interrupt check reads on its fast path.
#pragma once

#include "psx_cpu_state.h"
#include "savestate/api/savestate_status.h"

#include <cstddef>
#include <cstdint>

// 1 when queued. Refused with a logged reason and a front-end notice while netplay runs, the
// title blocks states, the content scope is invalid, mods forbid states or the service is not
// configured; a slot outside 0..12 is refused silently. A load also needs the HLE scheduler.
int savestate_request_save(int slot);
int savestate_request_load(int slot);
// The netplay transport's synced path (no caller in this program).
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* blob, size_t length);
// Cancels every pending request: a waiting save or load is recorded as failed.
void savestate_cancel_pending();

int savestate_pending();
void savestate_get_status(SavestateStatus* out);
// The status as JSON members without braces or spaces.
void savestate_status_json(char* buffer, int size);
int savestate_take_load_completed();
int savestate_take_load_failed();
int savestate_take_save_failed();
uint32_t savestate_last_save_pc();

// The safe-point poll of the interrupt check.
void savestate_poll(CPUState* cpu, uint32_t resume_pc_hint);
// The PC a snapshot taken now would resume at, or 0.
uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint);
// Nonzero, word-aligned, dispatchable and not an exception vector.
int savestate_resume_pc_ok(uint32_t pc);
double savestate_mono_ms();
