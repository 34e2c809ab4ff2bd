/*
 * Records when frames are presented and what was last composed, and turns that into cadence
 * statistics without locks. Each writer makes a version counter odd, stores its data and makes the
 * counter even again; a reader copies the data and keeps it only if the counter was even and has
 * not moved. Intervals go into a ring of kVideoCadenceIntervals slots indexed by a running count.
 * A reset is only a flag raised by the reader: the presenting thread carries it out at its next
 * present, so the ring keeps a single writer.
 */
#include "host/host_video_telemetry.h"

#include "psx/core/psx_text_out.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

// Bounds the retries, so a reader that keeps meeting a writer gives up instead of spinning.
constexpr int kReadAttempts = 3;
constexpr int kComposedFields = 8;
// Longer gaps saturate at the largest 32-bit value, about 71 minutes in microseconds, instead of
// wrapping to a short interval.
constexpr uint64_t kMaxInterval = 0xFFFFFFFFull;
constexpr double kMicrosPerSecond = 1000000.0;
constexpr double kMicrosPerMilli = 1000.0;

// Relaxed loads and stores carry the values; the version counters order them (release on the
// writer's closing increment, acquire on the reader's loads).
struct HostVideoTelemetryShared {
    std::atomic<uint64_t> presents{0};
    std::atomic<uint64_t> errors{0};
    std::atomic<int32_t> status_available{0};
    // Odd while a compose is being written, and zero until the first one.
    std::atomic<uint32_t> generation{0};
    // Same order as the values array in psx_video_telemetry_compose and the reads in
    // psx_video_telemetry_snapshot; change all three together.
    std::atomic<int32_t> fields[kComposedFields];
    std::atomic<uint32_t> intervals[kVideoCadenceIntervals];
    // Counts intervals since the last reset and is not capped at the ring size; the slot is this
    // count modulo the size.
    std::atomic<uint64_t> cadence_count{0};
    std::atomic<uint64_t> cadence_version{0};
    std::atomic<bool> cadence_reset{false};
};
HostVideoTelemetryShared g_host_video_telemetry_shared{};
// The presenting thread's last present and the main thread's read scratch.
struct HostVideoTelemetryState {
    bool have_last_present = false; // presenting thread only
    uint64_t last_present_us = 0;
    // Scratch of one cadence read (the readers run on the main thread).
    uint32_t sorted[kVideoCadenceIntervals];
};
HostVideoTelemetryState g_host_video_telemetry{};

uint64_t steady_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// One consistent copy of the newest intervals; -1 when no attempt succeeded.
int read_intervals(int window_ms, uint32_t* out) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const uint64_t version =
            g_host_video_telemetry_shared.cadence_version.load(std::memory_order_acquire);
        // An odd version means a present is being recorded, and this uses up one attempt.
        if (version & 1) continue;
        // A requested reset has not been carried out yet, so the old intervals already count as
        // forgotten.
        if (g_host_video_telemetry_shared.cadence_reset.load(std::memory_order_acquire)) return 0;
        const uint64_t count =
            g_host_video_telemetry_shared.cadence_count.load(std::memory_order_relaxed);
        const uint64_t held = std::min<uint64_t>(count, kVideoCadenceIntervals);
        // Milliseconds to microseconds; zero stands for no limit.
        const uint64_t limit = window_ms >= 1 ? static_cast<uint64_t>(window_ms) * 1000 : 0;
        uint64_t sum = 0;
        int n = 0;
        for (uint64_t i = 0; i < held; ++i) {
            // Walks back from the newest slot. With a count of 4100 the first index is 4099 % 4096
            // = 3, and held stops the walk before it meets a slot twice.
            const uint32_t v =
                g_host_video_telemetry_shared.intervals[(count - 1 - i) % kVideoCadenceIntervals]
                    .load(std::memory_order_relaxed);
            // The interval that would cross the limit is left out. With a 100 ms window and
            // intervals of 16667 us, five fit (83335) and the sixth would reach 100002.
            if (limit != 0 && sum + v > limit) break;
            sum += v;
            out[n++] = v;
        }
        // Keeps the slot loads ahead of the second version check; without it a torn copy could
        // pass as consistent.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_host_video_telemetry_shared.cadence_version.load(std::memory_order_relaxed) ==
            version)
            return n;
    }
    return -1;
}

} // namespace

