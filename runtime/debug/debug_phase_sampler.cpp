/*
 * Profiles where the emulation thread spends its time by looking at its phase about once a
 * millisecond. The sampler thread adds each look to a bucket for the current second, to run-long
 * totals and, for two of the phases, to a table of function addresses. The two commands read these
 * counters from outside that thread without a lock, so a reply is a close estimate and not an
 * exact snapshot.
 */
#include "debug/debug_phase_sampler.h"

#include "debug/debug_commands.h"
#include "debug/debug_requests.h"
#include "platform/platform_clock.h"
#include "platform/platform_thread.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_interrupts.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx/trace/debug_peek.h"
#include "psx_guest_calls.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBuckets = 64;
constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kSampleIntervalMs = 1;
constexpr uint32_t kPhotHashFactor = 2481;
constexpr int kWindowDefault = 10;
// Stays below the 64 buckets, so the seconds a reply asks for do not share a bucket with each
// other or with the current second.
constexpr int kWindowMax = 62;
constexpr int kTopDefault = 20;
constexpr int kTopMax = 64;
constexpr unsigned kSetTextBytes = 16;
constexpr size_t kHotListMax = 4000;
constexpr auto kRelaxed = std::memory_order_relaxed;

// One wall-clock second's counts. A bucket is reclaimed for a new second by the sampler alone;
// a reader may see it half cleared.
struct Bucket {
    std::atomic<uint64_t> second{0};
    std::atomic<uint32_t> total{0};
    std::atomic<uint32_t> interp{0};
    std::atomic<uint32_t> native{0};
    std::atomic<uint32_t> compiled{0};
    std::atomic<uint32_t> gpu{0};
    std::atomic<uint32_t> exc{0};
};

// An open-addressed table in two parallel arrays, where address 0 marks a free slot. Samples that
// find no slot are counted as drops.
struct HotTable {
    std::atomic<uint32_t> addr[kPhotSlots];
    std::atomic<uint64_t> count[kPhotSlots];
    std::atomic<uint64_t> drops{0};
};

// Static storage without destructors to speak of: the detached sampler runs on while the process
// exits.
Bucket s_buckets[kBuckets];
std::atomic<uint64_t> s_samples_all{0};
std::atomic<uint64_t> s_interp_all{0};
std::atomic<uint64_t> s_native_total{0};
std::atomic<uint64_t> s_static_total{0};
HotTable s_native_hot;
HotTable s_static_hot;
std::atomic<bool> s_started{false};

// A separate load and store is enough because one thread does the counting; with two writers,
// counts could be lost.
void bump(std::atomic<uint32_t>& c) {
    c.store(c.load(kRelaxed) + 1, kRelaxed);
}

void bump(std::atomic<uint64_t>& c) {
    c.store(c.load(kRelaxed) + 1, kRelaxed);
}

// The new second is stored before the counts are cleared, so a reader that finds a matching second
// may still add some old counts.
void claim(Bucket& b, uint64_t second) {
    b.second.store(second, kRelaxed);
    for (auto* c : {&b.total, &b.interp, &b.native, &b.compiled, &b.gpu, &b.exc})
        c->store(0, kRelaxed);
}

void* sampler_main(void*) {
    platform_thread_set_name("psx-phase");
    for (;;) {
        platform_clock_sleep_ms(kSampleIntervalMs);
        const int32_t phase = debug_peek(g_dirty_ram.g_exec_phase);
        // The loader is asked only in the overlay phase; otherwise the address is 0 and is not
        // used. The phase was read once, so this choice and the note below agree.
        const uint32_t native =
            phase == PSX_EXEC_PHASE_OVERLAY_SHARD ? g_overlay_loader_table.native_inprogress() : 0;
        phase_sampler_note(platform_clock_ms() / kMsPerSecond, phase, psx_get_in_exception() != 0,
                           native, debug_peek(g_psx_last_fn_entry));
    }
    return nullptr;
}

// An empty window gives 0 instead of a division by zero, which would put a value that is not JSON
// into the reply.
double share(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

} // namespace

