// Launch timing: scopes that time the steps of a launch (commit, disc hash, resolution, plugin
// activation ...) and the process-wide ring of 256 finished scopes that diagnostics read back.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

namespace FenwarpV4 {

enum HostLaunchStage : int32_t {
    kLaunchProviderCommit = 0,
    kLaunchRuntimeCommit = 1,
    kLaunchCommit = 2,
    kLaunchDiscHash = 3,
    kLaunchPrepareResources = 4,
    kLaunchMediaProvider = 5,
    kLaunchResolve = 6,
    kLaunchOverlayVerify = 7,
    kLaunchDerivedDisc = 8,
    kLaunchSaveState = 9,
    kLaunchBuildDiscIndex = 10,
    kLaunchOverlayWorker = 11,
    kLaunchOverlayJoin = 12,
    kLaunchPluginActivation = 13,
    kLaunchPluginCallback = 14,
    kLaunchProviderNetplayCommit = 15,
};

constexpr size_t kLaunchTimingLabelBytes = 64;
constexpr uint32_t kLaunchTimingRingSlots = 256;

struct HostLaunchTimingEntry {
    uint64_t seq = 0;
    uint64_t scope_id = 0;
    uint64_t parent_id = 0;
    uint64_t start_us = 0;
    uint64_t duration_us = 0;
    int32_t stage = 0;
    uint32_t ok = 0;
    uint8_t labels_truncated = 0;
    char package[kLaunchTimingLabelBytes] = {};
    char feature[kLaunchTimingLabelBytes] = {};
};

struct HostLaunchTimingRing {
    std::mutex mutex;
    HostLaunchTimingEntry slots[kLaunchTimingRingSlots];
    uint64_t scopes_opened = 0;
    uint64_t entries_written = 0;
};

// The process-wide ring that start-up and the mod runtime fill.
HostLaunchTimingRing& host_launch_timing_ring();

// Times one stage from construction to destruction; the record reaches the ring when the scope
// ends, with `ok` as the owner left it (mark_ok on success).
class HostLaunchTimingScope {
  public:
    HostLaunchTimingScope(int32_t stage, std::string_view package = {},
                          std::string_view feature = {},
                          HostLaunchTimingRing& ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;

    void mark_ok(bool ok = true) { record_.ok = ok ? 1 : 0; }

  private:
    HostLaunchTimingRing& ring_;
    const HostLaunchTimingRing* saved_ring_;
    uint64_t saved_scope_;
    HostLaunchTimingEntry record_;
};

} // namespace FenwarpV4

// Copies the newest min(capacity, 256, total) entries oldest first; the counters are reported
// even when nothing is copied.
uint32_t host_launch_timing_snapshot(
    FenwarpV4::HostLaunchTimingEntry* dest, uint32_t capacity, uint64_t* total,
    uint64_t* overwritten,
    FenwarpV4::HostLaunchTimingRing& ring = FenwarpV4::host_launch_timing_ring());
const char* host_launch_timing_stage_name(uint32_t stage);
