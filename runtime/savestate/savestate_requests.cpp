// Save and load requests, served at the interrupt check's safe point.
#include "savestate/api/savestate_requests.h"

#include "psx/ports/savestate_hooks.h"
#include "savestate/api/boot_state.h"
#include "savestate/api/savestate_slots.h"
#include "savestate/savestate_resume.h"

#include "debug/debug_input.h"
#include "mods/api/mod_func_override.h"
#include "mods/api/mod_netplay_profile.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_scheduler.h"
#include "psx/ports/psx_netplay.h"
#include "psx_mod_plugin.h"
#include "savestate/savestate_register.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Queues save and load requests and carries them out later from savestate_poll, when the guest can
// be stopped cleanly. A request passes the gate, stores its slot and raises the pending flag; the
// poll then waits out mod and host activity and serves the save before the load. serve_save either
// writes the state or defers it for a limited time. serve_load takes a rollback, loads, and then
// either restores the rollback or resumes at the loaded PC. finish publishes results in
// g_savestate_requests, which the status and take functions read.
constexpr int kNone = -1;
constexpr int kLastSlot = kSavestateQuickSlot;
// How long a save may keep looking for a safe resume PC before it fails. Loads have no such limit.
constexpr double kSaveDeferMs = 2000.0;
constexpr size_t kPathMax = 600;
constexpr size_t kWaitMax = 24;
constexpr size_t kErrorMax = 768;

// The save and load hand-off between the front end and the safe point: what waits, what the
// last request left, and the status the front end polls.
struct SavestateRequests {
    // Slot 0 is a real slot, so kNone (-1) marks the absence of a request. There is one place for
    // a save and one for a load: a newer request of the same kind replaces the waiting one.
    int save_pending = kNone;
    int load_pending = kNone;
    // The slot whose waiting time is being measured from save_defer_t0; kNone means the clock has
    // not started.
    int save_defer_slot = kNone;
    double save_defer_t0 = 0.0;
    // A heap copy owned here. While it is set, the next load takes its state from it instead of
    // from the slot's file.
    uint8_t* load_blob = nullptr;
    size_t load_blob_len = 0;
    // These three flags hold an outcome until the matching take function reads and clears it, or a
    // new request of that kind resets it.
    bool save_failed = false;
    bool load_failed = false;
    bool load_completed = false;
    uint32_t last_save_pc = 0;
    // Grows by one with each finished request, so a poller can tell a new result from an old one
    // even when slot and outcome are the same.
    uint32_t status_generation = 0;
    int status_last_ok = 0;
    bool status_last_load = false;
    int status_last_slot = kNone;
    uint32_t status_polls = 0;
    char status_wait[kWaitMax] = "";
    char status_error[kErrorMax] = ""; // why the last finished request failed
};
SavestateRequests g_savestate_requests{};

// Whether a save or load waits for a safe point; the interrupt check sees the change at once.
void set_pending(int32_t on) {
    g_psx_savestate_pending = on;
    psx_block_end_attention_refresh();
}

void set_wait(const char* reason) {
    std::snprintf(g_savestate_requests.status_wait, sizeof g_savestate_requests.status_wait, "%s",
                  reason);
}

void log_line(const char* text) {
    std::printf("savestate: %s\n", text);
    std::fflush(stdout);
}

void free_blob() {
    // free accepts null, so callers need not check whether a blob is held.
    std::free(g_savestate_requests.load_blob);
    g_savestate_requests.load_blob = nullptr;
    g_savestate_requests.load_blob_len = 0;
}

// The shared gate of every request: the player-facing refusal, or null when states may be used.
const char* gate_refusal() {
    // The first check that fails supplies the text, so the order decides what the player reads
    // when several apply. For netplay, any answer other than 1 refuses.
    if (!savestate_scope_valid()) return "Save states require a verified content plan";
    if (savestate_title_blocked()) return "Save states are unavailable in this game mode";
    if (psx_mod_netplay_savestates_supported() != 1)
        return "Save states are unavailable in this netplay mode";
    return nullptr;
}

// A refusal is both logged and reported to the frontend. The request functions call this before
// their range check, so the callback can receive a slot outside the valid range; the blob
// request's kNone arrives as 4294967295.
bool gate(int is_load, int slot) {
    if (const char* refusal = gate_refusal()) {
        log_line(refusal);
        savestate_frontend().on_savestate_refused(is_load, static_cast<unsigned>(slot), refusal);
        return false;
    }
    if (!savestate_configured()) {
        log_line("not configured");
        savestate_frontend().on_savestate_refused(is_load, static_cast<unsigned>(slot),
                                                  "Save states are not available yet");
        return false;
    }
    return true;
}

