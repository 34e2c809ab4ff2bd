// The host frame's way to the netplay glue above it: without the glue no match runs, so the
// admission barrier returns at once and a soft exit still ends the session rather than letting
// the frame loop go on.
#include "host/host_netplay_hooks.h"

#include <gtest/gtest.h>

TEST(HostNetplayHooks, WithoutTheGlueTheBarrierPassesAndASoftExitEnds) {
    host_netplay_hooks_set(nullptr);
    host_netplay_hooks().barrier_admit(-1);
    host_netplay_hooks().barrier_admit(0x1234);
    EXPECT_EXIT(host_netplay_hooks().soft_exit("menu_quit"), testing::ExitedWithCode(0), "");
}