void psx_video_telemetry_compose(int path, int output_scale, int source_width, int source_height,
                                 int output_width, int output_height, int destination_width,
                                 int destination_height) {
    const int32_t values[kComposedFields] = {
        path,         output_scale,  source_width,      source_height,
        output_width, output_height, destination_width, destination_height};
    // Turns the generation odd, so readers reject the fields until the second increment below.
    g_host_video_telemetry_shared.generation.fetch_add(1, std::memory_order_acq_rel);
    for (int i = 0; i < kComposedFields; ++i)
        g_host_video_telemetry_shared.fields[i].exchange(values[i], std::memory_order_relaxed);
    g_host_video_telemetry_shared.generation.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_present(int status) {
    psx_video_telemetry_present_at(status, steady_us());
}

void psx_video_telemetry_present_at(int status, uint64_t time_us) {
    // Also set for a failed present: status 0 is still a known status.
    g_host_video_telemetry_shared.status_available.store(status >= 0 ? 1 : 0,
                                                         std::memory_order_relaxed);
    if (status == 0) {
        g_host_video_telemetry_shared.errors.fetch_add(1, std::memory_order_relaxed);
        // Leaves the last present time alone, so the next interval spans the failure. Successes at
        // 10 ms and 43 ms with a failure between them give one interval of 33 ms.
        return;
    }
    g_host_video_telemetry_shared.presents.fetch_add(1, std::memory_order_relaxed);
    g_host_video_telemetry_shared.cadence_version.fetch_add(1, std::memory_order_acq_rel);
    // The present that carries out a reset stores no interval; it only becomes the start of the
    // next one.
    if (g_host_video_telemetry_shared.cadence_reset.exchange(false, std::memory_order_acq_rel)) {
        g_host_video_telemetry_shared.cadence_count.store(0, std::memory_order_relaxed);
    } else if (g_host_video_telemetry.have_last_present &&
               time_us > g_host_video_telemetry.last_present_us) {
        const uint64_t count =
            g_host_video_telemetry_shared.cadence_count.load(std::memory_order_relaxed);
        g_host_video_telemetry_shared.intervals[count % kVideoCadenceIntervals].store(
            static_cast<uint32_t>(
                std::min(time_us - g_host_video_telemetry.last_present_us, kMaxInterval)),
            std::memory_order_relaxed);
        g_host_video_telemetry_shared.cadence_count.store(count + 1, std::memory_order_relaxed);
    }
    // Updated even when no interval was stored, as on the first present or when the time did not
    // advance.
    g_host_video_telemetry.last_present_us = time_us;
    g_host_video_telemetry.have_last_present = true;
    g_host_video_telemetry_shared.cadence_version.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_cadence(int window_ms, int reset, VideoCadenceStats* out) {
    if (out == nullptr) return;
    // Read before the reset is requested, so the caller still gets the statistics of the period
    // being closed.
    const int n = read_intervals(window_ms, g_host_video_telemetry.sorted);
    if (reset != 0)
        g_host_video_telemetry_shared.cadence_reset.store(true, std::memory_order_release);
    *out = VideoCadenceStats{};
    // A failed read leaves valid at 0, while an empty ring gives valid 1 with zero statistics.
    if (n < 0) return;
    out->valid = 1;
    if (n == 0) return;
    // The percentiles below are plain indexes into the sorted copy.
    std::sort(g_host_video_telemetry.sorted, g_host_video_telemetry.sorted + n);
    uint64_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum += g_host_video_telemetry.sorted[i];
    const auto swaps = static_cast<uint32_t>(n);
    out->swaps = swaps;
    out->mean_us = static_cast<uint32_t>(sum / swaps);
    out->p50_us = g_host_video_telemetry.sorted[swaps / 2];
    // Rounds the index down: 100 intervals give 99 * 95 / 100 = 94 here and 98 for p99. A single
    // interval gives index 0 throughout.
    out->p95_us = g_host_video_telemetry.sorted[(swaps - 1) * 95 / 100];
    out->p99_us = g_host_video_telemetry.sorted[(swaps - 1) * 99 / 100];
    out->max_us = g_host_video_telemetry.sorted[swaps - 1];
    // The 1.5 factor in whole numbers, widened to 64 bits to avoid overflow. With a p50 of 16667,
    // 25000 is no hitch (50000 against 50001) but 25001 is.
    for (int i = 0; i < n; ++i)
        if (2ull * g_host_video_telemetry.sorted[i] > 3ull * out->p50_us) ++out->hitches;
    out->span_ms = static_cast<double>(sum) / kMicrosPerMilli;
    // Swaps over total time, not an average of per-frame rates: 60 intervals adding up to 1000000
    // us give 60.
    out->fps = sum == 0 ? 0.0 : swaps * kMicrosPerSecond / static_cast<double>(sum);
}

int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buffer, int size) {
    VideoCadenceStats s{};
    psx_video_telemetry_cadence(window_ms, reset, &s);
    // A null buffer or a size below 1 becomes capacity 0. The text is a list of members without
    // enclosing braces.
    PsxTextOut out(buffer, buffer != nullptr && size > 0 ? static_cast<size_t>(size) : 0);
    out.add("\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
            "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
            "\"hitches\":%u",
            s.valid ? "true" : "false", s.swaps, s.span_ms, s.fps, s.mean_us, s.p50_us, s.p95_us,
            s.p99_us, s.max_us, s.hitches);
    return out.needed();
}

void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out) {
    if (out == nullptr) return;
    *out = VideoTelemetrySnapshot{};
    // These three are loaded separately, outside the generation check, and may come from different
    // presents.
    out->presents = g_host_video_telemetry_shared.presents.load(std::memory_order_relaxed);
    out->errors = g_host_video_telemetry_shared.errors.load(std::memory_order_relaxed);
    out->status_available =
        g_host_video_telemetry_shared.status_available.load(std::memory_order_relaxed);
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const uint32_t g = g_host_video_telemetry_shared.generation.load(std::memory_order_acquire);
        // Nothing composed yet, or a write in progress. If no attempt succeeds, composed_valid and
        // the size fields stay zero.
        if (g == 0 || (g & 1)) continue;
        int32_t v[kComposedFields];
        for (int i = 0; i < kComposedFields; ++i)
            v[i] = g_host_video_telemetry_shared.fields[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_host_video_telemetry_shared.generation.load(std::memory_order_relaxed) != g) continue;
        out->composed_valid = 1;
        out->path = v[0];
        out->output_scale = v[1];
        out->source_width = v[2];
        out->source_height = v[3];
        out->output_width = v[4];
        out->output_height = v[5];
        out->destination_width = v[6];
        out->destination_height = v[7];
        return;
    }
}