// The operation and slot in the status change as soon as a request is queued, while last_ok and
// the generation still describe the previous one until finish runs. A reader should wait for the
// generation to move before trusting last_ok.
void mark_queued(int is_load, int slot) {
    g_savestate_requests.status_polls = 0;
    set_wait("boundary");
    set_pending(1);
    g_savestate_requests.status_last_load = is_load != 0;
    g_savestate_requests.status_last_slot = slot;
}

int request_save_inner(int slot) {
    if (!gate(0, slot)) return 0;
    // An out-of-range slot is turned down without a log line or a callback; the result 0 is the
    // sole sign.
    if (slot < 0 || slot > kLastSlot) return 0;
    g_savestate_requests.save_failed = false;
    g_savestate_requests.last_save_pc = 0;
    // Forgets a clock started by an earlier save, so that a new request for the same slot gets the
    // full waiting time.
    g_savestate_requests.save_defer_slot = kNone;
    g_savestate_requests.save_pending = slot;
    mark_queued(0, slot);
    return 1;
}

// Asked for loads alone, and when the request is made, so the player hears of the refusal at once
// and nothing is queued.
bool hle_or_refuse(int slot) {
    if (psx_hle_scheduler_enabled()) return true;
    log_line("load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
             "states.");
    savestate_frontend().on_savestate_refused(
        1, static_cast<unsigned>(slot), "Cannot load: this run uses the legacy thread scheduler");
    return false;
}

int request_load_inner(int slot) {
    if (!gate(1, slot)) return 0;
    if (slot < 0 || slot > kLastSlot) return 0;
    if (!hle_or_refuse(slot)) return 0;
    g_savestate_requests.load_failed = false;
    g_savestate_requests.load_completed = false;
    g_savestate_requests.load_pending = slot;
    mark_queued(1, slot);
    return 1;
}

// Guards the plain request functions. The protocol variants skip it, which lets the synced netplay
// path save and load during a session.
bool netplay_refuses() {
    if (!psx_netplay_active()) return false;
    log_line(psx_netplay_is_host() ? "during netplay use host Shift+F / F (synced path)"
                                   : "netplay guest cannot save/load (host-only)");
    return true;
}

// A request finished: the status fields and the pending flag; a failure names its reason.
void finish(bool ok, const char* error = "") {
    // Worked out from both fields because a save can finish while a load still waits. The caller
    // must first reset its own field to kNone, or the flag stays raised for a request that is
    // over.
    set_pending(
        (g_savestate_requests.save_pending != kNone || g_savestate_requests.load_pending != kNone)
            ? 1
            : 0);
    g_savestate_requests.status_last_ok = ok ? 1 : 0;
    // Success clears the text, so an old failure is not reported beside a new good result.
    std::snprintf(g_savestate_requests.status_error, sizeof g_savestate_requests.status_error, "%s",
                  ok ? "" : error);
    ++g_savestate_requests.status_generation;
}

// What the poll waits for before any request may run; null when nothing.
const char* wait_reason() {
    // The first match is returned, and its short name becomes the wait text in the status. The
    // request stays queued and is tried again at the next poll.
    if (psx_mod_function_entry_active()) return "mod_callback";
    if (psx_mod_snapshot_ready() == 0) return "mod_snapshot";
    if (psx_snapshot_host_call_depth() != 0 || func_override_active() ||
        g_cycle_accounting.g_psx_guest_time_frozen)
        return "host_continuation";
    return nullptr;
}

void log_register_picture(const char* head, int slot, const CPUState* cpu, uint32_t hint,
                          uint32_t b) {
    // A null cpu is logged as zeros, because a save can also be deferred when the poll has no CPU
    // state.
    const uint32_t pc = cpu != nullptr ? cpu->pc : 0;
    const uint32_t ra = cpu != nullptr ? cpu->gpr[PSX_REG_RA] : 0;
    std::printf("savestate: %s slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X "
                "compiled=0x%08X last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                head, slot, hint, pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                psx_netplay_rb_sticky_bb_pc(), ra, psx_irq_resume_context_snapshot_safe_at(b),
                psx_irq_resume_context_snapshot_site());
    std::fflush(stdout);
}

