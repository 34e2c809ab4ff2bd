#include "overlay_loader/overlay_autocapture.h"

#include "host_base/host_frame_count.h"
#include "overlay_loader/overlay_capture.h"
#include "overlay_loader/overlay_capture_writer.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_clock.h"
#include "platform/platform_thread.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_memory.h"
#include "psx_cycles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

constexpr uint64_t kSampleFrames = 120;
constexpr uint64_t kSampleMs = 2000;
constexpr uint64_t kCaptureFrames = 300;
constexpr uint64_t kCaptureMs = 5000;
constexpr uint64_t kMinDispatches = 128;
constexpr uint64_t kMinInsns = 100000;
constexpr uint64_t kRetryStepFrames = 6;
constexpr uint64_t kRetryMaxFrames = 60;
constexpr uint32_t kBackoffDoubleUpTo = 63;

enum Gate : int {
    kGateNone = 0,
    kGateWriteJoin = 1,
    kGateWriteRetry = 2,
    kGateProviderPending = 3,
    kGateDisabled = 4,
    kGateWriteBusy = 5,
    kGateInterval = 6,
};
enum WriteState : int { kWriteIdle = 0, kWriteRunning = 1, kWriteFinished = 2 };

struct AutocapState {
    bool enabled = false;
    std::unique_ptr<CaptureSnapshot> job;
    std::thread writer;
    uint64_t sig_pending = 0;
    uint64_t provider_retry_frame = 0;
    uint32_t provider_attempts = 0;
    uint64_t sig_at_req = 0;
    int32_t reg_at_req = -1;
    uint32_t backoff = 1;
    uint32_t futile = 0;
    uint32_t triggers = 0;
    uint64_t next_ok = 0;
    uint64_t next_ok_ms = 0;
    uint64_t last_check = 0;
    uint64_t last_check_ms = 0;
    uint64_t last_sample_ms = 0;
    uint64_t last_disp = 0;
    uint64_t last_insns = 0;
    uint64_t last_delta = 0;
    uint64_t last_insns_delta = 0;
    int gate = kGateNone;
};

AutocapState& state() {
    // Never destroyed: the shutdown at exit may run after static destructors.
    static AutocapState* s = new AutocapState;
    return *s;
}

std::atomic<int> s_write_state{kWriteIdle};

bool provider_busy(const PsxCodeProvider* provider) {
    return provider && provider->busy && provider->busy() != 0;
}

void write_thread_main(CaptureSnapshot* job) {
    platform_thread_set_name("overlay-capture-write");
    platform_thread_set_priority(PlatformThreadPriority::Lowest);
    job->signature =
        write_and_commit_snapshot(capture_snapshot_view(*job), "autocap", job->sequence);
    s_write_state = kWriteFinished;
}

// Starts the writer on the job; false (state back to idle) when the thread cannot start.
bool start_writer() {
    AutocapState& s = state();
    s.job->signature = 0;
    s_write_state = kWriteRunning;
    try {
        s.writer = std::thread(write_thread_main, s.job.get());
    } catch (const std::system_error&) {
        s_write_state = kWriteIdle;
        return false;
    }
    return true;
}

void defer_job(uint64_t frame) {
    CaptureSnapshot& job = *state().job;
    ++job.attempts;
    job.next_attempt_frame = frame + autocap_retry_frames(job.attempts);
}

void provider_request_try(const PsxCodeProvider* provider, uint64_t frame, uint64_t now_ms) {
    AutocapState& s = state();
    if (s.sig_pending == 0 || frame < s.provider_retry_frame || provider_busy(provider)) return;
    const int32_t count = overlay_loader_registered_count();
    if (s.sig_pending == s.sig_at_req && count == s.reg_at_req) {
        ++s.futile;
        if (s.backoff <= kBackoffDoubleUpTo) s.backoff *= 2;
        s.next_ok = frame + s.backoff * kCaptureFrames;
        s.next_ok_ms = now_ms + s.backoff * kCaptureMs;
    } else if (!provider || !provider->request || provider->request() == 0) {
        ++s.provider_attempts;
        s.provider_retry_frame = frame + autocap_retry_frames(s.provider_attempts);
        return;
    } else {
        s.backoff = 1;
        s.sig_at_req = s.sig_pending;
        ++s.triggers;
        s.reg_at_req = count;
    }
    s.sig_pending = 0;
    s.provider_retry_frame = 0;
    s.provider_attempts = 0;
}

void clear_execution_bitmaps() {
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_interp.g_dirty_ram_exec_page_bitmap, 0,
                sizeof g_interp.g_dirty_ram_exec_page_bitmap);
    dirty_ram_exec_bitmaps_cleared();
}

