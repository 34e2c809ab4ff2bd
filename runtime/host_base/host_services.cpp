/*
 * Keeps the hooks through which a menu or mod pauses the game, draws over a frame and takes input.
 * The pause stack, input sink and capture flag are plain shared fields with no locking of their
 * own. The two draw callbacks may be replaced while another thread draws: each draw raises a
 * counter around its call, and a setter swaps the callback first and then waits for that counter
 * to reach zero.
 */
#include "host_base/host_services.h"

#include <atomic>
#include <new>
#include <thread>

namespace {

// The pause stack and the input sink.
struct HostServicesState {
    const char* pause_reasons[kHostPauseDepthMax] = {};
    int pause_depth = 0;
    int (*pause_refuse_probe)() = nullptr;
    PsxHostInputSinkFn sink = nullptr;
    void* sink_context = nullptr;
    bool ui_capture = false;
};
HostServicesState g_host_services{};

struct OverlayRecord {
    PsxHostDrawFn callback;
    void* context;
};
// Owns the installed record. Callback and context change together through one pointer, so a draw
// can't pair one callback with another's context.
std::atomic<OverlayRecord*> s_overlay{nullptr};
std::atomic<int32_t> s_overlay_draws{0};
// Set while this thread runs the callback. A setter called from there must not wait, since the
// count includes its own draw and would never reach zero.
thread_local bool t_in_overlay_draw = false;

std::atomic_flag s_hud_lock = ATOMIC_FLAG_INIT;
// Guarded by s_hud_lock: the drawing thread reads them while another thread may replace them.
PsxHostDrawFn s_hud_callback = nullptr;
void* s_hud_context = nullptr;
std::atomic<int32_t> s_hud_draws{0};
thread_local bool t_in_hud_draw = false;

void hud_lock() {
    while (s_hud_lock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void hud_unlock() {
    s_hud_lock.clear(std::memory_order_release);
}

void wait_until_idle(const std::atomic<int32_t>& draws) {
    while (draws.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

} // namespace

int psx_host_pause_push(const char* reason) {
    if (g_host_services.pause_refuse_probe != nullptr && g_host_services.pause_refuse_probe() != 0)
        return 0;
    // A refused push leaves the stack as it was, so only a push that returned 1 may be matched by
    // a pop; an extra pop would remove another holder's reason.
    if (g_host_services.pause_depth >= kHostPauseDepthMax) return 0;
    g_host_services.pause_reasons[g_host_services.pause_depth++] =
        reason != nullptr ? reason : "host";
    return 1;
}

void psx_host_pause_pop() {
    if (g_host_services.pause_depth <= 0) return;
    g_host_services.pause_reasons[--g_host_services.pause_depth] = nullptr;
}

int psx_host_pause_depth() {
    return g_host_services.pause_depth;
}

const char* psx_host_pause_reason() {
    return g_host_services.pause_depth > 0
               ? g_host_services.pause_reasons[g_host_services.pause_depth - 1]
               : nullptr;
}

void psx_host_pause_set_refuse_probe(int (*probe)()) {
    g_host_services.pause_refuse_probe = probe;
}

void psx_host_overlay_set_draw_cb(PsxHostDrawFn callback, void* context) {
    OverlayRecord* fresh = nullptr;
    if (callback != nullptr) {
        // Built before the exchange, so when memory runs out the earlier callback stays installed.
        fresh = new (std::nothrow) OverlayRecord{callback, context};
        if (fresh == nullptr) return;
    }
    OverlayRecord* old = s_overlay.exchange(fresh, std::memory_order_acq_rel);
    // A callback replacing itself is still running on this thread: its record is kept.
    if (t_in_overlay_draw) return;
    // The old record may be freed only after the draws that could have loaded it have ended.
    wait_until_idle(s_overlay_draws);
    delete old;
}

int psx_host_overlay_has_draw() {
    const OverlayRecord* r = s_overlay.load(std::memory_order_acquire);
    return r != nullptr && r->callback != nullptr ? 1 : 0;
}

void psx_host_overlay_draw(int width, int height) {
    if (width < 1 || height < 1) return;
    // The count rises before the pointer is loaded; in the other order a setter could see zero and
    // delete the record in between.
    s_overlay_draws.fetch_add(1, std::memory_order_acq_rel);
    const OverlayRecord* r = s_overlay.load(std::memory_order_acquire);
    if (r != nullptr && r->callback != nullptr) {
        t_in_overlay_draw = true;
        r->callback(width, height, r->context);
        t_in_overlay_draw = false;
    }
    s_overlay_draws.fetch_sub(1, std::memory_order_acq_rel);
}

void psx_host_set_hud_draw_cb(PsxHostDrawFn callback, void* context) {
    hud_lock();
    s_hud_context = context;
    s_hud_callback = callback;
    hud_unlock();
    if (!t_in_hud_draw) wait_until_idle(s_hud_draws);
}

void psx_host_hud_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    hud_lock();
    const PsxHostDrawFn callback = s_hud_callback;
    void* const context = s_hud_context;
    // Counted while the lock is still held: a setter that gets the lock next sees this draw and
    // waits for it, and a later draw copies the new pair. The callback itself runs unlocked, so it
    // can call the setter without spinning on its own lock.
    s_hud_draws.fetch_add(1, std::memory_order_acq_rel);
    hud_unlock();
    if (callback != nullptr) {
        t_in_hud_draw = true;
        callback(width, height, context);
        t_in_hud_draw = false;
    }
    s_hud_draws.fetch_sub(1, std::memory_order_acq_rel);
}

void psx_host_set_input_sink(PsxHostInputSinkFn callback, void* context) {
    g_host_services.sink = callback;
    g_host_services.sink_context = context;
}

int psx_host_input_sink_dispatch(const void* event) {
    // Without a sink or an event the answer is 0, the same as for an event the sink did not
    // consume.
    if (g_host_services.sink == nullptr || event == nullptr) return 0;
    return g_host_services.sink(event, g_host_services.sink_context) != 0 ? 1 : 0;
}

void psx_host_set_ui_capture(int on) {
    g_host_services.ui_capture = on != 0;
}

int psx_host_ui_capture_active() {
    return g_host_services.ui_capture ? 1 : 0;
}