void run_save(CPUState* cpu, uint32_t hint, uint32_t b) {
    const int slot = g_savestate_requests.save_pending;
    // Reset before the work starts: finish needs it to compute the pending flag, and a save
    // requested from the closing callback is then not wiped out.
    g_savestate_requests.save_pending = kNone;
    g_savestate_requests.save_defer_slot = kNone;
    // A zero hint gets this far when the CPU's own PC agreed with the resolved one.
    if (hint == 0 && b != 0)
        std::printf("savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, b);
    char path[kPathMax];
    bool ok = false;
    // Reported when no path can be built; once a write is tried, the text from
    // boot_state_last_error replaces it.
    const char* error = "the slot has no file name that fits";
    if (savestate_slot_path(slot, path, sizeof path)) {
        // The state is written from a copy whose pc is the checked resume address, so the running
        // CPU keeps its own pc.
        CPUState copy = *cpu;
        copy.pc = b;
        uint32_t bios = 0, entry = 0;
        savestate_get_integrity(&bios, &entry);
        ok = boot_state_save(&copy, bios, entry, path) != 0;
        error = boot_state_last_error();
        if (ok) {
            g_savestate_requests.last_save_pc = b;
            g_savestate_requests.save_failed = false;
            std::string thumb_error;
            // A missing thumbnail is only logged. The state file is already written, so the save
            // still counts as done.
            if (!savestate_capture_thumb(slot, &thumb_error))
                std::printf("savestate: thumbnail not written: %s\n", thumb_error.c_str());
            savestate_write_hd_residency(slot);
        } else {
            std::printf("savestate: slot %d not saved: %s\n", slot, error);
        }
        std::printf("savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot,
                    b, path);
        std::fflush(stdout);
    }
    if (!ok) {
        g_savestate_requests.last_save_pc = 0;
        g_savestate_requests.save_failed = true;
    }
    // The status is published before the callback, so a frontend that asks for it there sees this
    // result.
    finish(ok, error);
    savestate_frontend().on_savestate_notify(0, static_cast<unsigned>(slot), ok ? 1 : 0);
}

// Returns false while the save still waits for a safe resume PC (the poll then stops).
bool serve_save(CPUState* cpu, uint32_t hint) {
    const uint32_t b = savestate_resolve_resume_pc(cpu, hint);
    // Without a hint, the resolved address is accepted if the CPU's nonzero pc matches it under
    // kResumePcMask.
    const bool pc_matches =
        cpu != nullptr && cpu->pc != 0 && (cpu->pc & kResumePcMask) == (b & kResumePcMask);
    // Besides a trusted source for the address, both the interrupt context and the address check
    // must agree. If one says no, the save is deferred rather than written with a PC it cannot
    // resume from.
    if (cpu != nullptr && (hint != 0 || pc_matches) && psx_irq_resume_context_snapshot_safe_at(b) &&
        savestate_resume_pc_ok(b)) {
        run_save(cpu, hint, b);
        return true;
    }
    const int slot = g_savestate_requests.save_pending;
    // Starts the clock and logs on the first failed try for this slot; later polls fall through to
    // the time check without another log line.
    if (g_savestate_requests.save_defer_slot != slot) {
        g_savestate_requests.save_defer_slot = slot;
        g_savestate_requests.save_defer_t0 = savestate_mono_ms();
        log_register_picture("deferring", slot, cpu, hint, b);
    }
    // With a first failed try at 500 ms, polls before 2500 ms return false, and the first one to
    // get here at or after that gives up. The clock also runs while wait_reason holds the poll
    // back.
    if (savestate_mono_ms() - g_savestate_requests.save_defer_t0 < kSaveDeferMs) return false;
    g_savestate_requests.save_pending = kNone;
    g_savestate_requests.save_defer_slot = kNone;
    g_savestate_requests.last_save_pc = 0;
    g_savestate_requests.save_failed = true;
    finish(false, "no safe resume PC");
    log_register_picture("SAVE FAILED", slot, cpu, hint, b);
    savestate_frontend().on_savestate_notify(0, static_cast<unsigned>(slot), 0);
    // True although the save failed: it no longer waits, so the poll may go on to a queued load.
    return true;
}

// Expects load_pending to be kNone already, since finish derives the pending flag from it.
void fail_load(int slot, const char* error) {
    g_savestate_requests.load_failed = true;
    finish(false, error);
    savestate_frontend().on_savestate_notify(1, static_cast<unsigned>(slot), 0);
}

void serve_load(CPUState* cpu, uint32_t hint) {
    // Returns with load_pending untouched, so the load is tried again at the next poll, however
    // long that takes.
    if (!psx_irq_resume_context_snapshot_safe_at(savestate_resolve_resume_pc(cpu, hint))) return;
    const int slot = g_savestate_requests.load_pending;
    g_savestate_requests.load_pending = kNone;
    const double t0 = savestate_mono_ms();
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    uint8_t* rollback = nullptr;
    size_t rollback_len = 0;
    // Captured before anything is loaded, so a failed load can be undone. If the capture fails,
    // the load is abandoned with the running state as it was, and a waiting blob is dropped with
    // it.
    if (!boot_state_save_buffer_raw(cpu, bios, entry, &rollback, &rollback_len)) {
        free_blob();
        std::printf("savestate: LOAD FAILED slot %d (cannot capture rollback)\n", slot);
        std::fflush(stdout);
        fail_load(slot, "cannot capture rollback");
        return;
    }
    // Remembered now because the blob is freed before the later steps that depend on where the
    // state came from.
    const bool from_blob = g_savestate_requests.load_blob != nullptr;
    bool ok = false;
    const char* error = "no path";
    if (from_blob) {
        ok = boot_state_load_buffer_checked(g_savestate_requests.load_blob,
                                            g_savestate_requests.load_blob_len, bios, entry, cpu,
                                            savestate_resume_pc_ok) != 0;
        error = boot_state_last_error();
        if (!ok)
            std::printf("savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n",
                        g_savestate_requests.load_blob_len, entry);
        // A blob serves one attempt, whether it loaded or not; the next load then reads a file
        // unless a new blob is queued.
        free_blob();
    } else {
        char path[kPathMax];
        if (!savestate_slot_path(slot, path, sizeof path)) {
            std::printf("savestate: LOAD FAILED slot %d (no path)\n", slot);
        } else {
            ok = boot_state_load_checked(path, bios, entry, cpu, savestate_resume_pc_ok) != 0;
            error = boot_state_last_error();
            if (!ok) std::printf("savestate: LOAD FAILED slot %d %s\n", slot, path);
        }
    }
    std::fflush(stdout);
    if (!ok) {
        g_savestate_requests.load_failed = true;
        savestate_frontend().on_savestate_notify(1, static_cast<unsigned>(slot), 0);
        // The rollback's own load records no reason; the one that names this failure is kept.
        const std::string reason = error;
        // Puts back the state captured above, so the game goes on from where it was before the
        // attempt. The buffer is freed on this path and on the successful one.
        savestate_restore_rollback(rollback, rollback_len, bios, entry, cpu);
        std::free(rollback);
        finish(false, reason.c_str());
        return;
    }
    std::free(rollback);
    const double boot_ms = savestate_mono_ms() - t0;
    // Read straight after the load, so the final resume uses the loaded address even if a later
    // step changes cpu->pc.
    const uint32_t pc = cpu->pc;
    savestate_rederive_after_load(cpu);
    g_savestate_requests.load_completed = true;
    // Comes before the frontend's callbacks, so they already see the finished status.
    finish(true);
    const double f0 = savestate_mono_ms();
    savestate_frontend().on_savestate_loaded();
    const double frontend_ms = savestate_mono_ms() - f0;
    // A blob has no slot of its own, and its queued slot 0 is a placeholder; reading the residency
    // here would pick up data belonging to whatever is saved in slot 0.
    if (!from_blob) savestate_read_hd_residency(slot);
    std::printf("savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f "
                "poll_total=%.1f ms)%s\n",
                slot, pc, boot_ms, frontend_ms, savestate_mono_ms() - t0,
                from_blob ? " [blob]" : "");
    std::fflush(stdout);
    savestate_frontend().on_savestate_notify(1, static_cast<unsigned>(slot), 1);
    debug_server_note_savestate_loaded();
    // Kept last, so the log, the status and the callbacks are complete before the scheduler is
    // told where to resume.
    psx_scheduler_resume_at(pc);
}

} // namespace