// Takes a sample and, when enough interpreter work happened, starts a capture.
void sample(uint64_t frame, uint64_t now_ms, const PsxCodeProvider* provider) {
    AutocapState& s = state();
    s.gate = kGateNone;
    s.last_check = frame;
    s.last_check_ms = now_ms;
    s.last_sample_ms = now_ms;
    s.last_delta = g_dirty_ram.process.g_dirty_window_dispatches - s.last_disp;
    s.last_insns_delta = g_dirty_ram.process.g_dirty_ram_insns_run - s.last_insns;
    s.last_disp = g_dirty_ram.process.g_dirty_window_dispatches;
    s.last_insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    if (s.last_delta < kMinDispatches && s.last_insns_delta < kMinInsns) return;
    if (cdrom_load_in_progress() || provider_busy(provider)) return;
    if (frame < s.next_ok && now_ms < s.next_ok_ms) return;
    s.next_ok = frame + kCaptureFrames;
    s.next_ok_ms = now_ms + kCaptureMs;
    s.job = capture_snapshot_create(0, g_memory_bus.g_psx_ram_size);
    if (!s.job) return;
    if (start_writer()) {
        clear_execution_bitmaps();
    } else {
        s.job.reset();
    }
}

} // namespace

uint64_t autocap_retry_frames(uint32_t failures) {
    return std::min<uint64_t>(kRetryStepFrames * failures, kRetryMaxFrames);
}

void overlay_autocapture_set_enabled(int on) {
    state().enabled = on != 0;
}

void overlay_autocapture_tick() {
    overlay_autocapture_tick_at(s_frame_count, platform_clock_ms(), code_provider_active());
}

void overlay_autocapture_tick_at(uint64_t frame, uint64_t now_ms, const PsxCodeProvider* provider) {
    AutocapState& s = state();
    if (s_write_state == kWriteFinished) {
        s.gate = kGateWriteJoin;
        if (s.writer.joinable()) s.writer.join();
        s_write_state = kWriteIdle;
        if (!s.job) return;
        if (s.job->signature != 0) {
            s.sig_pending = s.job->signature;
            s.job.reset();
            s.provider_retry_frame = frame;
            s.provider_attempts = 0;
            provider_request_try(provider, frame, now_ms);
        } else {
            defer_job(frame);
        }
    } else if (s.job) {
        s.gate = kGateWriteRetry;
        if (s_write_state != kWriteIdle || frame < s.job->next_attempt_frame) return;
        if (!start_writer()) defer_job(frame);
    } else if (s.sig_pending != 0) {
        s.gate = kGateProviderPending;
        provider_request_try(provider, frame, now_ms);
    } else if (!s.enabled || !overlay_capture_active()) {
        s.gate = kGateDisabled;
    } else if (s_write_state != kWriteIdle) {
        s.gate = kGateWriteBusy;
    } else if (frame < s.last_check + kSampleFrames && now_ms < s.last_check_ms + kSampleMs) {
        s.gate = kGateInterval;
    } else {
        sample(frame, now_ms, provider);
    }
}

void overlay_autocapture_shutdown() {
    AutocapState& s = state();
    if (s_write_state == kWriteIdle) return;
    if (s.writer.joinable()) s.writer.join();
    s.job.reset();
    s_write_state = kWriteIdle;
}

std::unique_ptr<CaptureSnapshot> overlay_autocapture_take_job() {
    AutocapState& s = state();
    if (s.writer.joinable()) s.writer.join();
    s_write_state = kWriteIdle;
    return std::move(s.job);
}

void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_delta) {
    const AutocapState& s = state();
    if (enabled) *enabled = s.enabled ? 1 : 0;
    if (triggers) *triggers = s.triggers;
    if (last_delta) *last_delta = s.last_delta;
}

uint64_t overlay_autocapture_last_insns_delta() {
    return state().last_insns_delta;
}

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
    if (backoff) *backoff = state().backoff;
    if (futile) *futile = state().futile;
}

const char* overlay_autocapture_gate_name() {
    static const char* const kNames[] = {
        "none",     "write-join", "write-retry", "provider-pending",
        "disabled", "write-busy", "interval"};
    const int gate = state().gate;
    return gate >= kGateWriteJoin && gate <= kGateInterval ? kNames[gate] : kNames[kGateNone];
}

uint64_t overlay_autocapture_ms_since_sample() {
    const uint64_t last = state().last_sample_ms;
    const uint64_t now = platform_clock_ms();
    return last == 0 || now < last ? 0 : now - last;
}

void overlay_autocapture_get_gates(int* active, int* write_state, int* job_present,
                                   uint32_t* job_attempts, int* pending, uint32_t* attempts) {
    const AutocapState& s = state();
    if (active) *active = overlay_capture_active();
    if (write_state) *write_state = s_write_state;
    if (job_present) *job_present = s.job ? 1 : 0;
    if (job_attempts) *job_attempts = s.job ? s.job->attempts : 0;
    if (pending) *pending = s.sig_pending != 0 ? 1 : 0;
    if (attempts) *attempts = s.provider_attempts;
}

void overlay_autocapture_reset_for_tests() {
    overlay_autocapture_take_job();
    state() = AutocapState{};
}
