// Load turbo and the FMV auto-skip, decided from given drive and decoder states.
#include "host/host_turbo.h"
#include "psx/core/psx_memory.h"
#include "psx/sio/sio_pad.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One character per frame: 'L' loading, '.' not; the answer 'T' for a turbo frame.
std::string run_loads(const std::string& frames) {
    std::string turbo;
    for (char f : frames)
        turbo += load_turbo_step(f == 'L').load_turbo ? 'T' : '.';
    return turbo;
}

TEST(LoadTurbo, StartsOnTheFourthLoadingFrameAndOutlastsTheLoad) {
    g_host_turbo.turbo_loads_enabled = 1;
    g_host_turbo.turbo_load_release_frames = 6;
    struct Case {
        const char* name;
        const char* frames;
        const char* turbo;
    };
    const Case cases[] = {
        {"short_load", "LLL.......", ".........."},
        {"long_load", "LLLLLL........", "...TTTTTTTTT.."},
        {"reload_in_release", "LLLL..LL........", "...TTTTTTTTTTT.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_loads("..........."); // any release left from the previous case runs out
        EXPECT_EQ(run_loads(c.frames), c.turbo);
    }
    g_host_turbo.turbo_loads_enabled = 0;
    EXPECT_EQ(run_loads("LLLLLL"), "......");
}

TEST(FmvAutoSkip, ASkippableMovieIsSkippedWhileItDecodes) {
    g_host_turbo.auto_skip_fmv = 1;
    g_host_turbo.fmv_skip_total_table = 0;
    g_host_turbo.fmv_skip_no_xa = 0;
    turbo_reset_present_counters();
    // Without an XA stream (and without the no-XA rule) nothing is skipped.
    EXPECT_FALSE(fmv_auto_skip_with(1, false));
    // A new decoded frame with XA: the skip holds for four frames.
    sio_set_pad_state_slot(0, 0xFFFF);
    std::string skipped;
    const uint32_t decodes[] = {2, 2, 2, 2, 2, 2};
    for (uint32_t n : decodes)
        skipped += fmv_auto_skip_with(n, true) ? 'S' : '.';
    EXPECT_EQ(skipped, "SSSS..");
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7); // Start alone

    // The no-XA rule holds for its own count.
    g_host_turbo.fmv_skip_no_xa = 1;
    g_host_turbo.fmv_skip_no_xa_hold = 2;
    skipped.clear();
    for (uint32_t n : {3u, 3u, 3u, 3u})
        skipped += fmv_auto_skip_with(n, false) ? 'S' : '.';
    EXPECT_EQ(skipped, "SS..");
    g_host_turbo.fmv_skip_no_xa = 0;
    g_host_turbo.fmv_skip_no_xa_hold = 4;

    // With a length table, the movie's length entry is written instead.
    g_host_turbo.fmv_skip_total_table = 0x80001000;
    g_host_turbo.fmv_skip_movie_id = 0x80000F00;
    g_host_turbo.fmv_skip_end_total = 0x1234;
    psx_write_byte(0x80000F00, 2);
    EXPECT_TRUE(fmv_auto_skip_with(4, true));
    EXPECT_EQ(psx_read_half(0x80001004), 0x1234u);
    g_host_turbo.fmv_skip_total_table = 0;
    g_host_turbo.auto_skip_fmv = 0;
}

} // namespace
