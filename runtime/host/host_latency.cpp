/*
 * Records when each frame read its input, finished pacing and began and ended its swap, and
 * reports the delays as JSON. latency_ring_frame_begin() must come first in a frame, because the
 * marks and the input restamp write to the newest record. A stamp of 0 means that the point was
 * not reached. The summary and the dump walk the latest frames, skip those the ring no longer
 * holds and convert ticks to microseconds with the current clock's frequency.
 */
#include "host/host_latency.h"

#include "platform/platform_clock.h"
#include "psx/core/psx_text_out.h"
#include "psx/trace/host_ring.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDefaultSummaryWindow = 240;
constexpr int kDefaultDumpCount = 120;
constexpr size_t kBackendChars = 15;
constexpr size_t kDumpCloseMargin = 128;
constexpr double kMicrosPerSecond = 1000000.0;

// The input-to-present latency ring and the summary's scratch (not re-entrant; main thread
// only); zero static storage, a record of its own so that the clock's start values do not put it
// among the initialised data.
struct HostLatencyRing {
    HostRing<LatencyRecord, kLatencyRingCapacity> ring;
    double scratch[kLatencyRingCapacity];
};
HostLatencyRing g_host_latency_ring{};

// The back end the ring reports and its clock.
struct HostLatencyState {
    char backend[kBackendChars + 1] = "";
    int present_mode = 0;
    uint64_t (*clock)() = platform_clock_ticks;
    uint64_t clock_frequency = PLATFORM_CLOCK_FREQUENCY;
};
HostLatencyState g_host_latency{};

LatencyRecord* newest() {
    return g_host_latency_ring.ring.total() == 0
               ? nullptr
               : &g_host_latency_ring.ring.at(g_host_latency_ring.ring.total() - 1);
}

// The frames [first, head) that a window of `window` frames covers.
uint64_t window_start(int window) {
    const uint64_t head = g_host_latency_ring.ring.total();
    return head > static_cast<uint64_t>(window) ? head - static_cast<uint64_t>(window) : 0;
}

// A slot is reused by later frames, so the number stored in the record decides whether it is still
// the frame asked for.
const LatencyRecord* held(uint64_t frame) {
    const LatencyRecord& r = g_host_latency_ring.ring.at(frame);
    return r.frame == frame && frame < g_host_latency_ring.ring.total() ? &r : nullptr;
}

enum class Metric { frame_period, input_to_swap, swap_block, input_to_paced };

// The metric's value for one frame in counter ticks; false when the frame does not count.
bool metric_value(Metric m, uint64_t f, uint64_t* out) {
    const LatencyRecord* r = held(f);
    if (r == nullptr) return false;
    auto span = [out](uint64_t from, uint64_t to) {
        // Missing stamps and reversed pairs are left out, as the unsigned difference would wrap to
        // a huge value. An input restamped after mark 1, for example, is later than paced, and
        // that frame drops out of input_to_paced.
        if (from == 0 || to == 0 || to < from) return false;
        *out = to - from;
        return true;
    };
    switch (m) {
    case Metric::frame_period: {
        // Frame 0 has no earlier frame to measure from, and f - 1 would wrap.
        if (f == 0) return false;
        const LatencyRecord* p = held(f - 1);
        return p != nullptr && span(p->input, r->input);
    }
    case Metric::input_to_swap:
        return span(r->input, r->swap_begin);
    case Metric::swap_block:
        return span(r->swap_begin, r->swap_end);
    case Metric::input_to_paced:
        return span(r->input, r->paced);
    }
    return false;
}

// Gathers the metric's values in the shared scratch array and sorts them, so that the minimum,
// maximum and percentiles are plain lookups. The limit on n keeps the writes inside that array.
void add_metric(PsxTextOut& out, const char* name, Metric m, uint64_t first, double us_per_tick) {
    int n = 0;
    for (uint64_t f = first;
         f < g_host_latency_ring.ring.total() && n < static_cast<int>(kLatencyRingCapacity); ++f) {
        uint64_t v = 0;
        if (metric_value(m, f, &v))
            g_host_latency_ring.scratch[n++] = static_cast<double>(v) * us_per_tick;
    }
    std::sort(g_host_latency_ring.scratch, g_host_latency_ring.scratch + n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += g_host_latency_ring.scratch[i];
    const bool any = n > 0;
    // The percentile index is cut to a whole number: 10 values give index 5 for p50 and 9 for p95.
    // With no values every figure is 0.0, and n tells that apart from a real zero.
    out.add("\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,"
            "\"p95_us\":%.1f,\"n\":%d}",
            name, any ? sum / n : 0.0, any ? g_host_latency_ring.scratch[0] : 0.0,
            any ? g_host_latency_ring.scratch[n - 1] : 0.0,
            any ? g_host_latency_ring.scratch[static_cast<int>(n * 0.5)] : 0.0,
            any ? g_host_latency_ring.scratch[static_cast<int>(n * 0.95)] : 0.0, n);
}

// A clock of 10,000,000 ticks per second gives 0.1. A frequency of 0 is treated as 1 to avoid
// dividing by zero.
double us_per_tick() {
    return g_host_latency.clock_frequency == 0
               ? kMicrosPerSecond
               : kMicrosPerSecond / static_cast<double>(g_host_latency.clock_frequency);
}

} // namespace

