/*
 * Runs a present callback on a thread of its own, fed through two to four slots. The caller fills
 * the current slot, and pt_submit queues it and returns a free one to fill next. The thread
 * presents slots in submit order and leaves each result in its slot until that slot is handed out
 * again. Callbacks for presenting run without the lock, so submitting can go on meanwhile.
 * pt_start must succeed first, and pt_stop presents what is still queued before the thread ends.
 */
#include "psx/gpu/pt_present.h"

#include "platform/platform_signals.h"
#include "platform/platform_thread.h"
#include "psx/gpu/rt_ring.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr int PT_MAX_SLOTS = 4;

enum PtSlotState : int { PT_FREE = 0, PT_CURRENT = 1, PT_QUEUED = 2, PT_PRESENTING = 3 };

// One lock guards the whole record and one condition variable carries every event: start
// reported, slot queued, slot freed, stop.
struct PresentThreadState {
    int slots = 0;
    PtContextFn context = nullptr;
    PtPresentFn present = nullptr;
    PtDisposeFn dispose = nullptr;
    uint64_t ctx = 0;
    std::mutex lock;
    std::condition_variable cv;
    std::thread thread;
    bool running = false;
    bool stop = false;
    bool started = false;
    int start_result = 0;
    int state[PT_MAX_SLOTS] = {};
    uint64_t value[PT_MAX_SLOTS] = {};
    uint64_t result[PT_MAX_SLOTS] = {};
    // A ring of slot numbers, oldest at head. It wraps at PT_MAX_SLOTS whatever the number of
    // slots in use.
    int queue[PT_MAX_SLOTS] = {};
    int head = 0;
    int count = 0;
    int current = 0;
    PtStats stats = {};
};

PresentThreadState P;

void present_main() {
    platform_thread_set_name("fenwarp-present");
    platform_signal_alt_stack_install();
    // Best effort: without the privilege the thread keeps the normal priority.
    platform_thread_set_priority(PlatformThreadPriority::AboveNormal);
    // Called on this thread without the lock, while pt_start waits for the outcome. On success it
    // is matched by the call with 0 at the end; on failure that call is skipped.
    int ok = P.context(P.ctx, 1);
    std::unique_lock<std::mutex> lk(P.lock);
    P.started = true;
    P.start_result = ok;
    P.cv.notify_all();
    if (ok == 0) return;
    for (;;) {
        P.cv.wait(lk, [] { return P.count > 0 || P.stop; });
        // Stop is obeyed only once the queue is empty, so slots already submitted are still
        // presented.
        if (P.count == 0) break;
        int slot = P.queue[P.head];
        P.head = (P.head + 1) % PT_MAX_SLOTS;
        --P.count;
        P.state[slot] = PT_PRESENTING;
        uint64_t value = P.value[slot];
        P.value[slot] = 0;
        // The callback may block for long, so the lock is released; PT_PRESENTING keeps the slot
        // from being handed out.
        lk.unlock();
        uint64_t t0 = rt_now_ns();
        uint64_t result = P.present(P.ctx, slot, value);
        uint64_t took = rt_now_ns() - t0;
        lk.lock();
        ++P.stats.presents;
        P.stats.present_ns_total += took;
        if (took > P.stats.present_ns_max) P.stats.present_ns_max = took;
        P.result[slot] = result;
        P.state[slot] = PT_FREE;
        // Wakes both a pt_submit waiting for a slot and a pt_drain.
        P.cv.notify_all();
    }
    // Results nobody collected are disposed of before the context is released below.
    for (int i = 0; i < PT_MAX_SLOTS; ++i) {
        if (P.result[i] == 0) continue;
        if (P.dispose != nullptr) P.dispose(P.ctx, P.result[i]);
        P.result[i] = 0;
    }
    lk.unlock();
    P.context(P.ctx, 0);
}

} // namespace

