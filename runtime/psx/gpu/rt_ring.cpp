/*
 * Moves renderer commands from a producer thread to a render thread through a power-of-two byte
 * ring. A record is reserved by rt_cmd_begin, filled in place and published by rt_cmd_commit;
 * render_main runs it and then advances read_pos, which frees the space. Frame-end markers travel
 * in the same ring and limit how far the producer runs ahead. For direct use of the OpenGL
 * context, rt_acquire drains the ring and parks the render thread until rt_release. Both sides
 * share the single state R, and its non-atomic producer fields assume that one thread makes all
 * the producer calls.
 */
#include "psx/gpu/rt_ring.h"

#include "platform/platform_clock.h"
#include "platform/platform_signals.h"
#include "platform/platform_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <immintrin.h>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Commits are published at once, but a sleeping render thread is woken after 128 KiB or 256
// commands, whichever comes first, which saves a lock and notify per record.
constexpr uint64_t RT_WAKE_BYTES = 0x20000;
constexpr uint32_t RT_WAKE_COMMANDS = 256;
constexpr int RT_SPIN_PASSES = 1024;
constexpr int RT_ACQUIRE_EVENTS = 64;

// Everything the two threads exchange is atomic (sequentially consistent): the positions and frame
// counters carry the data hand-over, and the sleeping/waiting flags decide whether a wake-up is
// sent; a plain flag there could lose one and leave a thread asleep with work pending.
struct RenderThreadState {
    uint8_t* base = nullptr;
    uint64_t size = 0;
    uint64_t mask = 0;
    int max_frames = 1;
    RtExecFn exec = nullptr;
    RtContextFn context = nullptr;
    uint64_t ctx = 0;
    RtTickFn tick = nullptr;
    RtFrameEndFn frame_end = nullptr;
    // Time of the next tick in nanoseconds; 0 means none is scheduled.
    std::atomic<uint64_t> tick_due{0};
    // Both positions count bytes since the start and never wrap to the ring size; mask turns them
    // into offsets. write_pos - read_pos is therefore the number of bytes in use, and equal
    // positions mean empty, not full.
    std::atomic<uint64_t> write_pos{0};
    std::atomic<uint64_t> read_pos{0};
    std::atomic<uint64_t> frames_produced{0};
    std::atomic<uint64_t> frames_consumed{0};
    std::atomic<bool> consumer_sleeping{false};
    std::atomic<bool> producer_waiting{false};
    std::atomic<bool> running{false};
    std::mutex lock;
    std::condition_variable consumer_cv;
    std::condition_variable producer_cv;
    // The context handshake: the producer raises acquire_request, the render thread answers with
    // released once it has let go of the context, and clearing acquire_request sends it back to
    // work.
    std::atomic<bool> acquire_request{false};
    std::atomic<bool> stop_request{false};
    std::atomic<bool> released{false};
    // The record reserved by rt_cmd_begin and not yet visible to the render thread; at most one is
    // open at a time.
    uint64_t open_start = 0;
    uint32_t open_size = 0;
    bool open = false;
    uint64_t bytes_since_wake = 0;
    uint32_t cmds_since_wake = 0;
    uint32_t seq = 0;
    std::atomic<bool> held{false};
    std::atomic<uint64_t> records{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> acquires{0};
    std::atomic<uint64_t> releases{0};
    std::atomic<uint64_t> oversize{0};
    std::atomic<uint64_t> frame_limit_waits{0};
    std::atomic<uint64_t> ring_full_waits{0};
    std::atomic<uint64_t> frame_limit_wait_ns{0};
    std::atomic<uint64_t> ring_full_wait_ns{0};
    std::atomic<uint64_t> acquire_wait_ns{0};
    std::atomic<uint64_t> high_water{0};
    std::atomic<uint64_t> busy_ns{0};
    std::atomic<uint64_t> idle_ns{0};
    std::atomic<uint64_t> backpressure{0};
    RtAcquireEvent events[RT_ACQUIRE_EVENTS] = {};
    uint64_t event_count = 0;
    std::thread thread;
};

RenderThreadState R;
// Set in render_main, so it tells the render thread from all others without comparing thread ids.
thread_local bool t_render = false;

void reset_state() {
    R.tick_due = 0;
    R.write_pos = 0;
    R.read_pos = 0;
    R.frames_produced = 0;
    R.frames_consumed = 0;
    R.consumer_sleeping = false;
    R.producer_waiting = false;
    R.acquire_request = false;
    R.stop_request = false;
    R.released = false;
    R.open_start = 0;
    R.open_size = 0;
    R.open = false;
    R.bytes_since_wake = 0;
    R.cmds_since_wake = 0;
    R.seq = 0;
    R.held = false;
    for (auto* s :
         {&R.records, &R.bytes, &R.acquires, &R.releases, &R.oversize, &R.frame_limit_waits,
          &R.ring_full_waits, &R.frame_limit_wait_ns, &R.ring_full_wait_ns, &R.acquire_wait_ns,
          &R.high_water, &R.busy_ns, &R.idle_ns, &R.backpressure})
        *s = 0;
    std::memset(R.events, 0, sizeof(R.events));
    R.event_count = 0;
}

// Restarts the batch count even when nobody sleeps. Taking the lock before notifying matters: the
// sleeper holds it from its last check of write_pos until it waits, so the notification cannot
// fall in between.
void wake_consumer() {
    R.bytes_since_wake = 0;
    R.cmds_since_wake = 0;
    if (R.consumer_sleeping) {
        std::lock_guard<std::mutex> lk(R.lock);
        R.consumer_cv.notify_all();
    }
}

template <class Done> void producer_wait(Done done) {
    // Batched commits may have left the render thread asleep with records pending; without this
    // wake both threads could wait for each other.
    wake_consumer();
    std::unique_lock<std::mutex> lk(R.lock);
    // Raised before done is first evaluated. The render thread updates its counters first and
    // reads this flag afterwards, so either done sees the progress or the render thread sees the
    // flag and notifies.
    R.producer_waiting = true;
    R.producer_cv.wait(lk, done);
    R.producer_waiting = false;
}

void write_header(uint64_t pos, uint32_t size, uint16_t opcode, uint16_t tag, uint32_t payload,
                  uint32_t seq) {
    RtCmdHeader h{size, opcode, tag, payload, seq};
    std::memcpy(R.base + (pos & R.mask), &h, sizeof(h));
}

void wake_producer_if_waiting() {
    if (R.producer_waiting) {
        std::lock_guard<std::mutex> lk(R.lock);
        R.producer_cv.notify_all();
    }
}

void run_tick() {
    if (R.tick == nullptr) return;
    uint64_t due = R.tick_due;
    uint64_t now = rt_now_ns();
    if (due == 0 || now < due) return;
    // Cleared before the callback, so that a time set through rt_tick_at during the tick survives;
    // the earlier of that time and the returned one is kept.
    R.tick_due = 0;
    uint64_t next = R.tick(R.ctx, now);
    uint64_t cur = R.tick_due;
    if (next != 0 && (cur == 0 || next < cur)) R.tick_due = next;
    R.busy_ns += rt_now_ns() - now;
}

void render_main() {
    t_render = true;
    platform_thread_set_name("fenwarp-render");
    platform_signal_alt_stack_install();
    R.context(R.ctx, 1);
    bool owns_context = true;
    uint64_t rd = R.read_pos;
    for (;;) {
        run_tick();
        if (R.write_pos != rd) {
            uint64_t t0 = rt_now_ns();
            const auto* h = reinterpret_cast<const RtCmdHeader*>(R.base + (rd & R.mask));
            // Opcode 0 without the frame-end tag is filler at the end of the ring and is simply
            // stepped over.
            if (h->opcode != 0)
                R.exec(R.ctx, h, h + 1);
            else if ((h->tag & RT_TAG_FRAME_END) != 0) {
                if (R.frame_end != nullptr) R.frame_end(R.ctx);
                // Counted before read_pos moves and before the wake check, so a producer waiting
                // on the frame limit finds the new count when it is woken.
                ++R.frames_consumed;
            }
            rd += h->size;
            // Published after the record has run, because from here on the producer may overwrite
            // its header and payload.
            R.read_pos.exchange(rd);
            R.busy_ns += rt_now_ns() - t0;
            wake_producer_if_waiting();
            continue;
        }
        bool moved = false;
        // Looks for new work up to 4096 times before sleeping, so short gaps between commits do
        // not cost a sleep and a wake-up.
        for (int pass = 0; pass < RT_SPIN_PASSES && !moved; ++pass) {
            for (int k = 0; k < 4 && !moved; ++k) {
                moved = R.write_pos != rd;
                _mm_pause();
            }
        }
        if (moved) continue;

        uint64_t idle0 = rt_now_ns();
        std::unique_lock<std::mutex> lk(R.lock);
        R.consumer_sleeping = true;
        // Rechecked after every wake, which also covers spurious ones. Leaving for a due tick is
        // done by break, and run_tick at the top of the outer loop then runs it.
        while (R.write_pos == rd && !R.stop_request && !R.acquire_request) {
            uint64_t due = R.tick != nullptr ? R.tick_due.load() : 0;
            if (due == 0) {
                R.consumer_cv.wait(lk);
                continue;
            }
            uint64_t now = rt_now_ns();
            if (now >= due) break;
            // Rounds up to whole milliseconds so the wait does not end just short of the tick:
            // 1,500,000 ns left gives 2 ms.
            uint64_t ms = std::max<uint64_t>(1, (due - now + 999999) / 1000000);
            R.consumer_cv.wait_for(lk, std::chrono::milliseconds(ms));
            if (rt_now_ns() >= due) break;
        }
        R.consumer_sleeping = false;
        // The context is given up only with the ring empty, so commands published before the
        // request run first.
        if (R.acquire_request && R.write_pos == rd) {
            // The context callback runs without the lock; released is set only after it returns,
            // since the producer makes the context current as soon as it sees the flag.
            lk.unlock();
            R.context(R.ctx, 0);
            owns_context = false;
            lk.lock();
            R.released = true;
            R.producer_cv.notify_all();
            R.consumer_cv.wait(lk, [] { return !R.acquire_request || R.stop_request; });
            R.released = false;
            // On a stop while the context is held, the producer keeps it: the thread does not take
            // it back, and owns_context stays false so the exit path does not release it either.
            if (!R.stop_request) {
                lk.unlock();
                R.context(R.ctx, 1);
                owns_context = true;
                lk.lock();
            }
        }
        // A stop takes effect once the ring is empty; records still pending send the loop round
        // again.
        bool done = R.stop_request && R.write_pos == rd;
        lk.unlock();
        R.idle_ns += rt_now_ns() - idle0;
        if (done) break;
    }
    if (owns_context) R.context(R.ctx, 0);
    t_render = false;
}

} // namespace