void phot_add_to(std::atomic<uint32_t>* addrs, std::atomic<uint64_t>* counts,
                 std::atomic<uint64_t>* drops, uint32_t address) {
    if (address == 0) return;
    // Neighbouring words land 2481 apart before the modulo: 0x1000 gives 1024 * 2481 and 0x1004
    // gives 1025 * 2481. The low two bits do not affect the home slot, but the comparison below
    // uses the full address.
    const uint32_t home = (address / 4) * kPhotHashFactor; // wraps in 32 bits by design
    for (uint32_t i = 0; i < kPhotProbe; ++i) {
        const uint32_t slot = (home + i) % kPhotSlots;
        const uint32_t held = addrs[slot].load(kRelaxed);
        if (held == address) {
            bump(counts[slot]);
            return;
        }
        // A free slot ends the search: entries are removed only by the test reset, so the address
        // cannot sit further along.
        if (held == 0) {
            counts[slot].store(1, kRelaxed);
            addrs[slot].store(address, kRelaxed);
            return;
        }
    }
    // The probed slots all hold other addresses. Nothing is evicted, so an address that comes late
    // to a crowded stretch shows up only in the drop count.
    bump(*drops);
}

void phase_sampler_note(uint64_t second, int32_t phase, bool in_exception, uint32_t native_fn,
                        uint32_t static_fn) {
    // Second 130 uses bucket 2, which second 66 used before it; the stored second tells them
    // apart.
    Bucket& b = s_buckets[second % kBuckets];
    if (b.second.load(kRelaxed) != second) claim(b, second);
    bump(b.total);
    bump(s_samples_all);
    switch (phase) {
    case PSX_EXEC_PHASE_INTERPRETING:
        bump(b.interp);
        bump(s_interp_all);
        break;
    case PSX_EXEC_PHASE_OVERLAY_SHARD:
        bump(b.native);
        // Counted even if the address is 0 or gets dropped, so the shares in the hot list can add
        // up to less than 1.
        bump(s_native_total);
        phot_add_to(s_native_hot.addr, s_native_hot.count, &s_native_hot.drops, native_fn);
        break;
    // The core gives compiled code at the top level the same code as host work (0); what counts
    // as compiled here is compiled or dispatched code entered from interpreted code, a loader or
    // an exception delivery.
    case PSX_EXEC_PHASE_NESTED_CALL:
        bump(b.compiled);
        bump(s_static_total);
        phot_add_to(s_static_hot.addr, s_static_hot.count, &s_static_hot.drops, static_fn);
        break;
    case PSX_EXEC_PHASE_GPU_PORT:
        bump(b.gpu);
        break;
    default:
        break;
    }
    // Counted beside the phase and not instead of it, so exception samples overlap the other parts
    // and are left out of their sum.
    if (in_exception) bump(b.exc);
}

void phase_sampler_start() {
    // The exchange lets only the first caller go on, even if two threads call at once, which keeps
    // the counters to a single writer.
    if (s_started.exchange(true)) return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, sampler_main, nullptr) == 0) pthread_detach(thread);
}

void phase_profile_reply(int id, const char* line, uint64_t now_second) {
    const int window = debug_clamp(json_get_int(line, "window", kWindowDefault), 1, kWindowMax);
    uint64_t total = 0, interp = 0, native = 0, compiled = 0, gpu = 0, exc = 0;
    // Starts one second back because the current second is still filling. At second 100 a window
    // of 10 reads seconds 99 down to 90, in buckets 35 down to 26.
    for (int back = 1; back <= window; ++back) {
        // Stops before the unsigned subtraction would wrap, as with a window of 10 at second 3.
        if (now_second < static_cast<uint64_t>(back)) break;
        const uint64_t second = now_second - static_cast<uint64_t>(back);
        const Bucket& b = s_buckets[second % kBuckets];
        // A second without samples left its bucket to an older one; it adds nothing, but the reply
        // still names the full window.
        if (b.second.load(kRelaxed) != second) continue;
        total += b.total.load(kRelaxed);
        interp += b.interp.load(kRelaxed);
        native += b.native.load(kRelaxed);
        compiled += b.compiled.load(kRelaxed);
        gpu += b.gpu.load(kRelaxed);
        exc += b.exc.load(kRelaxed);
    }
    // A bucket read while it is being reclaimed may hold parts larger than its total.
    const uint64_t known = interp + gpu + compiled + native;
    // Samples of the remaining phases: a total of 1000 with 940 known leaves 60, a share of
    // 0.0600. The test keeps the subtraction from wrapping.
    const uint64_t other = total > known ? total - known : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,"
        "\"interp_share\":%.4f,\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,"
        "\"static_share\":%.4f,\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,"
        "\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,\"samples_total\":%llu,"
        "\"interp_total\":%llu}",
        id, window, static_cast<unsigned>(total), static_cast<unsigned>(interp),
        share(interp, total), static_cast<unsigned>(native), share(native, total),
        static_cast<unsigned>(compiled), share(compiled, total), static_cast<unsigned>(gpu),
        share(gpu, total), static_cast<unsigned>(other), share(other, total),
        static_cast<unsigned>(exc), share(exc, total),
        static_cast<unsigned long long>(s_samples_all.load(kRelaxed)),
        static_cast<unsigned long long>(s_interp_all.load(kRelaxed)));
}

