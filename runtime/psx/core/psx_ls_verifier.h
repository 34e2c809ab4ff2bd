// The load/store shadow verifier: records every guest load and store native code makes, re-runs
// the same guest code in the interpreter from a saved CPU state feeding it the recorded loads,
// and reports the first access or register where the two differ.
#pragma once

#include "psx_cpu_state.h"

#include <cstddef>
#include <cstdint>

// 0 off, 1 recording, 2 replaying; the bus consults it on every access.
extern int32_t g_ls_mode;
extern int32_t g_ls_replay_active;

// The verifier's record: the access trace of the run being checked, the first mismatch of its
// replay, the shadow comparison's owner, and per level (a whole function, one block) the frame
// window, the saved CPU state, the kept divergence and the counts.
struct LsVerifierRecord {
    static constexpr uint32_t kTraceSize = 65536;
    static constexpr uint32_t kKeptTrace = 48;
    struct LsRecord {
        uint8_t kind; // 0 read, 1 write
        uint8_t width;
        uint32_t address;
        uint32_t value;
    };
    struct Divergence {
        uint32_t found, kind, frame, entry, pc, address, interp, compiled, reg;
        uint32_t trace_ops, replay_ops, steps;
        LsRecord trace[kKeptTrace];
        uint32_t trace_n;
        int32_t idx;
    };

    int32_t g_ls_suppress_record;
    int32_t g_ls_dirty_observe; // when set, the block level records nothing

    LsRecord s_ls_trace[kTraceSize];
    uint32_t s_ls_trace_n;
    uint32_t s_ls_trace_idx;
    bool s_ls_overflow, s_ls_unreplayable, s_ls_mismatch, s_ls_replay_done;
    uint32_t s_ls_m_kind, s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act;
    uint32_t s_ls_cur_pc;
    int s_ls_shadow_owner; // 1 recording, 2 replaying
    bool s_ls_shadow_saw_exception;

    // Function level.
    uint32_t s_lsf_frame_lo, s_lsf_frame_hi;
    int s_lsf_record_only;
    bool s_lsf_active, s_lsf_saw_irq, s_lsf_recording;
    uint32_t s_lsf_dispatch_entry, s_lsf_entry, s_lsf_frame;
    CPUState s_lsf_R0;
    Divergence s_lsf_div;
    uint64_t s_lsf_checked, s_lsf_skip_irq, s_lsf_skip_overflow, s_lsf_skip_unhandled,
        s_lsf_skip_conflict, s_lsf_skip_disabled;

    // Block level.
    uint32_t s_ls_frame_lo, s_ls_frame_hi;
    int s_ls_record_only;
    bool s_ls_prev_valid;
    uint32_t s_ls_block;
    CPUState s_ls_R0;
    Divergence s_ls_div;
    uint64_t s_ls_blocks_checked;
};

extern LsVerifierRecord g_ls_verifier;

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);

// Shadow API of the overlay loader.
int ls_shadow_record_begin();
int ls_shadow_record_end(uint32_t* records, int* saw_exception);
void ls_shadow_record_unreplayable();
int ls_shadow_replay_begin();
int ls_shadow_replay_end(uint32_t* replayed, uint32_t* kind, uint32_t* pc, uint32_t* address,
                         uint32_t* interp_value, uint32_t* recorded_value);
void ls_shadow_abort();

void ls_suppress_begin();
void ls_suppress_end();
// A host-delivered exception starts: an armed check or shadow recording is no longer comparable.
void ls_note_exception_entry();

void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);
// Arm and close the function-level check around one compiled call.
void ls_func_enter(uint32_t target, int has_context);
void ls_func_exit(uint32_t target, CPUState* context, int handled);
// Block-leader hook: starts the function snapshot, or checks the previous block and records the
// next.
void ls_at_leader(uint32_t block, const CPUState* cpu);
void lsf_replay_and_compare(const CPUState* after, uint32_t frame, uint32_t entry);

int ls_get_diverge_json(char* buffer, size_t size);
int ls_get_func_json(char* buffer, size_t size);

// Back to the state at start-up: off, no windows, nothing recorded, no divergence, counts zero.
void ls_verifier_reset();