int savestate_request_save(int slot) {
    return netplay_refuses() ? 0 : request_save_inner(slot);
}

int savestate_request_load(int slot) {
    return netplay_refuses() ? 0 : request_load_inner(slot);
}

int savestate_request_save_protocol(int slot) {
    return request_save_inner(slot);
}

int savestate_request_load_protocol(int slot) {
    // A waiting blob would take precedence over the slot's file in serve_load, so it is dropped
    // before the slot is queued.
    free_blob();
    return request_load_inner(slot);
}

int savestate_request_load_blob_protocol(const uint8_t* blob, size_t length) {
    if (!gate(1, kNone)) return 0;
    if (!savestate_configured()) {
        log_line("load_blob — not configured");
        return 0;
    }
    if (blob == nullptr || length == 0 || length > kBootStateMaxBytes) return 0;
    if (!psx_hle_scheduler_enabled()) {
        log_line("load_blob requires the HLE scheduler");
        return 0;
    }
    // The request outlives this call, so the bytes are copied and the caller keeps its own buffer.
    // The copy is made before the old blob is freed; if memory runs out, an earlier queued blob
    // survives.
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    if (copy == nullptr) {
        std::printf("savestate: load_blob malloc(%zu) failed\n", length);
        return 0;
    }
    std::memcpy(copy, blob, length);
    free_blob();
    g_savestate_requests.load_blob = copy;
    g_savestate_requests.load_blob_len = length;
    g_savestate_requests.load_failed = false;
    g_savestate_requests.load_completed = false;
    // Any value but kNone marks the load as waiting; serve_load then finds the blob and does not
    // open slot 0's file. The callbacks still report slot 0.
    g_savestate_requests.load_pending = 0;
    set_pending(1);
    return 1;
}

