// The multi-disc tray over the drive's roster (two copies of the demo's disc image in a temporary
// folder), its log, the automatic poll, and the fallback game menu.
#include "host/host_disc_tray.h"
#include "host/host_runtime_menu.h"
#include "psx/cdrom/cdrom.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// What the host hook saw. The count tells a call apart from no call at all, and the path is copied
// into a string, so it does not depend on the caller's buffer afterwards.
struct HookCalls {
    int count = 0;
    int disc = 0;
    std::string path;
};

// The context is the fixture's HookCalls, given at registration, so the cast must match what SetUp
// passes. A null path is stored as an empty string, since a std::string cannot be built from null.
void record_hook(void* context, int disc, const char* path) {
    auto* calls = static_cast<HookCalls*>(context);
    ++calls->count;
    calls->disc = disc;
    calls->path = path ? path : "";
}

class DiscTray : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"disc1.chd", "disc2.chd"}) {
            paths.push_back((dir / name).string());
            std::filesystem::copy_file(DEMO_DISC_PATH, paths.back());
        }
        cdrom_init(paths[0].c_str());
        // The drive has an image from the line above, but the roster is emptied, so a test without
        // two_discs() runs with a single disc and no disc numbers.
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_disc_tray_set_host_hook(record_hook, &calls);
        psx_disc_tray_reset_session();
    }
    void TearDown() override {
        // The hook holds a pointer to the calls member, which ends with the fixture, so it is
        // withdrawn before anything else happens here.
        psx_disc_tray_set_host_hook(nullptr, nullptr);
        cdrom_disc_roster_set(nullptr, 0, 0);
        cdrom_init(nullptr);
    }
    // Roster positions are numbered from 1: the final argument names paths[0], the image SetUp has
    // already given to the drive, as the mounted one.
    void two_discs() {
        const char* roster[] = {paths[0].c_str(), paths[1].c_str()};
        cdrom_disc_roster_set(roster, 2, 1);
    }
    // Needs at least one logged request, because the total is unsigned and total - 1 would wrap at
    // zero. The total counts all requests and not the stored ones: with 32 entries, a total of 33
    // puts the newest at 32 % 32, slot 0.
    static PsxDiscTrayLogEntry last_entry() {
        const void* ring = nullptr;
        const uint64_t total = psx_disc_tray_log(&ring);
        return static_cast<const PsxDiscTrayLogEntry*>(ring)[(total - 1) % kDiscTrayLogEntries];
    }
    fenwarp_test::TempDir dir{"tray"};
    std::vector<std::string> paths;
    HookCalls calls;
};

TEST_F(DiscTray, OneDiscOnlyReinserts) {
    EXPECT_EQ(psx_disc_tray_disc_count(), 0);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 0);
    EXPECT_EQ(psx_disc_tray_disc_path(1), nullptr);
    EXPECT_EQ(psx_disc_tray_cycle(1, kDiscTrayMenu), kDiscTrayNoRoster);
    // Number 0 asks for the present disc to be put back, so it succeeds where disc 1 was refused
    // for want of a roster. The hook stays silent because no other disc came in.
    EXPECT_EQ(psx_disc_tray_cycle(0, kDiscTrayHotkeyReinsert), kDiscTrayOk);
    const PsxDiscTrayLogEntry e = last_entry();
    EXPECT_EQ(e.origin, kDiscTrayHotkeyReinsert);
    EXPECT_EQ(e.result, kDiscTrayOk);
    EXPECT_EQ(calls.count, 0);
}

TEST_F(DiscTray, TwoDiscsChangeOnceAndCallTheHookOnce) {
    two_discs();
    EXPECT_EQ(psx_disc_tray_disc_count(), 2);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);
    // With two discs, 3 is the first number past the end. On the low side -1 is refused, while 0
    // keeps its meaning of reinserting.
    EXPECT_EQ(psx_disc_tray_cycle(3, kDiscTrayMenu), kDiscTrayOutOfRange);
    EXPECT_EQ(psx_disc_tray_cycle(-1, kDiscTrayMenu), kDiscTrayOutOfRange);
    EXPECT_EQ(calls.count, 0);

    EXPECT_EQ(psx_disc_tray_cycle(2, kDiscTrayMenu), kDiscTrayOk);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.disc, 2);
    EXPECT_EQ(calls.path, paths[1]);
    PsxDiscTrayLogEntry e = last_entry();
    EXPECT_EQ(e.before, 1);
    EXPECT_EQ(e.after, 2);
    EXPECT_EQ(e.rewind_discarded, 1);

    // Asking for the disc that is already in succeeds, but it is not a change: the rewind history
    // is kept and the hook count stays at 1.
    EXPECT_EQ(psx_disc_tray_cycle(2, kDiscTrayMenu), kDiscTrayOk);
    EXPECT_EQ(calls.count, 1);
    e = last_entry();
    EXPECT_EQ(e.rewind_discarded, 0);
}

