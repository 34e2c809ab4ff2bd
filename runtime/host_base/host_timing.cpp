// The span and frame-stamp rings. Writers never wait: a sequence number comes from one atomic
// add, a slot is taken by compare-and-swap, and a writer or reader that meets a held slot gives
// up. A slot's fields other than its lock are touched only while the lock is held.
#include "host_base/host_timing.h"

#include "platform/platform_clock.h"
#include "util/util_heap_table.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr uint64_t kTicksPerUs = PLATFORM_CLOCK_FREQUENCY / 1000000u;
constexpr uint64_t kDurationMax = 0xFFFFFFFFu;
constexpr unsigned kKibShift = 10;
constexpr int kIoUnopened = -2;
constexpr size_t kIoTextBytes = 1024;

constexpr const char* kKindNames[] = {
    "none",          "autocapture_tick", "provider_poll",  "publish_commit",     "loader_rescan",
    "dll_register",  "lazy_load",        "capture_on_dma", "capture_before_dma", "ac_request",
    "ac_done_join",  "ac_prepare_image", "ac_child",       "overlay_dispatch",   "mod_work",
    "frame_present", "disc_read",
};

// One record of a ring; `published` is its sequence number plus one, 0 when never written.
template <typename Record> struct Slot {
    std::atomic<uint32_t> lock{0};
    uint64_t published = 0;
    Record record{};
};

// Taken as the program starts and never released: other threads may still record while the
// process exits.
template <typename Record, size_t N> struct Ring { Slot<Record>* slots; };
Ring<HostSpanRecord, HOST_SPAN_SLOTS> s_spans{
    heap_table_startup<Slot<HostSpanRecord>>(HOST_SPAN_SLOTS, "host timing spans")};
Ring<HostFrameStamp, HOST_FRAME_STAMP_SLOTS> s_stamps{
    heap_table_startup<Slot<HostFrameStamp>>(HOST_FRAME_STAMP_SLOTS, "host frame stamps")};
std::atomic<uint64_t> s_span_seq{0};
std::atomic<uint64_t> s_frame_seq{0};
std::atomic<uint32_t> s_cur_frame{0};
std::atomic<long> s_emu_tid{0};
std::atomic<uint64_t> s_origin_us{0};
std::atomic<int> s_io_fd{kIoUnopened};

bool slot_try_lock(std::atomic<uint32_t>& lock) {
    uint32_t expected = 0;
    return lock.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed);
}

void slot_unlock(std::atomic<uint32_t>& lock) {
    lock.store(0, std::memory_order_release);
}

// Whether `seq` is written and still inside a ring of `size` slots.
bool seq_held(uint64_t seq, uint64_t total, uint64_t size) {
    return seq < total && total - seq <= size;
}

// Takes the next sequence number of `counter` and writes `make()` into its slot, unless the slot
// is busy (the record is dropped) or a later writer of the slot got there first (its newer record
// stays).
template <typename Record, size_t N, typename Make>
void slot_write(Ring<Record, N>& ring, std::atomic<uint64_t>& counter, Make make) {
    const uint64_t seq = counter.fetch_add(1, std::memory_order_relaxed);
    Slot<Record>& slot = ring.slots[seq % N];
    if (!slot_try_lock(slot.lock)) return;
    if (seq >= slot.published) {
        slot.record = make();
        slot.published = seq + 1;
    }
    slot_unlock(slot.lock);
}

// Copies the record of `seq` from its slot when the slot holds exactly that record.
template <typename Record, size_t N>
int slot_read(Ring<Record, N>& ring, const std::atomic<uint64_t>& counter, uint64_t seq,
              Record* out) {
    if (out == nullptr || !seq_held(seq, counter.load(std::memory_order_relaxed), N)) return 0;
    Slot<Record>& slot = ring.slots[seq % N];
    if (!slot_try_lock(slot.lock)) return 0;
    const bool match = slot.published == seq + 1;
    if (match) *out = slot.record;
    slot_unlock(slot.lock);
    return match ? 1 : 0;
}

