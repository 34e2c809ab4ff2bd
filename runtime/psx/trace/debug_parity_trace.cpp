/*
 * Records what a watched guest thread does, which code last wrote and read a few watched words,
 * and when devices raised events. parity_trace_config chooses the thread, trigger and words, and
 * arming lets records in until a dispatch to the trigger freezes the trace. Writes only update a
 * last-writer table, which later records copy, so each record shows who had set the words by then.
 * The three rings are allocated at their first entry and read back oldest first through
 * ring_latest.
 */
#include "psx/trace/debug_parity_trace.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"
#include "psx/trace/debug_env.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

constinit ParityTraceRecord g_parity_trace{};

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// The BIOS keeps the address of its process control block here; its first word is the current
// thread control block.
constexpr uint32_t kPcbPointer = 0x108;
constexpr uint32_t kWordBytes = 4;

// This game's thread, trigger and watched words unless the environment names others.
constexpr uint32_t kParityTcbDefault = 0xA000E35C;
constexpr uint32_t kParityTriggerDefault = 0x800CD3F8;
constexpr uint32_t kParityWatchDefault[] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8,
                                            0x800CD3FC, 0x800CD404, 0x800200F4};

// Indexed by the kind's number in parity_kind_str, so a new kind's name must sit at that position.
constexpr const char* kKindNames[] = {"dispatch", "changethread", "rfe",    "yield",
                                      "save",     "restore",      "trigger"};
// Indexed by source number, under the same rule as the kinds.
constexpr const char* kSourceNames[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                        "timer2", "sio0", "sio1",  "spu", "pio"};

using LastWriter = ParityLastWriter;

// Gives the ring, allocating it zeroed on first use. Null means the allocation failed; the callers
// then drop the entry, and the next one tries again.
template <typename T> T* ring_of(std::unique_ptr<T[]>& ring, uint32_t size) {
    if (!ring) ring.reset(static_cast<T*>(std::calloc(size, sizeof(T))));
    return ring.get();
}

// calloc'd storage is released with free.
template <typename T> void ring_release(std::unique_ptr<T[]>& ring) {
    std::free(ring.release());
}

// Tests two half-open ranges by physical address. For the word 0x800CD3FC, a 2-byte access at
// 0xA00CD3FE overlaps, while one at 0x800CD400 starts just past its end and does not.
bool overlaps(uint32_t word, uint32_t address, uint32_t size) {
    const uint32_t w = word & kPhysMask;
    const uint32_t a = address & kPhysMask;
    return a < w + kWordBytes && w < a + size;
}

// Copies the latest min(n, total, size) entries of a ring, oldest first.
template <typename T>
unsigned ring_latest(const T* ring, uint32_t size, uint64_t total, T* out, unsigned n) {
    // A null ring means nothing has been stored since start or the last release.
    if (out == nullptr || n == 0 || ring == nullptr) return 0;
    // With size 4, total 10 and n 3, count is 3 and first is 7, so slots 3, 0 and 1 are copied. As
    // count never exceeds total, first cannot wrap below 0.
    uint64_t count = std::min<uint64_t>({n, total, size});
    const uint64_t first = total - count;
    for (uint64_t i = 0; i < count; ++i)
        out[i] = ring[(first + i) % size];
    return static_cast<unsigned>(count);
}

// Copies the table instead of pointing at it, so later writes do not change what an older record
// shows.
void fill_writers(ParityRecord& r, const LastWriter* writers) {
    for (int i = 0; i < PARITY_WATCH_MAX; ++i) {
        r.wwpc[i] = writers[i].pc;
        r.wwcy[i] = writers[i].cycle;
        r.wwf[i] = writers[i].frame;
        r.wwt[i] = writers[i].tcb;
    }
}

// Up to six comma-separated words with base prefixes.
int watch_list_from(const char* text, uint32_t (&watch)[PARITY_WATCH_MAX]) {
    int count = 0;
    for (const char* p = text; *p != '\0' && count < PARITY_WATCH_MAX;) {
        char* end = nullptr;
        // Text that is no number gives 0 and still takes a slot: "0x100,,0x200" yields three words
        // with 0 in the middle, and the recorders skip a 0. Slots past the returned count are left
        // unwritten.
        watch[count++] = static_cast<uint32_t>(std::strtoul(p, &end, 0));
        p = std::strchr(end, ',');
        if (p == nullptr) break;
        // After a trailing comma this reaches the end of the text, so no extra word is added.
        ++p;
    }
    return count;
}

} // namespace

// Changes what is watched but leaves the armed and frozen flags and the records alone.
void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_off, int state_off,
                         const uint32_t* watch, int count) {
    ParityTraceState& s = g_parity_trace.s_parity;
    s.tcb_filter = watched_tcb;
    s.trigger = trigger;
    s.epc_off = epc_off;
    s.state_off = state_off;
    s.watch_count = std::clamp(count, 0, PARITY_WATCH_MAX);
    std::fill(std::begin(s.watch), std::end(s.watch), 0u);
    // With a null list the words stay 0, and the recorders pass over them.
    if (watch != nullptr) std::copy(watch, watch + s.watch_count, s.watch);
    // The old writers belonged to the old words and would be credited to the new ones.
    std::fill(std::begin(s.writer), std::end(s.writer), LastWriter{});
}

