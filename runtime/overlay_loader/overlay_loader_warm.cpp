// Image warm-up: a background thread maps small shard libraries of the low RAM region ahead of
// their lazy load, so that the load is cheap. It touches only the warm slots (compare-and-swap on
// the state word), its two counters and its own queue.
#include "overlay_loader/overlay_loader_state.h"

#include "platform/platform_switch_read.h"
#include "platform/platform_thread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t kWarmRegion = 0x00010000u;
constexpr int kWarmMaxEntries = 8;
constexpr auto kWarmDelay = std::chrono::milliseconds(5000);

// warm_start moves kIdle to kQueued. From there the warm thread sets kLoaded or kFailed, or the
// main thread sets kCancelled. Releasing a loaded slot returns it to kIdle; a failed record stays
// failed and is not queued again.
enum WarmState : int { kIdle = 0, kQueued = 1, kLoaded = 2, kCancelled = 3, kFailed = -1 };

struct WarmSlot {
    std::atomic<int> state{kIdle};
    // Belongs to the warm thread while it opens the library, and to the main thread once the state
    // is kLoaded.
    PlatformModule module;
};

std::array<WarmSlot, kCacheIdxCap>& slots() {
    static std::array<WarmSlot, kCacheIdxCap> s;
    return s;
}

// Carries its own copy of the path, so the thread never reads the loader's index.
struct WarmJob {
    int record;
    std::string path;
};

bool s_warm_dropped = false;

void sleep_until(std::chrono::steady_clock::time_point until) {
    std::this_thread::sleep_until(until);
}

std::atomic<WarmWait> s_warm_wait{sleep_until};

void warm_thread(std::vector<WarmJob> jobs, std::chrono::steady_clock::time_point start) {
    platform_thread_set_name("psx-ovl-warm");
    platform_thread_set_priority(PlatformThreadPriority::BelowNormal);
    s_warm_wait.load()(start + kWarmDelay);
    for (const WarmJob& job : jobs) {
        WarmSlot& slot = slots()[job.record];
        if (slot.state.load() == kQueued) {
            PlatformModule module;
            if (!platform_module_open(job.path, module)) {
                int expected = kQueued;
                slot.state.compare_exchange_strong(expected, kFailed);
            } else {
                // Written before the exchange, so that whoever sees kLoaded also sees the module.
                slot.module = module;
                int expected = kQueued;
                if (slot.state.compare_exchange_strong(expected, kLoaded)) {
                    ++g_overlay_image_warm_loaded;
                } else {
                    // The record was cancelled during the open, so the thread still owns the
                    // module and closes it itself. Going back to kIdle lets a later warm_start
                    // queue the record again.
                    slot.module = PlatformModule{};
                    platform_module_close(module);
                    slot.state.store(kIdle);
                }
            }
        }
        // Runs for cancelled and failed jobs too, matching the one increment made per job in
        // warm_start.
        --g_overlay_image_warm_pending;
    }
}

void release_slot(int record) {
    WarmSlot& slot = slots()[record];
    int expected = kQueued;
    // On failure the exchange leaves the current state in `expected`, which the next test relies
    // on.
    if (slot.state.compare_exchange_strong(expected, kCancelled)) return;
    if (expected == kLoaded) {
        platform_module_close(slot.module);
        slot.module = PlatformModule{};
        slot.state.store(kIdle);
    }
}

} // namespace

void warm_set_wait(WarmWait wait) {
    s_warm_wait.store(wait ? wait : sleep_until);
}

void warm_start() {
    LoaderState& s = loader();
    if (!fenwarp_switch::PSX_OVERLAY_IMAGE_WARM() || s_warm_dropped ||
        static_cast<int>(s.cand.size()) >= kCandCap)
        return;
    std::vector<WarmJob> jobs;
    for (size_t i = 0; i < s.index.size(); ++i) {
        const CacheRecord& r = s.index[i];
        if (r.region != kWarmRegion || r.suppressed || r.manifest_count < 1 ||
            r.manifest_count > kWarmMaxEntries)
            continue;
        // Skips a record that is already queued, loaded, cancelled or failed.
        int expected = kIdle;
        if (!slots()[i].state.compare_exchange_strong(expected, kQueued)) continue;
        // Raised before the thread exists, so its decrement cannot come first.
        ++g_overlay_image_warm_pending;
        jobs.push_back(WarmJob{static_cast<int>(i), r.path});
    }
    if (jobs.empty()) return;
    try {
        // The thread gets a copy of the jobs; the local list stays whole for the rollback below.
        std::thread(warm_thread, jobs, std::chrono::steady_clock::now()).detach();
    } catch (const std::system_error&) {
        for (const WarmJob& job : jobs) {
            slots()[job.record].state.store(kIdle);
            --g_overlay_image_warm_pending;
        }
    }
}

void warm_cancel(int record) {
    // Affects a queued record only; a module already loaded stays open until warm_release_loaded.
    int expected = kQueued;
    slots()[record].state.compare_exchange_strong(expected, kCancelled);
}

void warm_release_loaded(int record) {
    WarmSlot& slot = slots()[record];
    if (slot.state.load() != kLoaded) return;
    platform_module_close(slot.module);
    slot.module = PlatformModule{};
    slot.state.store(kIdle);
}

void warm_drop_for_capacity(int record) {
    if (s_warm_dropped) {
        release_slot(record);
        return;
    }
    // Set once and for good: the first call releases every record's slot and stops further
    // warm-ups, and later calls release just the given record.
    s_warm_dropped = true;
    for (size_t i = 0; i < loader().index.size(); ++i)
        release_slot(static_cast<int>(i));
}
