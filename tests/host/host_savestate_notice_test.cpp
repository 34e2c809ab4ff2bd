// The save-state notices: what the player is told, the input guard, and the presentation reset
// after a load.
#include "host/host_dynres.h"
#include "host/host_loops.h"
#include "host/host_osd.h"
#include "host/host_pad_sample.h"
#include "host/host_savestate_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The save-state menu's slot refresh, counted through the linker's wrap.
int g_slots_changed = 0;
// The symbol spells out the mangled name, including its length and empty parameter list, so
// renaming the real function or giving it a parameter means changing this name and the link option
// too.
extern "C" void __wrap__Z37psx_savestate_menu_note_slots_changedv() {
    ++g_slots_changed;
}

namespace {

struct Notice {
    std::string text;
    int ms;
};
std::vector<Notice> g_notices;

void record(const char* text, int ms) {
    g_notices.push_back({text, ms});
}

class SavestateNotice : public ::testing::Test {
  protected:
    // NotifyTellsThePlayer also calls this by hand for each case, so it must stay repeatable and
    // clear whatever an earlier case left: notices, refresh count and an armed guard.
    void SetUp() override {
        host_osd_set_push_observer(record);
        g_notices.clear();
        g_slots_changed = 0;
        savestate_input_guard_disarm();
    }
    void TearDown() override {
        host_osd_set_push_observer(nullptr);
        savestate_input_guard_disarm();
    }
};

} // namespace

// Slots count from zero but the text counts from one, so slot 3 reads "Saved slot 4", while slot
// 12 is the quick slot and shows no number. Only a successful save refreshes the menu's slots, and
// only a successful load arms the guard.
TEST_F(SavestateNotice, NotifyTellsThePlayer) {
    struct Case {
        int is_load;
        unsigned slot;
        int ok;
        const char* text;
        int slots_changed;
        int guard;
    } const cases[] = {
        {0, 3, 1, "Saved slot 4", 1, 0},       {0, 12, 1, "Quick saved", 1, 0},
        {0, 0, 0, "Save failed slot 1", 0, 0}, {0, 12, 0, "Quick save failed", 0, 0},
        {1, 12, 0, "Quick load failed", 0, 0}, {1, 5, 0, "Load failed slot 6", 0, 0},
        {1, 12, 1, "Quick loaded", 0, 1},      {1, 11, 1, "Loaded slot 12", 0, 1},
    };
    for (const Case& c : cases) {
        // Without a fresh start the second case would find two notices and stop at the size check.
        SetUp();
        psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
        ASSERT_EQ(g_notices.size(), 1u) << c.text;
        EXPECT_EQ(g_notices[0].text, c.text);
        EXPECT_EQ(g_notices[0].ms, 2000) << c.text;
        EXPECT_EQ(g_slots_changed, c.slots_changed) << c.text;
        EXPECT_EQ(savestate_input_guard_active(), c.guard) << c.text;
    }
}

TEST_F(SavestateNotice, RefusedShowsItsReasonForThreeSeconds) {
    psx_frontend_on_savestate_refused(1, 4, "Save states are off during netplay");
    ASSERT_EQ(g_notices.size(), 1u);
    // The reason is shown word for word, with no slot number added.
    EXPECT_EQ(g_notices[0].text, "Save states are off during netplay");
    EXPECT_EQ(g_notices[0].ms, 3000);
}

TEST_F(SavestateNotice, LoadsAndPauseExitsHoldDynamicResolutionTwoSeconds) {
    // Zeroed before each call, so that the 2.0 can only come from the call under test.
    g_dynres.pending_hold_s = 0.0;
    psx_frontend_on_savestate_loaded();
    EXPECT_DOUBLE_EQ(g_dynres.pending_hold_s, 2.0);
    g_dynres.pending_hold_s = 0.0;
    host_resume_reset();
    EXPECT_DOUBLE_EQ(g_dynres.pending_hold_s, 2.0);
    // A rewind snapshot does not hold it.
    g_dynres.pending_hold_s = 0.0;
    psx_frontend_on_rb_snap_loaded();
    EXPECT_DOUBLE_EQ(g_dynres.pending_hold_s, 0.0);
}