// Does not lift a freeze: once the trigger has been hit, recording resumes only after
// parity_trace_reset.
void parity_trace_arm(int on) {
    g_parity_trace.g_parity_trace_armed = on ? 1 : 0;
}

int parity_trace_is_armed() {
    return g_parity_trace.g_parity_trace_armed;
}

int parity_trace_is_frozen() {
    return g_parity_trace.s_parity.frozen;
}

uint64_t parity_trace_total() {
    return g_parity_trace.s_parity.seq;
}

// Count and ring go together: an old count over a newly zeroed ring would hand out blank slots as
// records. Configuration and arming stay, so an armed trace goes on recording from sequence 0.
void parity_trace_reset() {
    g_parity_trace.s_parity.seq = 0;
    g_parity_trace.s_parity.frozen = 0;
    ring_release(g_parity_trace.s_ring);
    std::fill(std::begin(g_parity_trace.s_parity.writer), std::end(g_parity_trace.s_parity.writer),
              LastWriter{});
    g_parity_trace.s_parity.last_current_tcb = 0;
}

uint64_t parity_host_frame() {
    return s_frame_count;
}

uint64_t parity_host_cycle() {
    return psx_get_cycle_count();
}

// Takes guest words through the caller's `read`, with `user` passed on untouched, so nothing here
// depends on the CPU type. Without a reader, or while disarmed or frozen, it does nothing.
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadWord read, void* user) {
    ParityTraceState& s = g_parity_trace.s_parity;
    if (read == nullptr || !g_parity_trace.g_parity_trace_armed || s.frozen) return;
    const uint32_t pcb = read(user, kPcbPointer);
    const uint32_t cur = pcb != 0 ? read(user, pcb) : 0;
    // Kept before the filter, so that reads and writes noted later are credited to the running
    // thread even when its own records are filtered out.
    s.last_current_tcb = cur;
    // A filter of 0 accepts every thread; otherwise the block's address must match in all bits,
    // segment included.
    if (s.tcb_filter != 0 && cur != s.tcb_filter) return;
    ParityRecord* ring = ring_of(g_parity_trace.s_ring, PARITY_RING_SIZE);
    if (ring == nullptr) return;
    ParityRecord& r = ring[s.seq % PARITY_RING_SIZE];
    r = ParityRecord{};
    r.seq = s.seq;
    r.frame = static_cast<uint32_t>(parity_host_frame());
    r.kind = static_cast<uint32_t>(kind);
    r.cycle = parity_host_cycle();
    r.cur_tcb = cur;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    r.target = target;
    // Both offsets count from the watched thread's block, so without a filter there is no block to
    // read from and the fields stay 0.
    if (s.tcb_filter != 0) {
        r.epc = read(user, s.tcb_filter + static_cast<uint32_t>(s.epc_off));
        r.state = read(user, s.tcb_filter + static_cast<uint32_t>(s.state_off));
    }
    for (int i = 0; i < s.watch_count; ++i)
        r.w[i] = s.watch[i] != 0 ? read(user, s.watch[i]) : 0;
    fill_writers(r, s.writer);
    ++s.seq;
    // Tested after the record is complete, so the triggering record is the last one in the ring,
    // with its kind replaced. The address must match exactly, segment bits included; a trigger of
    // 0 never freezes.
    if (s.trigger != 0 && target == s.trigger) {
        r.kind = PARITY_TRIGGER;
        s.frozen = 1;
    }
}

// Adapts the CPU's read32 to the reader's signature; the pointer given as `user` must be a
// CPUState.
uint32_t traps_parity_rw(void* cpu, uint32_t address) {
    return static_cast<CPUState*>(cpu)->read32(address);
}

void parity_trace_record_dispatch(CPUState* cpu, uint32_t target) {
    parity_trace_record(PARITY_DISPATCH, cpu->pc, cpu->gpr[PSX_REG_RA], cpu->gpr[PSX_REG_SP],
                        target, traps_parity_rw, cpu);
}

void parity_trace_record_write(uint32_t address, uint32_t size, uint32_t writer_pc) {
    ParityTraceState& s = g_parity_trace.s_parity;
    if (s.frozen) return;
    // With a size of 0, a write at a word's first byte would fail the overlap test, so it counts
    // as one byte.
    const uint32_t bytes = size == 0 ? 1 : size;
    // Goes through all the words, as one write can touch two of them.
    for (int i = 0; i < s.watch_count; ++i) {
        if (s.watch[i] == 0 || !overlaps(s.watch[i], address, bytes)) continue;
        // No guest reader is at hand here, so the thread is the one the latest parity_trace_record
        // call found.
        s.writer[i] = LastWriter{writer_pc, parity_host_cycle(),
                                 static_cast<uint32_t>(parity_host_frame()), s.last_current_tcb};
    }
}

