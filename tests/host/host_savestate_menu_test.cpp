// The save-state menu's pad navigation on a virtual gamepad: a held direction steps at once and
// then every 160 ms with wrap-around, and circle closes the menu.
#include "host/host_savestate_menu.h"
#include "host_input_fixture.h"
#include "host_vpad.h"

namespace {

constexpr int kDpadRight = 14;
constexpr int kEast = 1;

class SaveStateMenuNav : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        savestate_menu_reset();
    }
    void TearDown() override {
        savestate_menu_reset();
        InputTest::TearDown();
    }
};

TEST_F(SaveStateMenuNav, AHeldDirectionRepeatsEvery160msAndWraps) {
    VirtualPad pad("Pad A");
    ASSERT_TRUE(pad.ok());
    use_gamepad();
    savestate_menu_toggle(0);
    ASSERT_EQ(g_host_savestate_menu.open, 1);
    g_host_savestate_menu.slot = 10;
    pad.button(kDpadRight, true);
    const struct {
        unsigned now;
        int slot;
    } steps[] = {{1000, 11}, {1100, 11}, {1159, 11}, {1160, 0}, {1319, 0}, {1320, 1}};
    for (const auto& s : steps) {
        savestate_menu_poll_nav(s.now);
        EXPECT_EQ(g_host_savestate_menu.slot, s.slot) << s.now;
    }
    pad.button(kDpadRight, false);
    savestate_menu_poll_nav(1330);
    pad.button(kDpadRight, true);
    savestate_menu_poll_nav(1340); // a fresh press steps at once
    EXPECT_EQ(g_host_savestate_menu.slot, 2);
    pad.button(kDpadRight, false);

    pad.button(kEast, true);
    testing::internal::CaptureStdout();
    savestate_menu_poll_nav(1400);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_host_savestate_menu.open, 0);
    pad.button(kEast, false);
}

} // namespace