TEST_F(DiscTray, MissingImageFailsAndKeepsTheHookQuiet) {
    const std::string missing = (dir / "gone.chd").string();
    const char* roster[] = {paths[0].c_str(), missing.c_str()};
    cdrom_disc_roster_set(roster, 2, 1);
    EXPECT_EQ(psx_disc_tray_cycle(2, kDiscTrayDebugSelect), kDiscTrayOpenFailed);
    EXPECT_EQ(calls.count, 0);
    const PsxDiscTrayLogEntry e = last_entry();
    // The failure comes after the point of no return: the rewind history is already gone and the
    // log shows 0, no disc, as the result.
    EXPECT_EQ(e.rewind_discarded, 1);
    EXPECT_EQ(e.after, 0);
}

TEST_F(DiscTray, LogKeepsTheLast32Requests) {
    two_discs();
    const void* ring = nullptr;
    // Counts are taken relative to this total, as earlier requests in the same process may have
    // been logged.
    const uint64_t start = psx_disc_tray_log(&ring);
    for (int i = 0; i < 33; ++i)
        psx_disc_tray_cycle(i == 32 ? 3 : 0, i == 32 ? kDiscTrayDebugMenu : kDiscTrayDebugReinsert);
    EXPECT_EQ(psx_disc_tray_log(&ring), start + 33);
    const auto* log = static_cast<const PsxDiscTrayLogEntry*>(ring);
    // Sequence numbers start at 0, so the last of the 33 requests has start + 32. Only that one
    // asks for disc 3, which makes it recognisable among the reinsertions before it.
    const PsxDiscTrayLogEntry& newest = log[(start + 32) % kDiscTrayLogEntries];
    EXPECT_EQ(newest.seq, start + 32);
    EXPECT_EQ(newest.origin, kDiscTrayDebugMenu);
    EXPECT_EQ(newest.result, kDiscTrayOutOfRange);
}

TEST_F(DiscTray, AutoPollAsksOncePerDisc) {
    two_discs();
    EXPECT_EQ(psx_disc_tray_auto_poll(0, 1), -1);
    // A poll answered with -1 made no request, and it does not use up the disc's one attempt: disc
    // 2 is still asked for on the next line.
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 0), -1);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), kDiscTrayOk);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1);
    EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), kDiscTrayOk);
    EXPECT_EQ(last_entry().origin, kDiscTrayAuto);
    // A disc that cannot be changed to is asked for once only.
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), kDiscTrayOutOfRange);
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), -1);
}

TEST(DiscTrayNames, ResultsAndOrigins) {
    EXPECT_STREQ(psx_disc_tray_result_name(0), "ok");
    EXPECT_STREQ(psx_disc_tray_result_name(4), "open_failed");
    EXPECT_STREQ(psx_disc_tray_result_name(5), "unknown");
    EXPECT_STREQ(psx_disc_tray_origin_name(0), "unknown");
    EXPECT_STREQ(psx_disc_tray_origin_name(1), "menu");
    EXPECT_STREQ(psx_disc_tray_origin_name(6), "auto");
    EXPECT_STREQ(psx_disc_tray_origin_name(7), "unknown");
}

// The fallback menu over the real menu: a single disc gets none; with two discs the drawn menu
// walks to disc 2 and inserts it through the tray, closing itself.
TEST_F(DiscTray, FallbackMenuPicksAndInsertsTheOtherDisc) {
    constexpr uint32_t kPsLink = 0xFF2D7CFFu; // the PS theme's outline and title colour
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    EXPECT_EQ(psx_runtime_menu_model(), nullptr);

    two_discs();
    psx_runtime_menu_init();
    uint32_t* pixels = nullptr;
    int w = -1, h = -1;
    EXPECT_EQ(psx_host_menu_overlay_image(&pixels, &w, &h), 0);
    EXPECT_EQ(pixels, nullptr);
    // Stops the test on failure, as the pixel read below needs a drawn image.
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    ASSERT_EQ(psx_host_menu_overlay_image(&pixels, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(pixels[12 * 640 + 76], kPsLink); // the panel outline of the 640 x 480 layout
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);

    psx_runtime_menu_input(kRuntimeMenuAccept, 0); // into "Disc"
    psx_runtime_menu_input(kRuntimeMenuRight, 0);  // Selected disc: 2
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    psx_runtime_menu_input(kRuntimeMenuRight, 0); // already the last disc
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    psx_runtime_menu_input(kRuntimeMenuDown, 0);
    psx_runtime_menu_input(kRuntimeMenuAccept, 0); // Insert disc and resume
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.disc, 2);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_host_menu_overlay_image(&pixels, &w, &h), 0);
    // The roster still has two discs, so only the switch can keep the menu shut. It is set back
    // because it outlives the fixture.
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    psx_runtime_menu_set_fallback_enabled(1);
}

} // namespace
