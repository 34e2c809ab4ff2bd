/*
 * Times nested launch steps and keeps the finished ones in a fixed ring guarded by a mutex.
 * Opening a scope draws an id under the lock, takes its parent from two thread-local variables and
 * makes itself the innermost scope; closing it restores those variables and writes the record into
 * the ring. A snapshot copies the newest records under the same lock. Scopes must close on the
 * thread that opened them, in reverse order, or the parent links go wrong.
 */
#include "mods/mod_launch_timing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace FenwarpV4 {

namespace {

// The innermost open scope of this thread, so nested scopes of the same ring name their parent.
thread_local const HostLaunchTimingRing* t_current_ring = nullptr;
thread_local uint64_t t_current_scope = 0;

uint64_t steady_now_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Keeps at most 63 bytes and a terminating NUL; true when the label had to be cut.
bool copy_label(char (&dest)[kLaunchTimingLabelBytes], std::string_view label) {
    const size_t n = std::min(label.size(), kLaunchTimingLabelBytes - 1);
    // An empty view may carry no pointer at all, which memcpy must never be given.
    if (n > 0) std::memcpy(dest, label.data(), n);
    dest[n] = '\0';
    return label.size() >= kLaunchTimingLabelBytes;
}

} // namespace

HostLaunchTimingRing& host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

HostLaunchTimingScope::HostLaunchTimingScope(int32_t stage, std::string_view package,
                                             std::string_view feature, HostLaunchTimingRing& ring)
    : ring_(ring), saved_ring_(t_current_ring), saved_scope_(t_current_scope) {
    {
        const std::lock_guard<std::mutex> lock(ring_.mutex);
        record_.scope_id = ++ring_.scopes_opened;
    }
    // Ids start at 1, so 0 is free to mean no parent. An enclosing scope of another ring also
    // gives 0, since ids are counted per ring.
    record_.parent_id = saved_ring_ == &ring_ ? saved_scope_ : 0;
    record_.stage = stage;
    const bool cut_package = copy_label(record_.package, package);
    const bool cut_feature = copy_label(record_.feature, feature);
    record_.labels_truncated = (cut_package || cut_feature) ? 1 : 0;
    record_.start_us = steady_now_us();
    t_current_ring = &ring_;
    t_current_scope = record_.scope_id;
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    // Measured before the lock is taken, so waiting for the mutex does not count towards the
    // stage.
    record_.duration_us = steady_now_us() - record_.start_us;
    t_current_ring = saved_ring_;
    t_current_scope = saved_scope_;
    const std::lock_guard<std::mutex> lock(ring_.mutex);
    // Numbers follow the order of closing, so a nested scope gets a lower seq than its parent. Seq
    // 257 lands in slot 0 and replaces seq 1.
    record_.seq = ring_.entries_written + 1;
    ring_.slots[(record_.seq - 1) % kLaunchTimingRingSlots] = record_;
    ring_.entries_written = record_.seq;
}

} // namespace FenwarpV4

using FenwarpV4::kLaunchTimingRingSlots;

uint32_t host_launch_timing_snapshot(FenwarpV4::HostLaunchTimingEntry* dest, uint32_t capacity,
                                     uint64_t* total, uint64_t* overwritten,
                                     FenwarpV4::HostLaunchTimingRing& ring) {
    const std::lock_guard<std::mutex> lock(ring.mutex);
    const uint64_t written = ring.entries_written;
    if (total) *total = written;
    if (overwritten)
        *overwritten = written > kLaunchTimingRingSlots ? written - kLaunchTimingRingSlots : 0;
    if (dest == nullptr) return 0;
    // With 300 written and a capacity of 10, n is 10 and the copy reads slots 34 to 43, which hold
    // seq 291 to 300.
    const uint32_t n =
        static_cast<uint32_t>(std::min<uint64_t>({capacity, kLaunchTimingRingSlots, written}));
    for (uint32_t k = 0; k < n; ++k)
        dest[k] = ring.slots[(written - n + k) % kLaunchTimingRingSlots];
    return n;
}

const char* host_launch_timing_stage_name(uint32_t stage) {
    // Indexed by the HostLaunchStage values, so a new stage needs its name at the matching
    // position.
    static constexpr const char* kNames[] = {
        "provider_commit",   "runtime_commit",    "commit",           "disc_hash",
        "prepare_resources", "media_provider",    "resolve",          "overlay_verify",
        "derived_disc",      "save_state",        "build_disc_index", "overlay_worker",
        "overlay_join",      "plugin_activation", "plugin_callback",  "provider_netplay_commit",
    };
    return stage < std::size(kNames) ? kNames[stage] : "unknown";
}