void debug_cmd_phase_profile(int id, const char* line) {
    phase_profile_reply(id, line, platform_clock_ms() / kMsPerSecond);
}

void debug_cmd_phase_hot(int id, const char* line) {
    const int top = debug_clamp(json_get_int(line, "top", kTopDefault), 1, kTopMax);
    char set[kSetTextBytes] = "native";
    if (json_key_present(line, "set")) json_get_str(line, "set", set, sizeof set);
    // Only the first letter decides: a set starting with s picks the compiled table, other text
    // the native one.
    const bool compiled = set[0] == 's';
    const HotTable& table = compiled ? s_static_hot : s_native_hot;
    const uint64_t phase_total = (compiled ? s_static_total : s_native_total).load(kRelaxed);
    // The top entries by count, heaviest first; an equal count keeps the earlier slot ahead.
    struct Entry {
        uint32_t addr;
        uint64_t count;
    };
    std::vector<Entry> kept;
    for (uint32_t slot = 0; slot < kPhotSlots; ++slot) {
        const uint32_t addr = table.addr[slot].load(kRelaxed);
        if (addr == 0) continue;
        const uint64_t count = table.count[slot].load(kRelaxed);
        // With top 2 and counts 5, 9, 5, 7 in slot order, the list becomes 5, then 9 5; the second
        // 5 is skipped, and 7 replaces the last entry to give 9 7.
        if (kept.size() == static_cast<size_t>(top)) {
            if (count <= kept.back().count) continue;
            kept.pop_back();
        }
        // The list falls by count, so the comparison is reversed; it finds the first smaller
        // entry, which puts the new one behind its equals.
        const auto at = std::upper_bound(kept.begin(), kept.end(), count,
                                         [](uint64_t c, const Entry& e) { return c > e.count; });
        kept.insert(at, Entry{addr, count});
    }
    std::string list;
    for (const Entry& e : kept) {
        char item[96];
        std::snprintf(item, sizeof item, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}",
                      list.empty() ? "" : ",", e.addr, static_cast<unsigned long long>(e.count),
                      share(e.count, phase_total));
        // Stops at a whole entry, so the array stays valid JSON and may hold fewer entries than
        // asked for.
        if (list.size() + std::strlen(item) >= kHotListMax) break;
        list += item;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,"
        "\"hash_drops\":%llu,\"top\":[%s]}",
        id, compiled ? "static" : "native", static_cast<unsigned long long>(phase_total),
        static_cast<unsigned long long>(table.drops.load(kRelaxed)), list.c_str());
}

// Needs the sampler thread not to be running: a count it had already loaded could be stored back
// over the zero.
void phase_sampler_reset_for_test() {
    for (Bucket& b : s_buckets)
        claim(b, 0);
    for (auto* c : {&s_samples_all, &s_interp_all, &s_native_total, &s_static_total})
        c->store(0, kRelaxed);
    for (HotTable* t : {&s_native_hot, &s_static_hot}) {
        for (uint32_t i = 0; i < kPhotSlots; ++i) {
            t->addr[i].store(0, kRelaxed);
            t->count[i].store(0, kRelaxed);
        }
        t->drops.store(0, kRelaxed);
    }
}