int rt_start(const RtStartConfig* config) {
    if (config == nullptr || R.running || config->exec == nullptr || config->context == nullptr)
        return 0;
    uint64_t size = config->ring_bytes;
    // The power-of-two size is what lets mask replace a modulo.
    if (size < RT_MIN_RING_BYTES || (size & (size - 1)) != 0) return 0;
    auto* ring = new (std::nothrow) uint8_t[size];
    if (ring == nullptr) return 0;
    reset_state();
    R.base = ring;
    R.size = size;
    R.mask = size - 1;
    R.max_frames = config->max_frames_ahead < 2 ? 1 : config->max_frames_ahead;
    R.exec = config->exec;
    R.context = config->context;
    R.ctx = config->ctx;
    R.tick = config->tick;
    R.frame_end = config->frame_end;
    // The caller's thread lets go of the context before the render thread starts and makes it
    // current; if the thread cannot be created, the caller gets it back.
    R.context(R.ctx, 0);
    R.running = true;
    try {
        R.thread = std::thread(render_main);
    } catch (const std::system_error&) {
        R.running = false;
        R.context(R.ctx, 1);
        delete[] ring;
        R.base = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop() {
    if (!R.running) return;
    bool was_held = R.held;
    // While the context is held the render thread is parked, and rt_drain would return at once
    // anyway.
    if (!was_held) rt_drain();
    {
        std::lock_guard<std::mutex> lk(R.lock);
        // Clearing the request and setting the stop under one lock means a parked render thread
        // sees both when it wakes.
        R.acquire_request = false;
        R.stop_request = true;
        R.consumer_cv.notify_all();
    }
    R.thread.join();
    R.running = false;
    R.held = false;
    if (!was_held) R.context(R.ctx, 1);
    delete[] R.base;
    R.base = nullptr;
}

// Returns where to write the payload, or null if the low 16 bits of opcode are 0, the thread is
// not running, a record is already open or the record is too large. A non-null result must be
// followed by rt_cmd_commit before rt_frame_end, which writes its marker at the same write_pos.
void* rt_cmd_begin(uint32_t opcode, uint16_t tag, uint32_t payload_bytes) {
    if ((opcode & 0xFFFF) == 0 || !R.running || R.open) return nullptr;
    // Adds the 16-byte header and rounds up to 16: a payload of 20 gives 51 & ~15 = 48, and an
    // empty one gives 16.
    uint64_t size = (static_cast<uint64_t>(payload_bytes) + 31) & ~uint64_t{15};
    // Filler is always shorter than the record that needs it, so a record of at most half the ring
    // fits together with its filler once the ring has emptied, and the wait below can end.
    if (size > R.size / 2) {
        ++R.oversize;
        return nullptr;
    }
    uint64_t w = R.write_pos;
    uint64_t offset = w & R.mask;
    // A record must be contiguous, so one that would cross the end starts at offset 0 instead. In
    // a 0x100000-byte ring at offset 0xFFFE0, a 48-byte record needs 32 bytes of filler. Sizes are
    // multiples of 16, so there is always room for the filler's header.
    uint64_t fill = offset + size > R.size ? R.size - offset : 0;
    uint64_t start = w + fill;
    uint64_t end = start + size;
    if (end - R.read_pos > R.size) {
        ++R.ring_full_waits;
        uint64_t t0 = rt_now_ns();
        if (end - R.read_pos > R.size) producer_wait([end] { return end - R.read_pos <= R.size; });
        R.ring_full_wait_ns += rt_now_ns() - t0;
        ++R.backpressure;
    }
    if (fill > 0) write_header(w, static_cast<uint32_t>(fill), 0, 0, 0, 0);
    write_header(start, static_cast<uint32_t>(size), static_cast<uint16_t>(opcode), tag,
                 payload_bytes, ++R.seq);
    R.open_start = start;
    R.open_size = static_cast<uint32_t>(size);
    R.open = true;
    return R.base + (start & R.mask) + sizeof(RtCmdHeader);
}

void rt_cmd_commit() {
    if (!R.open) return;
    R.open = false;
    uint64_t w = R.open_start + R.open_size;
    // Publishes filler and record in one step; header and payload are complete by now, so the
    // render thread never sees a half-written record.
    R.write_pos.exchange(w);
    ++R.records;
    R.bytes += R.open_size;
    uint64_t level = w - R.read_pos;
    if (level > R.high_water) R.high_water = level;
    R.bytes_since_wake += R.open_size;
    ++R.cmds_since_wake;
    if (R.bytes_since_wake >= RT_WAKE_BYTES || R.cmds_since_wake >= RT_WAKE_COMMANDS)
        wake_consumer();
}

void rt_frame_end() {
    if (!R.running) return;
    ++R.frames_produced;
    // The parked render thread would not reach a marker, so the frame counts as consumed at once
    // and the two counters stay in step.
    if (R.held) {
        ++R.frames_consumed;
        return;
    }
    // The marker is 16 bytes and positions are multiples of 16, so it never needs filler. A wait
    // here is not counted in the ring-full statistics.
    if (R.write_pos + 16 - R.read_pos > R.size)
        producer_wait([] { return R.write_pos + 16 - R.read_pos <= R.size; });
    uint64_t w = R.write_pos;
    write_header(w, 16, 0, RT_TAG_FRAME_END, 0, ++R.seq);
    R.write_pos.exchange(w + 16);
    wake_consumer();
    uint64_t limit = static_cast<uint64_t>(R.max_frames);
    // With a limit of 2, 5 frames produced and 2 consumed make 3, so the producer waits until a
    // third has been consumed.
    if (R.frames_produced - R.frames_consumed > limit) {
        ++R.frame_limit_waits;
        uint64_t t0 = rt_now_ns();
        wake_consumer();
        producer_wait([limit] { return R.frames_produced - R.frames_consumed <= limit; });
        R.frame_limit_wait_ns += rt_now_ns() - t0;
        ++R.backpressure;
    }
}

// Waits until everything committed so far has run. It must not be called on the render thread,
// which would wait for itself.
void rt_drain() {
    if (!R.running || R.held) return;
    uint64_t target = R.write_pos;
    if (R.read_pos == target) return;
    wake_consumer();
    producer_wait([target] { return R.read_pos == target; });
}

void rt_acquire(const char* reason) {
    if (!R.running || R.held) return;
    uint64_t t0 = rt_now_ns();
    rt_drain();
    {
        std::lock_guard<std::mutex> lk(R.lock);
        R.acquire_request = true;
        R.consumer_cv.notify_all();
    }
    // After a quick release and reacquire the render thread may still be parked with released set;
    // it then stays parked and no wait is needed.
    if (!R.released) producer_wait([] { return R.released.load(); });
    R.context(R.ctx, 1);
    R.held = true;
    ++R.acquires;
    uint64_t waited = rt_now_ns() - t0;
    R.acquire_wait_ns += waited;
    // The log keeps the latest 64 acquisitions, each new one replacing the oldest.
    RtAcquireEvent& e = R.events[R.event_count % RT_ACQUIRE_EVENTS];
    ++R.event_count;
    e.frames_produced = R.frames_produced;
    e.wait_ns = waited;
    // Only the pointer is stored, so the text must outlive the log entry; a string literal does.
    e.reason = reason != nullptr ? reason : "?";
}

void rt_release() {
    if (!R.running || !R.held) return;
    // Released here before the request is cleared, because the render thread makes the context
    // current as soon as it wakes.
    R.context(R.ctx, 0);
    {
        std::lock_guard<std::mutex> lk(R.lock);
        R.acquire_request = false;
        R.consumer_cv.notify_all();
    }
    R.held = false;
    ++R.releases;
}

// Ignored off the render thread. An earlier time replaces the scheduled one, a later one is
// dropped.
void rt_tick_at(uint64_t ns) {
    if (!t_render) return;
    uint64_t due = R.tick_due;
    if (due == 0 || ns < due) R.tick_due = ns;
}

int rt_running() {
    return R.running ? 1 : 0;
}

int rt_on_render_thread() {
    return t_render ? 1 : 0;
}

int rt_held() {
    return R.held ? 1 : 0;
}

uint64_t rt_frames_ahead() {
    uint64_t produced = R.frames_produced;
    uint64_t consumed = R.frames_consumed;
    // Leaves out the frame the render thread is working on: 7 produced and 4 consumed give 2. The
    // comparison also prevents a wrap below zero if consumed moved on between the two reads.
    return produced > consumed + 1 ? produced - consumed - 1 : 0;
}

uint64_t rt_now_ns() {
    return platform_clock_convert(platform_clock_ticks(), PLATFORM_CLOCK_FREQUENCY, 1000000000ull);
}

uint64_t rt_render_idle_ns() {
    return R.idle_ns;
}

uint64_t rt_backpressure_events() {
    return R.backpressure;
}

// Counters are read one by one while the render thread may be running, so they need not belong to
// the same instant.
void rt_get_stats(RtStats* out) {
    if (out == nullptr) return;
    *out = RtStats{};
    out->records = R.records;
    out->bytes = R.bytes;
    out->frames_produced = R.frames_produced;
    out->frames_consumed = R.frames_consumed;
    out->acquires = R.acquires;
    out->releases = R.releases;
    out->oversize = R.oversize;
    out->frame_limit_waits = R.frame_limit_waits;
    out->ring_full_waits = R.ring_full_waits;
    out->frame_limit_wait_ns = R.frame_limit_wait_ns;
    out->ring_full_wait_ns = R.ring_full_wait_ns;
    out->acquire_wait_ns = R.acquire_wait_ns;
    out->busy_ns = R.busy_ns;
    out->idle_ns = R.idle_ns;
    out->ring_high_water = R.high_water;
    out->max_frames = static_cast<uint32_t>(R.max_frames);
    out->running = R.running ? 1 : 0;
    out->held = R.held ? 1 : 0;
}

// Copies the newest events first: after 70 acquisitions 64 remain, and out[0] comes from index 69
// % 64 = 5. The log is not atomic, so this belongs on the thread that calls rt_acquire.
int rt_acquire_events(RtAcquireEvent* out, int max) {
    if (out == nullptr || max <= 0) return 0;
    uint64_t have = std::min<uint64_t>(R.event_count, RT_ACQUIRE_EVENTS);
    int n = static_cast<int>(std::min<uint64_t>(have, static_cast<uint64_t>(max)));
    for (int i = 0; i < n; ++i)
        out[i] = R.events[(R.event_count - 1 - i) % RT_ACQUIRE_EVENTS];
    return n;
}