// Turns waiting requests into failures that the take functions will report; with nothing waiting,
// the failure flags stay as they are. It runs no callback and does not raise the generation, so a
// poller watching just the generation does not notice a cancel.
void savestate_cancel_pending() {
    if (g_savestate_requests.save_pending != kNone || g_savestate_requests.save_defer_slot != kNone)
        g_savestate_requests.save_failed = true;
    if (g_savestate_requests.load_pending != kNone) g_savestate_requests.load_failed = true;
    g_savestate_requests.save_pending = kNone;
    g_savestate_requests.save_defer_slot = kNone;
    g_savestate_requests.load_pending = kNone;
    g_savestate_requests.last_save_pc = 0;
    set_pending(0);
    free_blob();
}

int savestate_pending() {
    return g_savestate_requests.save_pending != kNone || g_savestate_requests.load_pending != kNone
               ? 1
               : 0;
}

void savestate_get_status(SavestateStatus* out) {
    if (out == nullptr) return;
    out->generation = g_savestate_requests.status_generation;
    out->pending = static_cast<uint32_t>(g_psx_savestate_pending);
    out->last_ok = static_cast<uint32_t>(g_savestate_requests.status_last_ok);
    out->last_op_load = g_savestate_requests.status_last_load ? 1 : 0;
    // Before the first request this is kNone, which reads as 4294967295 in the unsigned field.
    out->last_slot = static_cast<uint32_t>(g_savestate_requests.status_last_slot);
}

void savestate_status_json(char* buffer, int size) {
    SavestateStatus status{};
    savestate_get_status(&status);
    // status_wait keeps its last text after a request ends, so it is passed on only while
    // something is pending.
    savestate_status_format(buffer, size, status, g_savestate_requests.status_polls,
                            savestate_pending() ? g_savestate_requests.status_wait : "",
                            g_savestate_requests.status_error);
}

// Reading clears the flag: after a finished load the first call returns 1 and the next 0, so one
// caller should own the reading.
int savestate_take_load_completed() {
    const bool v = g_savestate_requests.load_completed;
    g_savestate_requests.load_completed = false;
    return v ? 1 : 0;
}

int savestate_take_load_failed() {
    const bool v = g_savestate_requests.load_failed;
    g_savestate_requests.load_failed = false;
    return v ? 1 : 0;
}

// Reports a failed write, a save that ran out of waiting time, or one that was cancelled.
int savestate_take_save_failed() {
    const bool v = g_savestate_requests.save_failed;
    g_savestate_requests.save_failed = false;
    return v ? 1 : 0;
}

// Zero from the moment a save is queued until it succeeds, and again after a failure or a cancel.
uint32_t savestate_last_save_pc() {
    return g_savestate_requests.last_save_pc;
}

void savestate_poll(CPUState* cpu, uint32_t resume_pc_hint) {
    if (g_savestate_requests.save_pending == kNone && g_savestate_requests.load_pending == kNone)
        return;
    ++g_savestate_requests.status_polls;
    if (const char* reason = wait_reason()) {
        set_wait(reason);
        return;
    }
    set_wait("resume_pc");
    // The save goes first, so a load queued beside it cannot replace the state that was to be
    // saved. While the save is deferred, the load waits too.
    if (g_savestate_requests.save_pending != kNone && !serve_save(cpu, resume_pc_hint)) return;
    // Without a CPU state there is nothing to load into, so the request stays queued.
    if (g_savestate_requests.load_pending != kNone && cpu != nullptr)
        serve_load(cpu, resume_pc_hint);
}

uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint) {
    return resume_pc_resolve(cpu, hint);
}

// Also handed to the boot-state loaders as their check, so the same address rule applies when a
// state is saved and when it is loaded.
int savestate_resume_pc_ok(uint32_t pc) {
    return resume_pc_ok(pc);
}

double savestate_mono_ms() {
    return boot_state_mono_ms();
}