uint32_t process_page_faults() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<uint32_t>(usage.ru_minflt + usage.ru_majflt);
}

// The file of the process's I/O counters, opened once and re-read with pread.
int io_counters_fd() {
    int fd = s_io_fd.load(std::memory_order_acquire);
    if (fd != kIoUnopened) return fd;
    const int opened = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    int expected = kIoUnopened;
    if (s_io_fd.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) return opened;
    if (opened >= 0) close(opened);
    return expected;
}

// Bytes the process read through read calls ("rchar"), in KiB; 0 when unavailable.
uint32_t process_read_kib() {
    const int fd = io_counters_fd();
    if (fd < 0) return 0;
    char text[kIoTextBytes];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    static constexpr char kKey[] = "rchar:";
    const char* at = std::strstr(text, kKey);
    if (at == nullptr) return 0;
    const unsigned long long bytes = std::strtoull(at + sizeof kKey - 1, nullptr, 10);
    return static_cast<uint32_t>(bytes >> kKibShift);
}

} // namespace

uint64_t host_clock_us() {
    const uint64_t now = platform_clock_ticks() / kTicksPerUs;
    uint64_t origin = s_origin_us.load(std::memory_order_relaxed);
    if (origin == 0) {
        const uint64_t mine = now == 0 ? 1 : now;
        if (s_origin_us.compare_exchange_strong(origin, mine, std::memory_order_relaxed))
            origin = mine;
    }
    return now > origin ? now - origin : 0;
}

uint64_t host_span_begin() {
    return host_clock_us();
}

void host_span_end(int kind, uint64_t start_us, int arg) {
    const uint64_t now = host_clock_us();
    host_span_record(kind, start_us, now > start_us ? now - start_us : 0, arg);
}

void host_span_record(int kind, uint64_t start_us, uint64_t dur_us, int arg) {
    if (dur_us < HOST_SPAN_MIN_US) return;
    const long tid = static_cast<long>(gettid());
    slot_write(s_spans, s_span_seq, [&] {
        return HostSpanRecord{
            start_us,
            static_cast<uint32_t>(dur_us < kDurationMax ? dur_us : kDurationMax),
            s_cur_frame.load(std::memory_order_relaxed),
            arg,
            static_cast<uint16_t>(kind),
            static_cast<uint16_t>(tid == s_emu_tid.load(std::memory_order_relaxed) ? 1 : 0)};
    });
}

uint64_t host_span_total() {
    return s_span_seq.load(std::memory_order_relaxed);
}

int host_span_get(uint64_t seq, HostSpanRecord* out) {
    return slot_read(s_spans, s_span_seq, seq, out);
}

const char* host_span_kind_name(unsigned kind) {
    return kind < std::size(kKindNames) ? kKindNames[kind] : "?";
}

void host_frame_stamp(uint32_t frame, uint32_t insns, uint32_t static_checks) {
    s_emu_tid.store(static_cast<long>(gettid()), std::memory_order_relaxed);
    s_cur_frame.store(frame, std::memory_order_relaxed);
    slot_write(s_stamps, s_frame_seq, [&] {
        return HostFrameStamp{host_clock_us(),   frame, insns, static_checks, process_page_faults(),
                              process_read_kib()};
    });
}

uint64_t host_frame_stamp_total() {
    return s_frame_seq.load(std::memory_order_relaxed);
}

int host_frame_stamp_get(uint64_t seq, HostFrameStamp* out) {
    return slot_read(s_stamps, s_frame_seq, seq, out);
}

// This host takes no code samples: the sampler starts nothing and holds nothing.
void host_sampler_start() {}

int host_sampler_supported() {
    return 0;
}

const void* host_sampler_image_base() {
    return nullptr;
}

uint64_t host_sampler_seq() {
    return 0;
}

int host_sampler_get(uint64_t, HostSample*) {
    return 0;
}
