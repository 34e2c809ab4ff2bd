// Host services: the pause stack, the overlay and HUD draw slots, the input sink, UI capture.
#include "host_base/host_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

int refuse_all() {
    return 1;
}

// Nine names for eight places: the last one is there to be refused.
TEST(HostPause, TheStackHoldsEightReasons) {
    const char* reasons[9] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(psx_host_pause_push(reasons[i]), 1);
    // A refused push leaves the stack as it was, so the depth stays 8 and the top reason is still
    // "h", not "i".
    EXPECT_EQ(psx_host_pause_push(reasons[8]), 0);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "h");
    for (int i = 0; i < 8; ++i)
        psx_host_pause_pop();
    psx_host_pause_pop(); // at depth 0: nothing
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_pause_reason(), nullptr);

    // A null reason is accepted and takes a place on the stack; it reads back as "host".
    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    psx_host_pause_pop();

    psx_host_pause_set_refuse_probe(refuse_all); // as under netplay
    EXPECT_EQ(psx_host_pause_push("menu"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    // The probe outlives this test, so leaving it installed would refuse the pushes of later ones.
    psx_host_pause_set_refuse_probe(nullptr);
}

struct DrawLog {
    std::string calls;
};

void draw_b(int, int, void* context) {
    static_cast<DrawLog*>(context)->calls += "b";
}

// Logs before it replaces itself, so the log shows which callback ran and with what size.
void draw_a_replacing_itself(int w, int h, void* context) {
    auto* log = static_cast<DrawLog*>(context);
    log->calls += "a" + std::to_string(w) + "x" + std::to_string(h);
    psx_host_overlay_set_draw_cb(draw_b, context); // returns at once
}

TEST(HostOverlay, ACallbackReplacingItselfReturnsAndTheNextDrawCallsTheNewOne) {
    DrawLog log;
    psx_host_overlay_set_draw_cb(draw_a_replacing_itself, &log);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    // A width of zero or a negative height must not reach the callback. If it did, the log would
    // not be empty and the replacement would already have happened.
    psx_host_overlay_draw(0, 480);
    psx_host_overlay_draw(640, -1);
    EXPECT_EQ(log.calls, "");
    // The first draw runs the old callback, which installs draw_b for the second one: "a640x480"
    // and then "b".
    psx_host_overlay_draw(640, 480);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(log.calls, "a640x480b");
    // The context is a local object, so the callback has to be removed before the log goes out of
    // scope.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(log.calls, "a640x480b");
}

// The two flags form a handshake between threads: the draw raises g_in_draw once it is inside the
// callback, then spins until the test raises g_release.
std::atomic<bool> g_in_draw{false};
std::atomic<bool> g_release{false};

void slow_hud(int, int, void*) {
    g_in_draw = true;
    while (!g_release)
        std::this_thread::yield();
}

void hud_removing_itself(int, int, void* context) {
    ++*static_cast<int*>(context);
    psx_host_set_hud_draw_cb(nullptr, nullptr); // never waits on itself
}

TEST(HostHud, InstallWaitsForARunningDrawAndNeverForItself) {
    psx_host_set_hud_draw_cb(slow_hud, nullptr);
    std::thread renderer([] { psx_host_hud_draw(640, 480); });
    // Without this wait the installer could remove the callback before the renderer entered it,
    // and there would be no running draw to wait for.
    while (!g_in_draw)
        std::this_thread::yield();
    std::atomic<bool> installed{false};
    std::thread installer([&] {
        psx_host_set_hud_draw_cb(nullptr, nullptr);
        installed = true;
    });
    // The installer cannot return while the draw runs; releasing the draw lets it finish.
    EXPECT_FALSE(installed.load());
    // Must come before both joins: the renderer spins until it is set and the installer waits for
    // the renderer, so joining first would hang.
    g_release = true;
    renderer.join();
    installer.join();
    EXPECT_TRUE(installed.load());

    int calls = 0;
    psx_host_set_hud_draw_cb(hud_removing_itself, &calls);
    // Skipped because of its zero width. The next draw counts 1 and removes the callback, and the
    // last finds none, so the total stays 1.
    psx_host_hud_draw(0, 10);
    psx_host_hud_draw(640, 480);
    psx_host_hud_draw(640, 480);
    EXPECT_EQ(calls, 1);
}

// Counts each event it is given but consumes only the value 1, which lets the test tell "seen"
// from "consumed": key and other give two calls and one consumption.
int consume_keys(const void* event, void* context) {
    ++*static_cast<int*>(context);
    return *static_cast<const int*>(event) == 1;
}

TEST(HostInputSink, OnlyAnInstalledSinkConsumesNonNullEvents) {
    const int key = 1, other = 2;
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 0);
    int calls = 0;
    psx_host_set_input_sink(consume_keys, &calls);
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 1);
    EXPECT_EQ(psx_host_input_sink_dispatch(&other), 0);
    EXPECT_EQ(calls, 2);
    psx_host_set_input_sink(nullptr, nullptr);
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 0);

    // A nonzero value switches capture on, and the query answers 1 rather than the 5 that was set.
    psx_host_set_ui_capture(5);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    psx_host_set_ui_capture(0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

} // namespace
