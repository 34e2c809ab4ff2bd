// The program's session set-up starts the devices' statistics from zero, while the counters kept
// for the whole process (the precision layer's) go on counting.
#include "host_base/host_session.h"
#include "psx/core/psx_device_state.h"
#include "psx/geometry/pgxp_internal.h"
#include "psx/gpu/gpu_state.h"
#include "psx/sio/sio_internal.h"
#include "startup/startup_main.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fenwarp_test::TempDir;

constexpr uint64_t kDirty = 7;

void dirty_device_stats() {
    psx_core_internal::g_irq.stats.g_irq_deliver_count = kDirty;
    psx_core_internal::g_timers.stats.g_timer_irq_fired[1] = kDirty;
    psx_core_internal::g_sched.stats.g_idle_skip_count = kDirty;
    g_gpu.stats.gp0_write_count = kDirty;
    g_gpu.stats.g_pollhack_vblank_count = kDirty;
    sio::g_sio.stats.sio_tx_writes = kDirty;
}

// The set-up of a session that finds no BIOS it can run ends at once; its start has happened.
TEST(SessionStats, SessionSetUpClearsTheDeviceStatisticsAndKeepsTheProcessCounters) {
    const TempDir dir("session-stats");
    const std::string argv0 = (dir / "marrowline").string();
    const bool headless = g_host_session.headless;
    g_host_session.headless = true; // no message box for the missing BIOS
    dirty_device_stats();
    pgxp::g_pgxp.s_stats.lookups = kDirty;
    StartupOptions options;
    StartupValues values;
    EXPECT_EQ(session_setup_and_run(options, values, {}, argv0.c_str()), 1);
    g_host_session.headless = headless;

    EXPECT_EQ(psx_core_internal::g_irq.stats.g_irq_deliver_count, 0u);
    EXPECT_EQ(psx_core_internal::g_timers.stats.g_timer_irq_fired[1], 0u);
    EXPECT_EQ(psx_core_internal::g_sched.stats.g_idle_skip_count, 0u);
    EXPECT_EQ(g_gpu.stats.gp0_write_count, 0u);
    EXPECT_EQ(g_gpu.stats.g_pollhack_vblank_count, 0u);
    EXPECT_EQ(sio::g_sio.stats.sio_tx_writes, 0u);
    PgxpStats pgxp{};
    pgxp_get_stats(&pgxp);
    EXPECT_EQ(pgxp.lookups, kDirty) << "the precision counters count for the whole process";
}

} // namespace