// Logs a read of a watched word together with that word's last writer, in a ring of its own so
// that reads cannot push out the thread records.
void parity_trace_note_read(uint32_t address, uint32_t reader_pc, uint32_t value) {
    ParityTraceState& s = g_parity_trace.s_parity;
    if (!g_parity_trace.g_parity_trace_armed || s.frozen) return;
    for (int i = 0; i < s.watch_count; ++i) {
        if (s.watch[i] == 0 || !overlaps(s.watch[i], address, kWordBytes)) continue;
        ParityRecord* ring = ring_of(g_parity_trace.s_reads, PARITY_RING_SIZE);
        if (ring == nullptr) return;
        ParityRecord& r = ring[s.reads_seq % PARITY_RING_SIZE];
        r = ParityRecord{};
        r.seq = s.reads_seq++;
        r.frame = static_cast<uint32_t>(parity_host_frame());
        r.cycle = parity_host_cycle();
        r.cur_tcb = s.last_current_tcb;
        r.pc = reader_pc;
        r.target = address;
        // Only the matching word's slots are filled. The return below ends the search, so a read
        // that touches two watched words is logged once, under the first.
        r.w[i] = value;
        r.wwpc[i] = s.writer[i].pc;
        r.wwcy[i] = s.writer[i].cycle;
        r.wwf[i] = s.writer[i].frame;
        r.wwt[i] = s.writer[i].tcb;
        return;
    }
}

uint64_t parity_trace_reads_total() {
    return g_parity_trace.s_parity.reads_seq;
}

unsigned parity_trace_reads_get(ParityRecord* out, unsigned n) {
    return ring_latest(g_parity_trace.s_reads.get(), PARITY_RING_SIZE,
                       g_parity_trace.s_parity.reads_seq, out, n);
}

unsigned parity_trace_get(ParityRecord* out, unsigned n) {
    return ring_latest(g_parity_trace.s_ring.get(), PARITY_RING_SIZE, g_parity_trace.s_parity.seq,
                       out, n);
}

const char* parity_kind_str(unsigned kind) {
    return kind < std::size(kKindNames) ? kKindNames[kind] : "?";
}

void device_trace_arm(int on) {
    g_parity_trace.s_parity.device_armed = on ? 1 : 0;
}

int device_trace_is_armed() {
    return g_parity_trace.s_parity.device_armed;
}

uint64_t device_trace_total() {
    return g_parity_trace.s_parity.device_seq;
}

void device_trace_reset() {
    g_parity_trace.s_parity.device_seq = 0;
    ring_release(g_parity_trace.s_device);
}

// Does not look at the armed flag, so a caller that wants it honoured must ask
// device_trace_is_armed first.
void device_trace_record(int source, uint32_t detail) {
    DeviceEvent* ring = ring_of(g_parity_trace.s_device, DEVICE_TRACE_RING_SIZE);
    if (ring == nullptr) return;
    // The number is taken only once the ring exists, so an event dropped for lack of memory is not
    // counted.
    const uint64_t seq = g_parity_trace.s_parity.device_seq++;
    ring[seq % DEVICE_TRACE_RING_SIZE] =
        DeviceEvent{seq, parity_host_cycle(), static_cast<uint32_t>(parity_host_frame()),
                    static_cast<uint32_t>(source), detail};
}

unsigned device_trace_get(DeviceEvent* out, unsigned n) {
    return ring_latest(g_parity_trace.s_device.get(), DEVICE_TRACE_RING_SIZE,
                       g_parity_trace.s_parity.device_seq, out, n);
}

const char* device_source_str(unsigned source) {
    return source < std::size(kSourceNames) ? kSourceNames[source] : "?";
}

void parity_trace_arm_from_env() {
    const bool parity = fenwarp_switch::PSX_PARITY_TRACE();
    if (parity) {
        // The default applies only when the switch has no value; a given 0 stands and accepts
        // every thread.
        const auto tcb =
            static_cast<uint32_t>(fenwarp_switch::PSX_PARITY_TCB().value_or(kParityTcbDefault));
        const auto trigger = static_cast<uint32_t>(
            fenwarp_switch::PSX_PARITY_TRIGGER().value_or(kParityTriggerDefault));
        uint32_t watch[PARITY_WATCH_MAX];
        int count = PARITY_WATCH_MAX;
        // Held in a named variable because `text` points into it while the list is parsed.
        const std::optional<std::string> watch_text = fenwarp_switch::PSX_PARITY_WATCH();
        if (const char* text = debug_env_nonempty(watch_text))
            count = watch_list_from(text, watch);
        else
            std::copy(std::begin(kParityWatchDefault), std::end(kParityWatchDefault), watch);
        // Configured before arming, so the first record already has its filter and words. The
        // state offset of 0 makes a record's state the first word of the thread's block.
        parity_trace_config(tcb, trigger, PARITY_EPC_OFFSET_DEFAULT, 0, watch, count);
        parity_trace_arm(1);
        std::printf("fenwarp: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb,
                    trigger, count);
    }
    // The parity switch brings the device trace with it; the other switch arms the device trace
    // alone.
    if (parity || fenwarp_switch::PSX_DEVTRACE()) {
        device_trace_arm(1);
        std::printf("fenwarp: device-event trace ARMED\n");
    }
    std::fflush(stdout);
}