void latency_ring_frame_begin() {
    const uint64_t head = g_host_latency_ring.ring.total();
    // The total before the push is the new record's own index, which held() later compares
    // against.
    g_host_latency_ring.ring.push(LatencyRecord{g_host_latency.clock(), 0, 0, 0, head});
}

// Marks 1, 2 and 3 stamp the end of pacing, the swap's start and its end. Other numbers, and calls
// before the first frame, do nothing; a repeated mark overwrites the earlier stamp.
void latency_ring_mark(int mark) {
    LatencyRecord* r = newest();
    if (r == nullptr) return;
    switch (mark) {
    case 1:
        r->paced = g_host_latency.clock();
        break;
    case 2:
        r->swap_begin = g_host_latency.clock();
        break;
    case 3:
        r->swap_end = g_host_latency.clock();
        break;
    default:
        break;
    }
}

// Moves the newest frame's input time to now, so its delays are counted from the later reading.
void latency_ring_restamp_input() {
    if (LatencyRecord* r = newest()) r->input = g_host_latency.clock();
}

void latency_ring_set_backend(const char* name) {
    if (name == nullptr) return;
    std::strncpy(g_host_latency.backend, name, kBackendChars);
    // strncpy writes no terminator when the name fills all 15 characters.
    g_host_latency.backend[kBackendChars] = '\0';
}

void latency_ring_set_present_mode(int mode) {
    g_host_latency.present_mode = mode;
}

uint64_t latency_ring_head() {
    return g_host_latency_ring.ring.total();
}

int latency_ring_summary_json(char* buffer, int size, int window) {
    if (window <= 0) window = kDefaultSummaryWindow;
    PsxTextOut out(buffer, buffer != nullptr && size > 0 ? static_cast<size_t>(size) : 0);
    const uint64_t first = window_start(window);
    const double k = us_per_tick();
    // "frames" is the count since the start, not the number inside the window.
    out.add("{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", g_host_latency.backend,
            g_host_latency.present_mode,
            static_cast<unsigned long long>(g_host_latency_ring.ring.total()));
    add_metric(out, "frame_period", Metric::frame_period, first, k);
    out.add(",");
    add_metric(out, "input_to_swap", Metric::input_to_swap, first, k);
    out.add(",");
    add_metric(out, "swap_block", Metric::swap_block, first, k);
    out.add(",");
    add_metric(out, "input_to_paced", Metric::input_to_paced, first, k);
    out.add("}");
    return out.needed();
}

int latency_ring_dump_json(char* buffer, int size, int count) {
    if (count <= 0) count = kDefaultDumpCount;
    const size_t room = buffer != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
    PsxTextOut out(buffer, room);
    const double k = us_per_tick();
    out.add("[");
    bool first_written = true;
    uint64_t base = 0;
    for (uint64_t f = window_start(count); f < g_host_latency_ring.ring.total(); ++f) {
        const LatencyRecord* r = held(f);
        if (r == nullptr) continue;
        // Times are relative to the input of the first frame written. With base 5000 and 0.1
        // microseconds per tick, a stamp of 5300 prints as 30.0; a missing stamp prints as -1.0.
        if (first_written) base = r->input;
        auto us = [&](uint64_t t) {
            return t == 0 ? -1.0 : (static_cast<double>(t) - static_cast<double>(base)) * k;
        };
        out.add("%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,"
                "\"swap_end\":%.1f}",
                first_written ? "" : ",", static_cast<unsigned long long>(r->frame), us(r->input),
                us(r->paced), us(r->swap_begin), us(r->swap_end));
        first_written = false;
        // Stops adding frames when fewer than 128 characters remain, to leave space for the
        // closing bracket. The min keeps the subtraction from wrapping once the length passes the
        // room. Without a buffer there is no early stop.
        if (room > 0 && room - std::min(room, static_cast<size_t>(out.length())) < kDumpCloseMargin)
            break;
    }
    out.add("]");
    return out.needed();
}

// Clock and frequency change together, and null restores the platform pair. Stamps already in the
// ring are not converted, so a change belongs before the first frame.
void latency_ring_set_clock(uint64_t (*now)(), uint64_t ticks_per_second) {
    g_host_latency.clock = now != nullptr ? now : platform_clock_ticks;
    g_host_latency.clock_frequency = now != nullptr ? ticks_per_second : PLATFORM_CLOCK_FREQUENCY;
}
