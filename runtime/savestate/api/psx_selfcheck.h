// The determinism self-check, an opt-in test mode (PSX_RB_SELFCHECK): at intervals it snapshots
// the machine at a safe point, records a window of frames (the pads and a row of state digests
// per frame), then reloads the snapshot several times, replays the recorded input and compares
// the digests frame by frame, reporting each window as PASS or FAIL on standard error. It needs
// the high-level scheduler (a load resumes by unwinding to it), turns idle-loop skipping off and
// switches itself off for good when netplay becomes active. Main thread only.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Reads the settings and arms the check when PSX_RB_SELFCHECK is on; start-up calls it once
// after the BIOS and the save-state set-up.
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
// The interrupt check's safe-point poll: takes an armed snapshot, or performs a load armed for
// the poll (which resumes the guest and does not return).
void psx_selfcheck_poll(CPUState* cpu, uint32_t resume_pc);
// The host frame's end of frame, after the pad was sampled or replayed; nonzero `skip` keeps a
// window from starting on this frame.
void psx_selfcheck_finish_frame(int skip);
// The host frame's present point: performs a load armed for it.
void psx_selfcheck_flush_load();
// The pad record the host applied this frame (index 0..7; others ignored).
void psx_selfcheck_note_pad(unsigned index, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx,
                            uint8_t ry, uint8_t type);
// While mashing is on and no replay runs: the generated button word (active low) and 1.
int psx_selfcheck_mash_override(uint16_t* word);

// ---- Queries by phase ----
int psx_selfcheck_enabled();       // armed at all
int psx_selfcheck_defer_present(); // a window is in progress
int psx_selfcheck_resim_active();  // recording or replaying
int psx_selfcheck_replay_input();  // replaying: the host samples no live input
int psx_selfcheck_input_locked();  // recording or replaying: pad modes and devices stay fixed

// The mash generator's next decision from a state: the new state, the button word (active low)
// and the frames to hold it. Pure; the check's own mashing uses it.
struct SelfcheckMashStep {
    uint32_t state;
    uint16_t word;
    uint32_t hold;
};
SelfcheckMashStep psx_selfcheck_mash_step(uint32_t state, uint32_t rate);

// Where a snapshot taken at this safe point resumes, from the address the interrupt check passed
// in and the fallbacks the machine offers; 0 when none is acceptable (the check waits for the
// next safe point). Pure but for the RAM size.
struct SelfcheckResumeCandidates {
    uint32_t passed;     // the check's current resume address, 0 when it knows none
    uint32_t last_check; // the PC of the last full interrupt check
    uint32_t compiled;   // the resume PC compiled code left
    uint32_t ra;         // general register 31
    uint32_t pc;         // the context's pc
};
uint32_t psx_selfcheck_snapshot_resume_pc(const SelfcheckResumeCandidates& c);