int pt_start(const PtStartConfig* config) {
    if (config == nullptr || P.running || config->context == nullptr || config->present == nullptr)
        return 0;
    // At least two are needed: one to fill while another is queued or presented.
    if (config->slots < 2 || config->slots > PT_MAX_SLOTS) return 0;
    {
        std::lock_guard<std::mutex> lk(P.lock);
        P.context = config->context;
        P.present = config->present;
        P.dispose = config->dispose;
        P.ctx = config->ctx;
        P.slots = config->slots;
        P.stop = false;
        P.started = false;
        P.start_result = 0;
        for (int i = 0; i < PT_MAX_SLOTS; ++i) {
            P.state[i] = PT_FREE;
            P.value[i] = 0;
            P.result[i] = 0;
        }
        // Slot 0 is current from the start, so the caller can fill it before the first submit.
        P.state[0] = PT_CURRENT;
        P.current = 0;
        P.head = 0;
        P.count = 0;
        P.stats = PtStats{};
        P.stats.slots = static_cast<uint32_t>(config->slots);
    }
    try {
        P.thread = std::thread(present_main);
    } catch (const std::system_error&) {
        return 0;
    }
    int result;
    {
        std::unique_lock<std::mutex> lk(P.lock);
        // The thread may report before this wait begins; testing the flag catches that case.
        P.cv.wait(lk, [] { return P.started; });
        result = P.start_result;
        if (result != 0) P.running = true;
    }
    if (result == 0) {
        P.thread.join();
        return 0;
    }
    return 1;
}

void pt_stop() {
    if (!P.running) return;
    {
        std::lock_guard<std::mutex> lk(P.lock);
        P.stop = true;
        P.cv.notify_all();
    }
    // Joined without the lock, which the thread needs to finish its queue.
    P.thread.join();
    std::lock_guard<std::mutex> lk(P.lock);
    P.running = false;
}

// Meant for one submitting thread: during the wait below the current slot is still the one just
// queued. The result handed out belongs to the returned slot's earlier present, not to this
// submit.
int pt_submit(uint64_t value, uint64_t* out_result, uint64_t* out_wait_ns) {
    if (out_result != nullptr) *out_result = 0;
    if (out_wait_ns != nullptr) *out_wait_ns = 0;
    std::unique_lock<std::mutex> lk(P.lock);
    if (!P.running) return -1;
    int cur = P.current;
    P.value[cur] = value;
    P.state[cur] = PT_QUEUED;
    // With head 3 and two entries queued, the new one goes to index 1.
    P.queue[(P.head + P.count) % PT_MAX_SLOTS] = cur;
    ++P.count;
    ++P.stats.submits;
    if (P.count > P.stats.queued_high) P.stats.queued_high = P.count;
    P.cv.notify_all();

    auto find_free = [cur] {
        // The search ends at the submitted slot itself, which is usable again once presented: with
        // three slots and cur 1 the order is 2, 0, 1.
        for (int k = 1; k <= P.slots; ++k) {
            int s = (cur + k) % P.slots;
            if (P.state[s] == PT_FREE) return s;
        }
        return -1;
    };
    int slot = find_free();
    if (slot < 0) {
        ++P.stats.waits;
        uint64_t t0 = rt_now_ns();
        P.cv.wait(lk, [&] { return (slot = find_free()) >= 0; });
        uint64_t waited = rt_now_ns() - t0;
        P.stats.wait_ns += waited;
        if (out_wait_ns != nullptr) *out_wait_ns = waited;
    }
    P.state[slot] = PT_CURRENT;
    P.current = slot;
    uint64_t old = P.result[slot];
    P.result[slot] = 0;
    // Without an output the old result is disposed of here, on the caller's thread with the lock
    // held, so the callback must not call back into these functions.
    if (out_result != nullptr)
        *out_result = old;
    else if (P.dispose != nullptr && old != 0)
        P.dispose(P.ctx, old);
    return slot;
}

int pt_current() {
    std::lock_guard<std::mutex> lk(P.lock);
    return P.running ? P.current : -1;
}

int pt_running() {
    std::lock_guard<std::mutex> lk(P.lock);
    return P.running ? 1 : 0;
}

void pt_drain() {
    std::unique_lock<std::mutex> lk(P.lock);
    if (!P.running) return;
    P.cv.wait(lk, [] {
        // An empty queue is not enough, as a slot leaves it before its present begins.
        if (P.count > 0) return false;
        for (int i = 0; i < PT_MAX_SLOTS; ++i)
            if (P.state[i] == PT_PRESENTING) return false;
        return true;
    });
}

void pt_get_stats(PtStats* out) {
    if (out == nullptr) return;
    std::lock_guard<std::mutex> lk(P.lock);
    *out = P.stats;
}
